// The serial line's primitives on Linux: a line's port as a terminal
// descriptor, raw 8N1 and never blocking; waits are bounded with poll.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "baud_linux.h"
#include "evkora232.h"
#include "line_io.h"

namespace {

using line_io::Clock;
using line_io::Status;
using std::chrono::milliseconds;

constexpr std::size_t kMaxNameLength = 251;
// A device may round an arbitrary rate; a UART copes with this much.
constexpr std::uint32_t kRateTolerancePercent = 2;

// The standard rate constant, or B0 for a rate that must go through termios2.
speed_t StandardSpeed(std::uint32_t rate) {
    switch (rate) {
        case 9600:
            return B9600;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B0;
    }
}

// A descriptor that closes itself; OpenPort's failure paths cannot leak it.
class FileDescriptor {
  public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() {
        if (fd_ >= 0) {
            if (exclusive_) ioctl(fd_, TIOCNXCL);
            close(fd_);
        }
    }
    int Get() const { return fd_; }
    void MarkExclusive() { exclusive_ = true; }
    bool Exclusive() const { return exclusive_; }
    int Release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
    bool exclusive_ = false;
};

PortOpenError ErrorFromOpen(int error) {
    switch (error) {
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return PortOpenError::NotFound;
        case EACCES:
        case EPERM:
            return PortOpenError::AccessDenied;
        case EBUSY:
            return PortOpenError::Busy;
        default:
            return PortOpenError::Other;
    }
}

// Names refused before anything is opened: none, one longer than any device
// path we take, and a bare "." or "..", which would name /dev itself or its
// parent rather than a device in it.
bool NameRefused(const char* name) {
    if (name == nullptr) return true;
    const std::string_view view(name);
    return view.empty() || view.size() > kMaxNameLength || view == "." || view == "..";
}

bool RateMatches(std::uint32_t actual, std::uint32_t wanted) {
    const std::uint32_t difference = actual > wanted ? actual - wanted : wanted - actual;
    return difference * 100 <= wanted * kRateTolerancePercent;
}

// Raw 8N1 at the stored rate, no flow control, reads that never block.
bool ConfigureLine(int fd, std::uint32_t rate) {
    termios settings{};
    if (tcgetattr(fd, &settings) != 0) return false;
    settings.c_iflag &=
        ~(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON | IXOFF | IXANY | INPCK);
    settings.c_oflag &= ~OPOST;
    settings.c_lflag &= ~(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    settings.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    settings.c_cflag |= CS8 | CLOCAL | CREAD;
    settings.c_cc[VMIN] = 0;
    settings.c_cc[VTIME] = 0;
    // A rate without a constant goes through termios2 once a standard rate
    // has been applied here; every other rate stays with the ordinary calls,
    // which every system (and every emulator) has.
    const speed_t standard = StandardSpeed(rate);
    const speed_t speed = standard != B0 ? standard : B9600;
    if (cfsetispeed(&settings, speed) != 0 || cfsetospeed(&settings, speed) != 0) return false;
    if (tcsetattr(fd, TCSANOW, &settings) != 0) return false;
    if (standard == B0 && !baud_linux::SetArbitraryRate(fd, rate)) return false;

    // tcsetattr succeeds when any part was applied: read the result back.
    termios applied{};
    if (tcgetattr(fd, &applied) != 0) return false;
    if ((applied.c_cflag & (CSIZE | PARENB | CSTOPB | CRTSCTS)) != CS8 ||
        (applied.c_iflag & (IXON | IXOFF)) != 0 || (applied.c_lflag & ICANON) != 0) {
        return false;
    }
    if (standard != B0) return cfgetospeed(&applied) == standard;
    const auto actual = baud_linux::ReadOutputRate(fd);
    return actual && RateMatches(*actual, rate);
}

// A port without modem lines (a pseudo-terminal) rejects these requests
// (ENOTTY, EINVAL); an emulator that lacks the request says ENOSYS. The line
// works without them.
bool ModemRequestRefused(int result) {
    return result != 0 && errno != ENOTTY && errno != EINVAL && errno != ENOSYS;
}

// Milliseconds until `limit`, rounded up so a wait never ends before it.
int MillisecondsUntil(Clock::time_point limit) {
    const auto left = std::chrono::ceil<milliseconds>(limit - Clock::now()).count();
    return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000));
}

// A failed read or write: a terminal whose device went away or whose other end
// closed answers EIO (or ENXIO, ENODEV while the device is being removed).
Status FromErrno(int error) {
    if (error == EIO || error == ENXIO || error == ENODEV) return {TransferError::HungUp, 0};
    return {TransferError::System, error};
}

}  // namespace

namespace line_io {

struct Port {
    int fd = -1;             // invalid while no port is open
    bool exclusive = false;  // TIOCEXCL taken, to be undone before close
};

Port* NewPort() { return new Port; }

void DisposePort(Port* port) { delete port; }

std::optional<std::string> DevicePath(const char* name) {
    if (NameRefused(name)) return std::nullopt;
    return PortDevicePath(name);
}

PortOpenError OpenAndConfigure(Port& boardPort, const std::string& path, std::uint32_t rate) {
    FileDescriptor port(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
    if (port.Get() < 0) return ErrorFromOpen(errno);
    // Only a terminal is locked and configured; the check changes nothing.
    if (!isatty(port.Get())) return PortOpenError::NotSerial;
    // No sharing: another program that holds the port keeps it, and nothing
    // of ours reaches the line.
    if (flock(port.Get(), LOCK_EX | LOCK_NB) != 0) {
        return errno == EWOULDBLOCK ? PortOpenError::Busy : PortOpenError::Other;
    }
    if (ioctl(port.Get(), TIOCEXCL) == 0) {
        port.MarkExclusive();
    } else if (errno != ENOTTY && errno != EINVAL) {
        return ErrorFromOpen(errno);
    }
    if (!ConfigureLine(port.Get(), rate)) return PortOpenError::NotSerial;
    const int lines = TIOCM_DTR | TIOCM_RTS;
    if (ModemRequestRefused(ioctl(port.Get(), TIOCMBIS, &lines))) return PortOpenError::NotSerial;
    tcflush(port.Get(), TCIOFLUSH);

    boardPort.exclusive = port.Exclusive();
    boardPort.fd = port.Release();
    return PortOpenError::None;
}

bool PortIsOpen(const Port& boardPort) { return boardPort.fd >= 0; }

void DropDtrAndClose(Port& boardPort) {
    const int lines = TIOCM_DTR;
    ioctl(boardPort.fd, TIOCMBIC, &lines);
    tcflush(boardPort.fd, TCIOFLUSH);
    if (boardPort.exclusive) ioctl(boardPort.fd, TIOCNXCL);
    close(boardPort.fd);
    boardPort.fd = -1;
    boardPort.exclusive = false;
}

void PurgeInput(Port& boardPort) { tcflush(boardPort.fd, TCIFLUSH); }

Status Write(Port& boardPort, const std::uint8_t* data, std::uint32_t length,
             Clock::time_point deadline) {
    std::uint32_t written = 0;
    while (written < length) {
        const ssize_t n = write(boardPort.fd, data + written, length - written);
        if (n > 0) {
            written += static_cast<std::uint32_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) return FromErrno(errno);
        // The output queue is full: wait for room until the deadline.
        pollfd waiter{boardPort.fd, POLLOUT, 0};
        const int timeout = MillisecondsUntil(deadline);
        if (timeout == 0) return {TransferError::TimedOut, 0};
        const int ready = poll(&waiter, 1, timeout);
        if (ready < 0 && errno != EINTR) return {TransferError::System, errno};
        if (ready > 0 && (waiter.revents & POLLNVAL) != 0) return {TransferError::System, EBADF};
        if (ready > 0 && (waiter.revents & (POLLERR | POLLHUP)) != 0) {
            return {TransferError::HungUp, 0};
        }
    }
    return {};
}

ReadResult ReadArrived(Port& boardPort, std::uint8_t* into, std::uint32_t capacity,
                       Clock::time_point waitUntil) {
    pollfd waiter{boardPort.fd, POLLIN, 0};
    const int ready = poll(&waiter, 1, MillisecondsUntil(waitUntil));
    if (ready < 0) {
        // A signal ends the wait early; the caller's deadline still holds.
        if (errno == EINTR) return {};
        return {{TransferError::System, errno}};
    }
    if (ready == 0) return {};
    if ((waiter.revents & POLLNVAL) != 0) return {{TransferError::System, EBADF}};
    if ((waiter.revents & POLLIN) == 0) {
        // Hung up or in error, with nothing left to read.
        return {{TransferError::HungUp, 0}};
    }
    const ssize_t n = read(boardPort.fd, into, capacity);
    if (n > 0) return {{}, static_cast<std::uint32_t>(n)};
    if (n == 0) return {{TransferError::HungUp, 0}};  // readable but empty: hung up
    if (errno == EAGAIN || errno == EINTR) return {};
    return {FromErrno(errno)};
}

}  // namespace line_io
