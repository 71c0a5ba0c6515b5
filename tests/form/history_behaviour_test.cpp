// The History window's behaviour against a recording face, without a
// window: what it refreshes and when, the span chosen, the csv save with its
// slices and its failure, the statistics replaced stretch by stretch and held
// under a selection, the drawing order, the plot's time zone, and the main
// window's readings reaching it.
#include "history_behaviour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "fake_face.h"
#include "form1.h"
#include "hints.h"
#include "history_design.h"
#include "history_face.h"
#include "history_log.h"
#include "reading_lines.h"
#include "scripted.h"

using namespace std::chrono_literals;
using history::HistoryBehaviour;

namespace {

Sample SampleOf(int code) {
    return {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
}

// A reading of `code` at `seconds` on both clocks.
void AddCode(HistoryBehaviour& behaviour, int code, double seconds) {
    const auto at =
        std::chrono::round<std::chrono::microseconds>(std::chrono::duration<double>(seconds));
    const Reading reading = MakeReading(SampleOf(code), "1.54", "5.00");
    behaviour.Add(&reading, "1.54", "5.00", history::WallClock::time_point(at),
                  history::SteadyClock::time_point(at));
}

// The statistics the model gives for the stretch the behaviour shows, as
// text, each series shown by its legend's name.
std::string ModelStatistics(const HistoryBehaviour& behaviour) {
    const history::RecordView& view = behaviour.View();
    std::vector<history::StatisticsSeries> series;
    for (const std::size_t i : view.ShownSeries()) {
        const auto [begin, end] = view.EntriesOf(i);
        series.push_back(
            {history::LegendText(view.SeriesAt(i)), view.SeriesAt(i).history, begin, end});
    }
    return history::StatisticsText(
        history::StatisticsOf(series, view.CurrentStretch(),
                              behaviour.ShowingLog() ? history::kLogGaps : history::kFailedReadings,
                              behaviour.CurrentLimits()));
}

std::vector<std::string> LinesOf(const std::filesystem::path& path) {
    std::ifstream file(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);) lines.push_back(line);
    return lines;
}

// ---- The statistics' changed stretch ---------------------------------------

struct StretchCase {
    const char* shown;
    const char* text;
    const char *before, *removed, *inserted, *after;
};
TEST(HistoryStatistics, ChangedStretchIsTheShortestAtWholeCharacters) {
    const StretchCase cases[] = {
        {"Readings in view: 9\nMean 1\n", "Readings in view: 10\nMean 1\n",
         "Readings in view: ", "9", "10", "\nMean 1\n"},
        {"a\nb\nc\n", "a\nB\nc\n", "a\n", "b", "B", "\nc\n"},
        // A repeated run: before and after never overlap.
        {"aaa", "aaaa", "aaa", "", "a", ""},
        {"aaaa", "aa", "aa", "aa", "", ""},
        {"", "Record empty\n", "", "", "Record empty\n", ""},
        {"Record empty\n", "", "", "Record empty\n", "", ""},
        {"same", "same", "same", "", "", ""},
        // °C to ±C: the same first byte, but not the same character.
        {"20.5 \xC2\xB0"
         "C",
         "20.5 \xC2\xB1"
         "C",
         "20.5 ", "\xC2\xB0", "\xC2\xB1", "C"},
        // é to ©: the same last byte.
        {"a\xC3\xA9", "a\xC2\xA9", "a", "\xC3\xA9", "\xC2\xA9", ""},
    };
    for (const StretchCase& c : cases) {
        SCOPED_TRACE(c.text);
        const history::TextChange change = history::ChangedStretch(c.shown, c.text);
        EXPECT_EQ(change.before, c.before);
        EXPECT_EQ(change.removed, c.removed);
        EXPECT_EQ(change.inserted, c.inserted);
        EXPECT_EQ(change.after, c.after);
    }
}

// Shown stretch by stretch, the text is the statistics whole; a selection
// keeps the text as it is until the user lets it go.
TEST(HistoryStatistics, FollowTheRecordStretchByStretchButNotUnderASelection) {
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.Open();
    face.RunLoop(behaviour);
    EXPECT_EQ(face.statistics, "Readings in view: 0\nRecord empty\n");
    for (int i = 0; i < 30; ++i) {
        AddCode(behaviour, 2600 + i % 7, i * 0.5);
        face.RunLoop(behaviour);
        ASSERT_EQ(face.statistics, ModelStatistics(behaviour)) << i;
    }
    const std::string held = face.statistics;
    face.selected = true;
    AddCode(behaviour, 2700, 15);
    face.RunLoop(behaviour);
    EXPECT_EQ(face.statistics, held);
    face.selected = false;
    AddCode(behaviour, 2500, 15.5);
    face.RunLoop(behaviour);
    EXPECT_EQ(face.statistics, ModelStatistics(behaviour));

    behaviour.ClearClick();
    face.RunLoop(behaviour);
    EXPECT_EQ(behaviour.Record().Entries().Size(), 0u);
    EXPECT_EQ(face.recordStart, "Record empty");
    EXPECT_EQ(face.statistics, "Readings in view: 0\nRecord empty\n");
}

// Each button and list of the design has its handler, which a face reaches
// through the routes; what a handler lets escape is shown, not thrown on.
// Items fitted to a room of 10 pixels a character (an é as one).
struct FitCase {
    const char *name, *rest;
    int room;
    const char* fitted;
};
TEST(HistoryWindow, AnItemTooWideLosesTheMiddleOfItsNameAtWholeCharacters) {
    const FitCase kCases[] = {
        {"/dev/ttyACM0", " (5)", 160, "/dev/ttyACM0 (5)"},
        {"/dev/ttyACM0", " (5)", 159, "/dev/\xE2\x80\xA6yACM0 (5)"},
        // The name's end takes the odd character.
        {"abcdefgh", "!", 70,
         "ab\xE2\x80\xA6"
         "fgh!"},
        {"abcd\xC3\xA9"
         "fg",
         "!", 70,
         "ab\xE2\x80\xA6\xC3\xA9"
         "fg!"},
        {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "", 30, "\xC3\xA9\xE2\x80\xA6\xC3\xA9"},
        // No room even for the ellipsis: the rest stays whole all the same.
        {"abcdefgh", " (12010 readings)", 50, "\xE2\x80\xA6 (12010 readings)"},
        {"a", " (1)", 30, "\xE2\x80\xA6 (1)"},
    };
    const auto characters = [](const std::string& text) {
        int n = 0;
        for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        return n;
    };
    for (const FitCase& c : kCases) {
        const history::ItemRoom room{c.room,
                                     [&](const std::string& t) { return 10 * characters(t); }};
        EXPECT_EQ(history::FitInMiddle(c.name, c.rest, room), c.fitted)
            << c.name << " in " << c.room;
    }
}

TEST(HistoryWindow, EveryControlReachesItsHandlerUnderTheGuard) {
    using history::Control;
    using history::Kind;
    for (const history::ControlDesign& design : history::kControls) {
        const auto routed = [&](const auto& routes) {
            return std::any_of(std::begin(routes), std::end(routes),
                               [&](const auto& route) { return route.control == design.control; });
        };
        EXPECT_EQ(routed(history::kClickRoutes), design.kind == Kind::Button) << design.name;
        EXPECT_EQ(routed(history::kChoiceRoutes),
                  design.kind == Kind::Choice || design.kind == Kind::Legend)
            << design.name;
        EXPECT_EQ(routed(history::kToggleRoutes), design.kind == Kind::Legend) << design.name;
    }
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    std::vector<std::string> shown;
    const auto show = [&shown](const std::string& text) { shown.push_back(text); };
    EXPECT_TRUE(history::RaiseChoice(behaviour, Control::SpanBox,
                                     static_cast<int>(history::Span::LastMinute), show));
    EXPECT_EQ(behaviour.View().CurrentSpan(), history::Span::LastMinute);
    EXPECT_TRUE(history::RaiseToggle(behaviour, Control::Legend, 0, false, show));
    EXPECT_FALSE(behaviour.View().SeriesAt(0).shown);
    EXPECT_FALSE(history::RaiseToggle(behaviour, Control::SpanBox, 0, false, show));
    EXPECT_TRUE(history::RaiseClick(behaviour, Control::OpenLog, show));
    EXPECT_EQ(face.log.back(), "choose log");
    EXPECT_FALSE(history::RaiseClick(behaviour, Control::Plot, show));
    EXPECT_FALSE(history::RaiseChoice(behaviour, Control::SaveCsv, 0, show));
    face.dialogFails = true;
    EXPECT_TRUE(history::RaiseClick(behaviour, Control::SaveCsv, show));
    EXPECT_EQ(shown, std::vector<std::string>{"No dialog."});
}

// ---- What is refreshed, and when ---------------------------------------------

struct RefreshCase {
    const char* name;
    bool shown;
    std::function<void(HistoryBehaviour&)> act;
    Log log;
};
TEST(HistoryWindow, RefreshesWhatIsShownAndBringsAHiddenWindowUpToDateWhenItOpens) {
    const Log refresh{"record start", "post", "redraw"};
    const auto reading = [](HistoryBehaviour& b) { AddCode(b, 2600, 1); };
    const auto gap = [](HistoryBehaviour& b) { b.Add(nullptr, "1.54", "5.00"); };
    const RefreshCase cases[] = {
        {"a reading, hidden", false, reading, {}},
        {"a failed reading, hidden", false, gap, {}},
        {"a reading, shown", true, reading, refresh},
        {"a failed reading, shown", true, gap, refresh},
        {"opened, hidden",
         false,
         [](HistoryBehaviour& b) { b.Open(); },
         {"record start", "post", "redraw", "show"}},
        {"opened, shown", true, [](HistoryBehaviour& b) { b.Open(); }, {"show"}},
        {"cleared", true, [](HistoryBehaviour& b) { b.ClearClick(); }, refresh},
        {"copied", true, [](HistoryBehaviour& b) { b.CopyClick(); }, {}},
    };
    for (const RefreshCase& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryFace face;
        face.shown = c.shown;
        HistoryBehaviour behaviour{face};
        c.act(behaviour);
        EXPECT_EQ(face.log, c.log);
    }
}

struct SpanCase {
    int index;
    history::Span span;
    bool refreshed;
};
TEST(HistoryWindow, SpanBoxItemsChooseTheSpan) {
    const SpanCase cases[] = {
        {0, history::Span::LastMinute, true}, {1, history::Span::LastTenMinutes, true},
        {2, history::Span::LastHour, true},   {3, history::Span::Whole, true},
        {-1, history::kSpanAtStart, false},   {4, history::kSpanAtStart, false},
    };
    for (const SpanCase& c : cases) {
        SCOPED_TRACE(c.index);
        HistoryFace face;
        face.shown = true;
        HistoryBehaviour behaviour{face};
        EXPECT_EQ(behaviour.View().CurrentSpan(), history::kSpanAtStart);
        behaviour.SpanChange(c.index);
        EXPECT_EQ(behaviour.View().CurrentSpan(), c.span);
        EXPECT_EQ(!face.log.empty(), c.refreshed);
    }
}

// ---- The csv save --------------------------------------------------------------

struct SaveCase {
    const char* name;
    std::string path;  // relative to the test's folder; empty: cancelled
    Log log;
    bool ok;
};
TEST(HistoryWindow, SaveWritesInSlicesOnTheLoopAndSaysWhenTheFileCouldNotBeWritten) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "ykt-history-behaviour-save";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const Log written{"choose", "save enabled 0", "post", "save enabled 1", "saved 1"};
    const SaveCase cases[] = {
        {"cancelled", "", {"choose"}, true},
        {"written", "night.csv", written, true},
        {"no such folder",
         "missing/night.csv",
         {"choose", "save enabled 1", "record start", "saved 0"},
         false},
#ifndef _WIN32
        // A full disk: the first slice fails.
        {"full",
         "/dev/full",
         {"choose", "save enabled 0", "save enabled 1", "record start", "saved 0"},
         false},
#endif
    };
    for (const SaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        HistoryFace face;
        HistoryBehaviour behaviour{face};
        behaviour.SetPort("COM4");
        behaviour.SpanChange(static_cast<int>(history::Span::Whole));
        // Two slices' worth.
        for (std::size_t i = 0; i <= history::CsvSave::kSlice; ++i) AddCode(behaviour, 0x0A63, i);
        face.RunLoop(behaviour);
        face.log.clear();
        const std::string recordStart = face.recordStart;
        const std::string path = c.path.empty() ? "" : (folder / c.path).string();
        face.chosen = path;
        behaviour.SaveClick();
        if (face.Waiting()) {
            EXPECT_TRUE(behaviour.Saving());
            EXPECT_FALSE(face.saveEnabled);
            // A click while it saves asks nothing.
            behaviour.SaveClick();
        }
        face.RunLoop(behaviour);
        EXPECT_FALSE(behaviour.Saving());
        EXPECT_TRUE(face.saveEnabled);
        // A slice the loop runs late, after the end, writes nothing more.
        behaviour.WriteSlice();
        EXPECT_EQ(face.log, c.log);
        if (c.ok) {
            EXPECT_EQ(face.recordStart, recordStart);
        } else {
            EXPECT_EQ(face.recordStart, "Could not write " + path + ".");
        }
        // The live record's save is offered in the face's own folder.
        EXPECT_EQ(face.offeredFolder, "");
        EXPECT_EQ(face.offeredName.rfind("history_", 0), 0u) << face.offeredName;
        EXPECT_EQ(face.logNote, c.ok && !path.empty() ? "Saved as " + path + "." : "");
        if (c.path == "night.csv") {
            const std::vector<std::string> lines = LinesOf(path);
            ASSERT_EQ(lines.size(), history::CsvSave::kSlice + 2) << "the header and each reading";
            EXPECT_EQ(lines[1].substr(lines[1].find(',')), ",0x0A63,0.9997,-0.0712,31.8718,COM4");
        }
    }
    std::filesystem::remove_all(folder);
}

// The name a save is offered, by the log's name and the stretch's local
// times, whose seconds and thousandths are the same in every zone.
struct SaveNameCase {
    const char* log;
    std::int64_t first, last;
    const char* pattern;
};
TEST(HistoryWindow, ASaveIsOfferedANameMadeOfTheLogsAndTheStretchs) {
    constexpr std::int64_t t = 1797336000000;  // 2026-12-15 12:00:00 UTC
    const SaveNameCase kCases[] = {
        {"night.csv", t, t + 30 * 60'000, R"(night_\d{4}-\d\d-\d\d_\d{4}00-\d{4}00\.csv)"},
        // Under a minute, to the millisecond.
        {"night.csv", t + 250, t + 3000, R"(night_\d{4}-\d\d-\d\d_\d{4}00\.250-\d{4}03\.000\.csv)"},
        {"history", t, t + 2 * 86'400'000,
         R"(history_\d{4}-\d\d-\d\d_\d{4}00-\d{4}-\d\d-\d\d_\d{4}00\.csv)"},
        // Only the last type goes; a stretch with no readings names no times.
        {"lab.2026-12-15.jsonl", 0, -1, R"(lab\.2026-12-15\.csv)"},
        {".hidden", 0, -1, R"(\.hidden\.csv)"},
    };
    for (const SaveNameCase& c : kCases) {
        const std::string name = history::SaveName(c.log, c.first, c.last);
        EXPECT_TRUE(std::regex_match(name, std::regex(c.pattern))) << c.log << ": " << name;
    }
    struct FolderCase {
        const char *path, *folder;
    };
    const FolderCase kFolders[] = {
        {"/home/lab/night.csv", "/home/lab"}, {"night.csv", ""},         {"/night.csv", "/"},
        {"C:\\logs\\night.csv", "C:\\logs"},  {"C:\\night.csv", "C:\\"},
    };
    for (const FolderCase& c : kFolders) EXPECT_EQ(history::FolderOf(c.path), c.folder) << c.path;
}

// ---- Drawing --------------------------------------------------------------------

class RecordingPainter : public history::Painter {
  public:
    Log log;
    void PaintLine(const history::Line& line) override {
        log.push_back("line " + std::to_string(line.x0));
    }
    void PaintBox(const history::Box& box) override {
        log.push_back("box " + std::to_string(box.place.left));
    }
    void PaintText(const history::Text& text) override { log.push_back("text " + text.text); }
};

TEST(HistoryDrawing, GridUnderTheBarsUnderTheOtherLinesUnderTheTexts) {
    using history::Ink;
    history::Picture picture;
    picture.texts = {{{0, 0, 10, 10}, "24.0"}};
    picture.lines = {{1, 0, 1, 9, Ink::Grid},
                     {2, 0, 2, 9, Ink::Trace},
                     {3, 0, 3, 9, Ink::Grid},
                     {4, 0, 4, 9, Ink::Frame}};
    picture.boxes = {{{5, 0, 2, 2}, Ink::Bar}, {{6, 0, 2, 2}, Ink::Bar}};
    RecordingPainter painter;
    history::Draw(picture, painter);
    EXPECT_EQ(painter.log,
              (Log{"line 1", "line 3", "box 5", "box 6", "line 2", "line 4", "text 24.0"}));
}

#ifndef _WIN32
// The time axis is read in the zone of the latest reading: a record begun in
// winter shows a summer afternoon at summer time.
TEST(HistoryDrawing, PlotTimesInTheZoneOfTheLatestReading) {
    const char* const zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    tzset();
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.SpanChange(static_cast<int>(history::Span::LastMinute));
    // 2026-01-15 10:00:00 UTC, and from 2026-07-01 10:29:30 UTC on: the
    // minute in view is 12:29 to 12:30 at summer time.
    const double winter = 20468 * 86400.0 + 36000, summer = 20635 * 86400.0 + 37770;
    AddCode(behaviour, 2600, winter);
    for (int i = 0; i <= 60; ++i) AddCode(behaviour, 2600, summer + i * 0.5);
    const history::TextMetrics metrics{[](const std::string& t) { return int(t.size()) * 7; }, 13};
    const history::Picture picture = behaviour.PlotPicture({0, 0, 500, 300}, metrics);
    if (zone) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        unsetenv("TZ");
    }
    tzset();
    std::vector<std::string> hours;
    for (const history::Text& text : picture.texts) {
        if (text.text.find(':') != std::string::npos) hours.push_back(text.text.substr(0, 2));
    }
    ASSERT_FALSE(hours.empty());
    for (const std::string& hour : hours) EXPECT_EQ(hour, "12");
}
#endif

// ---- The main window's readings --------------------------------------------------

TEST(HistoryWindow, TheMainWindowsReadingsReachTheRecordWithTheBoardsPort) {
    form_test::FakeFace mainFace;
    form_test::ScriptedBoard board;
    form_test::SteppedWorker worker{board};
    Form1Behaviour main{mainFace, [] { return PortNameList{"ttyACM3"}; }, worker};
    HistoryFace face;
    face.shown = true;
    HistoryBehaviour behaviour{face};
    history::RecordReadingsOf(main, behaviour);
    board.detections.push_back(form_test::FoundOn("ttyACM3"));
    main.FormShow();
    worker.FinishAll();
    board.conversions.push_back(form_test::Sample(0x63, 0x0A));
    main.ReadClick();
    worker.FinishAll();
    board.conversions.push_back(form_test::Failure(TransferError::TimedOut));
    main.ReadClick();
    worker.FinishAll();
    const history::Record& record = behaviour.Record().Entries();
    ASSERT_EQ(record.Size(), 2u);
    EXPECT_EQ(record[0].Code(), 0x0A63);
    EXPECT_TRUE(record[1].IsGap());
    // The second reading's statistics share the update the first posted.
    EXPECT_EQ(face.log, (Log{"record start", "post", "redraw", "record start", "redraw"}));

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / "ykt-history-behaviour-port.csv";
    face.chosen = path.string();
    behaviour.SaveClick();
    face.RunLoop(behaviour);
    const std::vector<std::string> lines = LinesOf(path);
    std::filesystem::remove(path);
    ASSERT_EQ(lines.size(), 2u);
    const std::string port = hints_platform::PortDisplayName("ttyACM3");
    EXPECT_EQ(lines[1].substr(lines[1].size() - port.size() - 1), "," + port);
}

// ---- Opening a log --------------------------------------------------------------

class HistoryOpen : public ::testing::Test {
  public:
    // A log's line: a reading at `ms` milliseconds after 2026-12-15
    // 12:00:00 UTC of `code` on `port`.
    struct LogLine {
        std::int64_t ms;
        int code;
        std::string port;
    };

  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  (std::string("ykt-history-open-") +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override {
        // A load left under way still holds its file on its own thread until
        // it sees it was cancelled, and Windows removes no open file.
        for (auto waited = 0ms;; waited += 10ms) {
            std::error_code error;
            std::filesystem::remove_all(folder_, error);
            if (!error) break;
            ASSERT_LT(waited, 10s) << error.message();
            std::this_thread::sleep_for(10ms);
        }
    }

    // A log of `count` readings every 500 ms from 2026-12-15 12:00:00 UTC,
    // on each of `ports` in turn, as the reader writes it.
    std::string WriteLog(const std::string& name, const std::vector<std::string>& ports, int count,
                         const std::string& extra = "") {
        std::string text = CsvHeader();
        for (int i = 0; i < count; ++i) {
            const auto at = std::chrono::system_clock::time_point(
                std::chrono::milliseconds(1797336000000 + i * 500));
            text += CsvLine(ToLocalTime(at), MakeReading(SampleOf(0x0A00 + i % 50), "1.54", "5.00"),
                            ports[static_cast<std::size_t>(i) % ports.size()]);
        }
        text += extra;
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // A log of `lines`, in their order, as the reader writes it.
    std::string WriteLines(const std::string& name, const std::vector<LogLine>& lines) {
        std::string text = CsvHeader();
        for (const LogLine& line : lines) {
            const auto at = std::chrono::system_clock::time_point(
                std::chrono::milliseconds(1797336000000 + line.ms));
            text += CsvLine(ToLocalTime(at), MakeReading(SampleOf(line.code), "1.54", "5.00"),
                            line.port);
        }
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }

    // Runs the face's loop until the load has ended.
    static void Loaded(HistoryFace& face, HistoryBehaviour& behaviour) {
        face.thread.RunUntil([&] { return !behaviour.Loading(); });
        face.RunLoop(behaviour);
    }

    std::filesystem::path folder_;
};

// A port's name too long for the legend loses its middle.
TEST_F(HistoryOpen, ALongPortNameIsShortenedInItsMiddleInTheLegend) {
    const std::string link = "/home/lab/boards/usb-YKA2950_EVK_0042-if00-port0";
    const std::string path = WriteLog("long.csv", {link, "COM3"}, 5);
    HistoryFace face;
    face.legendRoom = 7 * 20;  // 20 characters
    HistoryBehaviour behaviour{face};
    behaviour.OpenLog(path);
    Loaded(face, behaviour);
    ASSERT_EQ(face.legend.size(), 2u);
    EXPECT_EQ(face.legend[0].name, "/home/lab\xE2\x80\xA6if00-port0");
    EXPECT_EQ(face.legend[1].name, "COM3");
}

// A log holds readings only: its gaps are breaks in the spacing, counted as
// such, while the live record's are failed readings.
TEST_F(HistoryOpen, ALogsGapsAreBreaksNotFailedReadings) {
    const std::string late = CsvLine(ToLocalTime(std::chrono::system_clock::time_point(
                                         std::chrono::milliseconds(1797336000000 + 60000))),
                                     MakeReading(SampleOf(0x0A00), "1.54", "5.00"), "COM3");
    const std::string path = WriteLog("gap.csv", {"COM3"}, 4, late);
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.Open();
    behaviour.OpenLog(path);
    Loaded(face, behaviour);
    ASSERT_TRUE(behaviour.ShowingLog());
    EXPECT_EQ(face.statistics.substr(0, face.statistics.find('\n')),
              "Readings in view: 5, gaps: 1");

    behaviour.BackToLiveClick();
    AddCode(behaviour, 0x0800, 1);
    behaviour.Add(nullptr, "1.54", "5.00", history::WallClock::time_point(2s),
                  history::SteadyClock::time_point(2s));
    face.RunLoop(behaviour);
    EXPECT_EQ(face.statistics.substr(0, face.statistics.find('\n')),
              "Readings in view: 1, failed: 1");
}

// A log of two boards: opened on its own thread, shown with its name and
// its first and last time, both ports in the legend and the statistics; the
// live record going on underneath, back in one click, and the log again in
// another.
TEST_F(HistoryOpen, OpensALogOnItsOwnThreadAndGoesBackToTheLiveRecord) {
    const std::string path = WriteLog("night.csv", {"/dev/ttyACM0", "/dev/ttyUSB1"}, 9);
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.Open();
    AddCode(behaviour, 0x0800, 1);
    face.RunLoop(behaviour);
    face.log.clear();
    ASSERT_EQ(face.legend.size(), 1u) << "the live record's one board";
    EXPECT_EQ(face.legend[0].name, "(no port)");

    face.chosenLogs = {};
    behaviour.OpenClick();
    EXPECT_FALSE(behaviour.Loading()) << "the dialog cancelled";
    face.chosenLogs = {path};
    behaviour.OpenClick();
    EXPECT_TRUE(behaviour.Loading());
    EXPECT_TRUE(face.enabled[history::Control::CancelOpen]);
    EXPECT_EQ(face.logNote.rfind("Opening night.csv\xE2\x80\xA6", 0), 0u) << face.logNote;
    Loaded(face, behaviour);

    EXPECT_FALSE(face.enabled[history::Control::CancelOpen]);
    ASSERT_TRUE(behaviour.ShowingLog());
    ASSERT_EQ(face.legend.size(), 2u);
    EXPECT_EQ(face.legend[0].name, "/dev/ttyACM0");
    EXPECT_EQ(face.legend[1].name, "/dev/ttyUSB1");
    EXPECT_TRUE(face.legend[0].chosen);
    EXPECT_EQ(face.logNote, "");
    EXPECT_EQ(face.spanChoice, static_cast<int>(history::Span::Whole));
    EXPECT_TRUE(face.enabled[history::Control::BackToLive]);
    EXPECT_FALSE(face.enabled[history::Control::ShowLog]);
    EXPECT_FALSE(face.enabled[history::Control::ClearRecord]);
    // Seconds of readings: to the millisecond.
    const auto shownAs = [](std::int64_t ms) {
        return history::DateAndTime(history::ToLocalTime(ms), true);
    };
    EXPECT_EQ(face.recordStart, "night.csv, 2 ports: " + shownAs(1797336000000) + " to " +
                                    shownAs(1797336000000 + 8 * 500));
    ASSERT_EQ(face.table.rows.size(), 2u);
    EXPECT_EQ(face.table.rows[0].summary.readings, 5u);
    EXPECT_EQ(face.table.rows[1].summary.readings, 4u);
    EXPECT_EQ(face.statistics.substr(0, face.statistics.find('\n')), "Readings in view: 9");
    EXPECT_NE(std::find(face.log.begin(), face.log.end(), "redraw"), face.log.end());

    // The live record goes on underneath, unseen.
    face.log.clear();
    AddCode(behaviour, 0x0801, 2);
    EXPECT_EQ(face.log, Log{});
    EXPECT_EQ(behaviour.Record().Entries().Size(), 2u);

    behaviour.BackToLiveClick();
    EXPECT_FALSE(behaviour.ShowingLog());
    ASSERT_EQ(face.legend.size(), 1u);
    EXPECT_EQ(face.spanChoice, static_cast<int>(history::kSpanAtStart));
    EXPECT_FALSE(face.enabled[history::Control::BackToLive]);
    EXPECT_TRUE(face.enabled[history::Control::ShowLog]);
    EXPECT_TRUE(face.enabled[history::Control::ClearRecord]);
    EXPECT_EQ(face.logNote, "");
    face.RunLoop(behaviour);
    EXPECT_EQ(face.statistics, ModelStatistics(behaviour));
    EXPECT_EQ(face.statistics.substr(0, face.statistics.find('\n')), "Readings in view: 2");
    EXPECT_EQ(face.recordStart, history::RecordStartText({&behaviour.Record()}));
    // The log again, as it was.
    behaviour.ShowLogClick();
    EXPECT_TRUE(behaviour.ShowingLog());
    EXPECT_EQ(face.legend.size(), 2u);
    EXPECT_FALSE(face.enabled[history::Control::ShowLog]);
}

// What a load says: why a file was refused, what it skipped, nothing opened
// when it is cancelled; a cancelled load's end, when it comes, changes nothing.
TEST_F(HistoryOpen, SaysWhyAFileWasRefusedWhatItSkippedAndWhenItWasCancelled) {
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    const std::filesystem::path notes = folder_ / "notes.txt";
    std::ofstream(notes) << "Dear diary,\nit was cold.\n";
    behaviour.OpenLog(notes.string());
    Loaded(face, behaviour);
    EXPECT_FALSE(behaviour.ShowingLog());
    EXPECT_EQ(face.logNote,
              "notes.txt is not a reading log: line 1 is neither the csv header nor a reading "
              "(fewer than the six fields of a csv reading).");
    behaviour.OpenLog((folder_ / "none.csv").string());
    Loaded(face, behaviour);
    EXPECT_EQ(face.logNote, "Could not open none.csv.");

    // A half line at the end is not skipped: the log is followed, and the
    // line read once it is whole.
    const std::string bad =
        WriteLog("bad.csv", {"COM3"}, 4, "2026-12-15T13:00:09.000+01:00,0x0A\n2026-12-15T13");
    behaviour.OpenLog(bad);
    Loaded(face, behaviour);
    ASSERT_TRUE(behaviour.ShowingLog());
    EXPECT_EQ(face.logNote, "1 line skipped: line 6, fewer than the six fields of a csv reading.");
    ASSERT_EQ(face.legend.size(), 1u);
    EXPECT_EQ(face.legend[0].name, "COM3");

    // Cancelled, then another: only the other is shown.
    const std::string big = WriteLog("big.csv", {"big"}, 20000);
    const std::string small = WriteLog("small.csv", {"small"}, 3);
    behaviour.OpenLog(big);
    behaviour.CancelOpenClick();
    EXPECT_FALSE(behaviour.Loading());
    EXPECT_FALSE(face.enabled[history::Control::CancelOpen]);
    EXPECT_EQ(face.logNote, "Opening big.csv cancelled.");
    behaviour.OpenLog(small);
    Loaded(face, behaviour);
    ASSERT_EQ(face.legend.size(), 1u);
    EXPECT_EQ(face.legend[0].name, "small");
    EXPECT_EQ(behaviour.OpenedLog()->path, small);
    // A load the window leaves under way posts nothing once it has gone.
    behaviour.OpenLog(big);
}

// Logs chosen together open as one: the note names what is being opened,
// then what each file skipped; the record is named after the first in time.
TEST_F(HistoryOpen, LogsChosenTogetherOpenAsOneAndSayWhatEachSkipped) {
    const std::string a = WriteLog("a.csv", {"COM3"}, 4);
    const std::string b = WriteLog("b.csv", {"COM3"}, 6, "bad\n");
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    face.chosenLogs = {b, a};
    behaviour.OpenClick();
    EXPECT_EQ(face.logNote.rfind("Opening b.csv and 1 more\xE2\x80\xA6", 0), 0u) << face.logNote;
    Loaded(face, behaviour);
    ASSERT_TRUE(behaviour.ShowingLog());
    // b.csv repeats a.csv's readings: each counted once.
    ASSERT_EQ(face.legend.size(), 1u);
    EXPECT_EQ(face.legend[0].name, "COM3");
    EXPECT_EQ(behaviour.OpenedLog()->ports[0].readings, 6u);
    EXPECT_EQ(face.logNote,
              "b.csv: 1 line skipped: line 8, fewer than the six fields of a csv reading.");
    EXPECT_EQ(face.recordStart.rfind("a.csv and 1 more, COM3: ", 0), 0u) << face.recordStart;
}

// "Save as CSV…" of an opened log writes the file's own lines of the ports
// shown, offered beside the log and named after it and the stretch.
TEST_F(HistoryOpen, SavesTheOpenedLogsOwnLines) {
    const std::string path = WriteLog("two.csv", {"a", "b"}, 6);
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.OpenLog(path);
    Loaded(face, behaviour);
    behaviour.LegendToggle(0, false);
    face.chosen = (folder_ / "saved.csv").string();
    behaviour.SaveClick();
    // Offered beside the log, named after it and the port's readings at
    // 0.5, 1.5 and 2.5 s: to the millisecond.
    EXPECT_EQ(face.offeredFolder, folder_.string());
    EXPECT_TRUE(std::regex_match(
        face.offeredName, std::regex(R"(two_\d{4}-\d\d-\d\d_\d{4}00\.500-\d{4}02\.500\.csv)")))
        << face.offeredName;
    face.RunLoop(behaviour);
    EXPECT_NE(std::find(face.log.begin(), face.log.end(), "saved 1"), face.log.end());
    EXPECT_EQ(face.logNote, "Saved as " + face.chosen + ".");
    const std::vector<std::string> source = LinesOf(path), saved = LinesOf(face.chosen);
    EXPECT_EQ(saved, (std::vector<std::string>{source[0], source[2], source[4], source[6]}));
}

// ---- Every board in one plot ----------------------------------------------------

namespace {

// Three boards, each with its own times and spacing, and the lines of the
// file not in the order of their times: A every 0.5 s for the first minute,
// B every 2 s from 30 s to 90 s, C every second from 0 to 90 s, each at a
// code of its own (A the coolest, C the warmest), B's lines first.
std::vector<HistoryOpen::LogLine> ThreeBoards() {
    std::vector<HistoryOpen::LogLine> lines;
    for (int i = 0; i <= 30; ++i) lines.push_back({30000 + i * 2000, 0x0B00, "B"});
    for (int i = 0; i <= 120; ++i) lines.push_back({i * 500, 0x0A00, "A"});
    for (int i = 0; i <= 90; ++i) lines.push_back({i * 1000, 0x0C00, "C"});
    std::stable_sort(lines.begin() + 31, lines.end(),
                     [](const auto& x, const auto& y) { return x.ms < y.ms; });
    return lines;
}

float CelsiusOfCode(int code) {
    return static_cast<float>(MakeReading(SampleOf(code), "1.54", "5.00").temperature->celsius);
}

// The lines of `picture` in `ink`.
std::vector<history::Line> LinesIn(const history::Picture& picture, history::Ink ink) {
    std::vector<history::Line> lines;
    for (const history::Line& line : picture.lines) {
        if (line.ink == ink) lines.push_back(line);
    }
    return lines;
}

// The highest value on the plot's axis: its topmost tick's text.
double TopTick(const history::Picture& picture) {
    double top = -1e300;
    for (const history::Text& text : picture.texts) {
        if (text.place.Right() > picture.frame.left) continue;  // the values' ticks only
        top = std::max(top, std::stod(text.text));
    }
    return top;
}

const history::TextMetrics kMetrics{[](const std::string& t) { return int(t.size()) * 7; }, 13};
constexpr form1::Rect kPlotArea{0, 0, 730, 300};

}  // namespace

// Each port its own trace in its own colour, at its own temperature, over
// its own times only; the legend names them in those colours.
TEST_F(HistoryOpen, ALogOfThreeBoardsShowsThreeTracesInThreeColours) {
    const std::string path = WriteLines("three.csv", ThreeBoards());
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.OpenLog(path);
    Loaded(face, behaviour);
    ASSERT_EQ(face.legend.size(), 3u);
    const char* const names[] = {"B", "A", "C"};  // in the order of their first line
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(face.legend[i].name, names[i]);
        EXPECT_EQ(face.legend[i].colour, history::SeriesColour(i));
        EXPECT_TRUE(face.legend[i].shown);
    }
    EXPECT_NE(face.legend[0].colour, face.legend[1].colour);
    EXPECT_NE(face.legend[1].colour, face.legend[2].colour);
    EXPECT_NE(face.legend[0].colour, face.legend[2].colour);

    const history::Picture plot = behaviour.PlotPicture(kPlotArea, kMetrics);
    const form1::Rect& f = plot.frame;
    // The whole log is 90 s across the frame.
    const auto x = [&](double seconds) {
        return f.left + static_cast<int>(std::lround(seconds / 90 * f.width));
    };
    struct Trace {
        history::Ink ink;
        double from, to;  // seconds
        int code;
    };
    const Trace traces[] = {{history::Ink::Trace, 30, 90, 0x0B00},
                            {history::Ink::Trace2, 0, 60, 0x0A00},
                            {history::Ink::Trace3, 0, 90, 0x0C00}};
    std::vector<int> rows;
    for (const Trace& t : traces) {
        SCOPED_TRACE(static_cast<int>(t.ink));
        const std::vector<history::Line> lines = LinesIn(plot, t.ink);
        ASSERT_FALSE(lines.empty());
        int left = f.Right(), right = f.left;
        for (const history::Line& line : lines) {
            // One temperature throughout: one row.
            EXPECT_EQ(line.y0, lines.front().y0);
            EXPECT_EQ(line.y1, lines.front().y0);
            left = std::min({left, line.x0, line.x1});
            right = std::max({right, line.x0, line.x1});
        }
        EXPECT_NEAR(left, x(t.from), 1);
        EXPECT_NEAR(right, x(t.to), 1);
        rows.push_back(lines.front().y0);
    }
    // The warmer the higher: C above B above A, all inside the frame.
    ASSERT_LT(CelsiusOfCode(0x0A00), CelsiusOfCode(0x0B00));
    ASSERT_LT(CelsiusOfCode(0x0B00), CelsiusOfCode(0x0C00));
    EXPECT_LT(rows[2], rows[0]);
    EXPECT_LT(rows[0], rows[1]);
    EXPECT_GT(rows[2], f.top);
    EXPECT_LT(rows[1], f.Bottom() - 1);
}

// A series whose check box is cleared leaves the plot, the values' axis and
// the statistics; ticked again, it comes back where it was.
TEST_F(HistoryOpen, ASeriesHiddenByItsCheckBoxLeavesThePlotTheAxisAndTheTable) {
    const std::string path = WriteLines("three.csv", ThreeBoards());
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.Open();
    behaviour.OpenLog(path);
    Loaded(face, behaviour);
    const history::Picture all = behaviour.PlotPicture(kPlotArea, kMetrics);
    const int rowOfB = LinesIn(all, history::Ink::Trace).at(0).y0;
    ASSERT_EQ(face.table.rows.size(), 3u);

    face.log.clear();
    behaviour.LegendToggle(2, false);  // C, the warmest
    EXPECT_FALSE(face.legend[2].shown);
    EXPECT_NE(std::find(face.log.begin(), face.log.end(), "redraw"), face.log.end());
    face.RunLoop(behaviour);
    const history::Picture two = behaviour.PlotPicture(kPlotArea, kMetrics);
    EXPECT_TRUE(LinesIn(two, history::Ink::Trace3).empty());
    EXPECT_FALSE(LinesIn(two, history::Ink::Trace).empty());
    EXPECT_FALSE(LinesIn(two, history::Ink::Trace2).empty());
    // The axis fits B and A alone: B at its top now, C beyond it.
    EXPECT_LT(TopTick(two), CelsiusOfCode(0x0C00));
    const int rowOfBAlone = LinesIn(two, history::Ink::Trace).at(0).y0;
    EXPECT_LT(rowOfBAlone, rowOfB);
    EXPECT_LE(rowOfBAlone - two.frame.top, two.frame.height / 10);
    ASSERT_EQ(face.table.rows.size(), 2u);
    EXPECT_EQ(face.table.rows[0].name, "B");
    EXPECT_EQ(face.table.rows[1].name, "A");
    EXPECT_EQ(face.table.rows[1].series, 1u);
    EXPECT_EQ(face.statistics.substr(0, face.statistics.find('\n')),
              "Readings in view: " + std::to_string(31 + 121));
    EXPECT_EQ(face.statistics.find("\nC "), std::string::npos) << face.statistics;

    // Toggled again to the same state: nothing to do.
    face.log.clear();
    behaviour.LegendToggle(2, false);
    behaviour.LegendToggle(7, true);
    EXPECT_EQ(face.log, Log{});
    behaviour.LegendToggle(2, true);
    face.RunLoop(behaviour);
    const history::Picture back = behaviour.PlotPicture(kPlotArea, kMetrics);
    EXPECT_EQ(LinesIn(back, history::Ink::Trace3).size(),
              LinesIn(all, history::Ink::Trace3).size());
    EXPECT_EQ(face.table.rows.size(), 3u);
}

// The histogram shows the series last clicked in the legend, over the
// stretch in view; the legend marks it.
TEST_F(HistoryOpen, TheHistogramFollowsTheSeriesLastClicked) {
    const std::string path = WriteLines("three.csv", ThreeBoards());
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.Open();
    behaviour.OpenLog(path);
    Loaded(face, behaviour);
    const auto counted = [&](int code) {
        const auto* counts = behaviour.View().Counts();
        return counts == nullptr ? 0u : (*counts)[static_cast<std::size_t>(code)];
    };
    ASSERT_TRUE(behaviour.HistogramCurrent());
    EXPECT_EQ(counted(0x0B00), 31u) << "the first series at first";
    EXPECT_EQ(counted(0x0A00), 0u);

    face.log.clear();
    behaviour.LegendClick(1);
    face.RunLoop(behaviour);
    EXPECT_TRUE(behaviour.HistogramCurrent());
    EXPECT_EQ(counted(0x0A00), 121u);
    EXPECT_EQ(counted(0x0B00), 0u);
    EXPECT_FALSE(face.legend[0].chosen);
    EXPECT_TRUE(face.legend[1].chosen);
    EXPECT_NE(std::find(face.log.begin(), face.log.end(), "redraw"), face.log.end());
    // Its bars: one code, one bar.
    std::size_t bars = 0;
    for (const history::Box& box : behaviour.HistogramPicture({0, 0, 400, 200}, kMetrics).boxes) {
        bars += box.ink == history::Ink::Bar;
    }
    EXPECT_EQ(bars, 1u);
    // Over the stretch selected: A's readings in its first ten seconds.
    const form1::Rect f = behaviour.PlotPicture(kPlotArea, kMetrics).frame;
    behaviour.PlotPress(f.left, true);
    behaviour.PlotRelease(f.left + static_cast<int>(std::lround(f.width * 10.2 / 90)));
    face.RunLoop(behaviour);
    EXPECT_EQ(counted(0x0A00), 21u);
    // Clicking the chosen one again, or none, changes nothing.
    face.log.clear();
    behaviour.LegendClick(1);
    behaviour.LegendClick(-1);
    behaviour.LegendClick(3);
    EXPECT_EQ(face.log, Log{});
}

// A row per series shown, each the model's numbers of that series' own
// readings, its cells their texts; Copy gives the table as tab-separated
// text under a header.
TEST_F(HistoryOpen, TheStatisticsTableHasARowPerSeriesWithItsOwnNumbers) {
    std::vector<LogLine> lines;
    for (int i = 0; i < 40; ++i) lines.push_back({i * 500, 0x0A00 + i % 7, "A"});
    for (int i = 0; i < 10; ++i) lines.push_back({i * 2000 + 250, 0x0B00 + i % 3, "B"});
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& x, const auto& y) { return x.ms < y.ms; });
    const std::string path = WriteLines("table.csv", lines);
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.Open();
    behaviour.OpenLog(path);
    Loaded(face, behaviour);
    const history::LoadedLog& log = *behaviour.OpenedLog();
    ASSERT_EQ(log.ports.size(), 2u);
    ASSERT_EQ(face.table.rows.size(), 2u);
    const std::uint64_t counts[] = {40, 10};
    for (std::size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const history::Record& record = log.ports[i].history.Entries();
        const history::Summary model = record.Summarise(record.Begin(), record.End());
        const history::StatisticsRow& row = face.table.rows[i];
        EXPECT_EQ(row.name, log.ports[i].name);
        EXPECT_EQ(row.series, i);
        EXPECT_EQ(row.summary.readings, counts[i]);
        EXPECT_EQ(row.summary.readings, model.readings);
        EXPECT_EQ(row.summary.celsius.mean, model.celsius.mean);
        EXPECT_EQ(row.summary.minCelsius, model.minCelsius);
        EXPECT_EQ(row.summary.maxCelsius, model.maxCelsius);
        EXPECT_EQ(row.summary.minCode, model.minCode);
        EXPECT_EQ(row.summary.maxCode, model.maxCode);
        const auto cell = [&](history::StatisticsColumn c) {
            const auto at = std::find(face.table.columns.begin(), face.table.columns.end(), c);
            return row.cells.at(static_cast<std::size_t>(at - face.table.columns.begin()));
        };
        using history::StatisticsColumn;
        EXPECT_EQ(cell(StatisticsColumn::Count), std::to_string(counts[i]));
        EXPECT_EQ(cell(StatisticsColumn::Mean), history::NumberText(model.celsius.mean, 5));
        EXPECT_EQ(cell(StatisticsColumn::StandardDeviation),
                  history::NumberText(model.celsius.StandardDeviation(), 5));
        EXPECT_EQ(cell(StatisticsColumn::Minimum), history::NumberText(model.minCelsius, 4));
        EXPECT_EQ(cell(StatisticsColumn::NoiseFreeBits),
                  history::NumberText(history::NoiseFreeBits(model), 2));
        EXPECT_EQ(cell(StatisticsColumn::Gaps), "0");
    }
    // Each series' codes' spread: A over 7 codes, B over 3.
    EXPECT_EQ(face.table.rows[0].summary.maxCode - face.table.rows[0].summary.minCode, 6);
    EXPECT_EQ(face.table.rows[1].summary.maxCode - face.table.rows[1].summary.minCode, 2);

    behaviour.CopyClick();
    std::vector<std::vector<std::string>> copied;
    std::istringstream text(face.copied);
    for (std::string line; std::getline(text, line);) {
        std::vector<std::string> cells;
        std::size_t start = 0;
        for (std::size_t tab; (tab = line.find('\t', start)) != std::string::npos;
             start = tab + 1) {
            cells.push_back(line.substr(start, tab - start));
        }
        cells.push_back(line.substr(start));
        copied.push_back(cells);
    }
    ASSERT_EQ(copied.size(), 3u) << face.copied;
    EXPECT_EQ(copied[0], face.table.header);
    EXPECT_EQ(copied[0][0], "Series");
    EXPECT_EQ(copied[0][2],
              "Mean \xC2\xB0"
              "C");
    EXPECT_EQ(copied[1], face.table.rows[0].cells);
    EXPECT_EQ(copied[2], face.table.rows[1].cells);
    EXPECT_EQ(copied[2][0], log.ports[1].name);
    EXPECT_EQ(copied[2][1], "10");
    EXPECT_EQ(face.copied.back(), '\n');
}

// "Save as CSV…" of two ports shown out of three: their own lines within the
// stretch selected, in the order of their times though the file holds them
// otherwise, and none of the hidden port's.
TEST_F(HistoryOpen, SavesTheLinesOfThePortsShownInTimeOrderWithinTheStretch) {
    const std::vector<LogLine> lines = ThreeBoards();
    const std::string path = WriteLines("three.csv", lines);
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.OpenLog(path);
    Loaded(face, behaviour);
    behaviour.LegendToggle(2, false);  // C
    // From 20 s to 50 s: of 90 s across the frame.
    const form1::Rect f = behaviour.PlotPicture(kPlotArea, kMetrics).frame;
    const auto x = [&](double seconds) {
        return f.left + static_cast<int>(std::lround(seconds / 90 * f.width));
    };
    behaviour.PlotPress(x(20), true);
    behaviour.PlotRelease(x(50));
    const history::TimeRange selected = *behaviour.View().Selection();
    face.chosen = (folder_ / "saved.csv").string();
    behaviour.SaveClick();
    face.RunLoop(behaviour);
    EXPECT_NE(std::find(face.log.begin(), face.log.end(), "saved 1"), face.log.end());

    // The file's own lines of A and B inside the selection, by time; of two
    // at one time, the one earlier in the file first.
    const std::vector<std::string> source = LinesOf(path);
    std::vector<std::pair<std::int64_t, std::string>> expected;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::int64_t at = (1797336000000 + lines[i].ms) * 1000;
        if (lines[i].port == "C" || at < selected.from || at > selected.to) continue;
        expected.emplace_back(lines[i].ms, source[i + 1]);
    }
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<std::string> wanted{source[0]};
    for (const auto& [ms, line] : expected) wanted.push_back(line);
    ASSERT_GT(wanted.size(), 20u);
    EXPECT_EQ(LinesOf(face.chosen), wanted);
}

}  // namespace

namespace {

// The main window's limits over an opened log: the plot draws them and
// shades its alarms, the statistics count them; set while the window shows,
// they are drawn at once, and over the live record as well.
TEST_F(HistoryOpen, ALogOpenedUnderLimitsShowsItsAlarms) {
    const std::string path = WriteLog("warm.csv", {"COM3"}, 100);
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.Open();
    // The log's codes climb from 0x0A00 to 0x0A31 and start again: a high
    // limit at 0x0A18's temperature trips on each climb.
    Limits limits;
    limits.high = ShownCelsius(MakeReading(SampleOf(0x0A18), "1.54", "5.00"));
    behaviour.SetLimits(limits);
    behaviour.OpenLog(path);
    Loaded(face, behaviour);
    ASSERT_TRUE(behaviour.ShowingLog());
    const std::string above = "Above " + Celsius4Text(*limits.high) +
                              " \xC2\xB0"
                              "C: ";
    EXPECT_NE(face.statistics.find(above + "2 alarms, "), std::string::npos) << face.statistics;

    const history::TextMetrics metrics{[](const std::string& t) { return int(t.size()) * 7; }, 13};
    const auto inks = [&] {
        std::map<history::Ink, int> count;
        const history::Picture picture = behaviour.PlotPicture({0, 0, 500, 300}, metrics);
        for (const history::Line& l : picture.lines) ++count[l.ink];
        for (const history::Box& b : picture.boxes) ++count[b.ink];
        return count;
    };
    EXPECT_EQ(inks()[history::Ink::Limit], 1);
    EXPECT_EQ(inks()[history::Ink::AboveShade], 2);

    // Back on the live record, above the limit: the same limits apply.
    behaviour.BackToLiveClick();
    AddCode(behaviour, 0x0A20, 1);
    AddCode(behaviour, 0x0A21, 2);
    face.RunLoop(behaviour);
    EXPECT_NE(face.statistics.find(above + "1 alarm, "), std::string::npos) << face.statistics;
    // No limits: redrawn at once, and nothing of them left.
    face.log.clear();
    behaviour.SetLimits({});
    face.RunLoop(behaviour);
    EXPECT_NE(std::find(face.log.begin(), face.log.end(), "redraw"), face.log.end());
    EXPECT_EQ(face.statistics.find("alarm"), std::string::npos);
    EXPECT_EQ(inks()[history::Ink::Limit], 0);
}

}  // namespace
