#include "mock_testbed.h"

#include <fcntl.h>
#include <umockdev.h>
#include <unistd.h>

#include <fstream>
#include <system_error>

namespace mock {
namespace {

constexpr const char* kUsbDevice = "/devices/pci0000:00/0000:00:14.0/usb1/1-1";

// "../" once per component of `devicePath` below /sys/, so that a link made
// in that device's folder can name a target from the sysfs root.
std::string UpToSysRoot(const std::string& devicePath) {
    std::string up;
    for (char c : devicePath) {
        if (c == '/') up += "../";
    }
    return up;
}

// The three devices in umockdev's record format; add_from_string is the one
// way to have umockdev make a pseudo-terminal for a tty's /dev node.
std::string DeviceRecord(const UsbSerialDevice& d, const std::string& usb, const std::string& intf,
                         const std::string& tty) {
    // Attribute values end in a newline, as the kernel writes them; the record
    // format spells it as an escape.
    auto attr = [](const std::string& name, const std::string& value) {
        return "A: " + name + "=" + value + "\\n\n";
    };
    std::string r;
    r += "P: " + usb + "\n";
    r += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_device\nE: DRIVER=usb\n";
    r += "E: PRODUCT=" + d.vendorId + "/" + d.productId + "/100\n";
    r += attr("idVendor", d.vendorId) + attr("idProduct", d.productId);
    r += attr("manufacturer", d.manufacturer) + attr("product", d.product);
    r += attr("serial", d.serial) + attr("bDeviceClass", "02") + attr("bcdDevice", "0100");
    r += attr("busnum", "1") + attr("devnum", "2") + attr("speed", "12");
    r += "L: driver=" + UpToSysRoot(usb) + "bus/usb/drivers/usb\n\n";

    r += "P: " + intf + "\n";
    r += "E: SUBSYSTEM=usb\nE: DEVTYPE=usb_interface\nE: DRIVER=cdc_acm\nE: INTERFACE=2/2/1\n";
    r += attr("bInterfaceClass", "02") + attr("bInterfaceSubClass", "02");
    r += attr("bInterfaceProtocol", "01") + attr("bInterfaceNumber", "00");
    r += attr("bNumEndpoints", "01");
    r += "L: driver=" + UpToSysRoot(intf) + "bus/usb/drivers/cdc_acm\n\n";

    r += "P: " + tty + "\n";
    r += "E: SUBSYSTEM=tty\nE: DEVNAME=/dev/" + d.ttyName + "\nE: MAJOR=166\nE: MINOR=0\n";
    // No `dev` attribute here: given one, umockdev would tell the program
    // that the node is device 166:0, and its isatty() would then deny that
    // the node is a terminal. Create() writes the attribute afterwards.
    r += "L: device=../../../1-1:1.0\n";
    r += "N: " + d.ttyName + "\n";
    return r;
}

gboolean RunOnTheTerminal(UMockdevIoctlBase*, UMockdevIoctlClient* client, gpointer) {
    int error = 0;
    const int result = umockdev_ioctl_client_execute(client, &error, nullptr);
    umockdev_ioctl_client_complete(client, result, error);
    return TRUE;
}

}  // namespace

std::unique_ptr<MockTestbed> MockTestbed::Create(const UsbSerialDevice& device,
                                                 std::string* error) {
    auto fail = [error](std::string why) -> std::unique_ptr<MockTestbed> {
        if (error) *error = std::move(why);
        return nullptr;
    };

    std::unique_ptr<MockTestbed> bed(new MockTestbed);
    bed->device_ = device;
    bed->testbed_ = umockdev_testbed_new();
    if (!bed->testbed_) return fail("umockdev_testbed_new failed");
    gchar* root = umockdev_testbed_get_root_dir(bed->testbed_);
    bed->root_ = root;
    g_free(root);

    const std::string usb = kUsbDevice;
    const std::string intf = usb + "/1-1:1.0";
    const std::string tty = intf + "/tty/" + device.ttyName;
    bed->usbDevice_ = "/sys" + usb;
    bed->interface_ = "/sys" + intf;
    bed->tty_ = "/sys" + tty;

    // The driver links point at these, as on a real system.
    std::error_code ec;
    std::filesystem::create_directories(bed->SysDir() / "bus/usb/drivers/usb", ec);
    std::filesystem::create_directories(bed->SysDir() / "bus/usb/drivers/cdc_acm", ec);
    if (ec) return fail("cannot create driver folders: " + ec.message());

    GError* gerror = nullptr;
    const std::string record = DeviceRecord(device, usb, intf, tty);
    if (!umockdev_testbed_add_from_string(bed->testbed_, record.c_str(), &gerror)) {
        std::string why = gerror ? gerror->message : "unknown error";
        g_clear_error(&gerror);
        return fail("cannot add the device to the testbed: " + why);
    }

    std::ofstream(bed->SysDir() / tty.substr(1) / "dev") << "166:0\n";
    std::filesystem::create_directories(bed->SysDir() / "dev/char", ec);
    std::filesystem::create_directory_symlink("../.." + tty, bed->SysDir() / "dev/char/166:0", ec);
    if (ec) return fail("cannot link the tty into sys/dev/char: " + ec.message());

    // Without a handler the preload answers every direct ioctl on the node
    // with ENOTTY; this one runs them on the pseudo-terminal in the program,
    // so the node behaves like the terminal it is.
    bed->ioctl_ = umockdev_ioctl_base_new();
    g_signal_connect(bed->ioctl_, "handle-ioctl", G_CALLBACK(RunOnTheTerminal), nullptr);
    if (!umockdev_testbed_attach_ioctl(bed->testbed_, bed->DevNode().c_str(), bed->ioctl_,
                                       &gerror)) {
        std::string why = gerror ? gerror->message : "unknown error";
        g_clear_error(&gerror);
        return fail("cannot attach the ioctl handler: " + why);
    }

    const int master = bed->MasterFd();
    if (master < 0) return fail("the testbed made no pseudo-terminal for " + bed->DevNode());
    // A child that inherited the master would keep the line up after the
    // board hangs up.
    fcntl(master, F_SETFD, fcntl(master, F_GETFD) | FD_CLOEXEC);
    return bed;
}

MockTestbed::~MockTestbed() { Remove(); }

int MockTestbed::MasterFd() const {
    if (!testbed_ || released_) return -1;
    return umockdev_testbed_get_dev_fd(testbed_, DevNode().c_str());
}

int MockTestbed::ReleaseMaster() {
    const int master = MasterFd();
    if (master < 0) return -1;
    const int own = fcntl(master, F_DUPFD_CLOEXEC, 0);
    if (own < 0) return -1;
    // The testbed closes its slot when it goes; parking /dev/null there keeps
    // that close harmless and leaves `own` as the master's one reference.
    const int devNull = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (devNull < 0 || dup3(devNull, master, O_CLOEXEC) < 0) {
        if (devNull >= 0) close(devNull);
        close(own);
        return -1;
    }
    close(devNull);
    released_ = true;
    return own;
}

void MockTestbed::Remove() {
    if (testbed_) {
        // Closes the master's slot, removes the folder, unsets UMOCKDEV_DIR.
        g_object_unref(testbed_);
        testbed_ = nullptr;
    }
    if (ioctl_) {
        g_object_unref(ioctl_);
        ioctl_ = nullptr;
    }
    if (!root_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
    }
}

}  // namespace mock
