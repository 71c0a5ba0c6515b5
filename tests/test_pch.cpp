// The precompiled GoogleTest header's own translation unit: the test
// programs reuse what compiling it leaves (tests/CMakeLists.txt).
#include <gtest/gtest.h>
