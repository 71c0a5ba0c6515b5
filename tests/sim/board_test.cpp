// The simulated board over a real pseudo-terminal: the test opens the slave
// and plays the host with plain writes and reads.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <future>
#include <memory>
#include <optional>
#include <ostream>
#include <thread>

#include "board_sim.h"
#include "line_io.h"

namespace {

using namespace line_io;
using namespace std::chrono_literals;

constexpr milliseconds kGenerous{3000};  // far beyond any expected latency

class BoardOnPty : public testing::Test {
  protected:
    // Starts a board with `options`; the slave is left for the test to open.
    void StartBoard(sim::BoardOptions options = {}) {
        auto pty = sim::PseudoTerminal::Open();
        ASSERT_TRUE(pty.has_value());
        slavePath_ = pty->SlavePath();
        board_ = std::make_unique<sim::SimulatedBoard>(pty->ReleaseMaster(), std::move(options));
        board_->Start();
    }

    // Starts a board and opens its slave as the host.
    void Connect(sim::BoardOptions options = {}) {
        StartBoard(std::move(options));
        host_ = OpenSlave(slavePath_);
        ASSERT_GE(host_.Get(), 0);
    }

    Bytes Exchange(const Bytes& frame, std::size_t replySize) {
        EXPECT_TRUE(WriteAll(host_.Get(), frame));
        return ReadUpTo(host_.Get(), replySize, kGenerous).All();
    }

    // Nothing arrives within `quiet` (the board's silence, checked from outside).
    bool QuietFor(milliseconds quiet) {
        pollfd p{host_.Get(), POLLIN, 0};
        return poll(&p, 1, static_cast<int>(quiet.count())) == 0;
    }

    std::string slavePath_;
    std::unique_ptr<sim::SimulatedBoard> board_;
    Fd host_;
};

struct ReplyCase {
    std::string name;
    sim::BoardOptions options;
    Bytes frame;
    Bytes reply;
};

// Test names and messages show the case by its name.
void PrintTo(const ReplyCase& c, std::ostream* os) { *os << c.name; }

std::vector<ReplyCase> ReplyCases() {
    sim::BoardOptions swapped;
    swapped.identifyReply = {0x68, 0x00};
    sim::BoardOptions fixed;
    fixed.fixedSample = std::array<std::uint8_t, 2>{0x63, 0x0A};
    sim::BoardOptions extra;
    extra.extraBytes = {0x55, 0xAA};
    return {
        {"Identify", {}, kIdentifyFrame, {0x00, 0x68}},
        {"IdentifyWithSwappedBytes", swapped, kIdentifyFrame, {0x68, 0x00}},
        {"ConvertRequestWithFixedSample", fixed, kConvertFrame, {0x63, 0x0A}},
        {"ExtraBytesAfterTheReply", extra, kIdentifyFrame, {0x00, 0x68, 0x55, 0xAA}},
    };
}

class Replies : public BoardOnPty, public testing::WithParamInterface<ReplyCase> {};

TEST_P(Replies, AnswersWithExactlyTheseBytes) {
    Connect(GetParam().options);
    EXPECT_EQ(Exchange(GetParam().frame, GetParam().reply.size()), GetParam().reply);
    EXPECT_TRUE(QuietFor(100ms)) << "more bytes than the reply";
    EXPECT_EQ(board_->ReceivedBytes(), GetParam().frame);
    const Bytes payload(GetParam().frame.begin() + 3, GetParam().frame.end() - 1);
    EXPECT_EQ(board_->ReceivedFrames(), std::vector<Bytes>{payload});
    EXPECT_EQ(board_->RepliesSent(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Board, Replies, testing::ValuesIn(ReplyCases()),
                         [](const auto& info) { return info.param.name; });

TEST_F(BoardOnPty, ModelGivesRoomTemperature) {
    Connect();
    Bytes reply = Exchange(kConvertFrame, 2);
    ASSERT_EQ(reply.size(), 2u);
    int code = reply[0] | (reply[1] << 8);
    auto codeAt = [](double celsius) {
        auto s = sim::SampleForTemperature(celsius);
        return s[0] | (s[1] << 8);
    };
    EXPECT_GE(code, codeAt(21.9));
    EXPECT_LE(code, codeAt(25.1));
}

// Unknown commands and broken frames get no answer, and do not upset the
// board: the Identify that follows is answered.
TEST_F(BoardOnPty, IgnoresWhatItDoesNotKnow) {
    Connect();
    const Bytes unknown{0xAA, 0x00, 0x01, 0x03, 0xFB};
    const Bytes badChecksum{0xAA, 0x00, 0x01, 0x01, 0xFC};
    const Bytes otherConvert{0xAA, 0x00, 0x02, 0x02, 0x01, 0xFA};
    Bytes all;
    for (const auto& b : {unknown, badChecksum, otherConvert, kIdentifyFrame}) {
        all.insert(all.end(), b.begin(), b.end());
    }
    EXPECT_EQ(Exchange(all, 2), (Bytes{0x00, 0x68}));
    EXPECT_TRUE(QuietFor(100ms));
    EXPECT_EQ(board_->ReceivedFrames(), (std::vector<Bytes>{{0x03}, {0x02, 0x01}, {0x01}}));
    EXPECT_EQ(board_->RepliesSent(), 1u);
}

// Control characters and the frame bytes must cross the line discipline
// untouched in both directions: no echo, no CR/LF translation, no XON/XOFF,
// no signals, no stripping of the eighth bit.
TEST_F(BoardOnPty, LineDisciplineLeavesBytesAlone) {
    const Bytes awkward{0x0D, 0x0A, 0x11, 0x13, 0x80, 0xAA, 0x03, 0x04, 0x1A, 0x7F, 0xFF, 0x00};
    sim::BoardOptions options;
    options.extraBytes = awkward;
    Connect(options);

    // Host to board: the awkward bytes as garbage before a frame.
    Bytes sent = awkward;
    sent.insert(sent.end(), kIdentifyFrame.begin(), kIdentifyFrame.end());
    Bytes expectedReply{0x00, 0x68};
    expectedReply.insert(expectedReply.end(), awkward.begin(), awkward.end());

    EXPECT_EQ(Exchange(sent, expectedReply.size()), expectedReply);
    EXPECT_TRUE(QuietFor(100ms)) << "echo or translation added bytes";
    EXPECT_EQ(board_->ReceivedBytes(), sent);
    EXPECT_EQ(board_->ReceivedFrames(), std::vector<Bytes>{{0x01}});
}

TEST_F(BoardOnPty, SilentBoardRecordsButNeverAnswers) {
    sim::BoardOptions options;
    options.silent = true;
    Connect(options);
    ASSERT_TRUE(WriteAll(host_.Get(), kIdentifyFrame));
    ASSERT_TRUE(WriteAll(host_.Get(), kConvertFrame));
    ASSERT_TRUE(board_->WaitForFrames(2, kGenerous));
    EXPECT_TRUE(QuietFor(300ms));
    EXPECT_EQ(board_->RepliesSent(), 0u);
}

TEST_F(BoardOnPty, LateReplyComesAfterTheDelay) {
    sim::BoardOptions options;
    options.replyDelay = 300ms;
    Connect(options);
    auto sent = Clock::now();
    ASSERT_TRUE(WriteAll(host_.Get(), kIdentifyFrame));
    auto result = ReadUpTo(host_.Get(), 2, kGenerous);
    ASSERT_EQ(result.All(), (Bytes{0x00, 0x68}));
    EXPECT_GE(result.chunks.front().at - sent, 250ms);
}

TEST_F(BoardOnPty, SplitReplyComesOneByteAtATime) {
    sim::BoardOptions options;
    options.splitGap = 300ms;
    options.fixedSample = std::array<std::uint8_t, 2>{0x34, 0x0A};
    Connect(options);
    ASSERT_TRUE(WriteAll(host_.Get(), kConvertFrame));
    auto result = ReadUpTo(host_.Get(), 2, kGenerous);
    ASSERT_EQ(result.All(), (Bytes{0x34, 0x0A}));
    ASSERT_EQ(result.chunks.size(), 2u);
    EXPECT_GE(result.chunks[1].at - result.chunks[0].at, 150ms);
}

// The board hangs up when a frame arrives after its last reply; the host
// then sees the hang-up, not a lost reply.
TEST_F(BoardOnPty, HangsUpAfterNReplies) {
    for (int n : {0, 2}) {
        SCOPED_TRACE(n);
        sim::BoardOptions options;
        options.hangUpAfterReplies = n;
        Connect(options);
        for (int i = 0; i < n; ++i) {
            EXPECT_EQ(Exchange(kIdentifyFrame, 2), (Bytes{0x00, 0x68}));
        }
        ASSERT_TRUE(WriteAll(host_.Get(), kIdentifyFrame));
        auto result = ReadUpTo(host_.Get(), 2, kGenerous);
        EXPECT_TRUE(result.hungUp);
        EXPECT_TRUE(result.All().empty());
        pollfd p{host_.Get(), POLLIN, 0};
        ASSERT_EQ(poll(&p, 1, 0), 1);
        EXPECT_TRUE(p.revents & POLLHUP);
        EXPECT_EQ(board_->RepliesSent(), static_cast<std::size_t>(n));
        EXPECT_EQ(board_->ReceivedFrames().size(), static_cast<std::size_t>(n + 1));
        host_.Reset();
        board_.reset();
    }
}

// A muted board keeps the line open and keeps reading: after N replies every
// frame is still recorded, but nothing goes back and nothing is closed.
TEST_F(BoardOnPty, MutesAfterNReplies) {
    for (int n : {0, 2}) {
        SCOPED_TRACE(n);
        sim::BoardOptions options;
        options.muteAfterReplies = n;
        Connect(options);
        for (int i = 0; i < n; ++i) EXPECT_EQ(Exchange(kIdentifyFrame, 2), (Bytes{0x00, 0x68}));
        for (const Bytes& frame : {kIdentifyFrame, kConvertFrame, kIdentifyFrame}) {
            ASSERT_TRUE(WriteAll(host_.Get(), frame));
        }
        const auto frames = static_cast<std::size_t>(n + 3);
        ASSERT_TRUE(board_->WaitForFrames(frames, kGenerous));
        pollfd p{host_.Get(), POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 300), 0) << "revents " << p.revents << ": answered or hung up";
        EXPECT_EQ(board_->RepliesSent(), static_cast<std::size_t>(n));
        const auto received = board_->ReceivedFrames();
        ASSERT_EQ(received.size(), frames);
        EXPECT_EQ(received.back(), Bytes{0x01});
        EXPECT_EQ(received[frames - 2], (Bytes{0x02, 0x00}));
        host_.Reset();
        board_.reset();
    }
}

// The program closes and reopens the port (detection probes it, the launcher
// hands it over); the board keeps serving across that.
TEST_F(BoardOnPty, ServesEachNewOpenOfTheSlave) {
    StartBoard();
    for (int round = 0; round < 3; ++round) {
        host_ = OpenSlave(slavePath_);
        ASSERT_GE(host_.Get(), 0);
        EXPECT_EQ(Exchange(kIdentifyFrame, 2), (Bytes{0x00, 0x68})) << "round " << round;
        host_.Reset();
    }
    EXPECT_EQ(board_->RepliesSent(), 3u);
}

TEST_F(BoardOnPty, StopWakesTheBoardPromptly) {
    struct Case {
        const char* name;
        bool openSlave;
        milliseconds replyDelay;
    };
    for (const Case& c :
         {Case{"waiting for the host", false, 0ms}, Case{"host has closed the slave", true, 0ms},
          Case{"in a long reply delay", true, 60'000ms}}) {
        SCOPED_TRACE(c.name);
        sim::BoardOptions options;
        options.replyDelay = c.replyDelay;
        StartBoard(options);
        if (c.openSlave) {
            host_ = OpenSlave(slavePath_);
            ASSERT_TRUE(WriteAll(host_.Get(), kIdentifyFrame));
            ASSERT_TRUE(board_->WaitForFrames(1, kGenerous));
            if (c.replyDelay == 0ms) {
                ASSERT_TRUE(board_->WaitForReplies(1, kGenerous));
                host_.Reset();
            }
        }
        auto before = Clock::now();
        board_->Stop();
        EXPECT_LT(Clock::now() - before, 2s);
        board_.reset();
        host_.Reset();
    }
}

// A board can be stopped and started again on the same line.
TEST_F(BoardOnPty, RestartsAfterStop) {
    Connect();
    EXPECT_EQ(Exchange(kIdentifyFrame, 2), (Bytes{0x00, 0x68}));
    board_->Stop();
    board_->Start();
    EXPECT_EQ(Exchange(kIdentifyFrame, 2), (Bytes{0x00, 0x68}));
}

// Serve() on the caller's thread ends when the line's peer goes away for
// good (a socket or pipe rather than a pseudo-terminal).
TEST(SimulatedBoard, ServeEndsWhenThePeerCloses) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    Fd host(pair[1]);
    sim::SimulatedBoard board(pair[0]);
    std::promise<void> served;
    auto done = served.get_future();
    std::thread serving([&] {
        board.Serve();
        served.set_value();
    });
    EXPECT_TRUE(WriteAll(host.Get(), kIdentifyFrame));
    EXPECT_EQ(ReadUpTo(host.Get(), 2, kGenerous).All(), (Bytes{0x00, 0x68}));
    host.Reset();
    bool ended = done.wait_for(kGenerous) == std::future_status::ready;
    EXPECT_TRUE(ended) << "Serve() kept going after the peer closed";
    if (!ended) board.Stop();
    serving.join();
    EXPECT_EQ(board.RepliesSent(), 1u);
}

}  // namespace
