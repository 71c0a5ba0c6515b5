// When the readings are due.
#pragma once

#include <chrono>
#include <cstdint>

namespace cli {

// Reading k is due at start + k x interval; a slot that has passed is
// skipped, never made up.
class Schedule {
  public:
    using Clock = std::chrono::steady_clock;
    Schedule(Clock::time_point start, std::chrono::milliseconds interval)
        : start_(start), interval_(interval) {}
    Clock::time_point Due(std::uint64_t slot) const { return start_ + slot * interval_; }
    // The first slot after `slot` that is not yet past at `now`.
    std::uint64_t NextSlot(std::uint64_t slot, Clock::time_point now) const;

  private:
    Clock::time_point start_;
    std::chrono::milliseconds interval_;
};

}  // namespace cli
