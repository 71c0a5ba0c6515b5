// Board detection and the conversion request over pseudo-terminals; the test
// plays the board (or a device that is not the board) on each master.
#include "board.h"

#include <gtest/gtest.h>
#include <sys/file.h>

#include <atomic>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <type_traits>

#include "board_sim.h"
#include "pty_pair.h"
#include "serial_board.h"

namespace {

using namespace pty_test;

const Bytes kIdentifyFrame{0xAA, 0x00, 0x01, 0x01, 0xFD};
const Bytes kConvertFrame{0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB};

// One command the board expects and its answer (empty: stays silent).
struct Exchange {
    const Bytes& frame;
    Bytes reply;
};

// Reads each expected command frame in turn and answers it. Records every
// byte the host sent.
class AnsweringBoard {
  public:
    AnsweringBoard(PtyPair& pty, std::vector<Exchange> exchanges)
        : pty_(pty), thread_([this, exchanges] {
              for (const auto& [expected, reply] : exchanges) {
                  Bytes frame;
                  while (frame.size() < expected.size() && !stop_) {
                      const Bytes part =
                          pty_.Read(expected.size() - frame.size(), milliseconds(20));
                      frame.insert(frame.end(), part.begin(), part.end());
                  }
                  if (stop_) return;
                  {
                      std::lock_guard lock(mutex_);
                      received_.insert(received_.end(), frame.begin(), frame.end());
                  }
                  if (!reply.empty()) pty_.Write(reply);
              }
          }) {}
    ~AnsweringBoard() { Finish(); }

    void Finish() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    Bytes Received() {
        std::lock_guard lock(mutex_);
        return received_;
    }

  private:
    PtyPair& pty_;
    std::mutex mutex_;
    Bytes received_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// True when another program could take the port now, i.e. it is not held.
bool PortIsFree(const PtyPair& pty) {
    const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    const bool free = flock(fd, LOCK_EX | LOCK_NB) == 0;
    close(fd);
    return free;
}

class Board : public testing::Test {
  protected:
    SerialBoard board;
};

TEST_F(Board, DetectionSkipsMissingAndSilentPortsAndKeepsTheBoard) {
    PtyPair silent;
    PtyPair device;
    AnsweringBoard answering(device,
                             {{kIdentifyFrame, {0x00, 0x68}}, {kConvertFrame, {0x34, 0x0A}}});
    const PortNameList names{"ttyNoSuchBoard7", silent.SlavePath(), device.SlavePath()};
    const int descriptors = OpenDeviceDescriptorCount();

    ASSERT_TRUE(board.DetectBoard(names));

    const auto& probes = board.LastDetectionProbes();
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[0].name, names[0]);
    EXPECT_EQ(probes[0].outcome, ProbeOutcome::OpenFailed);
    EXPECT_EQ(probes[0].openError, PortOpenError::NotFound);
    EXPECT_EQ(probes[1].name, names[1]);
    EXPECT_EQ(probes[1].outcome, ProbeOutcome::NoAnswer);
    EXPECT_EQ(probes[2].name, names[2]);
    EXPECT_EQ(probes[2].outcome, ProbeOutcome::Found);
    EXPECT_EQ(probes[2].openError, PortOpenError::None);

    EXPECT_EQ(silent.Read(16, milliseconds(100)), kIdentifyFrame);
    EXPECT_TRUE(PortIsFree(silent)) << "the silent port was not closed";
    EXPECT_FALSE(PortIsFree(device));
    EXPECT_EQ(OpenDeviceDescriptorCount(), descriptors + 1) << "only the board's port stays open";
    // The list stays the caller's: detection can only read it.
    static_assert(std::is_invocable_r_v<bool, decltype(&SerialBoard::DetectBoard), SerialBoard&,
                                        const PortNameList&>);

    // The open port is the board's: the next command reaches it.
    std::uint8_t reply[2] = {};
    EXPECT_TRUE(board.RequestConversion(reply));
    EXPECT_EQ(Bytes(reply, reply + 2), (Bytes{0x34, 0x0A}));
}

struct IdentifyCase {
    const char* label;
    Bytes reply;
    bool isBoard;
    friend void PrintTo(const IdentifyCase& c, std::ostream* out) { *out << c.label; }
};

class IdentifyReply : public Board, public testing::WithParamInterface<IdentifyCase> {};

TEST_P(IdentifyReply, OnlyTheSecondByteMarksTheBoard) {
    PtyPair device;
    AnsweringBoard answering(device, {{kIdentifyFrame, GetParam().reply}});
    const int descriptors = OpenDeviceDescriptorCount();

    EXPECT_EQ(board.DetectBoard({device.SlavePath()}), GetParam().isBoard);
    ASSERT_EQ(board.LastDetectionProbes().size(), 1u);
    EXPECT_EQ(board.LastDetectionProbes()[0].outcome,
              GetParam().isBoard ? ProbeOutcome::Found : ProbeOutcome::NoAnswer);
    EXPECT_EQ(PortIsFree(device), !GetParam().isBoard);
    EXPECT_EQ(OpenDeviceDescriptorCount(), descriptors + (GetParam().isBoard ? 1 : 0));
    answering.Finish();
    EXPECT_EQ(answering.Received(), kIdentifyFrame);
}

INSTANTIATE_TEST_SUITE_P(Replies, IdentifyReply,
                         testing::Values(IdentifyCase{"Board", {0x00, 0x68}, true},
                                         IdentifyCase{"AnyFirstByte", {0x7F, 0x68}, true},
                                         IdentifyCase{"MarkInFirstByte", {0x68, 0x00}, false}),
                         [](const testing::TestParamInfo<IdentifyCase>& info) {
                             return std::string(info.param.label);
                         });

TEST_F(Board, EmptyListFindsNothingAtOnce) {
    const int descriptors = OpenDeviceDescriptorCount();
    const auto start = Clock::now();
    EXPECT_FALSE(board.DetectBoard({}));
    EXPECT_LT(Clock::now() - start, milliseconds(500));
    EXPECT_TRUE(board.LastDetectionProbes().empty());
    EXPECT_EQ(OpenDeviceDescriptorCount(), descriptors);
}

TEST_F(Board, RequestConversionSendsTheCommandAndStoresTheSample) {
    PtyPair device;
    ASSERT_TRUE(board.Line().OpenPort(device.SlavePath().c_str()));
    AnsweringBoard answering(device, {{kConvertFrame, {0x34, 0x0A}}});
    std::uint8_t reply[2] = {};
    EXPECT_TRUE(board.RequestConversion(reply));
    EXPECT_EQ(Bytes(reply, reply + 2), (Bytes{0x34, 0x0A}));
    answering.Finish();
    EXPECT_EQ(answering.Received(), kConvertFrame);
}

TEST_F(Board, LateReplyIsNotTakenForTheNextOne) {
    PtyPair device;
    ASSERT_TRUE(board.Line().OpenPort(device.SlavePath().c_str()));
    std::uint8_t reply[2] = {};
    {
        // The board takes request N and answers nothing in time.
        AnsweringBoard answering(device, {{kConvertFrame, {}}});
        EXPECT_FALSE(board.RequestConversion(reply));
    }
    // Its answer comes late and waits on the line.
    device.Write({0x11, 0x11});
    ASSERT_TRUE(device.WaitQueued(2));

    AnsweringBoard answering(device, {{kConvertFrame, {0x22, 0x22}}});
    EXPECT_TRUE(board.RequestConversion(reply));
    EXPECT_EQ(Bytes(reply, reply + 2), (Bytes{0x22, 0x22}));
    answering.Finish();
    EXPECT_EQ(answering.Received(), kConvertFrame);
}

TEST_F(Board, SimulatedBoardIsFoundBehindASilentOneAndAnswersAReading) {
    auto silentLine = sim::PseudoTerminal::Open();
    auto boardLine = sim::PseudoTerminal::Open();
    ASSERT_TRUE(silentLine && boardLine);
    sim::BoardOptions quiet;
    quiet.silent = true;
    sim::SimulatedBoard silent(silentLine->ReleaseMaster(), quiet);
    sim::BoardOptions fixed;
    fixed.fixedSample = std::array<std::uint8_t, 2>{0x34, 0x0A};
    sim::SimulatedBoard simulated(boardLine->ReleaseMaster(), fixed);
    silent.Start();
    simulated.Start();

    ASSERT_TRUE(board.DetectBoard({silentLine->SlavePath(), boardLine->SlavePath()}));
    ASSERT_EQ(board.LastDetectionProbes().size(), 2u);
    EXPECT_EQ(board.LastDetectionProbes()[0].outcome, ProbeOutcome::NoAnswer);
    EXPECT_EQ(board.LastDetectionProbes()[1].outcome, ProbeOutcome::Found);

    std::uint8_t reply[2] = {};
    EXPECT_TRUE(board.RequestConversion(reply));
    EXPECT_EQ(Bytes(reply, reply + 2), (Bytes{0x34, 0x0A}));

    Bytes both = kIdentifyFrame;
    both.insert(both.end(), kConvertFrame.begin(), kConvertFrame.end());
    EXPECT_EQ(silent.ReceivedBytes(), kIdentifyFrame);
    EXPECT_EQ(simulated.ReceivedBytes(), both);
}

}  // namespace
