// The rate a terminal reports, read through termios2 so that rates without a
// Bxxx constant read back as numbers.
#pragma once

#include <cstdint>

std::uint32_t LineOutputRate(int fd);
std::uint32_t LineInputRate(int fd);
