// Board detection and conversion requests under Wine: against the simulated
// board that Wine exposes as a COM port, and against the null-modem cable
// where the test answers with chosen bytes.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "board_end.h"
#include "evkora232.h"
#include "serial_board.h"
#include "serial_win32.h"
#include "wine_ports.h"

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kIdentifyFrame{0xAA, 0x00, 0x01, 0x01, 0xFD};
const Bytes kConvertRequestFrame{0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB};

std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

class DetectionTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(board_.IsOpen()) << "the COM ports come from scripts/wine-suite.sh";
    }

    BoardEnd board_{wine_ports::kBoardEnd};
    SerialBoard serial_;
};

// The host end of the null-modem cable stays unanswered here: a silent port.
TEST_F(DetectionTest, SkipsMissingAndSilentPortsAndKeepsTheBoardOpen) {
    const PortNameList ports{wine_ports::kMissing, wine_ports::kHostEnd, wine_ports::kBoard};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(serial_.DetectBoard(ports));
    const auto elapsed = Since(start);
    EXPECT_GE(elapsed, 1000ms);  // the silent port's whole deadline
    EXPECT_LT(elapsed, 2500ms);

    const auto& probes = serial_.LastDetectionProbes();
    ASSERT_EQ(probes.size(), 3u);
    EXPECT_EQ(probes[0].name, wine_ports::kMissing);
    EXPECT_EQ(probes[0].outcome, ProbeOutcome::OpenFailed);
    EXPECT_EQ(probes[0].openError, PortOpenError::NotFound);
    EXPECT_EQ(probes[1].outcome, ProbeOutcome::NoAnswer);
    EXPECT_EQ(probes[2].outcome, ProbeOutcome::Found);
    EXPECT_EQ(board_.Read(kIdentifyFrame.size(), 1s), kIdentifyFrame);

    // The board's port is the one left open: readings come from it.
    EXPECT_NE(PortHandle(serial_.Line()), INVALID_HANDLE_VALUE);
    for (int reading = 0; reading < 3; ++reading) {
        SCOPED_TRACE(reading);
        std::uint8_t reply[2] = {};
        EXPECT_TRUE(serial_.RequestConversion(reply));
        EXPECT_EQ(Bytes(reply, reply + 2),
                  Bytes(std::begin(wine_ports::kBoardSample), std::end(wine_ports::kBoardSample)));
    }
}

TEST_F(DetectionTest, OnlyTheSecondIdentifyByteDecides) {
    const struct {
        Bytes reply;
        bool found;
    } cases[] = {{{0x00, 0x68}, true}, {{0xFF, 0x68}, true}, {{0x68, 0x00}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.reply));
        serial_.Release();
        std::thread board([&] {
            if (board_.Read(kIdentifyFrame.size(), 2s) == kIdentifyFrame) board_.Write(c.reply);
        });
        EXPECT_EQ(serial_.DetectBoard({wine_ports::kHostEnd}), c.found);
        board.join();
        EXPECT_EQ(PortHandle(serial_.Line()) != INVALID_HANDLE_VALUE, c.found);
    }
}

TEST_F(DetectionTest, EmptyListFindsNothingAtOnce) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(serial_.DetectBoard({}));
    EXPECT_LT(Since(start), 100ms);
    EXPECT_EQ(PortHandle(serial_.Line()), INVALID_HANDLE_VALUE);
}

TEST_F(DetectionTest, ConversionRequestGoesOutAndItsReplyIsStored) {
    ASSERT_TRUE(serial_.Line().SetBaudRate(19200));
    ASSERT_TRUE(serial_.Line().OpenPort(wine_ports::kHostEnd));
    Bytes onWire;
    std::thread board([&] {
        onWire = board_.Read(kConvertRequestFrame.size(), 2s);
        board_.Write({0x34, 0x0A});
    });
    std::uint8_t reply[2] = {};
    EXPECT_TRUE(serial_.RequestConversion(reply));
    board.join();
    EXPECT_EQ(onWire, kConvertRequestFrame);
    EXPECT_EQ(Bytes(reply, reply + 2), (Bytes{0x34, 0x0A}));
}

}  // namespace
