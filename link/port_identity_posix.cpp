// Port identity on Linux: the device node behind a name, its by-id link and
// the USB serial number in sysfs. Links are followed over lstat and readlink
// rather than realpath() or std::filesystem: the mock device tree redirects
// these two calls and not the others.
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "evkora232.h"
#include "port_identity.h"

namespace {

namespace fs = std::filesystem;

// The path with its symbolic links followed (the name's own, and a link's
// link); empty when it leads nowhere.
std::string Resolved(const std::string& start) {
    std::string path = start;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status {};
        if (lstat(path.c_str(), &status) != 0) return {};
        if (!S_ISLNK(status.st_mode)) return path;
        char target[PATH_MAX];
        const ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) return {};
        const std::string next(target, static_cast<std::size_t>(length));
        path = next.front() == '/'
                   ? next
                   : (fs::path(path).parent_path() / next).lexically_normal().string();
    }
    return {};
}

}  // namespace

PortIdentity IdentifyPort(const std::string& name) {
    // lstat on the link's end rather than stat: the mock device tree's
    // redirection has no stat of its own.
    const std::string device = Resolved(PortDevicePath(name));
    struct stat status {};
    if (device.empty() || lstat(device.c_str(), &status) != 0) return {};
    return {true, device, static_cast<std::uint64_t>(status.st_rdev),
            static_cast<std::uint64_t>(status.st_ino)};
}

std::string PortToOpen(const std::string& name) {
    const std::string path = PortDevicePath(name);
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return name;
    const std::string device = Resolved(path);
    return device.empty() ? name : device;
}

std::string StableName(const std::string& name) {
    const std::string device = Resolved(PortDevicePath(name));
    if (device.empty()) return {};
    std::error_code ec;
    for (fs::directory_iterator it("/dev/serial/by-id", ec), end; !ec && it != end;
         it.increment(ec)) {
        if (Resolved(it->path().string()) == device) return it->path().string();
    }
    return {};
}

std::string UsbSerialNumber(const std::string& name) {
    // /sys/class/tty/ttyACM0/device is the USB interface (or a usb-serial
    // port below it); the USB device with its serial is a parent.
    const std::string device = Resolved(PortDevicePath(name));
    if (device.empty()) return {};
    fs::path at = Resolved("/sys/class/tty/" + fs::path(device).filename().string() + "/device");
    for (int up = 0; up < 3 && !at.empty() && at != "/"; ++up, at = at.parent_path()) {
        std::ifstream serial(at / "serial");
        std::string text;
        if (serial && std::getline(serial, text) && !text.empty()) return text;
    }
    return {};
}
