# Included after the top-level project() call of a mingw-w64 build (see
# mingw-w64.cmake): builds GoogleTest from Debian's sources with the cross
# compiler and points find_package(GTest) at the targets it defines.
include_guard(GLOBAL)

set(YKT_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources built for Windows")
if(NOT EXISTS ${YKT_GOOGLETEST_SOURCE}/CMakeLists.txt)
  message(FATAL_ERROR "GoogleTest sources not found in ${YKT_GOOGLETEST_SOURCE} (Debian package googletest)")
endif()

set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(${YKT_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)

# The sources define GTest::gtest and GTest::gtest_main; a package file that
# only reports success lets FindGTest take them as they are.
set(_ykt_gtest_config ${CMAKE_BINARY_DIR}/googletest-config)
file(WRITE ${_ykt_gtest_config}/GTestConfig.cmake
  "# GoogleTest is built in this tree (cmake/mingw-w64-gtest.cmake).\nset(GTest_FOUND TRUE)\n")
set(GTest_DIR ${_ykt_gtest_config} CACHE PATH "" FORCE)
