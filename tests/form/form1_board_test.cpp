// The window's rules on the real line: a recording face, the program's
// SerialBoard on its own worker thread, and the simulated board on a
// pseudo-terminal. The test's thread plays the window thread. Every
// conversion of this board gives code 0x0A63.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

#include "board_sim.h"
#include "evkora232.h"
#include "fake_face.h"
#include "form1.h"
#include "reading.h"
#include "serial_board.h"
#include "window_queue.h"
#include "worker.h"

using form_test::FakeFace;
using Label = Form1Face::Label;
using Labels = std::map<Label, std::string>;
using Log = std::vector<std::string>;

namespace {

const char* const kFailureCaption = "   Connection Failed  ";
const char* const kFailureText =
    "\n       Please make sure the USB cable is connected properly       \n\n"
    "       and restart this program\n\n";

// The four labels for code 0x0A63 at 1.54 V and 5.00 V.
const Labels kFirstReading{{Label::Temperature, "-0.0712°C"},
                           {Label::TemperatureF, "31.8718°F"},
                           {Label::Code1, "0x0A63"},
                           {Label::Volt1, "0.9997"}};
const Log kReadingLabels{"label Code1", "label Volt1", "label Temperature", "label TemperatureF"};

struct SimulatedPort {
    sim::PseudoTerminal terminal;
    std::unique_ptr<sim::SimulatedBoard> board;

    explicit SimulatedPort(int hangUpAfterReplies = -1, int muteAfterReplies = -1)
        : terminal(Open()) {
        sim::BoardOptions options;
        options.fixedSample = std::array<std::uint8_t, 2>{0x63, 0x0A};
        options.hangUpAfterReplies = hangUpAfterReplies;
        options.muteAfterReplies = muteAfterReplies;
        board = std::make_unique<sim::SimulatedBoard>(terminal.ReleaseMaster(), options);
        board->Start();
    }
    static sim::PseudoTerminal Open() {
        auto terminal = sim::PseudoTerminal::Open();
        if (!terminal) throw std::runtime_error("no pseudo-terminal");
        return std::move(*terminal);
    }
    std::string Path() const { return terminal.SlavePath(); }
};

// A behaviour on a fake face whose only candidate port is the simulated
// board's, on a board of the test's own.
class BoardTest : public ::testing::Test {
  protected:
    // Runs the completions the worker posts until `behaviour` has nothing
    // under way on the line.
    void Settle(Form1Behaviour& behaviour) {
        ASSERT_TRUE(window_.RunUntil(
            [&] { return !behaviour.Detecting() && !behaviour.ReadingInFlight(); }));
    }
    void Settle() { Settle(*behaviour_); }

    // Runs FormShow on the board; the log starts empty afterwards.
    void ShowOnBoard(int hangUpAfterReplies = -1, int muteAfterReplies = -1) {
        port_.emplace(hangUpAfterReplies, muteAfterReplies);
        const std::string path = port_->Path();
        behaviour_.emplace(
            face_, [path] { return PortNameList{path}; }, worker_);
        behaviour_->FormShow();
        Settle();
        ASSERT_TRUE(face_.ticked) << "the board was not found";
        face_.log.clear();
    }

    FakeFace face_;
    form_test::WindowQueue window_;
    std::optional<SimulatedPort> port_;
    std::optional<Form1Behaviour> behaviour_;
    // Gone first, so no completion is posted once the rest starts to go; its
    // board and the port open on it go with it.
    ThreadWorker worker_{window_, std::make_shared<SerialBoard>()};
};

TEST_F(BoardTest, BoardFoundTicksAutoReadAndStartsTheTimer) {
    port_.emplace();
    const std::string path = port_->Path();
    Form1Behaviour behaviour(
        face_, [path] { return PortNameList{path}; }, worker_);
    behaviour.FormShow();
    Settle(behaviour);

    EXPECT_EQ(face_.log, (Log{"disarm", "busy 1", "busy 0", "tick 1", "arm 1000"}));
    EXPECT_TRUE(behaviour.TimerRunning());
    EXPECT_FALSE(behaviour.DemoMode());
    EXPECT_TRUE(face_.messages.empty());
    EXPECT_TRUE(face_.autoReadEnabled && face_.readEnabled);

    // Shown again, the window does not look for the board again.
    const std::size_t frames = port_->board->ReceivedFrames().size();
    face_.log.clear();
    behaviour.FormShow();
    EXPECT_FALSE(behaviour.Detecting());
    EXPECT_TRUE(face_.log.empty());
    EXPECT_EQ(port_->board->ReceivedFrames().size(), frames);
}

TEST_F(BoardTest, EachTickTakesAReading) {
    ShowOnBoard();
    behaviour_->Timer1Timer();
    Settle();
    EXPECT_EQ(face_.log, kReadingLabels);
    EXPECT_EQ(face_.labels, kFirstReading);
    behaviour_->ReadClick();
    Settle();
    EXPECT_EQ(port_->board->ReceivedFrames().size(), 3u);  // identify and two conversions
    EXPECT_TRUE(behaviour_->TimerRunning());
    EXPECT_TRUE(face_.messages.empty());
}

struct FailureCase {
    const char* name;
    int repliesBeforeFailure;  // the identify reply counts as one
    bool hangsUp;              // else the board stays on the line and falls silent
    bool byTimer;              // else Read Temp, with the timer running
    // The line under the message: "       " + before + the port + after.
    const char* before;
    const char* after;
};
// Rows show by name in the test output.
void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.name; }

class FailedReading : public BoardTest, public ::testing::WithParamInterface<FailureCase> {};

// Stopped before the message, the timer cannot tick behind the box: the fake
// face runs a tick while a message is up whenever the timer is still armed.
TEST_P(FailedReading, IsReportedOnce) {
    const FailureCase& c = GetParam();
    if (c.hangsUp) {
        ShowOnBoard(c.repliesBeforeFailure);
    } else {
        ShowOnBoard(-1, c.repliesBeforeFailure);
    }
    const bool hadReading = c.repliesBeforeFailure > 1;
    if (hadReading) {
        behaviour_->Timer1Timer();
        Settle();
        ASSERT_EQ(face_.labels, kFirstReading);
        face_.log.clear();
    }
    face_.tickDuringMessages = &*behaviour_;
    if (c.byTimer) {
        behaviour_->Timer1Timer();
    } else {
        behaviour_->ReadClick();
    }
    Settle();

    EXPECT_EQ(face_.log, (Log{"disarm", "message", "label Temperature", "label TemperatureF"}));
    ASSERT_EQ(face_.messages.size(), 1u);
    EXPECT_EQ(face_.messages[0].caption, kFailureCaption);
    EXPECT_EQ(face_.messages[0].text,
              kFailureText + ("       " + std::string(c.before) + port_->Path() + c.after));
    EXPECT_FALSE(behaviour_->TimerRunning());
    EXPECT_TRUE(face_.ticked);
    if (hadReading) {
        EXPECT_EQ(face_.labels, kFirstReading);
    } else {
        EXPECT_EQ(face_.labels[Label::Code1], "0x####");
        EXPECT_EQ(face_.labels[Label::Volt1], "#.####");
    }

    // Unticking and ticking again restarts the readings, which fail again.
    face_.ticked = false;
    behaviour_->CheckBoxAutoConvertClick();
    face_.ticked = true;
    behaviour_->CheckBoxAutoConvertClick();
    EXPECT_TRUE(face_.armed);
    behaviour_->Timer1Timer();
    Settle();
    EXPECT_EQ(face_.messages.size(), 2u);
    EXPECT_FALSE(face_.armed);
}

const FailureCase kFailureCases[] = {
    {"AfterAGoodReading", 2, true, true, "", " was unplugged.\n"},
    {"BeforeAnyReading", 1, true, true, "", " was unplugged.\n"},
    {"ReadTempWhileAutoReadRuns", 2, true, false, "", " was unplugged.\n"},
    {"SilentBoard", 2, false, true, "The board on ", " did not answer within 1 s.\n"},
};
INSTANTIATE_TEST_SUITE_P(Form1, FailedReading, ::testing::ValuesIn(kFailureCases),
                         [](const auto& info) { return std::string(info.param.name); });

struct TypedValueCase {
    const char* name;
    bool reference;  // else the supply voltage
    const char* typed;
    Labels next;
};
// Rows show by name in the test output.
void PrintTo(const TypedValueCase& row, std::ostream* out) { *out << row.name; }

class TypedValue : public BoardTest, public ::testing::WithParamInterface<TypedValueCase> {};

// A new voltage text counts from the next reading on, never for the one
// taken before it was typed.
TEST_P(TypedValue, ReachesTheNextReading) {
    const TypedValueCase& c = GetParam();
    ShowOnBoard();
    behaviour_->Timer1Timer();
    Settle();
    EXPECT_EQ(face_.labels, kFirstReading);

    (c.reference ? face_.reference : face_.supply) = c.typed;
    behaviour_->Timer1Timer();
    Settle();
    EXPECT_EQ(face_.labels, c.next);
}

const TypedValueCase kTypedValueCases[] = {
    {"Reference",
     true,
     "3.08",
     {{Label::Temperature, "266.1936°C"},
      {Label::TemperatureF, "511.1484°F"},
      {Label::Code1, "0x0A63"},
      {Label::Volt1, "1.9994"}}},
    {"Supply",
     false,
     "4.50",
     {{Label::Temperature, "28.4702°C"},
      {Label::TemperatureF, "83.2463°F"},
      {Label::Code1, "0x0A63"},
      {Label::Volt1, "0.9997"}}},
    // Not a number: reads as 0 V, where the temperature has no result.
    {"SupplyNotANumber",
     false,
     "five",
     {{Label::Temperature, "##.####°C"},
      {Label::TemperatureF, "##.####°F"},
      {Label::Code1, "0x0A63"},
      {Label::Volt1, "0.9997"}}},
};
INSTANTIATE_TEST_SUITE_P(Form1, TypedValue, ::testing::ValuesIn(kTypedValueCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The line under the no-board message, through the whole of FormShow.
TEST_F(BoardTest, NoBoardHintNamesAPortAnotherProgramHolds) {
    port_.emplace();
    const std::string path = port_->Path();
    const int holder = open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(flock(holder, LOCK_EX | LOCK_NB), 0);
    Form1Behaviour behaviour(
        face_,
        [path] {
            return PortNameList{"/dev/ykt7410-no-such", path};
        },
        worker_);
    behaviour.FormShow();
    Settle(behaviour);
    close(holder);

    ASSERT_EQ(face_.messages.size(), 1u);
    EXPECT_EQ(face_.messages[0].text,
              "\n       No Virtaul COM Port detected.       \n\n                  Demo Mode "
              "Only.\n\n       " +
                  path + " is in use by another program: close the other program.\n");
    EXPECT_TRUE(behaviour.DemoMode());
}

}  // namespace
