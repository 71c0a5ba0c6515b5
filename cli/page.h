// The page at / for people: each board's port, its latest reading, its
// state and a plot of the span chosen, with the statistics of that stretch,
// drawn from the History model into SVG (svg_face.h). A page is plain
// XHTML-clean HTML that shows the state as of its making; its own script
// (kScript, served by the reader) fetches the boards' part again every few
// seconds and puts it in place without a reload.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "history_record.h"
#include "reading.h"
#include "temperature_limits.h"

namespace cli::page {

// The spans a page shows, chosen by links: its key names it in the paths.
struct SpanChoice {
    const char* key;   // "10m"
    const char* path;  // the page's path
    const char* name;  // the link's text
    std::chrono::seconds length;
};
inline constexpr SpanChoice kSpans[] = {
    {"10m", "/", "10 minutes", std::chrono::minutes{10}},
    {"1h", "/1h", "1 hour", std::chrono::hours{1}},
    {"1d", "/1d", "1 day", std::chrono::hours{24}},
};

// The widths a plot is laid out for: a phone's (390 px, less the page's
// margins) and a desk's. A page as sent holds the wide one, scaled to the
// window; its script asks for the one that fits.
struct LayoutChoice {
    const char* key;
    int width;
};
inline constexpr LayoutChoice kLayouts[] = {{"narrow", 360}, {"wide", 1200}};
inline constexpr int kPlotHeight = 240;
// Where the script fetches the boards' part: /-/boards/SPAN/LAYOUT.
std::string BoardsPath(const SpanChoice& span, const LayoutChoice& layout);

// The page's own script and style, served at these paths.
inline constexpr const char* kScriptPath = "/-/page.js";
inline constexpr const char* kStylePath = "/-/page.css";
inline constexpr const char* kIconPath = "/-/icon.svg";
extern const char* const kScript;
extern const char* const kStyle;
extern const char* const kIcon;
// How often the script asks again.
inline constexpr std::chrono::seconds kRefresh{2};

// What the page shows of one board.
struct BoardView {
    std::string port;
    const history::History* history = nullptr;
    // The latest reading and when it was taken (milliseconds since 1970).
    std::optional<Reading> latest;
    std::int64_t latestWallMilliseconds = 0;
    bool up = false;
    // When the board went away, while it is.
    std::optional<std::int64_t> awaySinceMilliseconds;
    // Its limits and the alarms they hold; none without limits.
    std::optional<Limits> limits;
    bool aboveHigh = false, belowLow = false;
};

// The boards' part of a page: a <main id="boards"> element, stamped with
// the time it was made (milliseconds since 1970).
std::string BoardsPart(const std::vector<BoardView>& boards, const SpanChoice& span,
                       const LayoutChoice& layout, std::int64_t madeMilliseconds);

// The whole page around `boards` (a BoardsPart).
std::string PageOf(const std::string& boards, const SpanChoice& span, const std::string& version);

}  // namespace cli::page
