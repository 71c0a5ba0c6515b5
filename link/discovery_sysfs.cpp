// Port discovery on Linux: a walk over the kernel's tty class in sysfs.
//
// Only attributes and links are read; no device node is opened, so listing
// the ports never disturbs a line. The walk uses std::filesystem and plain
// open/read, which a mock device tree can redirect.

#include "discovery_sysfs.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// Names become paths under /dev, so anything beyond these characters (a
// slash, a dot, a blank) is refused rather than escaped.
bool IsPlainName(std::string_view name) {
    if (name.empty()) return false;
    // Spelled out rather than isalnum(), whose answer depends on the locale.
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '_' || c == '-';
    });
}

// The whole content of a small sysfs attribute, or nothing when it cannot be
// read (missing, a directory, no permission).
std::optional<std::string> ReadAttribute(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::string text;
    char chunk[256];
    bool ok = true;
    for (;;) {
        ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0) {
            if (errno == EINTR) continue;
            ok = false;
            break;
        }
        if (got == 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
        if (text.size() > 4096) {  // no attribute we read is this long
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (!ok) return std::nullopt;
    return text;
}

// The names listed in class/tty/console/active ("tty0 ttyS0"). An absent or
// unreadable file means no console is known.
std::set<std::string, std::less<>> ActiveConsoles(const fs::path& ttyClass) {
    std::set<std::string, std::less<>> names;
    std::optional<std::string> text = ReadAttribute(ttyClass / "console" / "active");
    if (!text) return names;
    std::size_t pos = 0;
    while (pos < text->size()) {
        while (pos < text->size() && std::isspace(static_cast<unsigned char>((*text)[pos]))) ++pos;
        std::size_t end = pos;
        while (end < text->size() && !std::isspace(static_cast<unsigned char>((*text)[end]))) ++end;
        if (end > pos) names.insert(text->substr(pos, end - pos));
        pos = end;
    }
    return names;
}

enum class Verdict { Skip, UsbPort, OtherPort };

// The last component of a symlink's target: device/subsystem points at
// .../bus/usb or .../bus/usb-serial for USB-backed ports.
std::string LinkTargetName(const fs::path& link) {
    std::error_code ec;
    fs::path target = fs::read_symlink(link, ec);
    if (ec) return {};
    return target.filename().string();
}

Verdict Examine(const fs::path& ttyDir) {
    std::error_code ec;
    const fs::path device = ttyDir / "device";
    // Only a tty with hardware behind it has a device link: the virtual
    // consoles, tty, console, ptmx and the pseudo-terminals have none.
    // exists() follows the link, so a dangling one counts as absent.
    if (!fs::exists(device, ec)) return Verdict::Skip;

    // Serial-core ports carry a type; 0 is a port the kernel registered
    // without a UART behind it. A type that exists but cannot be read or
    // parsed leaves the port unknown, and it is skipped.
    const fs::path typePath = ttyDir / "type";
    if (fs::exists(fs::symlink_status(typePath, ec))) {
        std::optional<std::string> type = ReadAttribute(typePath);
        if (!type) return Verdict::Skip;
        std::size_t i = 0;
        while (i < type->size() && std::isspace(static_cast<unsigned char>((*type)[i]))) ++i;
        if (i == type->size() || !std::isdigit(static_cast<unsigned char>((*type)[i])))
            return Verdict::Skip;
        bool zero = true;
        for (; i < type->size() && std::isdigit(static_cast<unsigned char>((*type)[i])); ++i)
            if ((*type)[i] != '0') zero = false;
        if (zero) return Verdict::Skip;
    }

    // A port whose device is a USB interface (cdc-acm) or a usb-serial port
    // goes first. A device without a readable subsystem is still a port.
    const std::string subsystem = LinkTargetName(device / "subsystem");
    if (subsystem == "usb" || subsystem == "usb-serial") return Verdict::UsbPort;
    return Verdict::OtherPort;
}

// Natural order: runs of digits compare by value, so ttyACM2 < ttyACM10.
bool NaturalLess(std::string_view a, std::string_view b) {
    std::size_t i = 0, j = 0;
    auto digit = [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; };
    while (i < a.size() && j < b.size()) {
        if (digit(a[i]) && digit(b[j])) {
            std::size_t ie = i, je = j;
            while (ie < a.size() && digit(a[ie])) ++ie;
            while (je < b.size() && digit(b[je])) ++je;
            std::string_view da = a.substr(i, ie - i), db = b.substr(j, je - j);
            // Leading zeros do not change the value; they only break a tie.
            std::string_view va = da.substr(std::min(da.find_first_not_of('0'), da.size()));
            std::string_view vb = db.substr(std::min(db.find_first_not_of('0'), db.size()));
            if (va.size() != vb.size()) return va.size() < vb.size();
            if (va != vb) return va < vb;
            if (da.size() != db.size()) return da.size() < db.size();
            i = ie;
            j = je;
        } else {
            if (a[i] != b[j])
                return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
            ++i;
            ++j;
        }
    }
    return a.size() - i < b.size() - j;
}

}  // namespace

PortNameList ListComPorts(const fs::path& sysfsRoot) {
    const fs::path ttyClass = sysfsRoot / "class" / "tty";
    const auto consoles = ActiveConsoles(ttyClass);

    PortNameList usb;
    PortNameList other;
    std::error_code ec;
    fs::directory_iterator it(ttyClass, ec);
    if (ec) return {};
    // An entry that cannot be examined is passed over; the walk stops only
    // when the directory itself cannot be read any further.
    for (; it != fs::directory_iterator(); it.increment(ec)) {
        if (ec) break;
        std::string name = it->path().filename().string();
        if (!IsPlainName(name) || consoles.count(name) != 0) continue;
        switch (Examine(it->path())) {
            case Verdict::UsbPort:
                usb.push_back(std::move(name));
                break;
            case Verdict::OtherPort:
                other.push_back(std::move(name));
                break;
            case Verdict::Skip:
                break;
        }
    }
    std::sort(usb.begin(), usb.end(), NaturalLess);
    std::sort(other.begin(), other.end(), NaturalLess);
    usb.insert(usb.end(), std::make_move_iterator(other.begin()),
               std::make_move_iterator(other.end()));
    return usb;
}

PortNameList ListComPorts() { return ListComPorts("/sys"); }

std::string PortDevicePath(std::string_view name) {
    if (name.find('/') != std::string_view::npos) return std::string(name);
    return "/dev/" + std::string(name);
}
