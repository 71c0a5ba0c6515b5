// Splits the bytes the board received into the host's frames, for a log with
// one line per frame.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace mock {

// Length of the first unit in `bytes`: a whole frame (start byte 0xAA up to
// its checksum, by the escaped length), or the stray bytes before the next
// start byte. 0 while the unit may still grow; with `final` set, whatever is
// left counts as one unit.
std::size_t NextUnitLength(const std::uint8_t* bytes, std::size_t size, bool final);

// "AA 00 01 01 FD"
std::string HexLine(const std::uint8_t* bytes, std::size_t size);

// Writes each complete unit as "<milliseconds since start> <hex>" and flushes,
// so that a reader sees frames as they arrive.
class FrameLog {
  public:
    FrameLog(std::FILE* out, std::chrono::steady_clock::time_point start)
        : out_(out), start_(start) {}
    // `received` is everything received so far; only the new part is logged.
    void Update(const std::vector<std::uint8_t>& received, bool final);

  private:
    std::FILE* out_;
    std::chrono::steady_clock::time_point start_;
    std::size_t logged_ = 0;
};

}  // namespace mock
