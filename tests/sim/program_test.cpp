// The ykt-board-sim program as a process: its path line, its options, its
// signals and its hang-up.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "board_sim.h"
#include "emulator.h"
#include "line_io.h"

extern char** environ;

namespace {

using namespace line_io;
using namespace std::chrono_literals;

constexpr milliseconds kGenerous{3000};

using test_programs::kEmulator;

// One run of the program with its stdout on a pipe; killed if still running
// at the end of the test.
class Program {
  public:
    explicit Program(std::vector<std::string> args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        args.insert(args.begin(), YKT_BOARD_SIM_PATH);
        // A cross-built program runs through the same emulator as this test
        // (the system cannot start it by itself).
        const char* const program = kEmulator[0] != '\0' ? kEmulator : YKT_BOARD_SIM_PATH;
        if (kEmulator[0] != '\0') args.insert(args.begin(), kEmulator);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        stdout_ = Fd(out[0]);
        // Straight through the system call: the C library's wrapper is not
        // declared the same way in every Debian 12 point release.
        if (pid_ > 0) pidfd_ = Fd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
    }
    ~Program() {
        if (pid_ > 0 && !exitStatus_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0 && pidfd_.Get() >= 0; }
    pid_t Pid() const { return pid_; }

    // The first line of its stdout, without the line break.
    std::optional<std::string> Line() {
        std::string text;
        auto deadline = Clock::now() + kGenerous;
        while (Clock::now() < deadline) {
            auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now());
            auto result = ReadUpTo(stdout_.Get(), 1, left);
            for (auto b : result.All()) text.push_back(static_cast<char>(b));
            auto end = text.find('\n');
            if (end != std::string::npos) return text.substr(0, end);
            if (result.hungUp) break;
        }
        return std::nullopt;
    }

    // The line the program printed, opened as the host; invalid when it
    // printed none or the line does not open.
    Fd OpenLine() {
        const std::optional<std::string> path = Line();
        return path ? OpenSlave(*path) : Fd();
    }

    // The exit status once it has ended by itself within `timeout`.
    std::optional<int> WaitForExit(milliseconds timeout) {
        if (exitStatus_) return exitStatus_;
        pollfd p{pidfd_.Get(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        exitStatus_ = status;
        return status;
    }

  private:
    pid_t pid_ = -1;
    Fd stdout_;
    Fd pidfd_;
    std::optional<int> exitStatus_;
};

bool ExitedWith(std::optional<int> status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

TEST(BoardProgram, ServesUntilSignalled) {
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        Program program({"--fixed-sample", "0x0A63"});
        ASSERT_TRUE(program.Started());
        auto path = program.Line();
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(path->rfind("/dev/pts/", 0), 0u) << *path;
        Fd host = OpenSlave(*path);
        ASSERT_GE(host.Get(), 0);
        ASSERT_TRUE(WriteAll(host.Get(), kIdentifyFrame));
        EXPECT_EQ(ReadUpTo(host.Get(), 2, kGenerous).All(), (Bytes{0x00, 0x68}));
        ASSERT_TRUE(WriteAll(host.Get(), kConvertFrame));
        EXPECT_EQ(ReadUpTo(host.Get(), 2, kGenerous).All(), (Bytes{0x63, 0x0A}));

        kill(program.Pid(), signal);
        EXPECT_TRUE(ExitedWith(program.WaitForExit(kGenerous), 0));
    }
}

struct OptionCase {
    std::string name;
    std::vector<std::string> args;
    Bytes frame;
    Bytes reply;  // empty: the board stays silent
};

// Test names and messages show the case by its name.
void PrintTo(const OptionCase& c, std::ostream* os) { *os << c.name; }

class BoardProgramOptions : public testing::TestWithParam<OptionCase> {};

TEST_P(BoardProgramOptions, ChangeTheReplies) {
    Program program(GetParam().args);
    ASSERT_TRUE(program.Started());
    Fd host = program.OpenLine();
    ASSERT_GE(host.Get(), 0) << "no line from the program";
    ASSERT_TRUE(WriteAll(host.Get(), GetParam().frame));
    auto wanted = GetParam().reply.empty() ? 1 : GetParam().reply.size();
    auto wait = GetParam().reply.empty() ? milliseconds(300) : kGenerous;
    EXPECT_EQ(ReadUpTo(host.Get(), wanted, wait).All(), GetParam().reply);
}

INSTANTIATE_TEST_SUITE_P(
    Program, BoardProgramOptions,
    testing::ValuesIn(std::vector<OptionCase>{
        {"Silent", {"--silent"}, kIdentifyFrame, {}},
        {"MutedFromTheStart", {"--mute-after", "0"}, kIdentifyFrame, {}},
        {"IdentifyReply", {"--identify-reply", "0x6800"}, kIdentifyFrame, {0x68, 0x00}},
        {"Temperature", {"--temperature", "64.9088"}, kConvertFrame, {0x00, 0x0D}},
        {"ExtraBytes", {"--extra-bytes", "55aa"}, kIdentifyFrame, {0x00, 0x68, 0x55, 0xAA}},
    }),
    [](const auto& info) { return info.param.name; });

// The reply comes no sooner than the delay after the command, and its second
// byte, in a read of its own, no sooner than the gap after that. Both are
// lower bounds, which a busy machine can only widen.
TEST(BoardProgram, DelaysAndSplitsTheReply) {
    constexpr milliseconds kDelay{100};
    constexpr milliseconds kGap{150};
    Program program({"--reply-delay", std::to_string(kDelay.count()), "--split-gap",
                     std::to_string(kGap.count())});
    ASSERT_TRUE(program.Started());
    Fd host = program.OpenLine();
    ASSERT_GE(host.Get(), 0) << "no line from the program";
    const auto sent = Clock::now();
    ASSERT_TRUE(WriteAll(host.Get(), kIdentifyFrame));
    const auto result = ReadUpTo(host.Get(), 2, kGenerous);
    EXPECT_EQ(result.All(), (Bytes{0x00, 0x68}));
    ASSERT_EQ(result.chunks.size(), 2u) << "the reply came in one piece";
    EXPECT_GE(result.chunks[0].at - sent, kDelay);
    EXPECT_GE(result.chunks[1].at - sent, kDelay + kGap);
}

TEST(BoardProgram, EndsAfterHangingUp) {
    Program program({"--hang-up-after", "1"});
    ASSERT_TRUE(program.Started());
    Fd host = program.OpenLine();
    ASSERT_GE(host.Get(), 0) << "no line from the program";
    ASSERT_TRUE(WriteAll(host.Get(), kIdentifyFrame));
    EXPECT_EQ(ReadUpTo(host.Get(), 2, kGenerous).All(), (Bytes{0x00, 0x68}));
    ASSERT_TRUE(WriteAll(host.Get(), kConvertFrame));
    EXPECT_TRUE(ReadUpTo(host.Get(), 2, kGenerous).hungUp);
    EXPECT_TRUE(ExitedWith(program.WaitForExit(kGenerous), 0));
}

// Unlike a hang-up, a muted board stays up and keeps the line open.
TEST(BoardProgram, KeepsServingWhenMuted) {
    Program program({"--mute-after", "1"});
    ASSERT_TRUE(program.Started());
    Fd host = program.OpenLine();
    ASSERT_GE(host.Get(), 0) << "no line from the program";
    ASSERT_TRUE(WriteAll(host.Get(), kIdentifyFrame));
    EXPECT_EQ(ReadUpTo(host.Get(), 2, kGenerous).All(), (Bytes{0x00, 0x68}));
    ASSERT_TRUE(WriteAll(host.Get(), kConvertFrame));
    auto after = ReadUpTo(host.Get(), 1, milliseconds(300));
    EXPECT_TRUE(after.All().empty());
    EXPECT_FALSE(after.hungUp);
    EXPECT_FALSE(program.WaitForExit(milliseconds(0))) << "the board ended";
    kill(program.Pid(), SIGTERM);
    EXPECT_TRUE(ExitedWith(program.WaitForExit(kGenerous), 0));
}

// The launcher hands over a master it opened; the program serves that one.
TEST(BoardProgram, ServesAGivenDescriptor) {
    auto pty = sim::PseudoTerminal::Open();
    ASSERT_TRUE(pty.has_value());
    Fd inherited(dup(pty->MasterFd()));  // without close-on-exec
    ASSERT_GE(inherited.Get(), 0);
    Program program({"--fd", std::to_string(inherited.Get())});
    ASSERT_TRUE(program.Started());
    auto path = program.Line();
    ASSERT_TRUE(path.has_value());
    EXPECT_EQ(*path, pty->SlavePath());
    // Only the program may read the master from now on.
    inherited.Reset();
    pty.reset();
    Fd host = OpenSlave(*path);
    ASSERT_GE(host.Get(), 0);
    ASSERT_TRUE(WriteAll(host.Get(), kIdentifyFrame));
    EXPECT_EQ(ReadUpTo(host.Get(), 2, kGenerous).All(), (Bytes{0x00, 0x68}));
}

TEST(BoardProgram, RefusesBadArguments) {
    const std::vector<std::vector<std::string>> cases = {
        {"--bogus"},
        {"--fd"},
        {"--fd", "9999"},
        {"--fixed-sample", "zz"},
        {"--fixed-sample", "0x10000"},
        {"--extra-bytes", "5"},
        {"--hang-up-after", "-1"},
        {"--mute-after", "-1"},
        {"--mute-after"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        Program program(args);
        ASSERT_TRUE(program.Started());
        EXPECT_TRUE(ExitedWith(program.WaitForExit(kGenerous), 2));
    }
}

}  // namespace
