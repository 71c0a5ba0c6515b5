// The window's rules, run against a recording face: no display, no board.
// What needs a board is in form1_board_test.cpp.
#include "form1.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "fake_face.h"
#include "hints.h"

using form_test::FakeFace;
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
    Form1Behaviour behaviour(face, NoPorts);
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
        Form1Behaviour behaviour(face, NoPorts);
        Do(behaviour, face, {Step::Choose, row.index});
        Do(behaviour, face, {Step::Tick});
        EXPECT_EQ(face.log, Log{"arm " + std::to_string(row.period)});
    }
}

TEST(Form1, NoBoardEntersDemoMode) {
    FakeFace face;
    Form1Behaviour behaviour(face, NoPorts);
    face.tickDuringMessages = &behaviour;
    behaviour.FormShow();

    // Stopped before detection and again once the box is closed; the tick
    // is taken away without running its handler, as it was never set.
    EXPECT_EQ(face.log, (Log{"disarm", "busy 1", "busy 0", "message", "disarm", "tick 0",
                             "enable AutoRead 0", "enable Read 0"}));
    ASSERT_EQ(face.messages.size(), 1u);
    EXPECT_EQ(face.messages[0].caption, "   Virtaul COM Port Dectection  ");
    EXPECT_EQ(face.messages[0].text,
              "\n       No Virtaul COM Port detected.       \n\n                  Demo Mode "
              "Only.\n\n");
    EXPECT_TRUE(behaviour.DemoMode());
    EXPECT_FALSE(behaviour.TimerRunning());
    EXPECT_FALSE(face.ticked || face.autoReadEnabled || face.readEnabled || face.busy);
    using Label = Form1Face::Label;
    EXPECT_EQ(face.labels, (std::map<Label, std::string>{{Label::Temperature, "##.####°C"},
                                                         {Label::TemperatureF, "##.####°F"},
                                                         {Label::Code1, "0x####"},
                                                         {Label::Volt1, "#.####"}}));
}

TEST(Form1, FormShowRunsOnce) {
    FakeFace face;
    int asked = 0;
    Form1Behaviour behaviour(face, [&] {
        ++asked;
        return PortNameList{};
    });
    behaviour.FormShow();
    face.log.clear();
    behaviour.FormShow();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(face.log.empty());
    EXPECT_EQ(face.messages.size(), 1u);
}

TEST(Form1, BusyDuringDetectionOnly) {
    FakeFace face;
    bool busyWhileAsked = false;
    Form1Behaviour behaviour(face, [&]() -> PortNameList {
        busyWhileAsked = face.busy;
        throw std::runtime_error("no port list");
    });
    EXPECT_THROW(behaviour.FormShow(), std::runtime_error);
    EXPECT_TRUE(busyWhileAsked);
    EXPECT_FALSE(face.busy);
    EXPECT_EQ(face.log, (Log{"disarm", "busy 1", "busy 0"}));
}

TEST(Form1, EveryTypedCharacterIsDiscarded) {
    FakeFace face;
    Form1Behaviour behaviour(face, NoPorts);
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
    Form1Behaviour behaviour(face, NoPorts);
    behaviour.ExitClick();
    EXPECT_EQ(face.log, Log{"terminate"});
}

// The line under the connection-failure message, by the kind of the failed
// transfer and the reply deadline.
struct FailureLineCase {
    const char* name;
    TransferError error;
    std::chrono::milliseconds deadline;
    const char* before;  // the line is "       " + before + the port + after, or empty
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
    const std::string expected =
        c.after ? "       " + std::string(c.before) + shown + c.after : std::string();
    EXPECT_EQ(ConnectionFailureHint(port, c.error, 0, c.deadline), expected);
    // Before detection has named a port there is nothing to tell.
    EXPECT_EQ(ConnectionFailureHint("", c.error, 0, c.deadline), "");
}

using std::chrono::milliseconds;
const FailureLineCase kFailureLineCases[] = {
    {"Unplugged", TransferError::HungUp, milliseconds{1000}, "", " was unplugged.\n"},
    {"Silent", TransferError::TimedOut, milliseconds{1000}, "The board on ",
     " did not answer within 1 s.\n"},
    {"SilentHalfSeconds", TransferError::TimedOut, milliseconds{1500}, "The board on ",
     " did not answer within 1.5 s.\n"},
    {"SilentShortDeadline", TransferError::TimedOut, milliseconds{250}, "The board on ",
     " did not answer within 250 ms.\n"},
    {"ReplyTooLong", TransferError::Overrun, milliseconds{1000}, "The board on ",
     " sent a longer reply than asked for.\n"},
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
    EXPECT_TRUE(line.starts_with("       COM4: ")) << line;
#else
    const int code = 5;  // EIO
    const std::string line = ConnectionFailureHint("ttyACM0", TransferError::System, code,
                                                   std::chrono::milliseconds{1000});
    EXPECT_EQ(line, "       /dev/ttyACM0: Input/output error.\n");
#endif
    EXPECT_TRUE(line.ends_with(".\n")) << line;
    EXPECT_GT(line.size(), std::string("       COM4: .\n").size()) << line;
}

}  // namespace
