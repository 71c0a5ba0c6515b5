// The reader's standard output split into its lines, for the tests that run
// the program (on Linux and under Wine). Every line must be whole: text after
// the last line break fails the test.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

inline std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = text.find('\n', start)) != std::string::npos) {
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    EXPECT_EQ(start, text.size()) << "a line was left half-written: " << text.substr(start);
    return lines;
}
