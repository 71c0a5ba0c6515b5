// The real reader, unmodified, run through the launcher on the simulated board
// in a mock device tree, with no display. The assertions are on the frames
// the board received, read from the launcher's frame log.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string kIdentify = "AA 00 01 01 FD";
const std::string kConvertRequest = "AA 00 02 02 00 FB";

// Start-up of the window (slower in the sanitised build) and the board's
// detection come before the first frame.
constexpr auto kFirstFrame = 20s;
constexpr auto kGrace = 5s;
constexpr auto kPoll = 20ms;
// A reading waits this long for its reply; the auto read timer runs at 1 s.
constexpr auto kReadingDeadline = 1s;
constexpr auto kQuietWindow = 3s;

struct Frame {
    long long ms;     // since the launcher started
    std::string hex;  // "AA 00 01 01 FD"
};

class ReaderThroughLauncher : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "ykt-e2e-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        work_ = pattern;
        testbedTmp_ = work_ / "tmp";
        fs::create_directory(testbedTmp_);
        // Qt would otherwise make its runtime folder in TMPDIR.
        runtime_ = work_ / "runtime";
        fs::create_directory(runtime_);
        fs::permissions(runtime_, fs::perms::owner_all);
        log_ = work_ / "frames.log";
    }

    void TearDown() override {
        if (pid_ > 0) End();
        // The launcher made its testbed in this folder and must have removed it.
        EXPECT_TRUE(fs::is_empty(testbedTmp_)) << "left behind in " << testbedTmp_;
        std::error_code ec;
        fs::remove_all(work_, ec);
    }

    // Starts the launcher with `options`, logging frames, on `program`
    // (the reader by default).
    void Start(std::vector<std::string> options, std::vector<std::string> program = {YKT_READER}) {
        std::vector<std::string> args{YKT_LAUNCHER, "--quiet", "--record", log_.string()};
        args.insert(args.end(), options.begin(), options.end());
        args.push_back("--");
        args.insert(args.end(), program.begin(), program.end());
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);

        pid_ = fork();
        ASSERT_GE(pid_, 0);
        if (pid_ == 0) {
            setenv("QT_QPA_PLATFORM", "offscreen", 1);
            setenv("TMPDIR", testbedTmp_.c_str(), 1);
            setenv("XDG_RUNTIME_DIR", runtime_.c_str(), 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }

    std::vector<Frame> Frames() const {
        std::vector<Frame> frames;
        std::ifstream in(log_);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream s(line);
            Frame f;
            s >> f.ms >> std::ws;
            std::getline(s, f.hex);
            frames.push_back(f);
        }
        return frames;
    }

    // Waits until `count` frames are logged or `timeout` passes; returns
    // what is logged then.
    std::vector<Frame> WaitForFrames(std::size_t count, Clock::duration timeout) const {
        const auto deadline = Clock::now() + timeout;
        auto frames = Frames();
        while (frames.size() < count && Clock::now() < deadline && Running()) {
            std::this_thread::sleep_for(kPoll);
            frames = Frames();
        }
        return frames;
    }

    // Reaps the launcher if it has ended; true while it runs.
    bool Running() const {
        int status = 0;
        if (pid_ > 0 && waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            status_ = status;
        }
        return pid_ > 0;
    }

    // Waits for the launcher to end by itself; its wait status, or nothing
    // when it still runs after `timeout`.
    std::optional<int> Finish(Clock::duration timeout) const {
        const auto deadline = Clock::now() + timeout;
        while (Running() && Clock::now() < deadline) std::this_thread::sleep_for(kPoll);
        if (Running()) return std::nullopt;
        return status_;
    }

    // Ends the run as a user would: SIGTERM, and SIGKILL after a grace
    // period. The launcher's wait status, or nothing when it had to be killed.
    std::optional<int> End() {
        if (!Running()) return status_;
        kill(pid_, SIGTERM);
        if (auto status = Finish(kGrace)) return status;
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        return std::nullopt;
    }

    fs::path work_, testbedTmp_, runtime_, log_;
    mutable pid_t pid_ = -1;
    mutable std::optional<int> status_;
};

TEST_F(ReaderThroughLauncher, ProgramSeesTheMockTreeAndItsStatusComesBack) {
    // No machine port is visible; the mock port is, with the board's ids.
    Start({}, {"/bin/sh", "-c",
               "test ! -e /sys/class/tty/ttyS0 && test -c /dev/ttyACM0 &&"
               " test \"$(cat /sys/class/tty/ttyACM0/device/../idVendor)\" = 1209 && exit 7;"
               " exit 1"});
    const auto status = Finish(kFirstFrame);
    ASSERT_TRUE(status);
    ASSERT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 7);
}

TEST_F(ReaderThroughLauncher, IdentifiesThenRequestsAConversionEverySecond) {
    Start({});
    const auto frames = WaitForFrames(5, kFirstFrame + 8s);
    ASSERT_GE(frames.size(), 5u);
    EXPECT_EQ(frames[0].hex, kIdentify);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].hex, kConvertRequest) << "frame " << i;
        if (i >= 2) {
            const long long gap = frames[i].ms - frames[i - 1].ms;
            EXPECT_GE(gap, 500) << "frame " << i;
            EXPECT_LE(gap, 2500) << "frame " << i;
        }
    }
    EXPECT_TRUE(Running());

    // The launcher passes SIGTERM on and reports how the program ended.
    const auto status = End();
    ASSERT_TRUE(status) << "the launcher did not end within the grace period";
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 128 + SIGTERM);
}

TEST_F(ReaderThroughLauncher, SilentBoardLeavesTheProgramInDemoModeAfterOneIdentify) {
    Start({"--silent"});
    auto frames = WaitForFrames(1, kFirstFrame);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].hex, kIdentify);
    // Detection gives up after its 1 s deadline and shows the no-board box;
    // nothing more goes out while the program stays up.
    frames = WaitForFrames(2, 3s);
    EXPECT_EQ(frames.size(), 1u);
    EXPECT_TRUE(Running());
    EXPECT_TRUE(End());
}

// The board answers Identify and two conversions, then fails the third
// conversion request in one of two ways; the program must survive either.
struct QuietBoardCase {
    const char* label;
    const char* option;
    // Whether the board still records frames after the failed reading. A
    // board that hung up records nothing more, so only a muted one can show
    // a request sent after the failure.
    bool recordsAfterFailure;
    friend void PrintTo(const QuietBoardCase& c, std::ostream* out) { *out << c.label; }
};

class BoardGoesQuiet : public ReaderThroughLauncher,
                       public ::testing::WithParamInterface<QuietBoardCase> {};

TEST_P(BoardGoesQuiet, ProgramSurvivesAndSendsNothingMore) {
    const QuietBoardCase& c = GetParam();
    // A hung-up board makes the reading fail at once; a muted one keeps the
    // line open and reads on, and the reading fails at its deadline. The
    // program shows the failure, whose box nobody closes. (A timer left
    // running is held back by Qt while its own handler waits in the box; the
    // window's tests check that the timer is stopped.)
    Start({c.option, "3"});
    auto frames = WaitForFrames(4, kFirstFrame + 4s);
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[0].hex, kIdentify);
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].hex, kConvertRequest) << "frame " << i;
    }
    // The reading's deadline, then a quiet window of more than two timer
    // periods, in which the program has time to fail.
    frames = WaitForFrames(5, kReadingDeadline + kQuietWindow);
    if (c.recordsAfterFailure) {
        EXPECT_EQ(frames.size(), 4u)
            << "a request went out after the failed reading, at " << frames.back().ms << " ms";
    }
    EXPECT_TRUE(Running()) << "the program must survive the failed reading";
    EXPECT_TRUE(End());
}

INSTANTIATE_TEST_SUITE_P(Boards, BoardGoesQuiet,
                         ::testing::Values(QuietBoardCase{"HangsUp", "--hang-up-after", false},
                                           QuietBoardCase{"Muted", "--mute-after", true}),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
