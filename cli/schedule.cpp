#include "schedule.h"

namespace cli {

std::uint64_t Schedule::NextSlot(std::uint64_t slot, Clock::time_point now) const {
    const std::uint64_t next = slot + 1;
    if (now <= Due(next)) return next;
    // The slots whose time has passed are skipped: the first one due at or
    // after now.
    const auto late = now - start_;
    const auto passed = static_cast<std::uint64_t>(late / interval_);
    const std::uint64_t first = Due(passed) >= now ? passed : passed + 1;
    return first > next ? first : next;
}

}  // namespace cli
