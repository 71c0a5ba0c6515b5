// The History window's behaviour against a recording face, without a
// window: what it refreshes and when, the span chosen, the csv save with its
// slices and its failure, the statistics replaced stretch by stretch and held
// under a selection, the drawing order, the plot's time zone, and the main
// window's readings reaching it.
#include "history_behaviour.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
    EXPECT_EQ(face.statistics, history::StatisticsText(behaviour.Record()));
    for (int i = 0; i < 30; ++i) {
        AddCode(behaviour, 2600 + i % 7, i * 0.5);
        face.RunLoop(behaviour);
        ASSERT_EQ(face.statistics, history::StatisticsText(behaviour.Record())) << i;
    }
    const std::string held = face.statistics;
    face.selected = true;
    AddCode(behaviour, 2700, 15);
    face.RunLoop(behaviour);
    EXPECT_EQ(face.statistics, held);
    face.selected = false;
    AddCode(behaviour, 2500, 15.5);
    face.RunLoop(behaviour);
    EXPECT_EQ(face.statistics, history::StatisticsText(behaviour.Record()));

    behaviour.CopyClick();
    EXPECT_EQ(face.copied, face.statistics);
    behaviour.ClearClick();
    face.RunLoop(behaviour);
    EXPECT_EQ(behaviour.Record().Entries().Size(), 0u);
    EXPECT_EQ(face.recordStart, "Record empty");
    EXPECT_EQ(face.statistics, history::StatisticsText(behaviour.Record()));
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
    for (const history::ControlDesign& design : history::kControls) {
        const auto routed = [&](const auto& routes) {
            return std::any_of(std::begin(routes), std::end(routes),
                               [&](const auto& route) { return route.control == design.control; });
        };
        EXPECT_EQ(routed(history::kClickRoutes), design.kind == history::Kind::Button)
            << design.name;
        EXPECT_EQ(routed(history::kChoiceRoutes), design.kind == history::Kind::Choice)
            << design.name;
    }
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    std::vector<std::string> shown;
    const auto show = [&shown](const std::string& text) { shown.push_back(text); };
    EXPECT_TRUE(history::RaiseChoice(behaviour, Control::SpanBox,
                                     static_cast<int>(history::Span::LastMinute), show));
    EXPECT_EQ(behaviour.Record().CurrentSpan(), history::Span::LastMinute);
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
        EXPECT_EQ(behaviour.Record().CurrentSpan(), history::kSpanAtStart);
        behaviour.SpanChange(c.index);
        EXPECT_EQ(behaviour.Record().CurrentSpan(), c.span);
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

    // Runs the face's loop until the load has ended.
    static void Loaded(HistoryFace& face, HistoryBehaviour& behaviour) {
        face.thread.RunUntil([&] { return !behaviour.Loading(); });
        face.RunLoop(behaviour);
    }

    std::filesystem::path folder_;
};

// A port's name too long for the list loses its middle, never its count.
TEST_F(HistoryOpen, ALongPortNameIsShortenedInItsMiddleAndKeepsItsCount) {
    const std::string link = "/home/lab/boards/usb-YKA2950_EVK_0042-if00-port0";
    const std::string path = WriteLog("long.csv", {link, "COM3"}, 5);
    HistoryFace face;
    face.portRoom = 7 * 30;  // 30 characters
    HistoryBehaviour behaviour{face};
    behaviour.OpenLog(path);
    Loaded(face, behaviour);
    ASSERT_EQ(face.portItems.size(), 2u);
    EXPECT_EQ(face.portItems[0],
              "/home/la\xE2\x80\xA6"
              "00-port0 \xE2\x80\x94 3 readings");
    EXPECT_EQ(face.portItems[1], "COM3 \xE2\x80\x94 2 readings");
    behaviour.BackToLiveClick();
    EXPECT_EQ(face.portItems[0],
              "/home/la\xE2\x80\xA6"
              "00-port0 \xE2\x80\x94 3 readings");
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

// A log of two boards: opened on its own thread, shown with its name, port,
// first and last time; the other port chosen in the list; the live record
// going on underneath and back in one click.
TEST_F(HistoryOpen, OpensALogOnItsOwnThreadAndGoesBackToTheLiveRecord) {
    const std::string path = WriteLog("night.csv", {"/dev/ttyACM0", "/dev/ttyUSB1"}, 9);
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.Open();
    AddCode(behaviour, 0x0800, 1);
    face.RunLoop(behaviour);
    face.log.clear();

    face.chosenLog = "";
    behaviour.OpenClick();
    EXPECT_FALSE(behaviour.Loading()) << "the dialog cancelled";
    face.chosenLog = path;
    behaviour.OpenClick();
    EXPECT_TRUE(behaviour.Loading());
    EXPECT_TRUE(face.enabled[history::Control::CancelOpen]);
    EXPECT_EQ(face.logNote.rfind("Opening night.csv\xE2\x80\xA6", 0), 0u) << face.logNote;
    Loaded(face, behaviour);

    EXPECT_FALSE(face.enabled[history::Control::CancelOpen]);
    ASSERT_TRUE(behaviour.ShowingLog());
    EXPECT_EQ(face.portItems, (std::vector<std::string>{"/dev/ttyACM0 \xE2\x80\x94 5 readings",
                                                        "/dev/ttyUSB1 \xE2\x80\x94 4 readings"}));
    EXPECT_EQ(face.portChosen, 0);
    EXPECT_EQ(face.logNote, "2 ports in the file: choose one in the list.");
    EXPECT_EQ(face.spanChoice, static_cast<int>(history::Span::Whole));
    EXPECT_TRUE(face.enabled[history::Control::BackToLive]);
    EXPECT_FALSE(face.enabled[history::Control::ClearRecord]);
    // Seconds of readings: to the millisecond.
    const auto shownAs = [](std::int64_t ms) {
        return history::DateAndTime(history::ToLocalTime(ms), true);
    };
    EXPECT_EQ(face.recordStart, "night.csv, /dev/ttyACM0: " + shownAs(1797336000000) + " to " +
                                    shownAs(1797336000000 + 8 * 500));
    EXPECT_EQ(behaviour.Shown().InView().readings, 5u);
    EXPECT_EQ(face.statistics, history::StatisticsText(behaviour.Shown()));
    EXPECT_NE(std::find(face.log.begin(), face.log.end(), "redraw"), face.log.end());

    behaviour.PortChange(1);
    EXPECT_EQ(face.portChosen, 1);
    EXPECT_EQ(face.recordStart, "night.csv, /dev/ttyUSB1: " + shownAs(1797336000500) + " to " +
                                    shownAs(1797336000000 + 7 * 500));
    face.RunLoop(behaviour);
    EXPECT_EQ(behaviour.Shown().InView().readings, 4u);
    for (const int outside : {-1, 2}) {
        behaviour.PortChange(outside);
        EXPECT_EQ(face.portChosen, 1);
    }

    // The live record goes on underneath, unseen.
    face.log.clear();
    AddCode(behaviour, 0x0801, 2);
    EXPECT_EQ(face.log, Log{});
    EXPECT_EQ(behaviour.Record().Entries().Size(), 2u);

    behaviour.BackToLiveClick();
    EXPECT_FALSE(behaviour.ShowingLog());
    EXPECT_EQ(face.portChosen, -1);
    EXPECT_EQ(face.portItems.size(), 2u);
    EXPECT_EQ(face.spanChoice, static_cast<int>(history::kSpanAtStart));
    EXPECT_FALSE(face.enabled[history::Control::BackToLive]);
    EXPECT_TRUE(face.enabled[history::Control::ClearRecord]);
    EXPECT_EQ(face.logNote, "");
    face.RunLoop(behaviour);
    EXPECT_EQ(face.statistics, history::StatisticsText(behaviour.Record()));
    EXPECT_EQ(face.recordStart, history::RecordStartText(behaviour.Record()));
    // A port of the log brings it back.
    behaviour.PortChange(1);
    EXPECT_TRUE(behaviour.ShowingLog());
    EXPECT_EQ(face.portChosen, 1);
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
    EXPECT_EQ(face.portItems, std::vector<std::string>{"COM3 \xE2\x80\x94 4 readings"});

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
    EXPECT_EQ(face.portItems, std::vector<std::string>{"small \xE2\x80\x94 3 readings"});
    EXPECT_EQ(behaviour.OpenedLog()->path, small);
    // A load the window leaves under way posts nothing once it has gone.
    behaviour.OpenLog(big);
}

// "Save as CSV…" of an opened log writes the file's own lines of the port
// and span shown.
TEST_F(HistoryOpen, SavesTheOpenedLogsOwnLines) {
    const std::string path = WriteLog("two.csv", {"a", "b"}, 6);
    HistoryFace face;
    HistoryBehaviour behaviour{face};
    behaviour.OpenLog(path);
    Loaded(face, behaviour);
    behaviour.PortChange(1);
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
