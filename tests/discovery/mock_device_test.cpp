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
#include "hints.h"
#include "mock_testbed.h"
#include "port_identity.h"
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

// A bare name and a path under /dev stand for the device in /dev alike: in
// opening it, in the messages that name it and in what the system tells of
// it.
TEST(DiscoveryOnMockDeviceTree, BareNamesAndDevPathsReachTheDeviceAlike) {
    const struct {
        const char* ttyName;
        const char* name;
    } cases[] = {{"ttyACM0", "ttyACM0"}, {"ttyUSB1", "/dev/ttyUSB1"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        mock::UsbSerialDevice device;
        device.ttyName = c.ttyName;
        std::string error;
        std::unique_ptr<mock::MockTestbed> bed = mock::MockTestbed::Create(device, &error);
        ASSERT_TRUE(bed) << error;
        const int master = bed->ReleaseMaster();
        ASSERT_GE(master, 0);
        sim::SimulatedBoard board(master);
        board.Start();

        SerialBoard serial;
        EXPECT_TRUE(serial.DetectBoard({c.name}));
        EXPECT_EQ(hints_platform::PortDisplayName(c.name), bed->DevNode());
        const PortIdentity identity = IdentifyPort(c.name);
        EXPECT_TRUE(identity.present);
        EXPECT_EQ(identity.device, bed->DevNode());
        EXPECT_EQ(PortToOpen(c.name), c.name) << "no link to follow";

        serial.Release();
        board.Stop();
    }
}

}  // namespace
