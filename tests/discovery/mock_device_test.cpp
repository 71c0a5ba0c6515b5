// Discovery and detection end to end through a umockdev testbed: the real
// walk over what the process sees as /sys, and the real link on what it sees
// as /dev/ttyACM0, whose other side is the simulated board.
//
// Runs under the umockdev preload (set by CMake for this test).

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "board_sim.h"
#include "evkora232.h"
#include "mock_testbed.h"
#include "serial_board.h"

using namespace std::chrono_literals;

namespace {

TEST(DiscoveryOnMockDeviceTree, DetectBoardFindsTheSimulatedBoardOnTheListedPort) {
    std::string error;
    std::unique_ptr<mock::MockTestbed> bed = mock::MockTestbed::Create({}, &error);
    ASSERT_TRUE(bed) << error;

    const PortNameList ports = ListComPorts();
    ASSERT_EQ(ports, PortNameList{"ttyACM0"})
        << "the walk did not see the testbed; is libumockdev-preload.so.0 in LD_PRELOAD?";

    const int master = bed->ReleaseMaster();
    ASSERT_GE(master, 0);
    sim::SimulatedBoard board(master);
    board.Start();

    SerialBoard serial;
    ASSERT_TRUE(serial.DetectBoard(ports));
    ASSERT_EQ(serial.LastDetectionProbes().size(), 1u);
    EXPECT_EQ(serial.LastDetectionProbes()[0].name, "ttyACM0");
    EXPECT_EQ(serial.LastDetectionProbes()[0].outcome, ProbeOutcome::Found);
    ASSERT_TRUE(board.WaitForFrames(1, 5s));
    EXPECT_EQ(board.ReceivedFrames()[0], std::vector<std::uint8_t>{0x01});

    serial.Release();
    board.Stop();
}

}  // namespace
