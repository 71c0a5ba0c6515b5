// The run against a scripted board: what reaches standard output and
// standard error, and the exit status, when the board is missing, fails
// mid-run, the output's reader goes away or the user stops the run.
#include "run.h"

#include <gtest/gtest.h>

#include <deque>
#include <map>

#include "lines.h"
#include "options.h"

namespace {

using namespace std::chrono_literals;

// The port names are paths, which both systems show as they are, and a bare
// name is shown as a device in /dev on Linux only; a port refused or held,
// and the line under it, are worded per system, as is the line where no
// port is listed (Windows only: Wine lists none).
#ifdef _WIN32
constexpr const char* kRefusedHint = " is in use by another program: close the other program.\n";
constexpr const char* kNoPortLine =
    "No COM port is listed by the system (Wine lists none): if the board is plugged in, name its "
    "port, as in --port COM3.\n";
constexpr const char* kRefusedWords = "in use by another program";
constexpr const char* kHeldWords = "in use by another program";
constexpr const char* kBareNameShown = "ttyACM0";
#else
constexpr const char* kRefusedHint =
    " may not be opened: join the dialout group and log in again.\n";
constexpr const char* kRefusedWords = "refused: no access";
constexpr const char* kHeldWords = "held by another program";
constexpr const char* kBareNameShown = "/dev/ttyACM0";
constexpr const char* kNoPortLine = "";
#endif

// A board that answers from a script.
class ScriptedBoard final : public Board {
  public:
    Detection detection;
    std::deque<Conversion> conversions;
    int released = 0;
    std::vector<PortNameList> detected;

    Detection Detect(const PortNameList& ports) override {
        detected.push_back(ports);
        return detection;
    }
    Conversion Convert() override {
        if (conversions.empty()) return {true, {0x63, 0x0A}};
        Conversion next = conversions.front();
        conversions.pop_front();
        return next;
    }
    void Release() override { ++released; }
};

class RecordingSink final : public cli::LineSink {
  public:
    std::vector<std::string> lines;
    // Lines written before the reader goes away; -1: never.
    int closeAfter = -1;
    // The weight of each line written with one, by the line's index.
    std::map<std::size_t, cli::Weight> weights;
    cli::WriteResult WriteWeighed(cli::Weight weight, const std::string& line) override {
        weights[lines.size()] = weight;
        return WriteLine(line);
    }
    cli::WriteResult WriteLine(const std::string& line) override {
        if (closeAfter >= 0 && static_cast<int>(lines.size()) >= closeAfter)
            return cli::WriteResult::Closed;
        lines.push_back(line);
        return cli::WriteResult::Written;
    }
    std::string All() const {
        std::string all;
        for (const auto& l : lines) all += l;
        return all;
    }
};

// Never waits; asks to stop once `stopAfter` waits have been made.
class CountingStop final : public cli::StopRequest {
  public:
    int stopAfter = -1;
    std::vector<cli::Schedule::Clock::time_point> dues;
    bool Requested() override {
        return stopAfter >= 0 && static_cast<int>(dues.size()) >= stopAfter;
    }
    bool WaitUntil(cli::Schedule::Clock::time_point due) override {
        dues.push_back(due);
        return !Requested();
    }
};

Detection Found(const std::string& port) {
    return {true, port, {{port, ProbeOutcome::Found, PortOpenError::None}}};
}

Conversion Failed(TransferError error) { return {false, {}, error, 0}; }

std::chrono::system_clock::time_point Epoch() { return {}; }
PortNameList TwoPorts() { return {"/dev/ttyUSB0", "/dev/ttyACM0"}; }

// The csv line of the fixed Sample on /dev/ttyACM0.
std::string CsvRow() {
    return cli::ReadingLine(cli::Format::Csv, cli::ToLocalTime(Epoch()),
                            MakeReading({0x63, 0x0A}, "1.54", "5.00"), "/dev/ttyACM0");
}

class ReaderRun : public testing::Test {
  protected:
    int Run(cli::Options options) {
        cli::RunContext context{board, out, err, stop, TwoPorts, Epoch};
        return cli::Run(options, context);
    }
    cli::Options Csv(std::uint64_t count) {
        cli::Options options;
        options.format = cli::Format::Csv;
        options.count = count;
        options.interval = 10ms;
        return options;
    }
    std::string Row() const { return CsvRow(); }
    ScriptedBoard board;
    RecordingSink out, err;
    CountingStop stop;
};

TEST_F(ReaderRun, TakesTheReadingsOnTheSchedule) {
    board.detection = Found("/dev/ttyACM0");
    // Long enough that no reading overruns its slot on a loaded machine or
    // under an emulator, where a 10 ms slot was sometimes skipped.
    cli::Options options = Csv(3);
    options.interval = 200ms;
    EXPECT_EQ(Run(options), cli::kExitOk);
    EXPECT_EQ(board.detected, std::vector<PortNameList>{TwoPorts()});
    ASSERT_EQ(out.lines.size(), 4u);
    EXPECT_EQ(out.lines[0], "time,code,voltage,celsius,fahrenheit,port\n");
    EXPECT_EQ(out.lines[3], Row());
    ASSERT_EQ(stop.dues.size(), 2u);
    EXPECT_EQ(stop.dues[1] - stop.dues[0], 200ms);
    EXPECT_TRUE(err.lines.empty());
    EXPECT_EQ(board.released, 1);
}

// A board's own limits, by the name it was found at, over every board's: each
// trip a warning and each clear a notice on standard error, and the alarms'
// state and counts in what the metrics are told after each slot.
TEST_F(ReaderRun, AlarmEventsAreSaidWithTheirWeightAndCounted) {
    board.detection = Found("/dev/ttyACM0");
    const Sample inRange{0x63, 0x0A}, above{0x00, 0x0D}, below{0x00, 0x04};
    for (const Sample& sample : {inRange, above, above, below, inRange})
        board.conversions.push_back({true, sample});
    cli::Options options = Csv(5);
    options.limits.high = Celsius4{1000'0000};
    options.boardLimits = {{"/dev/ttyACM0", {Celsius4{-100'0000}, Celsius4{10'0000}}}};
    std::vector<cli::BoardStatus> last;
    cli::RunContext context{board, out, err, stop, TwoPorts, Epoch};
    context.slotDone = [&](const std::vector<cli::BoardStatus>& boards) { last = boards; };
    EXPECT_EQ(cli::Run(options, context), cli::kExitOk);

    const std::string at = " at " + cli::Iso8601(cli::ToLocalTime(Epoch())) + " is ";
    const std::vector<std::string> said{
        "ykt7410-read: /dev/ttyACM0: 64.9088 °C" + at + "above the high limit 10.0000 °C\n",
        "ykt7410-read: /dev/ttyACM0: -153.8595 °C" + at +
            "no longer above the high limit 10.0000 °C\n",
        "ykt7410-read: /dev/ttyACM0: -153.8595 °C" + at + "below the low limit -100.0000 °C\n",
        "ykt7410-read: /dev/ttyACM0: -0.0712 °C" + at +
            "no longer below the low limit -100.0000 °C\n"};
    EXPECT_EQ(err.lines, said);
    const std::map<std::size_t, cli::Weight> weights{{0, cli::Weight::Warning},
                                                     {1, cli::Weight::Notice},
                                                     {2, cli::Weight::Warning},
                                                     {3, cli::Weight::Notice}};
    EXPECT_EQ(err.weights, weights);
    ASSERT_EQ(last.size(), 1u);
    ASSERT_TRUE(last[0].alarms);
    EXPECT_EQ(last[0].alarms->Trips(LimitSide::High), 1u);
    EXPECT_EQ(last[0].alarms->Trips(LimitSide::Low), 1u);
    EXPECT_FALSE(last[0].alarms->Holds(LimitSide::Low));
    EXPECT_EQ(last[0].lastReading, Epoch());
}

TEST_F(ReaderRun, APortGivenIsTheOnlyOneTried) {
    board.detection = Found("COM3");
    cli::Options options = Csv(1);
    options.ports = {"COM3"};
    EXPECT_EQ(Run(options), cli::kExitOk);
    EXPECT_EQ(board.detected, std::vector<PortNameList>{{"COM3"}});
}

TEST_F(ReaderRun, NoBoard) {
    const struct {
        const char* name;
        std::string port;
        std::vector<PortProbe> probes;
        std::string said;
    } cases[] = {
        {"silent ports",
         "",
         {{"/dev/ttyUSB0", ProbeOutcome::NoAnswer, PortOpenError::None}},
         "ykt7410-read: no board found.\n"},
        {"no ports",
         "",
         {},
         std::string("ykt7410-read: no board found: no serial ports present.\n") + kNoPortLine},
        {"a refused and a busy port",
         "",
         {{"/dev/ttyUSB0", ProbeOutcome::OpenFailed, PortOpenError::AccessDenied},
          {"/dev/ttyACM0", ProbeOutcome::OpenFailed, PortOpenError::Busy}},
         std::string("ykt7410-read: no board found.\n/dev/ttyUSB0") + kRefusedHint},
        {"a busy port given",
         "/dev/ttyACM0",
         {{"/dev/ttyACM0", ProbeOutcome::OpenFailed, PortOpenError::Busy}},
         std::string("ykt7410-read: no board on /dev/ttyACM0 (") + kHeldWords +
             ").\n"
             "/dev/ttyACM0 is in use by another program: close the other program.\n"},
        {"a missing port given",
         "/dev/ttyUSB7",
         {{"/dev/ttyUSB7", ProbeOutcome::OpenFailed, PortOpenError::NotFound}},
         "ykt7410-read: no board on /dev/ttyUSB7 (no such port).\n"},
        // A name with a slash is a path as given, relative or not.
        {"a relative path given",
         "a/b",
         {{"a/b", ProbeOutcome::OpenFailed, PortOpenError::NotFound}},
         "ykt7410-read: no board on a/b (no such port).\n"},
        {"a path in this folder given",
         "./x",
         {{"./x", ProbeOutcome::NoAnswer, PortOpenError::None}},
         "ykt7410-read: no board on ./x (no board answered).\n"},
        {"a bare name given",
         "ttyACM0",
         {{"ttyACM0", ProbeOutcome::OpenFailed, PortOpenError::NotFound}},
         std::string("ykt7410-read: no board on ") + kBareNameShown + " (no such port).\n"},
    };
    for (const auto& c : cases) {
        board.detection = {false, "", c.probes};
        err.lines.clear();
        cli::Options options = Csv(1);
        if (!c.port.empty()) options.ports = {c.port};
        EXPECT_EQ(Run(options), cli::kExitFailed) << c.name;
        EXPECT_EQ(err.All(), c.said) << c.name;
        EXPECT_TRUE(out.lines.empty()) << c.name;
    }
}

TEST_F(ReaderRun, AFailedReadingEndsTheRunAfterTheWholeLinesBeforeIt) {
    const struct {
        TransferError error;
        const char* hint;
    } cases[] = {
        {TransferError::HungUp, "/dev/ttyACM0 was unplugged.\n"},
        {TransferError::TimedOut, "The board on /dev/ttyACM0 did not answer within 1 s.\n"},
    };
    for (const auto& c : cases) {
        board = {};
        board.detection = Found("/dev/ttyACM0");
        board.conversions = {{true, {0x63, 0x0A}}, {true, {0x63, 0x0A}}, Failed(c.error)};
        out.lines.clear();
        err.lines.clear();
        EXPECT_EQ(Run(Csv(5)), cli::kExitFailed);
        EXPECT_EQ(out.lines.size(), 3u);
        EXPECT_EQ(out.lines.back(), Row());
        EXPECT_EQ(err.All(),
                  std::string("ykt7410-read: the reading failed; make sure the USB cable is "
                              "connected.\n") +
                      c.hint);
        EXPECT_EQ(board.released, 1);
    }
}

TEST_F(ReaderRun, AStopEndsTheRunBetweenLinesWithSuccess) {
    board.detection = Found("/dev/ttyACM0");
    stop.stopAfter = 2;
    EXPECT_EQ(Run(Csv(0)), cli::kExitOk);
    EXPECT_EQ(out.lines.size(), 3u);  // the header and two readings
    EXPECT_TRUE(err.lines.empty());
}

TEST_F(ReaderRun, AClosedOutputEndsTheRunQuietly) {
    board.detection = Found("/dev/ttyACM0");
    out.closeAfter = 3;
    EXPECT_EQ(Run(Csv(0)), cli::kExitOk);
    EXPECT_EQ(out.lines.size(), 3u);
    EXPECT_TRUE(err.lines.empty());
    EXPECT_EQ(board.released, 1);
}

// --list tries each port on its own; this board answers on the second one.
class ListingBoard final : public Board {
  public:
    std::vector<PortProbe> outcomes;
    Detection Detect(const PortNameList& ports) override {
        for (const auto& probe : outcomes) {
            if (probe.name == ports.at(0))
                return {probe.outcome == ProbeOutcome::Found,
                        probe.outcome == ProbeOutcome::Found ? probe.name : "",
                        {probe}};
        }
        return {};
    }
    Conversion Convert() override { return {}; }
    void Release() override {}
};

TEST(ReaderList, EveryPortWithWhatHappened) {
    ListingBoard board;
    RecordingSink out, err;
    CountingStop stop;
    const struct {
        std::vector<PortProbe> outcomes;
        int status;
        std::string listed;
        std::string said;
    } cases[] = {
        {{{"/dev/ttyUSB0", ProbeOutcome::OpenFailed, PortOpenError::AccessDenied},
          {"/dev/ttyACM0", ProbeOutcome::Found, PortOpenError::None},
          {"/dev/ttyACM1", ProbeOutcome::OpenFailed, PortOpenError::Busy}},
         cli::kExitOk,
         std::string("/dev/ttyUSB0  ") + kRefusedWords +
             "\n"
             "/dev/ttyACM0  the board\n"
             "/dev/ttyACM1  " +
             kHeldWords + "\n",
         ""},
        {{{"/dev/ttyUSB0", ProbeOutcome::NoAnswer, PortOpenError::None},
          {"/dev/ttyACM0", ProbeOutcome::OpenFailed, PortOpenError::Busy},
          {"/dev/ttyACM1", ProbeOutcome::OpenFailed, PortOpenError::NotSerial}},
         cli::kExitFailed,
         std::string("/dev/ttyUSB0  no answer\n"
                     "/dev/ttyACM0  ") +
             kHeldWords +
             "\n"
             "/dev/ttyACM1  not a serial port\n",
         "/dev/ttyACM0 is in use by another program: close the other program.\n"},
    };
    for (const auto& c : cases) {
        board.outcomes = c.outcomes;
        out.lines.clear();
        err.lines.clear();
        cli::RunContext context{
            board, out, err, stop, [] {
                return PortNameList{"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyACM1"};
            }};
        cli::Options options;
        options.list = true;
        EXPECT_EQ(cli::Run(options, context), c.status);
        EXPECT_EQ(out.All(), c.listed);
        EXPECT_EQ(err.All(), c.said);
    }
}

}  // namespace

// A name found that the lines cannot carry is shown escaped and not tried,
// as a run would not try it.
TEST(ReaderList, ANameTheLinesCannotCarryIsShownAndSkipped) {
    ListingBoard board;
    board.outcomes = {{"/dev/tty\xff", ProbeOutcome::Found, PortOpenError::None},
                      {"/dev/ttyACM0", ProbeOutcome::Found, PortOpenError::None}};
    RecordingSink out, err;
    CountingStop stop;
    cli::RunContext context{board, out, err, stop, [] {
                                return PortNameList{"/dev/tty\xff", "/dev/ttyACM0"};
                            }};
    cli::Options options;
    options.list = true;
    EXPECT_EQ(cli::Run(options, context), cli::kExitOk);
    EXPECT_EQ(out.All(),
              "/dev/tty\\xFF  skipped: its name is not UTF-8\n"
              "/dev/ttyACM0  the board\n");
    EXPECT_EQ(err.All(), "");
}

// --reconnect against a scripted board and a scripted port: the port goes
// away when the board fails and comes back after a few waits.
class ReaderReconnect : public testing::Test {
  protected:
    // The port as the system would show it.
    struct Port {
        bool present = true;
        std::uint64_t generation = 1;
    };

    // Counts the waits; brings the port back after `backAfter` of them
    // once it is gone.
    class Waits final : public cli::StopRequest {
      public:
        explicit Waits(ReaderReconnect& test) : test_(test) {}
        int stopAfter = -1;
        int waits = 0;
        bool Requested() override { return stopAfter >= 0 && waits >= stopAfter; }
        bool WaitUntil(cli::Schedule::Clock::time_point due) override {
            ++waits;
            now = std::max(now, due);
            if (!test_.port.present && ++test_.goneFor == test_.backAfter) {
                test_.port.present = true;
                ++test_.port.generation;
            }
            return !Requested();
        }

      private:
        ReaderReconnect& test_;
    };

    // Fails once after `failAfter` readings; the port goes with it when
    // `unplug`.
    class Board final : public ::Board {
      public:
        explicit Board(ReaderReconnect& test) : test_(test) {}
        int failAfter = -1;
        bool unplug = true;
        bool answers = true;
        int converted = 0;
        int detects = 0;
        Detection Detect(const PortNameList& ports) override {
            ++detects;
            if (!answers || !test_.port.present) return {false, "", {}};
            return Found(ports.at(0));
        }
        Conversion Convert() override {
            if (converted++ == failAfter) {
                if (unplug) test_.port.present = false;
                return Failed(unplug ? TransferError::HungUp : TransferError::TimedOut);
            }
            return {true, {0x63, 0x0A}};
        }
        void Release() override {}

      private:
        ReaderReconnect& test_;
    };

    int Run(std::uint64_t count) {
        cli::Options options;
        options.format = cli::Format::Csv;
        options.count = count;
        options.interval = 100ms;
        options.reconnect = true;
        options.ports = {"/dev/ttyACM0"};
        cli::RunContext context{board, out, err, waits, TwoPorts, Epoch, [] { return now; }};
        context.identify = [this](const std::string&) {
            return cli::PortIdentity{port.present, "/dev/ttyACM0", port.generation, 0};
        };
        return cli::Run(options, context);
    }

    // The run's monotonic clock: it moves only when the run waits.
    static inline cli::Schedule::Clock::time_point now{};
    Port port;
    int goneFor = 0;
    int backAfter = 3;
    Board board{*this};
    RecordingSink out, err;
    Waits waits{*this};
};

TEST_F(ReaderReconnect, AnUnpluggedBoardIsReadAgainWhenItsPortComesBack) {
    board.failAfter = 2;
    EXPECT_EQ(Run(20), cli::kExitOk);
    EXPECT_EQ(err.All(),
              "ykt7410-read: /dev/ttyACM0 was unplugged. Waiting for the board to come back.\n"
              "ykt7410-read: the board answers on /dev/ttyACM0 again.\n");
    // Probed at the start and once more when the port came back.
    EXPECT_EQ(board.detects, 2);
    // No line for the failed slot and for the ones while the port was gone.
    EXPECT_GT(out.lines.size(), 5u);
    EXPECT_LT(out.lines.size(), 20u);
    for (std::size_t i = 1; i < out.lines.size(); ++i) EXPECT_EQ(out.lines[i], CsvRow()) << i;
}

// The port is watched from the first wait on wherever the monotonic clock
// stands, also before its start.
TEST_F(ReaderReconnect, AnUnpluggedBoardIsFoundAgainOnAClockBeforeItsStart) {
    now = cli::Schedule::Clock::time_point(-1h);
    board.failAfter = 2;
    EXPECT_EQ(Run(20), cli::kExitOk);
    EXPECT_EQ(board.detects, 2);
    EXPECT_TRUE(err.All().ends_with("the board answers on /dev/ttyACM0 again.\n")) << err.All();
}

TEST_F(ReaderReconnect, APortThatStaysIsNotProbedAgain) {
    board.failAfter = 1;
    board.unplug = false;  // the board stops answering, its port stays
    EXPECT_EQ(Run(8), cli::kExitOk);
    EXPECT_EQ(board.detects, 1);
    EXPECT_EQ(out.lines.size(), 2u);  // the header and the one reading
    EXPECT_EQ(err.All(),
              "ykt7410-read: The board on /dev/ttyACM0 did not answer within 1 s. Waiting for "
              "the board to come back.\n");
}

TEST_F(ReaderReconnect, NoBoardAtTheStartIsWaitedFor) {
    board.answers = false;
    port.present = false;
    waits.stopAfter = 6;
    EXPECT_EQ(Run(0), cli::kExitOk);
    EXPECT_EQ(out.lines.size(), 1u);  // the header only
    EXPECT_EQ(err.All(), "ykt7410-read: no board answers yet; waiting for it.\n");
    // The port came back once (after three waits) and was probed then, once.
    EXPECT_EQ(board.detects, 2);
}

// A run that ends having read no board fails, however it waited; a stop
// ends it with success, and slots missed between readings are no failure.
TEST_F(ReaderReconnect, ARunFailsOnlyWhenItEndsWithoutAReading) {
    constexpr const char* kNone = "ykt7410-read: the run ended without a reading.\n";
    const struct {
        const char* name;
        bool answers;
        int failAfter;  // readings before the board goes for good; -1: never
        int stopAfter;  // waits before a stop; -1: none
        std::uint64_t count;
        int status;
        bool saysNone;
    } cases[] = {
        {"no board until the slots run out", false, -1, -1, 3, cli::kExitFailed, true},
        {"no board until stopped", false, -1, 1, 3, cli::kExitOk, false},
        {"the board gone at the first reading", true, 0, -1, 3, cli::kExitFailed, true},
        {"the board gone after two readings", true, 2, -1, 5, cli::kExitOk, false},
    };
    for (const auto& c : cases) {
        board.answers = c.answers;
        board.failAfter = c.failAfter;
        board.converted = 0;
        port = {c.answers, 1};
        goneFor = 0;
        backAfter = 0;  // a port that goes stays away
        waits.stopAfter = c.stopAfter;
        waits.waits = 0;
        out.lines.clear();
        err.lines.clear();
        EXPECT_EQ(Run(c.count), c.status) << c.name;
        EXPECT_EQ(err.All().ends_with(kNone), c.saysNone) << c.name << ": " << err.All();
    }
}

// --all: every port where the board answers, in discovery's order, each on a
// board of its own, read one after the other in each slot.
TEST(ReaderAll, EveryBoardFoundIsReadInEachSlot) {
    // Answers on the ports in `boards`; reads the fixed Sample.
    class PortBoard final : public Board {
      public:
        Detection Detect(const PortNameList& ports) override {
            const std::vector<std::string> boards{"/dev/ttyUSB0", "/dev/ttyACM1"};
            const bool found = std::find(boards.begin(), boards.end(), ports.at(0)) != boards.end();
            return {found,
                    found ? ports[0] : "",
                    {{ports[0], found ? ProbeOutcome::Found : ProbeOutcome::NoAnswer,
                      PortOpenError::None}}};
        }
        Conversion Convert() override { return {true, {0x63, 0x0A}}; }
        void Release() override {}
    };
    PortBoard first;
    int made = 0;
    RecordingSink out, err;
    CountingStop stop;
    cli::RunContext context{first, out, err, stop, [] {
                                return PortNameList{"/dev/ttyUSB0", "/dev/ttyACM0", "/dev/ttyACM1"};
                            }};
    context.newBoard = [&made] {
        ++made;
        return std::make_unique<PortBoard>();
    };
    cli::Options options;
    options.all = true;
    options.count = 2;
    options.interval = 10ms;
    EXPECT_EQ(cli::Run(options, context), cli::kExitOk);
    ASSERT_EQ(out.lines.size(), 4u);
    for (std::size_t i = 0; i < out.lines.size(); ++i) {
        const std::string port = i % 2 == 0 ? "/dev/ttyUSB0  " : "/dev/ttyACM1  ";
        EXPECT_TRUE(out.lines[i].starts_with(port)) << out.lines[i];
    }
    // The program's own board keeps the first port; one more probes the
    // silent port and then keeps the second.
    EXPECT_EQ(made, 1);
    EXPECT_TRUE(err.lines.empty());
}
