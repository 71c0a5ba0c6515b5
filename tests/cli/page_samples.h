// Boards for the page's tests and its benchmark: slots of readings fed to a
// PageMaker at times of the test's own.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "metrics.h"
#include "page_maker.h"

namespace page_samples {

// The name the page must show as text, never as markup.
inline const std::string kHostileName = "<script>alert(1)</script>&\"";

inline Sample SampleOf(int code) {
    return {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
}

// A slot's status of `port`: read with `code`, or away.
inline cli::BoardStatus Status(const std::string& port, bool up, int code) {
    cli::BoardStatus status;
    status.port = port;
    status.up = up;
    if (up) status.reading = MakeReading(SampleOf(code), "1.54", "5.00");
    return status;
}

// Slot `slot` of a run that began at `start`, `interval` apart.
struct SlotTimes {
    std::chrono::system_clock::time_point wall;
    std::chrono::steady_clock::time_point steady;
};
inline SlotTimes TimesOf(std::chrono::system_clock::time_point start,
                         std::chrono::milliseconds interval, long slot) {
    return {start + interval * slot, std::chrono::steady_clock::time_point(interval * slot)};
}

// A code that runs across 80 codes every 40 slots, board `board` 150
// codes above the one before: every column of a long span crosses the
// whole axis, the most a trace can weigh.
inline int Sawtooth(std::size_t board, long slot) {
    return 2600 + static_cast<int>((slot * 7 + static_cast<long>(board) * 31) % 80) +
           static_cast<int>(board) * 150 + static_cast<int>(slot / 7200);
}

// Feeds `slots` slots of `ports` to `maker`, `interval` apart from `start`:
// `code(board, slot)` is what a board reads, and `away(board, slot)` says
// which board is away in which slot; the boards with `limits` (by their
// place, where given) keep their alarms under them as the reader does.
template <typename Code, typename Away>
void Feed(cli::PageMaker& maker, const std::vector<std::string>& ports, long slots,
          std::chrono::system_clock::time_point start, std::chrono::milliseconds interval,
          Code code, Away away, const std::vector<Limits>& limits = {}) {
    std::vector<std::optional<BoardAlarms>> alarms(ports.size());
    for (std::size_t b = 0; b < limits.size() && b < ports.size(); ++b)
        if (limits[b].Any()) alarms[b].emplace(ports[b], limits[b]);
    for (long slot = 0; slot < slots; ++slot) {
        const SlotTimes at = TimesOf(start, interval, slot);
        std::vector<cli::BoardStatus> boards;
        for (std::size_t b = 0; b < ports.size(); ++b) {
            boards.push_back(Status(ports[b], !away(b, slot), code(b, slot)));
            if (!alarms[b]) continue;
            alarms[b]->Observe(ToLocalTime(at.wall), boards.back().reading);
            boards.back().alarms = alarms[b];
        }
        maker.Add(boards, at.wall, at.steady);
    }
}

}  // namespace page_samples
