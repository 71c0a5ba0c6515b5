// ykt7410-read as a user runs it: the program itself, with --port on a
// pseudo-terminal served by the simulated board, and through the launcher's
// mock device tree for discovery. What it prints, line by line, and how it
// ends when the board fails, the user stops it or its reader goes away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "board_sim.h"
#include "emulator.h"
#include "output_lines.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Generous: the sanitised build starts slowly, and a silent board takes its
// full reply deadline.
constexpr auto kPatience = 20s;

using test_programs::kEmulator;

// The reader (or the launcher) as a child with its standard output and
// error in pipes.
class Child {
  public:
    explicit Child(std::vector<std::string> args) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            // A cross-built program runs through the same emulator as this
            // test (the system cannot start it by itself).
            if (kEmulator[0] != '\0') args.insert(args.begin(), kEmulator);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        close(err[1]);
        out_ = out[0];
        err_ = err[0];
    }
    ~Child() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (out_ >= 0) close(out_);
        if (err_ >= 0) close(err_);
    }
    bool Started() const { return pid_ > 0; }

    // Reads standard output until it holds `lines` lines (or ends).
    std::string ReadLines(std::size_t lines) {
        const auto until = Clock::now() + kPatience;
        while (Count(out_text_) < lines && Clock::now() < until) {
            if (!ReadSome(out_, out_text_, until)) break;
        }
        return out_text_;
    }
    void CloseOutput() {
        close(out_);
        out_ = -1;
    }
    void Signal(int sig) { kill(pid_, sig); }

    // Reads both streams to their end and returns the exit status (-1 for
    // a signal).
    int Finish() {
        const auto until = Clock::now() + kPatience;
        while (out_ >= 0 && ReadSome(out_, out_text_, until)) {
        }
        while (ReadSome(err_, err_text_, until)) {
        }
        return Wait();
    }
    const std::string& Out() const { return out_text_; }
    const std::string& Err() const { return err_text_; }

  private:
    static std::size_t Count(const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    }
    static bool ReadSome(int fd, std::string& into, Clock::time_point until) {
        pollfd waiter{fd, POLLIN, 0};
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
        if (left <= 0ms || poll(&waiter, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }
    int Wait() {
        int status = 0;
        const pid_t pid = pid_;
        pid_ = -1;
        if (waitpid(pid, &status, 0) != pid) return -2;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    pid_t pid_ = -1;
    int out_ = -1, err_ = -1;
    std::string out_text_, err_text_;
};

// One simulated board on a pseudo-terminal of its own.
struct ServedBoard {
    explicit ServedBoard(sim::BoardOptions options = Fixed()) : line(sim::PseudoTerminal::Open()) {
        if (!line) return;
        path = line->SlavePath();
        board.emplace(line->ReleaseMaster(), options);
        board->Start();
    }
    static sim::BoardOptions Fixed() {
        sim::BoardOptions options;
        options.fixedSample = std::array<std::uint8_t, 2>{0x63, 0x0A};
        return options;
    }
    std::optional<sim::PseudoTerminal> line;
    std::string path;
    std::optional<sim::SimulatedBoard> board;
};

const std::regex kCsvRow(
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,0x0A63,0\.9997,-0\.0712,31\.8718)");

TEST(ReaderProgram, ReadsTheBoardOnAGivenPort) {
    ServedBoard board;
    ASSERT_TRUE(board.line);
    Child reader({YKT_READ, "--port", board.path, "-n", "3", "-i", "20ms", "--format", "csv"});
    ASSERT_TRUE(reader.Started());
    EXPECT_EQ(reader.Finish(), 0) << reader.Err();
    const auto lines = Lines(reader.Out());
    ASSERT_EQ(lines.size(), 4u) << reader.Out();
    EXPECT_EQ(lines[0], "time,code,voltage,celsius,fahrenheit");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], kCsvRow)) << lines[i];
    EXPECT_EQ(reader.Err(), "");
    // Identify, then three conversions.
    EXPECT_EQ(board.board->ReceivedFrames().size(), 4u);
}

TEST(ReaderProgram, TheBoardFailingMidRun) {
    const struct {
        const char* name;
        sim::BoardOptions options;
        const char* hint;  // after the port's name
    } cases[] = {
        {"unplugged",
         [] {
             auto o = ServedBoard::Fixed();
             o.hangUpAfterReplies = 3;
             return o;
         }(),
         " was unplugged.\n"},
        {"silent",
         [] {
             auto o = ServedBoard::Fixed();
             o.muteAfterReplies = 3;
             return o;
         }(),
         " did not answer within 1 s.\n"},
    };
    for (const auto& c : cases) {
        ServedBoard board(c.options);
        ASSERT_TRUE(board.line);
        Child reader({YKT_READ, "--port", board.path, "-n", "5", "-i", "20ms", "--format", "csv"});
        EXPECT_EQ(reader.Finish(), 1) << c.name;
        const auto lines = Lines(reader.Out());
        ASSERT_EQ(lines.size(), 3u) << c.name << ": " << reader.Out();
        EXPECT_TRUE(std::regex_match(lines[2], kCsvRow)) << lines[2];
        EXPECT_NE(reader.Err().find("the reading failed"), std::string::npos) << reader.Err();
        EXPECT_NE(reader.Err().find(board.path + c.hint), std::string::npos) << reader.Err();
    }
}

TEST(ReaderProgram, AStopEndsTheRunAfterWholeLines) {
    for (int sig : {SIGINT, SIGTERM}) {
        ServedBoard board;
        ASSERT_TRUE(board.line);
        Child reader({YKT_READ, "--port", board.path, "-n", "0", "-i", "20ms"});
        ASSERT_GE(Lines(reader.ReadLines(3)).size(), 3u) << reader.Out();
        reader.Signal(sig);
        EXPECT_EQ(reader.Finish(), 0) << sig;
        for (const auto& line : Lines(reader.Out()))
            EXPECT_NE(line.find("0x0A63  0.9997 V    -0.0712\u00b0C    31.8718\u00b0F"),
                      std::string::npos)
                << line;
        EXPECT_EQ(reader.Err(), "");
    }
}

TEST(ReaderProgram, AClosedOutputEndsTheRunQuietly) {
    ServedBoard board;
    ASSERT_TRUE(board.line);
    Child reader({YKT_READ, "--port", board.path, "-n", "0", "-i", "20ms", "--format", "json"});
    const auto lines = Lines(reader.ReadLines(2));
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(lines[0]).at("celsius"), -0.0712);
    reader.CloseOutput();
    EXPECT_EQ(reader.Finish(), 0);
    EXPECT_EQ(reader.Err(), "");
}

TEST(ReaderProgram, APortHeldByAnotherProgram) {
    ServedBoard board;
    ASSERT_TRUE(board.line);
    const int held = open(board.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(flock(held, LOCK_EX | LOCK_NB), 0);

    Child reading({YKT_READ, "--port", board.path});
    EXPECT_EQ(reading.Finish(), 1);
    EXPECT_EQ(reading.Out(), "");
    EXPECT_EQ(reading.Err(), "ykt7410-read: no board on " + board.path +
                                 " (held by another program).\n" + board.path +
                                 " is in use by another program: close the other program.\n");

    Child listing({YKT_READ, "--list", "--port", board.path});
    EXPECT_EQ(listing.Finish(), 1);
    EXPECT_EQ(listing.Out(), board.path + "  held by another program\n");
    close(held);
}

#ifdef YKT_LAUNCHER
// Discovery as the window does it, in the launcher's mock device tree.
TEST(ReaderProgram, FindsTheBoardThroughDiscovery) {
    const struct {
        std::vector<std::string> launcher;
        std::vector<std::string> reader;
        int status;
        std::regex out;
        std::string err;
    } cases[] = {
        {{},
         {"--format", "json", "-n", "2", "-i", "50ms"},
         0,
         std::regex(R"((\{"time":"[^"]+","code":"0x0[0-9A-F]{3}","voltage":[0-9.]+,)"
                    R"("celsius":-?[0-9.]+,"fahrenheit":-?[0-9.]+\}\n){2})"),
         ""},
        {{}, {"--list"}, 0, std::regex("/dev/ttyACM0  the board\n"), ""},
        {{"--silent"}, {}, 1, std::regex(""), "ykt7410-read: no board found.\n"},
        {{"--silent"}, {"--list"}, 1, std::regex("/dev/ttyACM0  no answer\n"), ""},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{YKT_LAUNCHER, "--quiet"};
        args.insert(args.end(), c.launcher.begin(), c.launcher.end());
        args.push_back("--");
        args.push_back(YKT_READ);
        args.insert(args.end(), c.reader.begin(), c.reader.end());
        Child run(args);
        EXPECT_EQ(run.Finish(), c.status) << run.Err();
        EXPECT_TRUE(std::regex_match(run.Out(), c.out)) << run.Out();
        EXPECT_EQ(run.Err(), c.err);
    }
}

#endif

}  // namespace
