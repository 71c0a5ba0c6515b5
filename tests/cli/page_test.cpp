// The serving reader's record of each board: how many readings it keeps.
#include <gtest/gtest.h>

#include "page_maker.h"

namespace {

using namespace std::chrono_literals;

TEST(PageRecord, ADayAtTheIntervalUpToAboutAMillionReadings) {
    const struct {
        std::chrono::milliseconds interval, length;
        std::size_t readings;
    } cases[] = {
        {1s, 24h, 86'400},     {500ms, 24h, 172'800},
        {100ms, 24h, 864'000}, {50ms, 24h, cli::kMostRecordReadings},
        {3s, 10s, 4},  // a reading that would reach past the length is kept
        {1h, 1ms, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::RecordReadings(c.interval, c.length), c.readings)
            << c.interval.count() << " ms, " << c.length.count() << " ms";
}

}  // namespace
