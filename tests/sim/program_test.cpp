// The ykt-board-sim program as a process: its path line, its options, its
// signals and its hang-up.
#include "program.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "board_sim.h"
#include "line_io.h"

namespace {

using namespace line_io;
using namespace std::chrono_literals;

using test_programs::ExitedWith;
using test_programs::LinkTarget;
using test_programs::Program;
using test_programs::TempFolder;

constexpr milliseconds kGenerous = Program::kGenerous;

// Whether the board answers Identify on `host`.
bool Answers(const Fd& host) {
    return WriteAll(host.Get(), kIdentifyFrame) &&
           ReadUpTo(host.Get(), 2, kGenerous).All() == Bytes{0x00, 0x68};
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

// --link keeps one name for the board through an unplug and a plug back
// in, and through a plug on a new terminal while plugged in: at each step
// the name stands for the board's terminal of the moment, a new one each
// time, or is gone while the board is; it goes at the end.
TEST(BoardProgram, KeepsOneNameThroughReplugs) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string link = folder.path + "/usb-YKT_EVB-if00";
    Program program({"--link", link});
    ASSERT_TRUE(program.Started());
    ASSERT_EQ(program.Line(), link);
    const std::string first = LinkTarget(link);
    EXPECT_EQ(first.rfind("/dev/pts/", 0), 0u) << first;
    Fd host = OpenSlave(link);
    ASSERT_TRUE(Answers(host));

    // Unplugged: the link has gone by the time the terminal hangs up.
    kill(program.Pid(), SIGUSR1);
    EXPECT_TRUE(ReadUpTo(host.Get(), 1, kGenerous).hungUp);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));

    // Plugged back in: the line says so once the link is in place.
    kill(program.Pid(), SIGUSR2);
    ASSERT_EQ(program.Line(), link);
    const std::string second = LinkTarget(link);
    EXPECT_NE(second, first);
    Fd secondHost = OpenSlave(link);
    ASSERT_TRUE(Answers(secondHost));

    // Plugged in anew while in: the link is moved, then the old terminal
    // hangs up.
    kill(program.Pid(), SIGUSR2);
    ASSERT_EQ(program.Line(), link);
    const std::string third = LinkTarget(link);
    EXPECT_NE(third, second);
    EXPECT_TRUE(ReadUpTo(secondHost.Get(), 1, kGenerous).hungUp);
    Fd thirdHost = OpenSlave(link);
    ASSERT_TRUE(Answers(thirdHost));

    kill(program.Pid(), SIGTERM);
    EXPECT_TRUE(ExitedWith(program.WaitForExit(kGenerous), 0));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(link)));
    // Only the link was the board's: nothing else is left in its folder.
    EXPECT_TRUE(std::filesystem::is_empty(folder.path));
}

// A link left by a board that was killed is taken over; anything else under
// the name stays as it is, and the board does not start.
TEST(BoardProgram, TakesOverOnlyALink) {
    TempFolder folder;
    ASSERT_FALSE(folder.path.empty());
    const std::string link = folder.path + "/board";
    ASSERT_EQ(symlink("/dev/pts/nothing", link.c_str()), 0);
    {
        Program program({"--link", link});
        ASSERT_TRUE(program.Started());
        ASSERT_EQ(program.Line(), link);
        EXPECT_EQ(LinkTarget(link).rfind("/dev/pts/", 0), 0u) << LinkTarget(link);
    }
    std::filesystem::remove(link);
    std::ofstream(link) << "kept\n";
    Program program({"--link", link});
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(program.WaitForErr("cannot make " + link + " a link"));
    EXPECT_TRUE(ExitedWith(program.WaitForExit(kGenerous), 1));
    std::string kept;
    std::getline(std::ifstream(link), kept);
    EXPECT_EQ(kept, "kept");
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
        {"--link", ""},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
        Program program(args);
        ASSERT_TRUE(program.Started());
        EXPECT_TRUE(ExitedWith(program.WaitForExit(kGenerous), 2));
    }
}

}  // namespace
