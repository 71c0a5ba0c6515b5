// A umockdev testbed holding one USB CDC ACM serial device: the USB device,
// its cdc_acm interface and the tty under it, whose /dev node is a
// pseudo-terminal. A program started with the umockdev preload and the
// testbed's UMOCKDEV_DIR sees this device in place of the machine's own
// /sys and /dev; the side that holds the pseudo-terminal's master plays the
// device.
#pragma once

#include <filesystem>
#include <memory>
#include <string>

struct _UMockdevTestbed;
struct _UMockdevIoctlBase;

namespace mock {

// What the mock device tells about itself. The default ids are the ones the
// simulated board uses; a real board's ids come from lsusb.
struct UsbSerialDevice {
    std::string vendorId = "1209";
    std::string productId = "0001";
    std::string manufacturer = "ykt7410-reader";
    std::string product = "Simulated YKT7410 evaluation board";
    std::string serial = "SIM0001";
    std::string ttyName = "ttyACM0";
};

class MockTestbed {
  public:
    // Makes the testbed in $TMPDIR (or /tmp) and sets UMOCKDEV_DIR in this
    // process's environment, which children inherit. Null on failure, with
    // the reason in `error` when given.
    static std::unique_ptr<MockTestbed> Create(const UsbSerialDevice& device = {},
                                               std::string* error = nullptr);
    ~MockTestbed();  // removes the testbed folder
    MockTestbed(const MockTestbed&) = delete;
    MockTestbed& operator=(const MockTestbed&) = delete;

    // The testbed folder; its sys/ is what the program sees as /sys.
    const std::filesystem::path& RootDir() const { return root_; }
    std::filesystem::path SysDir() const { return root_ / "sys"; }
    // Sysfs paths as the program sees them (below /sys), and the device node.
    const std::string& UsbDevicePath() const { return usbDevice_; }
    const std::string& InterfacePath() const { return interface_; }
    const std::string& TtyPath() const { return tty_; }
    std::string DevNode() const { return "/dev/" + device_.ttyName; }
    const UsbSerialDevice& Device() const { return device_; }

    // The pseudo-terminal's master, still owned by the testbed; -1 once
    // released.
    int MasterFd() const;
    // Hands the master over: the returned descriptor (close-on-exec) is the
    // only reference to it, so closing it hangs the line up for the program.
    // The testbed's own slot is parked on /dev/null. -1 on failure or when
    // already released.
    int ReleaseMaster();

    // Removes the testbed folder now; the destructor does the same.
    void Remove();

  private:
    MockTestbed() = default;
    _UMockdevTestbed* testbed_ = nullptr;
    _UMockdevIoctlBase* ioctl_ = nullptr;
    std::filesystem::path root_;
    UsbSerialDevice device_;
    std::string usbDevice_;
    std::string interface_;
    std::string tty_;
    bool released_ = false;
};

}  // namespace mock
