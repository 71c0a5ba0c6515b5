// ykt7410-read as a user runs it: the program itself, with --port on a
// pseudo-terminal served by the simulated board, and through the launcher's
// mock device tree for discovery. What it prints, line by line, and how it
// ends when the board fails, the user stops it or its reader goes away.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "board_sim.h"
#include "emulator.h"
#include "held_connections.h"
#include "output_lines.h"
#include "prometheus_queries.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using prometheus_queries::OnlyValue;

// Generous: the sanitised build starts slowly, and a silent board takes its
// full reply deadline.
constexpr auto kPatience = 20s;

using test_programs::kEmulator;

constexpr const char* kPrometheus = "/usr/bin/prometheus";

// The reader (or the launcher) as a child with its standard output and
// error in pipes.
class Child {
  public:
    // `stdoutPath`: standard output goes into this file instead of a pipe.
    // `environment`: entries added to the test's own; with `errIsJournal`,
    // JOURNAL_STREAM names the pipe of standard error, as systemd names the
    // journal's stream.
    explicit Child(std::vector<std::string> args, const char* stdoutPath = nullptr,
                   std::vector<std::string> environment = {}, bool errIsJournal = false) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) return;
        for (char** entry = environ; *entry; ++entry) environment.emplace_back(*entry);
        struct stat pipeStatus {};
        if (errIsJournal && fstat(err[1], &pipeStatus) == 0)
            environment.insert(environment.begin(),
                               "JOURNAL_STREAM=" + std::to_string(pipeStatus.st_dev) + ":" +
                                   std::to_string(pipeStatus.st_ino));
        std::vector<char*> envp;
        for (auto& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            const int file = stdoutPath ? open(stdoutPath, O_WRONLY | O_CLOEXEC) : -1;
            dup2(file >= 0 ? file : out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            // A cross-built program runs through the same emulator as this
            // test (the system cannot start it by itself).
            if (kEmulator[0] != '\0') args.insert(args.begin(), kEmulator);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execve(argv[0], argv.data(), envp.data());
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
    // Reads standard error until it holds `text` (or ends).
    bool WaitForErr(const std::string& text) {
        const auto until = Clock::now() + kPatience;
        while (err_text_.find(text) == std::string::npos && Clock::now() < until) {
            if (!ReadSome(err_, err_text_, until)) return false;
        }
        return err_text_.find(text) != std::string::npos;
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
    R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,0x0A63,0\.9997,-0\.0712,31\.8718,.+)");

TEST(ReaderProgram, ReadsTheBoardOnAGivenPort) {
    ServedBoard board;
    ASSERT_TRUE(board.line);
    Child reader({YKT_READ, "--port", board.path, "-n", "3", "-i", "20ms", "--format", "csv"});
    ASSERT_TRUE(reader.Started());
    EXPECT_EQ(reader.Finish(), 0) << reader.Err();
    const auto lines = Lines(reader.Out());
    ASSERT_EQ(lines.size(), 4u) << reader.Out();
    EXPECT_EQ(lines[0], "time,code,voltage,celsius,fahrenheit,port");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], kCsvRow)) << lines[i];
    EXPECT_EQ(reader.Err(), "");
    // Identify, then three conversions.
    EXPECT_EQ(board.board->ReceivedFrames().size(), 4u);
}

// What no line could carry is refused before anything is read: a usage
// error in words, where a name that is not UTF-8 once ended the program
// from inside the JSON library.
TEST(ReaderProgram, RefusesWhatNoLineCanCarry) {
    const std::string nines(400, '9');
    const struct {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"--port", "board\xff", "--format", "json"},
         "ykt7410-read: --port: the name 'board\\xFF' is not UTF-8"},
        {{"--port", "a\nb", "--format", "csv"},
         "ykt7410-read: --port: the name 'a\\x0Ab' holds a control character"},
        {{"--vref", nines, "--format", "json"},
         "ykt7410-read: --vref: '" + nines + "' is more volts than a reading keeps"},
        {{"--vsup", "-" + nines, "--format", "csv"},
         "ykt7410-read: --vsup: '-" + nines + "' is more volts than a reading keeps"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{YKT_READ};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Child reader(args);
        ASSERT_TRUE(reader.Started());
        EXPECT_EQ(reader.Finish(), 2) << reader.Err();
        EXPECT_EQ(reader.Out(), "");
        EXPECT_EQ(reader.Err().rfind(c.err, 0), 0u) << reader.Err();
    }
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

// A write that fails for another reason than a closed reader ends the run
// with a message: a full disk is never a quiet success.
TEST(ReaderProgram, AFullDiskOnStandardOutput) {
    for (const char* format : {"text", "csv"}) {
        ServedBoard board;
        ASSERT_TRUE(board.line);
        Child reader({YKT_READ, "--port", board.path, "-n", "2", "-i", "20ms", "--format", format},
                     "/dev/full");
        EXPECT_EQ(reader.Finish(), 1) << format;
        EXPECT_EQ(reader.Err(),
                  "ykt7410-read: cannot write the reading: No space left on device.\n")
            << format;
    }
}

std::string FileText(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(n));
    close(fd);
    return text;
}

// Waits until the file holds at least `lines` lines.
bool WaitForLines(const std::string& path, std::size_t lines) {
    const auto until = Clock::now() + kPatience;
    while (Clock::now() < until) {
        const std::string text = FileText(path);
        if (static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) >= lines)
            return true;
        usleep(10'000);
    }
    return false;
}

struct TempFolder {
    TempFolder() {
        char name[] = "/tmp/ykt-read-XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~TempFolder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string path;
};

// --output with logrotate's habit: the file is moved away, SIGHUP, and the
// reader goes on in a new file under the old name, with a header of its own.
TEST(ReaderProgram, SighupReopensTheOutputFile) {
    ServedBoard board;
    ASSERT_TRUE(board.line);
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string log = folder.path + "/night.csv";
    Child reader({YKT_READ, "--port", board.path, "-n", "0", "-i", "20ms", "--format", "csv",
                  "--output", log});
    ASSERT_TRUE(WaitForLines(log, 3)) << FileText(log);
    std::filesystem::rename(log, log + ".1");
    reader.Signal(SIGHUP);
    ASSERT_TRUE(WaitForLines(log, 3)) << reader.Err();
    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Finish(), 0) << reader.Err();
    EXPECT_EQ(reader.Out(), "");
    EXPECT_EQ(reader.Err(), "");
    for (const std::string& path : {log + ".1", log}) {
        const auto lines = Lines(FileText(path));
        ASSERT_GE(lines.size(), 3u) << path;
        EXPECT_EQ(lines[0], "time,code,voltage,celsius,fahrenheit,port") << path;
        for (std::size_t i = 1; i < lines.size(); ++i)
            EXPECT_TRUE(std::regex_match(lines[i], kCsvRow)) << lines[i];
    }
}

TEST(ReaderProgram, AnOutputFileThatCannotBeWritten) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const struct {
        std::string path;
        std::string said;
    } cases[] = {
        {folder.path + "/no/such/folder.csv",
         "cannot open " + folder.path + "/no/such/folder.csv: No such file or directory."},
        {"/dev/full", "cannot write to /dev/full: No space left on device."},
    };
    for (const auto& c : cases) {
        ServedBoard board;
        ASSERT_TRUE(board.line);
        Child reader({YKT_READ, "--port", board.path, "-n", "2", "-i", "20ms", "--format", "csv",
                      "--output", c.path});
        EXPECT_EQ(reader.Finish(), 1) << c.path;
        EXPECT_EQ(reader.Out(), "");
        EXPECT_EQ(reader.Err(), "ykt7410-read: " + c.said + "\n");
    }
}

// Milliseconds since the epoch of a line's time (2026-12-15T12:17:51.327+00:00),
// offset included.
long long LineMilliseconds(const std::string& line) {
    std::tm fields{};
    int ms = 0, offsetHours = 0, offsetMinutes = 0;
    char sign = '+';
    if (std::sscanf(line.c_str(), "%d-%d-%dT%d:%d:%d.%d%c%d:%d", &fields.tm_year, &fields.tm_mon,
                    &fields.tm_mday, &fields.tm_hour, &fields.tm_min, &fields.tm_sec, &ms, &sign,
                    &offsetHours, &offsetMinutes) != 10)
        return -1;
    fields.tm_year -= 1900;
    fields.tm_mon -= 1;
    const long long offset = (offsetHours * 60 + offsetMinutes) * 60 * (sign == '-' ? -1 : 1);
    return (static_cast<long long>(timegm(&fields)) - offset) * 1000 + ms;
}

// --reconnect through a link to the port, as a /dev/serial/by-id name is:
// the board is unplugged and comes back, gone for a while under the same
// name, or at once on a new node behind the same link. Whole lines only, no
// line for the slots missed, one line on standard error each way, and the
// readings stay on their schedule.
TEST(ReaderProgram, ReconnectsThroughALinkToThePort) {
    constexpr auto kInterval = 200ms;
    const struct {
        const char* name;
        std::chrono::milliseconds gone;
    } cases[] = {{"gone for 3 s under the same name", 3s}, {"at once on a new node", 0ms}};
    for (const auto& c : cases) {
        TempFolder folder;
        ASSERT_FALSE(folder.path.empty());
        const std::string link = folder.path + "/usb-YKT_EVB-if00";
        auto options = ServedBoard::Fixed();
        options.hangUpAfterReplies = 4;  // Identify and three readings
        std::optional<ServedBoard> board(std::in_place, options);
        ASSERT_TRUE(board->line);
        // The board's second place, taken now so that it is a node of its own.
        ServedBoard second;
        ASSERT_TRUE(second.line);
        ASSERT_NE(second.path, board->path);
        ASSERT_EQ(symlink(board->path.c_str(), link.c_str()), 0);
        Child reader(
            {YKT_READ, "--port", link, "--reconnect", "-n", "0", "-i", "200ms", "--format", "csv"});
        ASSERT_GE(Lines(reader.ReadLines(4)).size(), 4u) << c.name << reader.Err();
        // The reader finds the board gone at its next reading.
        ASSERT_TRUE(board->board->WaitForFrames(5, kPatience)) << c.name;
        unlink(link.c_str());
        std::this_thread::sleep_for(c.gone);
        ASSERT_EQ(symlink(second.path.c_str(), link.c_str()), 0);
        board.reset();
        ASSERT_GE(Lines(reader.ReadLines(7)).size(), 7u) << c.name << reader.Err();
        reader.Signal(SIGTERM);
        EXPECT_EQ(reader.Finish(), 0) << c.name;

        EXPECT_EQ(reader.Err(), "ykt7410-read: " + link +
                                    " was unplugged. Waiting for the board to come back.\n"
                                    "ykt7410-read: the board answers on " +
                                    link + " again.\n")
            << c.name;
        const auto lines = Lines(reader.Out());
        ASSERT_GE(lines.size(), 7u);
        const long long first = LineMilliseconds(lines[1]);
        long long previous = first;
        for (std::size_t i = 1; i < lines.size(); ++i) {
            EXPECT_TRUE(std::regex_match(lines[i], kCsvRow)) << lines[i];
            EXPECT_EQ(lines[i].substr(lines[i].rfind(',') + 1), link);
            // Each line in a slot of its own, every slot on the grid.
            const long long at = LineMilliseconds(lines[i]);
            const long long slots = (at - first + kInterval.count() / 2) / kInterval.count();
            EXPECT_LT(std::llabs(at - first - slots * kInterval.count()), 60) << lines[i];
            if (i > 1) {
                EXPECT_GT(at, previous + kInterval.count() / 2) << lines[i];
            }
            previous = at;
        }
        // Slots passed while the board was away: the gap shows it.
        if (c.gone > 0ms) {
            EXPECT_GT(LineMilliseconds(lines[4]) - LineMilliseconds(lines[3]), 2000) << c.name;
        }
    }
}

// Started with --reconnect and no board, the reader waits; a stop ends the
// wait at once, with success.
TEST(ReaderProgram, AStopEndsTheWaitForABoardAtOnce) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    for (int sig : {SIGINT, SIGTERM}) {
        const std::string link = folder.path + "/not-plugged-in";
        Child reader({YKT_READ, "--port", link, "--reconnect", "-n", "0", "-i", "1h"});
        ASSERT_TRUE(reader.WaitForErr("waiting")) << reader.Err();
        const auto signalled = Clock::now();
        reader.Signal(sig);
        EXPECT_EQ(reader.Finish(), 0) << sig;
        EXPECT_LT(Clock::now() - signalled, 2s);
        EXPECT_EQ(reader.Out(), "");
        EXPECT_EQ(reader.Err(), "ykt7410-read: no board answers yet; waiting for it.\n");
    }
}

// Two boards, each on a line of its own, read in every slot one after the
// other; one unplugged and back leaves the other's readings untouched.
TEST(ReaderProgram, SeveralBoardsOneGoneAndBack) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::optional<ServedBoard> boards[2];
    std::string links[2];
    for (int i = 0; i < 2; ++i) {
        boards[i].emplace();
        ASSERT_TRUE(boards[i]->line);
        links[i] = folder.path + "/board" + std::to_string(i);
        ASSERT_EQ(symlink(boards[i]->path.c_str(), links[i].c_str()), 0);
    }
    ServedBoard spare;  // B's place when it comes back: a node of its own
    ASSERT_TRUE(spare.line);
    Child reader({YKT_READ, "--port", links[0], "--port", links[1], "--reconnect", "-n", "0", "-i",
                  "200ms", "--format", "csv"});
    ASSERT_GE(Lines(reader.ReadLines(5)).size(), 5u) << reader.Err();
    boards[1].reset();
    unlink(links[1].c_str());
    const auto count = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    // A goes on alone for a while.
    const std::size_t before = count(reader.ReadLines(0));
    reader.ReadLines(before + 6);
    ASSERT_EQ(symlink(spare.path.c_str(), links[1].c_str()), 0);
    const std::size_t back = count(reader.ReadLines(0));
    reader.ReadLines(back + 6);
    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Finish(), 0);
    EXPECT_EQ(reader.Err(), "ykt7410-read: " + links[1] +
                                " was unplugged. Waiting for the board to come back.\n"
                                "ykt7410-read: the board answers on " +
                                links[1] + " again.\n");
    const auto lines = Lines(reader.Out());
    ASSERT_GT(lines.size(), 12u);
    EXPECT_EQ(lines[0], "time,code,voltage,celsius,fahrenheit,port");
    // Per port: its rows in order, each in a slot of its own.
    std::vector<std::string> rowsOf[2];
    std::size_t aloneRun = 0, longestAlone = 0;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        ASSERT_TRUE(std::regex_match(lines[i], kCsvRow)) << lines[i];
        const std::string port = lines[i].substr(lines[i].rfind(',') + 1);
        const int which = port == links[0] ? 0 : port == links[1] ? 1 : -1;
        ASSERT_GE(which, 0) << lines[i];
        rowsOf[which].push_back(lines[i]);
        aloneRun = which == 0 && i > 1 && lines[i - 1].ends_with(links[0]) ? aloneRun + 1 : 0;
        longestAlone = std::max(longestAlone, aloneRun);
    }
    EXPECT_GE(longestAlone, 5u) << "A did not go on alone while B was away";
    for (const auto& rows : rowsOf) {
        ASSERT_GE(rows.size(), 4u);
        for (std::size_t i = 1; i < rows.size(); ++i)
            EXPECT_GT(LineMilliseconds(rows[i]) - LineMilliseconds(rows[i - 1]), 100) << rows[i];
    }
}

// Whether the machine has IPv6 at all, and its loopback address.
bool HasIpv6() {
    const int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    close(s);
    return true;
}

// A loopback address of `family` with `port`, and its length.
socklen_t Loopback(int family, int port, sockaddr_storage* storage) {
    *storage = {};
    if (family == AF_INET6) {
        auto* address = reinterpret_cast<sockaddr_in6*>(storage);
        address->sin6_family = AF_INET6;
        address->sin6_port = htons(static_cast<std::uint16_t>(port));
        address->sin6_addr = in6addr_loopback;
        return sizeof *address;
    }
    auto* address = reinterpret_cast<sockaddr_in*>(storage);
    address->sin_family = AF_INET;
    address->sin_port = htons(static_cast<std::uint16_t>(port));
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return sizeof *address;
}

// Binds a socket of `family` to its loopback address at `port` (0: any);
// the port bound, or -1.
int BindLoopback(int family, int port) {
    const int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_storage address;
    socklen_t length = Loopback(family, port, &address);
    int bound = -1;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
        bound = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&address)->sin6_port
                                         : reinterpret_cast<sockaddr_in*>(&address)->sin_port);
    }
    close(s);
    return bound;
}

bool HasIpv6Loopback() { return BindLoopback(AF_INET6, 0) > 0; }

// A TCP port free just now on 127.0.0.1, and on ::1 where there is one.
int FreeTcpPort() {
    const bool ipv6 = HasIpv6Loopback();
    for (int attempt = 0; attempt < 20; ++attempt) {
        const int port = BindLoopback(AF_INET, 0);
        if (port > 0 && (!ipv6 || BindLoopback(AF_INET6, port) == port)) return port;
    }
    return -1;
}

// A connection to `port` on the loopback address of `family`; -1 when none.
int Connect(int port, int family = AF_INET) {
    const int s = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (s < 0) return -1;
    sockaddr_storage address;
    const socklen_t length = Loopback(family, port, &address);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), length) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// Sends `request` and reads the answer until the server closes; "" when
// nothing came. `halfClose`: say at once that nothing more comes (a server
// that keeps the connection open then closes it); Prometheus's own server
// takes that as the request withdrawn.
std::string Ask(int port, const std::string& request, bool halfClose = true, int family = AF_INET) {
    const int s = Connect(port, family);
    if (s < 0) return "";
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) < 0) {
        // The server may refuse before reading all; its answer still counts.
    }
    if (halfClose) shutdown(s, SHUT_WR);
    std::string answer;
    const auto until = Clock::now() + kPatience;
    char buffer[4096];
    while (Clock::now() < until) {
        pollfd waiter{s, POLLIN, 0};
        if (poll(&waiter, 1, 1000) <= 0) continue;
        const ssize_t n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    close(s);
    return answer;
}

std::string StatusLine(const std::string& answer) { return answer.substr(0, answer.find("\r\n")); }

// What TheExporterAnswersOnlyScrapes checks, on the loopback address of
// `family`, where the reader serves `address`.
void CheckTheExporter(int family, int port, const std::string& address) {
    ServedBoard board;
    ASSERT_TRUE(board.line);
    Child reader(
        {YKT_READ, "--port", board.path, "--serve", address, "-i", "50ms", "--format", "csv"});
    ASSERT_GE(Lines(reader.ReadLines(3)).size(), 3u) << reader.Err();

    const std::string metrics = Ask(port, "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n", true, family);
    EXPECT_EQ(StatusLine(metrics), "HTTP/1.1 200 OK");
    EXPECT_NE(metrics.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos);
    EXPECT_NE(metrics.find("\nykt7410_up{port=\"" + board.path + "\"} 1\n"), std::string::npos)
        << metrics;
    EXPECT_NE(metrics.find("\nykt7410_temperature_celsius{port=\"" + board.path + "\"} -0.0712\n"),
              std::string::npos);
    EXPECT_NE(metrics.find("\nykt7410_build_info{version=\""), std::string::npos);

    const std::string page = Ask(port, "GET / HTTP/1.0\r\n\r\n", true, family);
    EXPECT_NE(page.find("href=\"/metrics\""), std::string::npos) << page;

    const struct {
        const char* name;
        std::string request;
        std::vector<std::string> statuses;  // any of these; "" for a closed connection
    } cases[] = {
        {"another path", "GET /etc/passwd HTTP/1.1\r\nHost: x\r\n\r\n", {"404"}},
        {"a path below", "GET /metrics/x HTTP/1.1\r\nHost: x\r\n\r\n", {"404"}},
        {"a write", "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc", {"405"}},
        {"a delete", "DELETE / HTTP/1.1\r\nHost: x\r\n\r\n", {"405"}},
        {"malformed", "\x01\x02 nonsense\r\n\r\n", {"400", ""}},
        {"oversized",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Long: " + std::string(64 * 1024, 'a') + "\r\n\r\n",
         {"413", "400", ""}},
    };
    for (const auto& c : cases) {
        const std::string answer = Ask(port, c.request, true, family);
        const std::string status = answer.size() > 12 ? answer.substr(9, 3) : "";
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
            << c.name << ": " << StatusLine(answer);
        EXPECT_EQ(answer.find("ykt7410_up"), std::string::npos) << c.name;
    }

    // Many connections that say nothing: the reading goes on meanwhile, and
    // once they are gone a scrape is answered again.
    const auto count = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    std::vector<int> idle;
    for (int i = 0; i < 100; ++i) {
        const int s = Connect(port, family);
        if (s >= 0) idle.push_back(s);
    }
    const std::size_t before = count(reader.ReadLines(0));
    EXPECT_GE(count(reader.ReadLines(before + 10)), before + 10);
    for (int s : idle) close(s);
    EXPECT_EQ(StatusLine(Ask(port, "GET /metrics HTTP/1.0\r\n\r\n", true, family)),
              "HTTP/1.1 200 OK");

    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Finish(), 0);
    EXPECT_EQ(reader.Err(), "ykt7410-read: serving metrics on http://" + address + "/metrics\n");
}

// The metrics over HTTP while the board is read, and the answers to what is
// not a scrape: other paths and methods, malformed and oversized requests,
// many connections at once. None of them stops or changes the reading. The
// same on an IPv4 and an IPv6 address.
TEST(ReaderProgram, TheExporterAnswersOnlyScrapes) {
    for (const int family : {AF_INET, AF_INET6}) {
        if (family == AF_INET6 && !HasIpv6Loopback()) {
            GTEST_SKIP() << "IPv4 checked; this machine has no IPv6 loopback address";
        }
        const int port = FreeTcpPort();
        ASSERT_GT(port, 0);
        const std::string address =
            (family == AF_INET6 ? "[::1]:" : "127.0.0.1:") + std::to_string(port);
        CheckTheExporter(family, port, address);
        if (HasFailure()) return;
    }
}

// --serve without an address listens on every IPv4 and IPv6 address (IPv4
// alone on a machine without IPv6) and says where; asked on the loopback
// addresses of both.
TEST(ReaderProgram, ServesEveryAddressWithoutOne) {
    ServedBoard board;
    ASSERT_TRUE(board.line);
    const int port = FreeTcpPort();
    ASSERT_GT(port, 0);
    Child reader({YKT_READ, "--port", board.path, "--serve", ":" + std::to_string(port), "-i",
                  "50ms", "--format", "csv"});
    // The header and two readings: the first slot's metrics are published.
    ASSERT_GE(Lines(reader.ReadLines(3)).size(), 3u) << reader.Err();
    ASSERT_TRUE(reader.WaitForErr("/metrics\n")) << reader.Err();
    const std::string where = (HasIpv6() ? "[::]:" : "0.0.0.0:") + std::to_string(port);
    EXPECT_EQ(reader.Err(), "ykt7410-read: serving metrics on http://" + where + "/metrics\n");
    const std::string up = "\nykt7410_up{port=\"" + board.path + "\"} 1\n";
    const std::string scrape = "GET /metrics HTTP/1.0\r\n\r\n";
    EXPECT_NE(Ask(port, scrape, true, AF_INET).find(up), std::string::npos) << "on 127.0.0.1";
    if (!HasIpv6Loopback()) GTEST_SKIP() << "IPv4 checked; this machine has no ::1";
    EXPECT_NE(Ask(port, scrape, true, AF_INET6).find(up), std::string::npos) << "on ::1";
    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Finish(), 0);
}

// What the README promises of --serve: a connection is closed when no whole
// request came within 5 s, and a scrape is answered while at least sixteen
// clients hold connections.
constexpr auto kRequestBound = 5s;
constexpr std::size_t kHeldClients = 16;

// Sixteen clients hold connections, in each way a client can hold one
// without asking anything more: a scrape on a connection of its own is
// still answered within a second (the readings go on meanwhile), and the
// server closes the held ones within the promised bound.
TEST(ReaderProgram, AScrapeIsAnsweredWhileClientsHoldConnections) {
    ServedBoard board;
    ASSERT_TRUE(board.line);
    const int port = FreeTcpPort();
    ASSERT_GT(port, 0);
    Child reader({YKT_READ, "--port", board.path, "--serve", "127.0.0.1:" + std::to_string(port),
                  "-i", "50ms", "--format", "csv"});
    ASSERT_GE(Lines(reader.ReadLines(3)).size(), 3u) << reader.Err();
    const auto count = [](const std::string& text) {
        return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
    };
    for (const held::Holding how :
         {held::Holding::Silent, held::Holding::KeptAlive, held::Holding::HalfWritten}) {
        const char* name = held::HoldingName(how);
        held::HeldConnections clients(port, kHeldClients, how);
        const auto opened = Clock::now();
        ASSERT_EQ(clients.Opened(), kHeldClients) << name;
        const std::string answer = held::ScrapeOnce(port, kPatience);
        const auto answered = Clock::now() - opened;
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << name;
        EXPECT_NE(answer.find("\nykt7410_up{port=\"" + board.path + "\"} 1\n"), std::string::npos)
            << name;
        // Not a latency figure (the benchmark has those): with four
        // workers, each held by a client, it took 20 s or more.
        EXPECT_LT(answered, 1s) << name;
        const std::size_t before = count(reader.ReadLines(0));
        EXPECT_GE(count(reader.ReadLines(before + 2)), before + 2) << name;
        // Closed by the server at 5 s; the margin is for a loaded machine,
        // well short of the 10 s a kept-alive connection used to be held.
        const auto closedBy = kRequestBound + 3s;
        EXPECT_TRUE(
            clients.WaitUntilAllClosed(std::chrono::duration_cast<std::chrono::milliseconds>(
                opened + closedBy - Clock::now())))
            << name << ": still open " << closedBy.count() << " s after they were opened";
    }
    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Finish(), 0);
    EXPECT_EQ(reader.Err(), "ykt7410-read: serving metrics on http://127.0.0.1:" +
                                std::to_string(port) + "/metrics\n");
}

// The endpoint's answers as clients get them over each family, from a reader
// listening on every address: what endpoint_test checks of the answers, here
// through the server (its decoding, its size limit, its headers).
TEST(ReaderProgram, TheEndpointOnBothFamilies) {
    ServedBoard board;
    ASSERT_TRUE(board.line);
    const int port = FreeTcpPort();
    ASSERT_GT(port, 0);
    Child reader({YKT_READ, "--port", board.path, "--serve", ":" + std::to_string(port), "-i",
                  "50ms", "--format", "csv"});
    ASSERT_GE(Lines(reader.ReadLines(3)).size(), 3u) << reader.Err();
    const std::string up = "\nykt7410_up{port=\"" + board.path + "\"} 1\n";
    const std::string over = std::string(9 * 1024, 'a');
    const struct {
        const char* name;
        std::string request;
        std::string status;
        std::vector<std::string> headers;  // lines the answer holds
        bool metrics;                      // the metrics as its body
    } cases[] = {
        {"a scrape",
         "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n",
         "200 OK",
         {"Content-Type: text/plain; version=0.0.4; charset=utf-8", "Cache-Control: no-store"},
         true},
        {"with a query", "GET /metrics?name[]=up HTTP/1.1\r\nHost: x\r\n\r\n", "200 OK", {}, true},
        {"its head",
         "HEAD /metrics HTTP/1.1\r\nHost: x\r\n\r\n",
         "200 OK",
         {"Cache-Control: no-store"},
         false},
        {"the page",
         "GET / HTTP/1.0\r\n\r\n",
         "200 OK",
         {"Content-Type: text/html; charset=utf-8"},
         false},
        {"another path",
         "GET /metrics.html HTTP/1.1\r\nHost: x\r\n\r\n",
         "404 Not Found",
         {"Cache-Control: no-store"},
         false},
        {"a write",
         "POST /metrics HTTP/1.1\r\nHost: x\r\nContent-Length: 3\r\n\r\nabc",
         "405 Method Not Allowed",
         {"Allow: GET, HEAD", "Cache-Control: no-store"},
         false},
        {"an escaped NUL",
         "GET /metrics%00.html HTTP/1.1\r\nHost: x\r\n\r\n",
         "400 Bad Request",
         {"Cache-Control: no-store"},
         false},
        {"a NUL alone", "GET /%00 HTTP/1.1\r\nHost: x\r\n\r\n", "400 Bad Request", {}, false},
        {"an escaped line end",
         "GET /%0d%0aX:%20y HTTP/1.1\r\nHost: x\r\n\r\n",
         "400 Bad Request",
         {},
         false},
        {"over 8 KiB",
         "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Long: " + over + "\r\n\r\n",
         "413 ",
         {"Cache-Control: no-store"},
         false},
        {"a path over 8 KiB", "GET /" + over + " HTTP/1.1\r\nHost: x\r\n\r\n", "413 ", {}, false},
    };
    for (const int family : {AF_INET, AF_INET6}) {
        if (family == AF_INET6 && !HasIpv6Loopback()) {
            GTEST_SKIP() << "IPv4 checked; this machine has no IPv6 loopback address";
        }
        const char* name = family == AF_INET6 ? "::1" : "127.0.0.1";
        for (const auto& c : cases) {
            const std::string answer = Ask(port, c.request, true, family);
            EXPECT_TRUE(answer.starts_with("HTTP/1.1 " + c.status))
                << name << ", " << c.name << ": " << StatusLine(answer);
            const std::string head = answer.substr(0, answer.find("\r\n\r\n") + 2);
            for (const auto& line : c.headers)
                EXPECT_NE(head.find("\r\n" + line + "\r\n"), std::string::npos)
                    << name << ", " << c.name << ": " << line;
            EXPECT_EQ(answer.find(up) != std::string::npos, c.metrics) << name << ", " << c.name;
        }
    }
    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Finish(), 0);
}

// An environment variable set for the programs a test starts.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const std::string& value) : name_(name) {
        setenv(name, value.c_str(), 1);
    }
    ~ScopedEnvironment() { unsetenv(name_); }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

  private:
    const char* name_;
};

// Whether the server closes `s` (or resets it) within `patience`.
bool ClosedByServer(int s, std::chrono::milliseconds patience) {
    const auto until = Clock::now() + patience;
    char buffer[4096];
    while (Clock::now() < until) {
        pollfd waiter{s, POLLIN, 0};
        if (poll(&waiter, 1, 100) <= 0) continue;
        if (recv(s, buffer, sizeof buffer, 0) <= 0) return true;
    }
    return false;
}

// A thousand clients hold connections, silent or in a request never
// finished (the limits raised for the test, and the descriptors this test
// and the reader may open): a scrape is still answered in full, and the
// server closes every held connection at the whole-request deadline.
TEST(ReaderProgram, AScrapeIsAnsweredWhileAThousandConnectionsAreHeld) {
    constexpr std::size_t kThousand = 1000;
    rlimit files{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &files), 0);
    if (files.rlim_max < 2 * kThousand + 100)
        GTEST_SKIP() << "this machine allows " << files.rlim_max << " descriptors a process";
    const rlimit before = files;
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 4 * kThousand);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &files), 0);
    const ScopedEnvironment limits("YKT7410_SERVE_LIMITS", "1100,1100");
    ServedBoard board;
    ASSERT_TRUE(board.line);
    const int port = FreeTcpPort();
    ASSERT_GT(port, 0);
    Child reader({YKT_READ, "--port", board.path, "--serve", "127.0.0.1:" + std::to_string(port),
                  "-i", "50ms", "--format", "csv"});
    ASSERT_GE(Lines(reader.ReadLines(3)).size(), 3u) << reader.Err();
    for (const held::Holding how : {held::Holding::Silent, held::Holding::HalfWritten}) {
        const char* name = held::HoldingName(how);
        held::HeldConnections clients(port, kThousand, how);
        const auto opened = Clock::now();
        ASSERT_EQ(clients.Opened(), kThousand) << name;
        const std::string answer = held::ScrapeOnce(port, kPatience);
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK") << name;
        EXPECT_NE(answer.find("\nykt7410_up{port=\"" + board.path + "\"} 1\n"), std::string::npos)
            << name;
        EXPECT_NE(answer.find("\nykt7410_build_info{"), std::string::npos) << name;
        const auto closedBy = kRequestBound + 5s;
        EXPECT_TRUE(
            clients.WaitUntilAllClosed(std::chrono::duration_cast<std::chrono::milliseconds>(
                opened + closedBy - Clock::now())))
            << name << ": still open " << closedBy.count() << " s after they were opened";
    }
    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Finish(), 0);
    EXPECT_EQ(reader.Err(), "ykt7410-read: serving metrics on http://127.0.0.1:" +
                                std::to_string(port) + "/metrics\n");
    setrlimit(RLIMIT_NOFILE, &before);
}

// A client that sends its request a byte a second is never idle long enough
// for the idle timeout, and is still closed at the whole-request deadline.
TEST(ReaderProgram, ARequestSentAByteAtATimeIsClosedAtTheDeadline) {
    ServedBoard board;
    ASSERT_TRUE(board.line);
    const int port = FreeTcpPort();
    ASSERT_GT(port, 0);
    Child reader({YKT_READ, "--port", board.path, "--serve", "127.0.0.1:" + std::to_string(port),
                  "-i", "50ms", "--format", "csv"});
    ASSERT_GE(Lines(reader.ReadLines(3)).size(), 3u) << reader.Err();
    const int s = Connect(port);
    ASSERT_GE(s, 0);
    const auto opened = Clock::now();
    const std::string request =
        "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(100, 'a') + "\r\n\r\n";
    bool closed = false;
    for (std::size_t i = 0; i < request.size() && !closed; ++i) {
        closed = send(s, &request[i], 1, MSG_NOSIGNAL) != 1 || ClosedByServer(s, 1000ms);
        if (Clock::now() - opened > kRequestBound + 5s) break;
    }
    const auto held = Clock::now() - opened;
    close(s);
    EXPECT_TRUE(closed) << "still open after "
                        << std::chrono::duration_cast<std::chrono::seconds>(held).count() << " s";
    EXPECT_GE(held, kRequestBound - 1s);
    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Finish(), 0);
}

// Past its limits the server turns connections away and says so once, with
// the client's own address: an IPv6 client as itself, an IPv4 one on the
// same socket as IPv4. One address's connections do not count against
// another's (the limits lowered for the test: 3 in all, 2 from one address).
TEST(ReaderProgram, ATurnedAwayClientIsNamedByItsAddress) {
    if (!HasIpv6Loopback()) GTEST_SKIP() << "this machine has no IPv6 loopback address";
    const ScopedEnvironment limits("YKT7410_SERVE_LIMITS", "3,2");
    ServedBoard board;
    ASSERT_TRUE(board.line);
    const int port = FreeTcpPort();
    ASSERT_GT(port, 0);
    Child reader({YKT_READ, "--port", board.path, "--serve", ":" + std::to_string(port), "-i",
                  "50ms", "--format", "csv"});
    ASSERT_GE(Lines(reader.ReadLines(3)).size(), 3u) << reader.Err();
    std::vector<int> held;
    for (int i = 0; i < 2; ++i) held.push_back(Connect(port, AF_INET6));
    for (int s : held) ASSERT_GE(s, 0);
    // Taken in turn: the server has seen the first two before the next.
    EXPECT_FALSE(ClosedByServer(held[1], 300ms));
    const int third = Connect(port, AF_INET6);
    ASSERT_GE(third, 0);
    EXPECT_TRUE(ClosedByServer(third, 5000ms)) << "a third from ::1";
    close(third);
    ASSERT_TRUE(reader.WaitForErr("from one.\n")) << reader.Err();
    // Another address is taken and answered beside them, up to the limit
    // in all; the connection is kept alive.
    const int fourth = Connect(port, AF_INET);
    ASSERT_GE(fourth, 0);
    const std::string scrape = "GET /metrics HTTP/1.1\r\nHost: x\r\n\r\n";
    ASSERT_EQ(send(fourth, scrape.data(), scrape.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(scrape.size()));
    std::string answer;
    char buffer[4096];
    for (const auto until = Clock::now() + kPatience;
         answer.find("\r\n\r\n") == std::string::npos && Clock::now() < until;) {
        pollfd waiter{fourth, POLLIN, 0};
        if (poll(&waiter, 1, 100) <= 0) continue;
        const ssize_t n = recv(fourth, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
    const int fifth = Connect(port, AF_INET);
    ASSERT_GE(fifth, 0);
    EXPECT_TRUE(ClosedByServer(fifth, 5000ms)) << "a fourth in all";
    close(fifth);
    ASSERT_TRUE(reader.WaitForErr("the most the server takes.\n")) << reader.Err();
    close(fourth);
    for (int s : held) close(s);
    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Finish(), 0);
    const auto lines = Lines(reader.Err());
    ASSERT_EQ(lines.size(), 3u) << reader.Err();
    EXPECT_TRUE(std::regex_match(
        lines[1], std::regex(R"(ykt7410-read: turned away a connection from \[::1\]:\d+: 2 )"
                             R"(connections from that address are open, the most the server )"
                             R"(takes from one\.)")))
        << lines[1];
    EXPECT_TRUE(std::regex_match(
        lines[2], std::regex(R"(ykt7410-read: turned away a connection from 127\.0\.0\.1:\d+: 3 )"
                             R"(connections are open, the most the server takes\.)")))
        << lines[2];
}

// A serving reader ends soon after SIGTERM, as one without --serve does, even
// while clients hold connections: the line in progress is still written
// whole and its files are complete. The bound is loose (the benchmark has
// the figure, well under 0.5 s); the server's own stop took about 2 s.
TEST(ReaderProgram, ASigtermEndsAServingRunPromptly) {
    ServedBoard board;
    ASSERT_TRUE(board.line);
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string log = folder.path + "/run.csv";
    const int port = FreeTcpPort();
    ASSERT_GT(port, 0);
    Child reader({YKT_READ, "--port", board.path, "--serve", "127.0.0.1:" + std::to_string(port),
                  "--textfile", folder.path, "--output", log, "-i", "20ms", "--format", "csv"});
    ASSERT_TRUE(WaitForLines(log, 4)) << reader.Err();
    const held::HeldConnections clients(port, kHeldClients, held::Holding::HalfWritten);
    ASSERT_EQ(clients.Opened(), kHeldClients);
    const auto signalled = Clock::now();
    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Finish(), 0);
    EXPECT_LT(Clock::now() - signalled, 1500ms);
    EXPECT_EQ(reader.Out(), "");
    EXPECT_EQ(reader.Err(), "ykt7410-read: serving metrics on http://127.0.0.1:" +
                                std::to_string(port) + "/metrics\n");
    const auto lines = Lines(FileText(log));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "time,code,voltage,celsius,fahrenheit,port");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(std::regex_match(lines[i], kCsvRow)) << lines[i];
    const std::string metrics = FileText(folder.path + "/ykt7410.prom");
    EXPECT_NE(metrics.find("\nykt7410_up{port=\"" + board.path + "\"} 1\n"), std::string::npos)
        << metrics;
    EXPECT_FALSE(std::filesystem::exists(folder.path + "/.ykt7410.prom.tmp"));
}

// The body of an HTTP answer.
std::string Body(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

// A Prometheus server of its own on 127.0.0.1, scraping the given targets
// every second, with its configuration and data in a folder of its own.
class PrometheusServer : public prometheus_queries::Queries {
  public:
    PrometheusServer(const std::string& folder, const std::vector<int>& targets,
                     const std::string& rules = "")
        : Queries([this](const std::string& path) {
              return Body(Ask(port_, "GET " + path + " HTTP/1.0\r\n\r\n", false));
          }),
          port_(FreeTcpPort()) {
        const std::string config = folder + "/prometheus.yml";
        std::FILE* file = std::fopen(config.c_str(), "w");
        if (file == nullptr) return;
        std::fputs(prometheus_queries::Configuration(targets, "1s", "900ms", rules).c_str(), file);
        std::fclose(file);
        server_.emplace(std::vector<std::string>{
            kPrometheus, "--config.file=" + config, "--storage.tsdb.path=" + folder + "/data",
            "--web.listen-address=127.0.0.1:" + std::to_string(port_)});
    }
    ~PrometheusServer() {
        if (server_) server_->Signal(SIGTERM);
    }

  private:
    int port_;
    std::optional<Child> server_;
};

// Three readers, each with its own board, scraped by a real Prometheus: one
// board unplugged shows up 0 and no temperature within two scrapes while the
// others go on; plugged back, it counts one reconnect and its values return.
TEST(ReaderProgram, APrometheusServerScrapesThreeReaders) {
    if (access(kPrometheus, X_OK) != 0) GTEST_SKIP() << kPrometheus << " is not installed";
    if (kEmulator[0] != '\0') GTEST_SKIP() << "the build machine's Prometheus runs natively only";
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    std::optional<ServedBoard> boards[3];
    std::vector<std::string> links;
    std::vector<int> ports;
    std::vector<std::unique_ptr<Child>> readers;
    for (int i = 0; i < 3; ++i) {
        boards[i].emplace();
        ASSERT_TRUE(boards[i]->line);
        links.push_back(folder.path + "/board" + std::to_string(i));
        ASSERT_EQ(symlink(boards[i]->path.c_str(), links[i].c_str()), 0);
        ports.push_back(FreeTcpPort());
        readers.push_back(std::make_unique<Child>(std::vector<std::string>{
            YKT_READ, "--port", links[i], "--serve", "127.0.0.1:" + std::to_string(ports[i]), "-i",
            "200ms", "--format", "csv"}));
    }
    PrometheusServer prometheus(folder.path, ports);
    const auto temperatureOf = [&](int i) {
        return "ykt7410_temperature_celsius{port=\"" + links[i] + "\"}";
    };
    ASSERT_TRUE(prometheus.WaitFor("ykt7410_temperature_celsius", [](const nlohmann::json& r) {
        return r.size() == 3 && r[0]["value"][1] == "-0.0712";
    })) << "three temperature series never came";

    // Unplugged: the reader finds the board gone at its next reading.
    boards[1].reset();
    unlink(links[1].c_str());
    const auto down = prometheus.WaitFor(
        "ykt7410_up{port=\"" + links[1] + "\"} == 0 unless on(port) " + temperatureOf(1),
        [](const nlohmann::json& r) { return r.size() == 1; });
    ASSERT_TRUE(down);
    // Two scrapes, the slot in which the reader notices, and a margin for a
    // slow (sanitised) build.
    EXPECT_LE(*down, 2s + 200ms + 2s);
    EXPECT_EQ(OnlyValue(prometheus.Query(temperatureOf(0))), "-0.0712");
    EXPECT_EQ(OnlyValue(prometheus.Query(temperatureOf(2))), "-0.0712");

    // Plugged back on a node of its own behind the same link.
    boards[1].emplace();
    ASSERT_TRUE(boards[1]->line);
    ASSERT_EQ(symlink(boards[1]->path.c_str(), links[1].c_str()), 0);
    EXPECT_TRUE(prometheus.WaitFor(
        temperatureOf(1), [](const nlohmann::json& r) { return OnlyValue(r) == "-0.0712"; }));
    EXPECT_EQ(OnlyValue(prometheus.Query("ykt7410_reconnects_total{port=\"" + links[1] + "\"}")),
              "1");
    EXPECT_EQ(OnlyValue(prometheus.Query("ykt7410_up{port=\"" + links[1] + "\"}")), "1");

    for (auto& reader : readers) {
        reader->Signal(SIGTERM);
        EXPECT_EQ(reader->Finish(), 0) << reader->Err();
    }
}

// A board held at 21 °C for a start, then up to 30 °C, down to 18 °C and back
// to 22 °C: across 25 °C, 24.5 °C (where the high alarm clears), 20 °C and
// 20.5 °C once each, and held long at each turn.
ServedBoard RiseAndFall() {
    sim::BoardOptions options;
    options.profile = {{0, 21}, {2, 21}, {2.5, 30}, {3.5, 30}, {4, 18}, {4.5, 18}, {5, 22}};
    return ServedBoard(options);
}
// Readings until the profile holds at its end, and a margin.
const std::vector<std::string> kThroughTheProfile{"-n", "60", "-i", "100ms"};

// A script of the test's own, made executable; the reader runs it as a
// program, with no shell of its own between.
std::string Script(const std::string& folder, const std::string& name, const std::string& body) {
    const std::string path = folder + "/" + name;
    std::FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) return path;
    std::fputs(("#!/bin/sh\n" + body).c_str(), file);
    std::fclose(file);
    chmod(path.c_str(), 0755);
    return path;
}

const std::regex kEventLine(
    R"(ykt7410-read: (\S+): (-?\d+\.\d{4}) °C at \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d is (no longer )?(above|below) the (high|low) limit (\d+\.\d{4}) °C)");

// Through a rise and a fall: a line for each trip and clear on standard
// error, in order and nothing else there, the program run for each with the
// event in its environment, and the alarms and their counts in the textfile.
TEST(ReaderProgram, AlarmsThroughARiseAndFall) {
    ServedBoard board = RiseAndFall();
    ASSERT_TRUE(board.line);
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string recorder =
        Script(folder.path, "record",
               "{ env | grep '^YKT7410_' | sort; echo; } >> " + folder.path + "/events\n");
    std::vector<std::string> args{YKT_READ,    "--port",     board.path, "--low",
                                  "20",        "--high",     "25",       "--textfile",
                                  folder.path, "--on-alarm", recorder};
    args.insert(args.end(), kThroughTheProfile.begin(), kThroughTheProfile.end());
    Child reader(args);
    ASSERT_TRUE(reader.Started());
    EXPECT_EQ(reader.Finish(), 0) << reader.Err();

    const std::vector<std::string> expected{"trip above high 25.0000", "clear above high 25.0000",
                                            "trip below low 20.0000", "clear below low 20.0000"};
    std::vector<std::string> said;
    std::string recorded;
    for (const auto& line : Lines(reader.Err())) {
        std::smatch match;
        if (!std::regex_match(line, match, kEventLine)) {
            ADD_FAILURE() << "not an event line: " << line;
            continue;
        }
        EXPECT_EQ(match[1], board.path);
        said.push_back(std::string(match[3].matched ? "clear " : "trip ") + match[4].str() + " " +
                       match[5].str() + " " + match[6].str());
        const std::string time = line.substr(line.find(" at ") + 4, 29);
        recorded += "YKT7410_EVENT=" + std::string(match[3].matched ? "clear" : "trip") +
                    "\nYKT7410_LIMIT=" + match[6].str() + "\nYKT7410_PORT=" + board.path +
                    "\nYKT7410_SIDE=" + match[4].str() + "\nYKT7410_TIME=" + time +
                    "\nYKT7410_VALUE=" + match[2].str() + "\n\n";
    }
    EXPECT_EQ(said, expected) << reader.Err();
    // Each event's program has run by the end of the run, in order.
    EXPECT_EQ(FileText(folder.path + "/events"), recorded);

    const std::string metrics = FileText(folder.path + "/ykt7410.prom");
    const std::string port = "port=\"" + board.path + "\"";
    for (const std::string& sample :
         {"ykt7410_temperature_high_celsius{" + port + "} 25.0000",
          "ykt7410_temperature_high_hyst_celsius{" + port + "} 24.5000",
          "ykt7410_temperature_low_celsius{" + port + "} 20.0000",
          "ykt7410_temperature_low_hyst_celsius{" + port + "} 20.5000",
          "ykt7410_temperature_alarm{" + port + ",limit=\"high\"} 0",
          "ykt7410_temperature_alarm{" + port + ",limit=\"low\"} 0",
          "ykt7410_temperature_alarms_total{" + port + ",limit=\"high\"} 1",
          "ykt7410_temperature_alarms_total{" + port + ",limit=\"low\"} 1"})
        EXPECT_NE(metrics.find("\n" + sample + "\n"), std::string::npos) << sample << "\n"
                                                                         << metrics;
    EXPECT_TRUE(std::regex_search(
        metrics,
        std::regex("\nykt7410_last_reading_timestamp_seconds\\{" + port + "\\} \\d+\\.\\d{3}\n")))
        << metrics;
}

// Standard error as the journal's stream (JOURNAL_STREAM names its device
// and inode): a trip is a warning, a clear a notice. Any other stream, even
// with JOURNAL_STREAM set, gets the lines as they are.
TEST(ReaderProgram, AlarmLinesCarryTheJournalsPriorityOnItsStream) {
    const struct {
        bool journal;
        std::vector<std::string> environment;
        const char* trip;
        const char* clear;
    } cases[] = {
        {true, {}, "<4>ykt7410-read: ", "<5>ykt7410-read: "},
        {false, {"JOURNAL_STREAM=1:2"}, "ykt7410-read: ", "ykt7410-read: "},
    };
    for (const auto& c : cases) {
        ServedBoard board = RiseAndFall();
        ASSERT_TRUE(board.line);
        std::vector<std::string> args{YKT_READ, "--port", board.path, "--high", "25"};
        args.insert(args.end(), kThroughTheProfile.begin(), kThroughTheProfile.end());
        Child reader(args, nullptr, c.environment, c.journal);
        EXPECT_EQ(reader.Finish(), 0) << reader.Err();
        const auto lines = Lines(reader.Err());
        ASSERT_EQ(lines.size(), 2u) << reader.Err();
        EXPECT_TRUE(lines[0].starts_with(c.trip + board.path + ": ")) << lines[0];
        EXPECT_TRUE(lines[1].starts_with(c.clear + board.path + ": ")) << lines[1];
        EXPECT_NE(lines[1].find("no longer above"), std::string::npos) << lines[1];
    }
}

// A program that hangs is ended after its 10 s, while the readings go on at
// their pace; one that does not exist is said, and neither fails the run.
TEST(ReaderProgram, AnAlarmProgramThatHangsOrIsMissing) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const struct {
        std::string program;
        const char* said;
    } cases[] = {
        {Script(folder.path, "hang", "exec sleep 60\n"), "it still ran after 10 s and was ended."},
        // qemu-user starts a program with a fork of its own, which cannot
        // hand the exec's failure back: there the program's child says it.
        {folder.path + "/missing", kEmulator[0] != '\0'
                                       ? "it ended with status 127."
                                       : "cannot run it: No such file or directory."},
    };
    for (const auto& c : cases) {
        ServedBoard board;  // -0.0712 °C, below the low limit at once
        ASSERT_TRUE(board.line);
        Child reader({YKT_READ, "--port", board.path, "--low", "0", "--on-alarm", c.program, "-n",
                      "5", "-i", "100ms"});
        const auto start = Clock::now();
        ASSERT_EQ(Lines(reader.ReadLines(5)).size(), 5u) << reader.Err();
        // Far less than the program's 10 s: it held up no reading.
        EXPECT_LT(Clock::now() - start, 8s);
        EXPECT_EQ(reader.Finish(), 0) << reader.Err();
        EXPECT_NE(reader.Err().find("is below the low limit 0.0000 °C\n"), std::string::npos)
            << reader.Err();
        EXPECT_NE(reader.Err().find("ykt7410-read: --on-alarm " + c.program + " for " + board.path +
                                    ": " + c.said + "\n"),
                  std::string::npos)
            << reader.Err();
    }
}

// The shipped alert rules, loaded by a real Prometheus: a reader whose board
// is below its low limit has the out-of-limits alert pending for that board
// and limit, and none for the board within its limits.
TEST(ReaderProgram, PrometheusEvaluatesTheAlertRulesOnAReadersSeries) {
    if (access(kPrometheus, X_OK) != 0) GTEST_SKIP() << kPrometheus << " is not installed";
    if (kEmulator[0] != '\0') GTEST_SKIP() << "the build machine's Prometheus runs natively only";
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    ServedBoard cold, within;  // both -0.0712 °C
    ASSERT_TRUE(cold.line && within.line);
    const int port = FreeTcpPort();
    Child reader({YKT_READ, "--port", cold.path, "--port", within.path, "--limits",
                  cold.path + "=0:25", "--limits", within.path + "=-5:", "--serve",
                  "127.0.0.1:" + std::to_string(port), "-i", "200ms"});
    PrometheusServer prometheus(folder.path, {port}, YKT_RULES);
    const auto pending = prometheus.WaitFor("ALERTS{alertname=\"YKT7410TemperatureOutOfLimits\"}",
                                            [](const nlohmann::json& r) { return !r.empty(); });
    ASSERT_TRUE(pending) << "the alert never came";
    const nlohmann::json alerts =
        prometheus.Query("ALERTS{alertname=\"YKT7410TemperatureOutOfLimits\"}");
    ASSERT_EQ(alerts.size(), 1u) << alerts.dump();
    EXPECT_EQ(alerts[0]["metric"]["port"], cold.path);
    EXPECT_EQ(alerts[0]["metric"]["limit"], "low");
    EXPECT_EQ(alerts[0]["metric"]["alertstate"], "pending");
    reader.Signal(SIGTERM);
    EXPECT_EQ(reader.Finish(), 0) << reader.Err();
}

// An option as --help or the manual page names it: its names (-n,
// --count) and the name of its value (N), and what the page says of it.
struct OptionEntry {
    std::vector<std::string> names;
    std::string value;
    std::string text;
};

// Splits "-n,--count N" or "-n, --count N" into names and value.
OptionEntry Entry(const std::string& heading) {
    OptionEntry entry;
    std::string word;
    std::istringstream words(heading);
    while (words >> word) {
        if (word.starts_with('-')) {
            std::istringstream names(word);
            for (std::string name; std::getline(names, name, ',');)
                if (!name.empty()) entry.names.push_back(name);
        } else {
            entry.value += (entry.value.empty() ? "" : " ") + word;
        }
    }
    return entry;
}

// The options of --help: the first column of each line under "Options:";
// " ..." after a value only says it may be given more than once.
std::vector<OptionEntry> HelpOptions(const std::string& help) {
    std::vector<OptionEntry> options;
    bool listed = false;
    for (const auto& line : Lines(help)) {
        if (line.starts_with("Options:")) listed = true;
        const std::size_t start = line.find_first_not_of(' ');
        if (!listed || start == std::string::npos || line[start] != '-') continue;
        OptionEntry entry = Entry(line.substr(start, line.find("  ", start) - start));
        if (entry.value.ends_with(" ...")) entry.value.resize(entry.value.size() - 4);
        options.push_back(entry);
    }
    return options;
}

// A heading line of the page as it reads: the macro's arguments joined, the
// font changes left out (.BR \-n ", " \-\-count gives "-n, --count").
std::string PlainHeading(const std::string& line) {
    const std::string arguments = line.substr(std::min(line.find(' '), line.size()));
    std::string text;
    bool quoted = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const char c = arguments[i];
        const char next = i + 1 < arguments.size() ? arguments[i + 1] : '\0';
        if (c == '"') {
            quoted = !quoted;
        } else if (c == ' ' && !quoted) {
            // between two arguments
        } else if (c == '\\' && next == 'f') {
            i += 2;
        } else if (c == '\\' && (next == '-' || next == '&')) {
            if (next == '-') text += '-';
            ++i;
        } else {
            text += c;
        }
    }
    return text;
}

// The entries of the page's OPTIONS section: each .TP, its heading and text.
std::vector<OptionEntry> PageOptions(const std::string& page) {
    std::vector<OptionEntry> options;
    bool inSection = false, heading = false;
    for (const auto& line : Lines(page)) {
        if (line.starts_with(".SH")) inSection = line == ".SH OPTIONS";
        if (!inSection) continue;
        if (line == ".TP") {
            heading = true;
        } else if (heading) {
            options.push_back(Entry(PlainHeading(line)));
            heading = false;
        } else if (!options.empty()) {
            options.back().text += line + "\n";
        }
    }
    return options;
}

// Every option of --help has its entry in the manual page, by the same
// names and with the same value, and every entry of the page is an option
// of --help unless the page marks it as the other system's only.
TEST(ReaderProgram, TheManualPageNamesEveryOption) {
    Child program({YKT_READ, "--help"});
    ASSERT_EQ(program.Finish(), 0) << program.Err();
    const auto help = HelpOptions(program.Out());
    const auto page = PageOptions(FileText(YKT_MANUAL));
    ASSERT_FALSE(help.empty()) << program.Out();
    ASSERT_FALSE(page.empty());
    const auto named = [](const std::vector<OptionEntry>& in, const OptionEntry& option) {
        return std::find_if(in.begin(), in.end(),
                            [&](const OptionEntry& e) { return e.names == option.names; });
    };
    for (const auto& option : help) {
        const auto entry = named(page, option);
        if (entry == page.end()) {
            ADD_FAILURE() << option.names.back() << " is not in the manual page";
            continue;
        }
        // The page writes an optional value in brackets.
        EXPECT_TRUE(entry->value == option.value || entry->value == "[" + option.value + "]")
            << option.names.back() << ": " << option.value << " in --help, " << entry->value
            << " in the page";
    }
    for (const auto& entry : page) {
        if (entry.text.find("Windows only") != std::string::npos) continue;
        EXPECT_NE(named(help, entry), help.end())
            << (entry.names.empty() ? "?" : entry.names.back()) << " is in the page, not in --help";
    }
}

#ifdef YKT_LAUNCHER
// Discovery as the window does it, in the launcher's mock device tree. A
// run that waits for a board and ends without one has failed.
TEST(ReaderProgram, FindsTheBoardThroughDiscovery) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string waited =
        "ykt7410-read: no board found; waiting for one.\n"
        "ykt7410-read: the run ended without a reading.\n";
    const std::string serve = "127.0.0.1:" + std::to_string(FreeTcpPort());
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
                    R"("celsius":-?[0-9.]+,"fahrenheit":-?[0-9.]+,"port":"/dev/ttyACM0"\}\n){2})"),
         ""},
        {{}, {"--list"}, 0, std::regex("/dev/ttyACM0  the board\n"), ""},
        {{"--silent"}, {}, 1, std::regex(""), "ykt7410-read: no board found.\n"},
        {{"--silent"}, {"--list"}, 1, std::regex("/dev/ttyACM0  no answer\n"), ""},
        {{"--silent"}, {"--reconnect", "-n", "2", "-i", "50ms"}, 1, std::regex(""), waited},
        {{"--silent"},
         {"--textfile", folder.path, "-n", "2", "-i", "50ms", "--format", "csv"},
         1,
         std::regex("time,code,voltage,celsius,fahrenheit,port\n"),
         waited},
        {{"--silent"},
         {"--serve", serve, "-n", "2", "-i", "50ms"},
         1,
         std::regex(""),
         "ykt7410-read: serving metrics on http://" + serve + "/metrics\n" + waited},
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
