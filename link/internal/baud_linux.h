// Line rates through the kernel's termios2 interface, which takes any rate
// (14400 has no Bxxx constant). Kept apart because the kernel's terminal
// header cannot share a file with <termios.h>.
#pragma once

#include <cstdint>
#include <optional>

namespace baud_linux {

// Sets the output and input rate of the open terminal `fd` to `rate` as an
// arbitrary (BOTHER) rate, leaving every other setting as it is.
bool SetArbitraryRate(int fd, std::uint32_t rate);

// The output rate the terminal `fd` reports, whatever way it was set.
std::optional<std::uint32_t> ReadOutputRate(int fd);

}  // namespace baud_linux
