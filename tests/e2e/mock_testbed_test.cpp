// The mock device tree: what a program under the umockdev preload will see
// as /sys and /dev, checked here through the testbed's real folder.
#include "mock_testbed.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

std::string ReadFile(const fs::path& p) {
    // A file that cannot be opened reads as an empty string, so a missing attribute shows up as a
    // failed comparison and not as an exception.
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits for `events` on `fd`; returns the events seen, 0 on timeout.
short WaitFor(int fd, short events, std::chrono::milliseconds timeout) {
    pollfd p{fd, events, 0};
    // A poll error also counts as nothing seen. POLLHUP can be returned without being in `events`,
    // which the hang-up test relies on.
    if (poll(&p, 1, static_cast<int>(timeout.count())) <= 0) return 0;
    return p.revents;
}

class MockTestbedTest : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string error;
        bed = mock::MockTestbed::Create({}, &error);
        // A fatal failure in SetUp keeps the test body from running, so the tests can use `bed`
        // without checking it.
        ASSERT_TRUE(bed) << error;
    }
    // A path the program would open, mapped into the testbed's folder.
    fs::path InBed(const std::string& absolute) const {
        // The leading slash has to go, because appending an absolute path with `/` would replace
        // the root: "/dev/ttyACM0" becomes dev/ttyACM0 below the folder.
        return bed->RootDir() / absolute.substr(1);
    }
    std::unique_ptr<mock::MockTestbed> bed;
};

TEST_F(MockTestbedTest, SysfsDescribesOneUsbCdcAcmDevice) {
    const fs::path sys = bed->SysDir();
    // Both sides are resolved to real directories, so the class link and the device path must lead
    // to the same place.
    const fs::path tty = fs::canonical(sys / "class/tty/ttyACM0");
    EXPECT_EQ(tty, fs::canonical(InBed(bed->TtyPath())));

    // tty -> its interface (by the `device` link) -> the USB device above it.
    const fs::path intf = fs::canonical(tty / "device");
    EXPECT_EQ(intf, fs::canonical(InBed(bed->InterfacePath())));
    EXPECT_EQ(fs::canonical(tty / "subsystem").filename(), "tty");
    EXPECT_EQ(fs::canonical(intf / "subsystem").filename(), "usb");
    EXPECT_EQ(fs::read_symlink(intf / "driver").filename(), "cdc_acm");
    // This follows the link, so a driver link with the right name but no target fails here.
    EXPECT_TRUE(fs::is_directory(intf / "driver"));
    EXPECT_EQ(ReadFile(intf / "bInterfaceClass"), "02\n");

    const fs::path usb = intf.parent_path();
    EXPECT_EQ(usb, fs::canonical(InBed(bed->UsbDevicePath())));
    EXPECT_EQ(ReadFile(usb / "idVendor"), "1209\n");
    EXPECT_EQ(ReadFile(usb / "idProduct"), "0001\n");
    EXPECT_EQ(ReadFile(usb / "product"), "Simulated YKT7410 evaluation board\n");
    EXPECT_EQ(fs::canonical(usb / "subsystem").filename(), "usb");

    EXPECT_EQ(ReadFile(tty / "dev"), "166:0\n");
    EXPECT_NE(ReadFile(tty / "uevent").find("DEVNAME=ttyACM0\n"), std::string::npos);
    EXPECT_EQ(fs::canonical(sys / "dev/char/166:0"), tty);
}

TEST_F(MockTestbedTest, OtherIdsAndTtyNameAreHonoured) {
    // Assigning alone would destroy the first testbed only after the second was created, and both
    // would exist for a while.
    bed.reset();
    mock::UsbSerialDevice device;
    device.vendorId = "abcd";
    device.productId = "1234";
    device.ttyName = "ttyACM3";
    bed = mock::MockTestbed::Create(device);
    ASSERT_TRUE(bed);
    const fs::path tty = bed->SysDir() / "class/tty/ttyACM3";
    ASSERT_TRUE(fs::exists(tty / "device"));
    // The system follows the `device` link before it applies `..`, so this reads from the USB
    // device above the interface, not from the tty's folder.
    EXPECT_EQ(ReadFile(tty / "device/../idVendor"), "abcd\n");
    EXPECT_EQ(ReadFile(tty / "device/../idProduct"), "1234\n");
    EXPECT_EQ(bed->DevNode(), "/dev/ttyACM3");
    EXPECT_GE(bed->MasterFd(), 0);
}

TEST_F(MockTestbedTest, DeviceNodeIsAPseudoTerminalServedByTheMaster) {
    const int master = bed->MasterFd();
    ASSERT_GE(master, 0);
    // Close-on-exec keeps the master out of programs started later, where a copy would hold the
    // line open.
    EXPECT_TRUE(fcntl(master, F_GETFD) & FD_CLOEXEC);

    const int slave = open(InBed(bed->DevNode()).c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    EXPECT_TRUE(isatty(slave));
    // The length is given explicitly because the second byte is zero.
    ASSERT_EQ(write(slave, "\xAA\x00\x01\x01\xFD", 5), 5);
    ASSERT_TRUE(WaitFor(master, POLLIN, 5s) & POLLIN);
    // Larger than the five bytes sent, so that extra bytes waiting on the line would make the
    // count wrong.
    unsigned char got[8] = {};
    ASSERT_EQ(read(master, got, sizeof got), 5);
    EXPECT_EQ(got[0], 0xAA);
    EXPECT_EQ(got[4], 0xFD);
    close(slave);
}

TEST_F(MockTestbedTest, ReleasedMasterIsTheLinesOnlyReference) {
    const int slave = open(InBed(bed->DevNode()).c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(slave, 0);
    const int master = bed->ReleaseMaster();
    ASSERT_GE(master, 0);
    EXPECT_EQ(bed->MasterFd(), -1);
    EXPECT_EQ(bed->ReleaseMaster(), -1);
    EXPECT_TRUE(fcntl(master, F_GETFD) & FD_CLOEXEC);

    // There is no newline here, so a terminal still in line-by-line mode would hold the bytes back
    // and the wait below would time out.
    ASSERT_EQ(write(master, "\x00\x68", 2), 2);
    ASSERT_TRUE(WaitFor(slave, POLLIN, 5s) & POLLIN);
    unsigned char got[2] = {};
    ASSERT_EQ(read(slave, got, sizeof got), 2);
    EXPECT_EQ(got[1], 0x68);

    // Closing it must hang the line up for the program, although the testbed
    // still exists.
    close(master);
    // The hang-up comes only when the last descriptor of the master is closed, so a duplicate kept
    // by the testbed would fail this.
    EXPECT_TRUE(WaitFor(slave, POLLIN, 5s) & POLLHUP);
    close(slave);
}

TEST_F(MockTestbedTest, RemoveDeletesTheFolderAndTheEnvironmentEntry) {
    // A copy, as the path is still needed after Remove.
    const fs::path root = bed->RootDir();
    ASSERT_TRUE(fs::is_directory(root));
    // Fatal, because the next line builds a path from this pointer, which must not be null.
    ASSERT_NE(std::getenv("UMOCKDEV_DIR"), nullptr);
    EXPECT_EQ(fs::path(std::getenv("UMOCKDEV_DIR")), root);

    bed->Remove();
    EXPECT_FALSE(fs::exists(root));
    EXPECT_EQ(std::getenv("UMOCKDEV_DIR"), nullptr);
    EXPECT_EQ(bed->MasterFd(), -1);
    bed->Remove();  // a second time does nothing
}

}  // namespace
