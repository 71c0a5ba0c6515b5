/*
 * Turns the state of each board into markup. BoardsPart calls BoardPart for one section per board,
 * stamps the time and wraps all in one main element; PageOf then sets that element into a whole
 * document. The script in kScript later swaps in a newer element with the same id, so the ids, the
 * paths and the body's data attributes must agree between the C++ and the script. The functions
 * keep no state between calls.
 */
#include "page.h"

#include "history_export.h"
#include "history_model.h"
#include "history_view.h"
#include "svg_face.h"

namespace cli::page {

namespace {

using svg::Escaped;

std::string TimeText(std::int64_t wallMilliseconds) {
    return history::DateAndTime(history::ToLocalTime(wallMilliseconds));
}

// The sign is taken off first so that the divisions work on a positive number, and each digit is
// made by itself to keep leading zeros: -210 minutes gives UTC-03:30.
std::string ZoneText(std::int64_t wallMilliseconds) {
    const int offset = history::ToLocalTime(wallMilliseconds).offsetMinutes;
    const int minutes = offset < 0 ? -offset : offset;
    std::string text = offset < 0 ? "UTC-" : "UTC+";
    text += std::to_string(minutes / 60 / 10) + std::to_string(minutes / 60 % 10) + ":" +
            std::to_string(minutes % 60 / 10) + std::to_string(minutes % 10);
    return text;
}

std::string Row(const char* name, const std::string& value) {
    return "<div><dt>" + std::string(name) + "</dt><dd>" + Escaped(value) + "</dd></div>";
}

// "20.0000 to 25.0000 °C", "below 25.0000 °C" or "above 20.0000 °C": where
// the temperature is to stay.
std::string LimitsRow(const BoardView& board) {
    // Without limits there is no row. The last branch below reads the low limit untested, so it
    // relies on this line having found one side set.
    if (!board.limits || !board.limits->Any()) return "";
    const Limits& limits = *board.limits;
    const std::string text = limits.low && limits.high
                                 ? Celsius4Text(*limits.low) + " to " + Celsius4Text(*limits.high)
                             : limits.high ? "below " + Celsius4Text(*limits.high)
                                           : "above " + Celsius4Text(*limits.low);
    return Row("Limits", text + " " + kCelsiusUnit);
}

std::string BoardPart(const BoardView& board, const SpanChoice& span, const LayoutChoice& layout) {
    std::string part = std::string("<section class=\"board ") + (board.up ? "up" : "away") +
                       "\">\n<h2>" + Escaped(board.port) + "</h2>\n";
    if (board.up)
        part += "<p class=\"state\">Reading</p>\n";
    else if (board.awaySinceMilliseconds)
        part +=
            "<p class=\"state\">Away since " + TimeText(*board.awaySinceMilliseconds) + "</p>\n";
    else
        part += "<p class=\"state\">Away</p>\n";
    // An alarm holds while the board is away too, as the rule keeps it.
    if (board.limits) {
        // The limit is read untested, so the flag of a side may be set only while that side has a
        // limit.
        const auto alarm = [&](LimitSide side, const std::optional<Celsius4>& limit) {
            return "<p class=\"alarm\">In alarm: " + std::string(SideWord(side)) + " the " +
                   LimitName(side) + " limit " + Celsius4Text(*limit) + " " + kCelsiusUnit +
                   "</p>\n";
        };
        if (board.aboveHigh) part += alarm(LimitSide::High, board.limits->high);
        if (board.belowLow) part += alarm(LimitSide::Low, board.limits->low);
    }
    // Does not depend on board.up: a board that is away keeps showing its last reading, with the
    // time it was taken.
    if (board.latest) {
        const Reading& r = *board.latest;
        part += "<dl class=\"latest\">" + Row("Code", r.CodeText()) +
                Row("Voltage", r.VoltageText() + " V") + Row("Celsius", r.CelsiusText()) +
                Row("Fahrenheit", r.FahrenheitText()) +
                Row("Time", TimeText(board.latestWallMilliseconds)) + LimitsRow(board) + "</dl>\n";
    } else {
        part += "<p class=\"latest\">No reading yet.</p>\n";
    }
    const history::History* history = board.history;
    // The section ends here without entries, as End() - 1 below needs at least one.
    if (history == nullptr || history->Entries().Size() == 0) return part + "</section>\n";
    const std::int64_t latest = history->LatestMicroseconds();
    // The span reaches back from the history's latest time, not from the making of the page: 10
    // minutes start 600,000,000 microseconds before it.
    history::TimeRange view{
        latest - std::chrono::duration_cast<std::chrono::microseconds>(span.length).count(),
        latest};
    const history::Record& record = history->Entries();
    const int offset =
        history::ToLocalTime(record[record.End() - 1].wallMilliseconds).offsetMinutes;
    const history::Picture picture =
        history::TimePlot({{history}}, view, std::nullopt, {0, 0, layout.width, kPlotHeight},
                          svg::FixedMetrics(), offset);
    // The degree sign is a literal of its own: a hex escape takes in every hex digit after it, and
    // the C would count as one.
    part += svg::Svg(picture, layout.width, kPlotHeight,
                     "\xC2\xB0"
                     "C of " +
                         board.port + " over the last " + span.name);
    history::Stretch stretch;
    stretch.times = view;
    const auto [begin, end] = history::EntriesIn(record, view);
    const history::StatisticsTable table =
        history::StatisticsOf({{board.port, history, begin, end}}, stretch);
    part += "<pre class=\"statistics\">" + Escaped(history::StatisticsText(table)) + "</pre>\n";
    return part + "</section>\n";
}

}  // namespace

// The first update runs at once and swaps the wide plot for the one that fits the window. The next
// is timed only when the last has ended, so slow answers do not pile up; a refresh of 2 becomes
// 2000 ms. An answer that is not ok or lacks the element changes nothing. "narrow" and "wide" must
// match the keys in kLayouts.
const char* const kScript =
    R"(// Puts the boards' part in place again every few seconds, without a reload.
"use strict";
(function () {
  const body = document.body;
  const span = body.dataset.span;
  const refresh = Number(body.dataset.refresh) * 1000;
  let updates = 0;
  const layout = () => (window.innerWidth < 760 ? "narrow" : "wide");
  async function update() {
    try {
      const answer = await fetch("/-/boards/" + span + "/" + layout(), { cache: "no-store" });
      if (answer.ok) {
        const made = new DOMParser().parseFromString(await answer.text(), "text/html");
        const part = made.getElementById("boards");
        const shown = document.getElementById("boards");
        if (part && shown) {
          shown.replaceWith(document.adoptNode(part));
          body.dataset.updates = String(++updates);
        }
      }
    } catch (error) {
      // The reader is away for now: the page stays as it was.
    }
    setTimeout(update, refresh);
  }
  update();
})();
)";

const char* const kStyle =
    R"(body { font-family: sans-serif; margin: 8px 15px; color: #000; background: #fff; }
header, main { max-width: 1200px; }
h1 { font-size: 1.3em; margin: 0.3em 0; }
h2 { font-size: 1.1em; margin: 0.8em 0 0.2em; overflow-wrap: anywhere; }
nav a { margin-right: 0.8em; }
nav a[aria-current] { font-weight: bold; color: #000; text-decoration: none; }
.state { margin: 0.2em 0; }
.away .state, .alarm { color: #b00000; font-weight: bold; }
.alarm { margin: 0.2em 0; }
.latest { display: flex; flex-wrap: wrap; margin: 0.2em 0; }
.latest div { display: flex; white-space: nowrap; margin-right: 1.2em; }
.latest dt { color: #555; margin-right: 0.3em; }
.latest dd { margin: 0; font-family: monospace; }
.plot { display: block; width: 100%; max-width: 1200px; height: auto; }
.statistics { font-size: 12px; overflow-x: auto; }
footer { color: #555; font-size: 0.9em; }
@media (max-width: 500px) { .statistics { font-size: 10px; } }
)";

const char* const kIcon =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 16 16\">"
    "<path fill=\"none\" stroke=\"#0000c8\" stroke-width=\"2\" d=\"M1 11l4-5 4 4 6-8\"/></svg>\n";

// Gives /-/boards/10m/narrow for the first span and layout. PageMaker stores the part under this
// path and the script builds the same path by itself, so both must change together.
std::string BoardsPath(const SpanChoice& span, const LayoutChoice& layout) {
    return std::string("/-/boards/") + span.key + "/" + layout.key;
}

std::string BoardsPart(const std::vector<BoardView>& boards, const SpanChoice& span,
                       const LayoutChoice& layout, std::int64_t madeMilliseconds) {
    std::string part = "<main xmlns=\"http://www.w3.org/1999/xhtml\" id=\"boards\">\n";
    // 0 means that no slot has ended yet, the value PageMaker starts with, so no time is shown.
    if (madeMilliseconds == 0)
        part += "<p>Waiting for the first slot.</p>\n";
    else
        part += "<p>Updated <time id=\"updated\">" + TimeText(madeMilliseconds) + "</time> " +
                ZoneText(madeMilliseconds) + "</p>\n";
    if (boards.empty()) part += "<p>No board found yet.</p>\n";
    for (const auto& board : boards) part += BoardPart(board, span, layout);
    return part + "</main>\n";
}

// `boards` goes in unchanged and must be finished markup; the version is escaped here. The body
// hands the script its span key and the refresh in seconds, and the script is deferred so that the
// body exists when it runs.
std::string PageOf(const std::string& boards, const SpanChoice& span, const std::string& version) {
    std::string page =
        "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
        "<meta charset=\"utf-8\"/>\n"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"/>\n"
        "<title>ykt7410-read</title>\n<link rel=\"stylesheet\" href=\"" +
        std::string(kStylePath) + "\"/>\n<link rel=\"icon\" href=\"" + kIconPath +
        "\" type=\"image/svg+xml\"/>\n<script src=\"" + kScriptPath +
        "\" defer=\"defer\"></script>\n" + "</head>\n<body data-span=\"" + span.key +
        "\" data-refresh=\"" + std::to_string(kRefresh.count()) +
        "\">\n<header>\n<h1>ykt7410-read</h1>\n<nav>";
    for (const auto& choice : kSpans) {
        // The keys are compared as pointers, not as text, so `span` must come from kSpans for its
        // link to be marked as current.
        page += std::string("<a href=\"") + choice.path + "\"" +
                (choice.key == span.key ? " aria-current=\"page\"" : "") + ">" + choice.name +
                "</a>";
    }
    page += "</nav>\n</header>\n" + boards +
            "<footer><p><a href=\"/metrics\">Metrics</a> \xC2\xB7 " + Escaped(version) +
            "</p></footer>\n</body>\n</html>\n";
    return page;
}

}  // namespace cli::page
