// The sysfs walk against small trees built in a temporary folder, laid out as
// the kernel lays out class/tty, the device links and the bus subsystems.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "discovery_sysfs.h"

namespace fs = std::filesystem;

namespace {

class FakeSysfs {
  public:
    FakeSysfs() {
        std::string pattern = (fs::temp_directory_path() / "fake-sysfs-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
        root_ = pattern;
        fs::create_directories(root_ / "class" / "tty");
    }
    ~FakeSysfs() {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
    FakeSysfs(const FakeSysfs&) = delete;
    FakeSysfs& operator=(const FakeSysfs&) = delete;

    const fs::path& Root() const { return root_; }

    // A tty the kernel keeps for itself: no device link.
    void VirtualTty(const std::string& name) { TtyUnder("devices/virtual", name); }

    // A CDC ACM port: its device is the USB interface.
    void AcmPort(const std::string& name) {
        fs::path interface =
            Device("devices/pci0000:00/usb1/1-" + name + "/1-" + name + ":1.0", "usb");
        Link(TtyUnder(interface, name) / "device", interface);
    }

    // A usb-serial port: its device is the port below the USB interface.
    void UsbSerialPort(const std::string& name) {
        fs::path interface =
            Device("devices/pci0000:00/usb2/2-" + name + "/2-" + name + ":1.0", "usb");
        fs::path port = Device(interface / name, "usb-serial");
        Link(TtyUnder(port, name) / "device", port);
    }

    // A serial-core UART with its type attribute (0: no UART behind it).
    fs::path Uart(const std::string& name, const std::string& type) {
        fs::path device = Device("devices/platform/serial8250/serial8250:0." + name, "serial-base");
        fs::path tty = TtyUnder(device, name);
        Link(tty / "device", device);
        Write(tty / "type", type + "\n");
        return tty;
    }

    void ActiveConsoles(const std::string& names) {
        VirtualTty("console");
        Write(root_ / "class/tty/console/active", names + "\n");
    }

    // The tty directory of a listed port, for breaking it afterwards.
    fs::path TtyDir(const std::string& name) const { return root_ / "class/tty" / name; }

    // A link made relative to where it sits, as sysfs makes them.
    void Link(const fs::path& at, const fs::path& target) {
        fs::path from = at.is_absolute() ? at : root_ / at;
        fs::path to = target.is_absolute() ? target : root_ / target;
        fs::create_symlink(fs::relative(to, from.parent_path()), from);
    }

    static void Write(const fs::path& path, const std::string& text) {
        std::ofstream(path) << text;
    }

  private:
    fs::path Device(const fs::path& devpath, const std::string& subsystem) {
        fs::path dir = root_ / devpath;
        fs::create_directories(dir);
        fs::create_directories(root_ / "bus" / subsystem);
        Link(dir / "subsystem", root_ / "bus" / subsystem);
        return dir;
    }

    fs::path TtyUnder(const fs::path& parent, const std::string& name) {
        fs::path dir = (parent.is_absolute() ? parent : root_ / parent) / "tty" / name;
        fs::create_directories(dir);
        Link(root_ / "class/tty" / name, dir);
        return dir;
    }

    fs::path root_;
};

struct TreeCase {
    const char* label;
    std::function<void(FakeSysfs&)> build;
    std::vector<std::string> expected;
};

void PrintTo(const TreeCase& c, std::ostream* os) { *os << c.label; }

const TreeCase kTrees[] = {
    {"NoTtyAtAll", [](FakeSysfs&) {}, {}},
    {"NoTtyClassFolder", [](FakeSysfs& t) { fs::remove_all(t.Root() / "class"); }, {}},
    {"OnlyKernelTerminals",
     [](FakeSysfs& t) {
         for (const char* n :
              {"tty", "tty0", "tty1", "tty63", "console", "ptmx", "ttyp0", "ttyprintk"})
             t.VirtualTty(n);
     },
     {}},
    {"PlaceholderUartIsLeftOut",
     [](FakeSysfs& t) {
         t.Uart("ttyS0", "0");
         t.Uart("ttyS1", "4");
     },
     {"ttyS1"}},
    {"ActiveConsoleIsLeftOut",
     [](FakeSysfs& t) {
         t.Uart("ttyS0", "4");
         t.Uart("ttyS1", "4");
         t.AcmPort("ttyACM0");
         t.ActiveConsoles("tty0 ttyS0 ttyACM0");
     },
     {"ttyS1"}},
    // Within a group the whole name is compared in natural order, so all
    // ttyACM ports come before the ttyUSB ports.
    {"UsbPortsFirstInNaturalOrder",
     [](FakeSysfs& t) {
         t.UsbSerialPort("ttyUSB0");
         t.Uart("ttyS10", "4");
         t.AcmPort("ttyACM10");
         t.Uart("ttyS1", "4");
         t.AcmPort("ttyACM2");
         t.UsbSerialPort("ttyUSB1");
     },
     {"ttyACM2", "ttyACM10", "ttyUSB0", "ttyUSB1", "ttyS1", "ttyS10"}},
    {"DanglingDeviceLinkIsPassedOver",
     [](FakeSysfs& t) {
         t.AcmPort("ttyACM0");
         t.AcmPort("ttyACM1");
         t.AcmPort("ttyACM2");
         fs::path device = t.TtyDir("ttyACM1") / "device";
         fs::remove(device);
         fs::create_symlink("../../../unplugged", device);
     },
     {"ttyACM0", "ttyACM2"}},
    {"UnreadableOrGarbledTypeIsPassedOver",
     [](FakeSysfs& t) {
         t.Uart("ttyS0", "4");
         fs::path broken = t.Uart("ttyS1", "4");
         fs::remove(broken / "type");
         fs::create_directory(broken / "type");  // read() fails on it
         fs::path garbled = t.Uart("ttyS2", "4");
         FakeSysfs::Write(garbled / "type", "unknown\n");
         t.Uart("ttyS3", "4");
     },
     {"ttyS0", "ttyS3"}},
    // Names end up as paths under /dev.
    {"NamesThatAreNotPlainArePassedOver",
     [](FakeSysfs& t) {
         t.AcmPort("ttyACM0");
         t.AcmPort("tty.ACM1");
         t.AcmPort("tty ACM2");
         t.Uart("ttyS..", "4");
     },
     {"ttyACM0"}},
};

class SysfsWalk : public testing::TestWithParam<TreeCase> {};

TEST_P(SysfsWalk, ListsCandidatesInProbeOrder) {
    FakeSysfs tree;
    GetParam().build(tree);
    EXPECT_EQ(ListComPorts(tree.Root()), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Trees, SysfsWalk, testing::ValuesIn(kTrees),
                         [](const testing::TestParamInfo<TreeCase>& info) {
                             return std::string(info.param.label);
                         });

// The walk on this machine's own sysfs: reading it opens no device, and the
// console port must never come back as a candidate.
TEST(SysfsWalkOnThisMachine, NeverListsAnActiveConsole) {
    std::ifstream active("/sys/class/tty/console/active");
    if (!active) GTEST_SKIP() << "no /sys/class/tty/console/active here";
    std::set<std::string> consoles;
    for (std::string name; active >> name;) consoles.insert(name);
    ASSERT_FALSE(consoles.empty());

    for (const std::string& port : ListComPorts())
        EXPECT_EQ(consoles.count(port), 0u) << port << " is an active console";
}

}  // namespace
