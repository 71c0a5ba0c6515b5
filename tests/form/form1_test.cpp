// The window's rules, run against a recording face, a scripted board and a
// worker stepped by hand: no display, no line. What needs the real line is
// in form1_board_test.cpp.
#include "form1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "board.h"
#include "fake_face.h"
#include "hints.h"
#include "reading.h"
#include "scripted.h"

using form_test::FakeFace;
using form_test::ScriptedBoard;
using form_test::SteppedWorker;
using Log = std::vector<std::string>;

namespace {

PortNameList NoPorts() { return {}; }

// What a user does to the two controls that drive Timer1: tick or untick
// Auto Read (its click handler runs), choose an item of the interval box (its
// change handler runs), or only select one without an event.
struct Step {
    enum Kind { Tick, Untick, Choose, Select } kind;
    int index = -1;
};

void Do(Form1Behaviour& behaviour, FakeFace& face, const Step& step) {
    switch (step.kind) {
        case Step::Tick:
        case Step::Untick:
            face.ticked = step.kind == Step::Tick;
            behaviour.CheckBoxAutoConvertClick();
            break;
        case Step::Choose:
            face.selected = step.index;
            behaviour.ComboBoxTimerChange();
            break;
        case Step::Select:
            face.selected = step.index;
            break;
    }
}

struct TimerCase {
    const char* name;
    std::vector<Step> steps;
    Log timerCalls;  // every arm and disarm the face saw
    bool running;
    int period;  // milliseconds
};
// Rows show by name in the test output.
void PrintTo(const TimerCase& row, std::ostream* out) { *out << row.name; }

class TimerRule : public ::testing::TestWithParam<TimerCase> {};

TEST_P(TimerRule, ArmsOnlyOnARealChange) {
    const TimerCase& c = GetParam();
    FakeFace face;
    ScriptedBoard board;
    SteppedWorker worker{board};
    Form1Behaviour behaviour(face, NoPorts, worker);
    for (const Step& step : c.steps) Do(behaviour, face, step);

    EXPECT_EQ(face.log, c.timerCalls);
    EXPECT_EQ(behaviour.TimerRunning(), c.running);
    EXPECT_EQ(face.armed, c.running);
    EXPECT_EQ(behaviour.TimerPeriod(), std::chrono::milliseconds(c.period));
    if (c.running) {
        EXPECT_EQ(face.armedPeriod, std::chrono::milliseconds(c.period));
    }
}

const TimerCase kTimerCases[] = {
    {"StoppedAtStart", {}, {}, false, 1000},
    {"TickWithNoItemStartsAtOneSecond", {{Step::Tick}}, {"arm 1000"}, true, 1000},
    {"StartWhileRunningChangesNothing", {{Step::Tick}, {Step::Tick}}, {"arm 1000"}, true, 1000},
    {"NewPeriodWhileRunningRestarts",
     {{Step::Tick}, {Step::Choose, 0}},
     {"arm 1000", "arm 500"},
     true,
     500},
    {"PeriodInForceWhileRunningChangesNothing",
     {{Step::Tick}, {Step::Choose, 1}},
     {"arm 1000"},
     true,
     1000},
    {"SameItemTwiceRestartsOnce",
     {{Step::Tick}, {Step::Choose, 6}, {Step::Choose, 6}},
     {"arm 1000", "arm 6000"},
     true,
     6000},
    {"NoItemSelectedChangesNothing",
     {{Step::Tick}, {Step::Choose, 2}, {Step::Choose, -1}},
     {"arm 1000", "arm 2000"},
     true,
     2000},
    {"PeriodWhileStoppedIsOnlyStored", {{Step::Choose, 0}}, {}, false, 500},
    {"StoredPeriodComesWithTheStart", {{Step::Choose, 4}, {Step::Tick}}, {"arm 4000"}, true, 4000},
    {"TickTakesTheSelectedItem",
     {{Step::Tick}, {Step::Select, 3}, {Step::Tick}},
     {"arm 1000", "arm 3000"},
     true,
     3000},
    {"UntickStops", {{Step::Tick}, {Step::Untick}}, {"arm 1000", "disarm"}, false, 1000},
    {"StoppedTimerStaysStopped",
     {{Step::Tick}, {Step::Untick}, {Step::Choose, 2}},
     {"arm 1000", "disarm"},
     false,
     2000},
    {"TickAgainRestarts",
     {{Step::Tick}, {Step::Untick}, {Step::Tick}},
     {"arm 1000", "disarm", "arm 1000"},
     true,
     1000},
};

INSTANTIATE_TEST_SUITE_P(Form1, TimerRule, ::testing::ValuesIn(kTimerCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Form1, IntervalByItemIndex) {
    struct Row {
        int index;
        int period;
    };
    // Indexes outside the list change nothing: the period stays at 1000 ms.
    for (const Row row : {Row{0, 500},
                          {1, 1000},
                          {2, 2000},
                          {3, 3000},
                          {4, 4000},
                          {5, 5000},
                          {6, 6000},
                          {7, 1000},
                          {-1, 1000}}) {
        SCOPED_TRACE(row.index);
        FakeFace face;
        ScriptedBoard board;
        SteppedWorker worker{board};
        Form1Behaviour behaviour(face, NoPorts, worker);
        Do(behaviour, face, {Step::Choose, row.index});
        Do(behaviour, face, {Step::Tick});
        EXPECT_EQ(face.log, Log{"arm " + std::to_string(row.period)});
    }
}

TEST(Form1, NoBoardEntersDemoMode) {
    FakeFace face;
    ScriptedBoard board;
    SteppedWorker worker{board};
    Form1Behaviour behaviour(face, NoPorts, worker);
    face.tickDuringMessages = &behaviour;
    behaviour.FormShow();
    EXPECT_TRUE(behaviour.Detecting());
    EXPECT_TRUE(worker.Finish());
    EXPECT_EQ(worker.Pending(), 0u);

    // Stopped before detection and again once the box is closed; the tick
    // is taken away without running its handler, as it was never set.
    EXPECT_EQ(face.log, (Log{"disarm", "busy 1", "busy 0", "message", "disarm", "tick 0",
                             "enable AutoRead 0", "enable Read 0"}));
    ASSERT_EQ(face.messages.size(), 1u);
    EXPECT_EQ(face.messages[0].caption, "   Virtaul COM Port Dectection  ");
    // With no port listed, the system's line on that under it (none on Linux).
    const std::string noPort = NoPortListedHint();
    EXPECT_EQ(face.messages[0].text,
              "\n       No Virtaul COM Port detected.       \n\n                  Demo Mode "
              "Only.\n\n" +
                  (noPort.empty() ? "" : "       " + noPort + "\n"));
    EXPECT_TRUE(behaviour.DemoMode());
    EXPECT_FALSE(behaviour.TimerRunning());
    EXPECT_FALSE(face.ticked || face.autoReadEnabled || face.readEnabled || face.busy);
    using Label = Form1Face::Label;
    EXPECT_EQ(face.labels, (std::map<Label, std::string>{{Label::Temperature, "##.####°C"},
                                                         {Label::TemperatureF, "##.####°F"},
                                                         {Label::Code1, "0x####"},
                                                         {Label::Volt1, "#.####"}}));
}

// Started to show a log: no board is said in the caption, with no message
// box over the log, and demo mode is the same.
TEST(Form1, NoBoardWhileOpeningALogIsSaidInTheCaption) {
    FakeFace face;
    ScriptedBoard board;
    SteppedWorker worker{board};
    Form1Behaviour behaviour(face, NoPorts, worker);
    behaviour.OpeningLog();
    behaviour.FormShow();
    EXPECT_TRUE(worker.Finish());
    EXPECT_EQ(face.log, (Log{"disarm", "busy 1", "busy 0", "caption", "disarm", "tick 0",
                             "enable AutoRead 0", "enable Read 0"}));
    EXPECT_TRUE(face.messages.empty());
    EXPECT_EQ(face.caption,
              "YKT7410 Application Note Software \xE2\x80\x94 No Virtaul COM Port detected: "
              "Demo Mode Only");
    EXPECT_TRUE(behaviour.DemoMode());
}

TEST(Form1, FormShowRunsOnce) {
    FakeFace face;
    ScriptedBoard board;
    SteppedWorker worker{board};
    int asked = 0;
    Form1Behaviour behaviour(
        face,
        [&] {
            ++asked;
            return PortNameList{};
        },
        worker);
    behaviour.FormShow();
    worker.FinishAll();
    face.log.clear();
    behaviour.FormShow();
    EXPECT_EQ(worker.Pending(), 0u);
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(board.detected.size(), 1u);
    EXPECT_TRUE(face.log.empty());
    EXPECT_EQ(face.messages.size(), 1u);
}

TEST(Form1, BusyDuringDetectionOnly) {
    FakeFace face;
    ScriptedBoard board;
    SteppedWorker worker{board};
    bool busyWhileAsked = false;
    Form1Behaviour behaviour(
        face,
        [&]() -> PortNameList {
            busyWhileAsked = face.busy;
            throw std::runtime_error("no port list");
        },
        worker);
    EXPECT_THROW(behaviour.FormShow(), std::runtime_error);
    EXPECT_TRUE(busyWhileAsked);
    EXPECT_FALSE(behaviour.Detecting());
    EXPECT_EQ(worker.Pending(), 0u);
    EXPECT_FALSE(face.busy);
    EXPECT_EQ(face.log, (Log{"disarm", "busy 1", "busy 0"}));
}

TEST(Form1, EveryTypedCharacterIsDiscarded) {
    FakeFace face;
    ScriptedBoard board;
    SteppedWorker worker{board};
    Form1Behaviour behaviour(face, NoPorts, worker);
    for (const char32_t typed : {U'5', U'.', U's', U'\b', U'\x16', U'\x7f', U'\r', U'°'}) {
        SCOPED_TRACE(static_cast<unsigned>(typed));
        char32_t key = typed;
        behaviour.ComboBoxTimerKeyPress(key);
        EXPECT_EQ(key, U'\0');
    }
    EXPECT_TRUE(face.log.empty());
}

TEST(Form1, ExitTerminates) {
    FakeFace face;
    ScriptedBoard board;
    SteppedWorker worker{board};
    Form1Behaviour behaviour(face, NoPorts, worker);
    behaviour.ExitClick();
    EXPECT_EQ(face.log, Log{"terminate"});
}

// The line under the connection-failure message, by the kind of the failed
// transfer and the reply deadline.
struct FailureLineCase {
    const char* name;
    TransferError error;
    std::chrono::milliseconds deadline;
    const char* before;  // the line is before + the port + after, or empty
    const char* after;
};
void PrintTo(const FailureLineCase& row, std::ostream* out) { *out << row.name; }

class FailureLine : public ::testing::TestWithParam<FailureLineCase> {};

TEST_P(FailureLine, SaysWhatHappened) {
    const FailureLineCase& c = GetParam();
#ifdef _WIN32
    const std::string port = "COM4", shown = "COM4";
#else
    const std::string port = "ttyACM0", shown = "/dev/ttyACM0";
#endif
    const std::string expected = c.after ? std::string(c.before) + shown + c.after : std::string();
    EXPECT_EQ(ConnectionFailureHint(port, c.error, 0, c.deadline), expected);
    // Before detection has named a port there is nothing to tell.
    EXPECT_EQ(ConnectionFailureHint("", c.error, 0, c.deadline), "");
}

using std::chrono::milliseconds;
const FailureLineCase kFailureLineCases[] = {
    {"Unplugged", TransferError::HungUp, milliseconds{1000}, "", " was unplugged."},
    {"Silent", TransferError::TimedOut, milliseconds{1000}, "The board on ",
     " did not answer within 1 s."},
    {"SilentHalfSeconds", TransferError::TimedOut, milliseconds{1500}, "The board on ",
     " did not answer within 1.5 s."},
    {"SilentShortDeadline", TransferError::TimedOut, milliseconds{250}, "The board on ",
     " did not answer within 250 ms."},
    {"ReplyTooLong", TransferError::Overrun, milliseconds{1000}, "The board on ",
     " sent a longer reply than asked for."},
    {"NoFailure", TransferError::None, milliseconds{1000}, nullptr, nullptr},
    {"NoPortOpen", TransferError::NoPort, milliseconds{1000}, nullptr, nullptr},
    {"BadArgument", TransferError::BadArgument, milliseconds{1000}, nullptr, nullptr},
};
INSTANTIATE_TEST_SUITE_P(Form1, FailureLine, ::testing::ValuesIn(kFailureLineCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A refusal by the system is told in the system's own words.
TEST(Form1, SystemFailureLineCarriesTheSystemsText) {
#ifdef _WIN32
    const int code = 31;  // ERROR_GEN_FAILURE
    const std::string line =
        ConnectionFailureHint("COM4", TransferError::System, code, std::chrono::milliseconds{1000});
    EXPECT_TRUE(line.starts_with("COM4: ")) << line;
#else
    const int code = 5;  // EIO
    const std::string line = ConnectionFailureHint("ttyACM0", TransferError::System, code,
                                                   std::chrono::milliseconds{1000});
    EXPECT_EQ(line, "/dev/ttyACM0: Input/output error.");
#endif
    EXPECT_TRUE(line.ends_with(".") && line.find('\n') == std::string::npos) << line;
    EXPECT_GT(line.size(), std::string("COM4: .").size()) << line;
}

// A window whose detection and readings go to a scripted board through a
// worker that the test steps.
class Stepped : public ::testing::Test {
  protected:
    static constexpr const char* kPort = "COM4";
    using Label = Form1Face::Label;

    // FormShow, with detection handed to the worker but not yet ended.
    void StartDetection() {
        behaviour.FormShow();
        ASSERT_TRUE(behaviour.Detecting());
        ASSERT_EQ(worker.Pending(), 1u);
        face.log.clear();
    }
    // The board found, Auto Read ticked and Timer1 running; the log starts
    // empty afterwards.
    void ShowOnBoard() {
        board.detections.push_back(form_test::FoundOn(kPort));
        behaviour.FormShow();
        worker.FinishAll();
        ASSERT_TRUE(behaviour.TimerRunning());
        face.log.clear();
    }
    std::string FailureLine(TransferError error) const {
        return ConnectionFailureHint(kPort, error, 0, kReplyDeadline);
    }

    FakeFace face;
    ScriptedBoard board;
    SteppedWorker worker{board};
    Form1Behaviour behaviour{face, [] { return PortNameList{"COM9", kPort}; }, worker};
};

const Log kReadingLabels{"label Code1", "label Volt1", "label Temperature", "label TemperatureF"};
const Log kFailureLog{"disarm", "message", "label Temperature", "label TemperatureF"};

// Detection runs on the worker; the window thread only starts it and, once
// it has ended, finishes the handler.
TEST_F(Stepped, DetectionEndsWhenItsCompletionRuns) {
    board.detections.push_back(form_test::FoundOn(kPort));
    behaviour.FormShow();
    EXPECT_EQ(face.log, (Log{"disarm", "busy 1"}));
    EXPECT_TRUE(board.detected.empty());
    EXPECT_TRUE(face.busy);

    ASSERT_TRUE(worker.Finish());
    EXPECT_EQ(board.detected, (std::vector<PortNameList>{{"COM9", kPort}}));
    EXPECT_EQ(face.log, (Log{"disarm", "busy 1", "busy 0", "tick 1", "arm 1000"}));
    EXPECT_FALSE(behaviour.Detecting() || behaviour.DemoMode() || face.busy);
    EXPECT_TRUE(face.messages.empty());
    EXPECT_TRUE(face.autoReadEnabled && face.readEnabled);
}

// While detection runs, Read Temp, a tick and Auto Read do nothing: no job,
// no call on the face. The combo box still chooses the period.
TEST_F(Stepped, NothingButTheIntervalWhileDetecting) {
    ASSERT_NO_FATAL_FAILURE(StartDetection());
    behaviour.ReadClick();
    behaviour.Timer1Timer();
    face.ticked = true;
    behaviour.CheckBoxAutoConvertClick();
    face.selected = 2;
    behaviour.ComboBoxTimerChange();
    EXPECT_TRUE(face.log.empty());
    EXPECT_EQ(worker.Pending(), 1u);
    EXPECT_FALSE(behaviour.TimerRunning());
    EXPECT_EQ(behaviour.TimerPeriod(), std::chrono::milliseconds(2000));
    EXPECT_TRUE(face.busy);

    // Found: Auto Read starts with the period chosen meanwhile.
    board.detections.push_back(form_test::FoundOn(kPort));
    worker.FinishAll();
    EXPECT_EQ(face.log, (Log{"busy 0", "tick 1", "arm 2000"}));
    EXPECT_EQ(board.conversionsAsked, 0);
}

TEST_F(Stepped, NoBoardAfterSlowDetectionEntersDemoMode) {
    ASSERT_NO_FATAL_FAILURE(StartDetection());
    board.detections.push_back(
        {false, "", {{kPort, ProbeOutcome::OpenFailed, PortOpenError::Busy}}});
    worker.FinishAll();
    EXPECT_EQ(face.log,
              (Log{"busy 0", "message", "disarm", "tick 0", "enable AutoRead 0", "enable Read 0"}));
    ASSERT_EQ(face.messages.size(), 1u);
    // The line under the message comes from what detection saw on the worker.
    EXPECT_EQ(
        face.messages[0].text,
        form1::kNoBoardText +
            ("       " + NoBoardHint({{kPort, ProbeOutcome::OpenFailed, PortOpenError::Busy}})) +
            "\n");
    EXPECT_NE(face.messages[0].text, form1::kNoBoardText);
    EXPECT_TRUE(behaviour.DemoMode());
}

// Exit and the close box end the window at once, also during detection;
// what detection finds afterwards shows nothing.
TEST_F(Stepped, EndDuringDetectionLeavesTheRestUnshown) {
    for (const bool byExit : {true, false}) {
        SCOPED_TRACE(byExit ? "Exit" : "close box");
        FakeFace face;
        SteppedWorker worker{board};
        Form1Behaviour behaviour(
            face, [] { return PortNameList{}; }, worker);
        behaviour.FormShow();
        if (byExit) {
            behaviour.ExitClick();
        } else {
            behaviour.FormClose();
        }
        const Log ended = byExit ? Log{"disarm", "busy 1", "terminate"} : Log{"disarm", "busy 1"};
        EXPECT_EQ(face.log, ended);
        face.log.clear();
        worker.FinishAll();
        EXPECT_EQ(face.log, Log{"busy 0"});
        EXPECT_TRUE(face.messages.empty());
        EXPECT_FALSE(behaviour.DemoMode());
    }
}

TEST_F(Stepped, ReadingShowsTheSample) {
    ASSERT_NO_FATAL_FAILURE(ShowOnBoard());
    board.conversions.push_back(form_test::Sample(0x63, 0x0A));
    behaviour.Timer1Timer();
    EXPECT_TRUE(face.log.empty());
    EXPECT_TRUE(behaviour.ReadingInFlight());
    ASSERT_TRUE(worker.Finish());
    EXPECT_FALSE(behaviour.ReadingInFlight());
    EXPECT_EQ(face.log, kReadingLabels);
    EXPECT_EQ(face.labels, (std::map<Label, std::string>{{Label::Temperature, "-0.0712°C"},
                                                         {Label::TemperatureF, "31.8718°F"},
                                                         {Label::Code1, "0x0A63"},
                                                         {Label::Volt1, "0.9997"}}));
}

// One reading at a time: a tick or Read Temp while one is in flight is
// dropped, not queued behind it.
TEST_F(Stepped, ReadingInFlightDropsTicksAndClicks) {
    struct Row {
        const char* name;
        bool firstByTimer;
        int ticks;
        int clicks;
    };
    for (const Row row :
         {Row{"ticks", true, 3, 0}, Row{"clicks", false, 0, 2}, Row{"both", true, 2, 2}}) {
        SCOPED_TRACE(row.name);
        board.conversionsAsked = 0;
        board.conversions = {form_test::Sample(0x63, 0x0A), form_test::Sample(0x63, 0x0A)};
        row.firstByTimer ? behaviour.Timer1Timer() : behaviour.ReadClick();
        for (int i = 0; i < row.ticks; ++i) behaviour.Timer1Timer();
        for (int i = 0; i < row.clicks; ++i) behaviour.ReadClick();
        EXPECT_EQ(worker.Pending(), 1u);
        worker.FinishAll();
        EXPECT_EQ(board.conversionsAsked, 1);
        // The next tick after the completion takes the next reading.
        behaviour.Timer1Timer();
        EXPECT_EQ(worker.Pending(), 1u);
        worker.FinishAll();
        EXPECT_EQ(board.conversionsAsked, 2);
    }
}

// A failed reading stops Timer1 before its message, so a tick behind the box
// (the fake face runs one while a message is up and the timer is armed)
// cannot bring a second one. Read Temp fails the same way.
TEST_F(Stepped, FailedReadingIsReportedOnceWithItsLine) {
    for (const TransferError error : {TransferError::TimedOut, TransferError::HungUp}) {
        for (const bool byTimer : {true, false}) {
            SCOPED_TRACE(std::string(byTimer ? "tick" : "Read Temp") + ", error " +
                         std::to_string(static_cast<int>(error)));
            FakeFace face;
            SteppedWorker worker{board};
            Form1Behaviour behaviour(
                face, [] { return PortNameList{kPort}; }, worker);
            board.detections.push_back(form_test::FoundOn(kPort));
            behaviour.FormShow();
            worker.FinishAll();
            face.log.clear();
            face.tickDuringMessages = &behaviour;
            board.conversions.push_back(form_test::Failure(error));
            byTimer ? behaviour.Timer1Timer() : behaviour.ReadClick();
            worker.FinishAll();

            EXPECT_EQ(face.log, kFailureLog);
            ASSERT_EQ(face.messages.size(), 1u);
            EXPECT_EQ(face.messages[0].caption, form1::kFailureCaption);
            // The line under the message, indented as the message's own lines.
            EXPECT_EQ(face.messages[0].text,
                      form1::kFailureText + ("       " + FailureLine(error)) + "\n");
            EXPECT_NE(FailureLine(error), "");
            EXPECT_FALSE(behaviour.TimerRunning() || behaviour.ReadingInFlight());
            EXPECT_TRUE(face.ticked);
            EXPECT_EQ(face.labels[Label::Code1], form1::kCodeAtStart);
        }
    }
}

// What a reading still in flight does once it returns, after the user has
// acted meanwhile.
struct LateCase {
    const char* name;
    void (*meanwhile)(Form1Behaviour& behaviour, FakeFace& face);
    bool ok;
    Log log;  // what the completion does
    std::size_t messages;
};
void PrintTo(const LateCase& row, std::ostream* out) { *out << row.name; }

class LateResult : public Stepped, public ::testing::WithParamInterface<LateCase> {};

TEST_P(LateResult, FollowsWhatTheUserDidMeanwhile) {
    const LateCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(ShowOnBoard());
    board.conversions.push_back(c.ok ? form_test::Sample(0x63, 0x0A)
                                     : form_test::Failure(TransferError::TimedOut));
    behaviour.Timer1Timer();
    c.meanwhile(behaviour, face);
    face.log.clear();
    worker.FinishAll();
    EXPECT_EQ(face.log, c.log);
    EXPECT_EQ(face.messages.size(), c.messages);
}

const LateCase kLateCases[] = {
    {"ExitThenReading", [](Form1Behaviour& b, FakeFace&) { b.ExitClick(); }, true, {}, 0},
    {"ExitThenFailure", [](Form1Behaviour& b, FakeFace&) { b.ExitClick(); }, false, {}, 0},
    {"CloseThenFailure", [](Form1Behaviour& b, FakeFace&) { b.FormClose(); }, false, {}, 0},
    // Unticked while the reading was on the line: it is still shown, and the
    // timer stays stopped.
    {"UntickThenReading",
     [](Form1Behaviour& b, FakeFace& f) {
         f.ticked = false;
         b.CheckBoxAutoConvertClick();
     },
     true, kReadingLabels, 0},
    {"UntickThenFailure",
     [](Form1Behaviour& b, FakeFace& f) {
         f.ticked = false;
         b.CheckBoxAutoConvertClick();
     },
     false, kFailureLog, 1},
};
INSTANTIATE_TEST_SUITE_P(Form1, LateResult, ::testing::ValuesIn(kLateCases),
                         [](const auto& info) { return std::string(info.param.name); });

// An exception on the worker comes out of its completion on the window
// thread, where the face shows it; the window goes on as before it.
TEST_F(Stepped, ExceptionOnTheWorkerReachesTheWindowThread) {
    board.throwNext = "detection broke";
    behaviour.FormShow();
    try {
        worker.Finish();
        ADD_FAILURE() << "no exception";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "detection broke");
    }
    EXPECT_FALSE(behaviour.Detecting() || face.busy);

    board.throwNext = "reading broke";
    behaviour.ReadClick();
    EXPECT_THROW(worker.Finish(), std::runtime_error);
    EXPECT_FALSE(behaviour.ReadingInFlight());
    board.conversions.push_back(form_test::Sample(0x63, 0x0A));
    behaviour.ReadClick();
    worker.FinishAll();
    EXPECT_EQ(face.labels[Label::Code1], "0x0A63");
    EXPECT_TRUE(face.messages.empty());
}

}  // namespace
