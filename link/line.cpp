// The serial line's rules, the same on every system: the BoardPort's speed
// and receive deadline, the argument checks, the purge before each command,
// the write deadline and the exact-count receive. Each system gives only the
// primitives of line_io.h.
#include "line.h"

#include <array>
#include <chrono>
#include <cstring>
#include <optional>
#include <string>

#include "evkora232.h"
#include "line_io.h"

namespace {

using line_io::Clock;
using std::chrono::milliseconds;

struct LineSettings {
    std::uint32_t baudRate = 19200;
    std::int32_t receiveDeadlineMs = 100;
};

LineSettings settings;
PortOpenError lastOpenError = PortOpenError::None;
line_io::Status lastTransfer;

bool Fail(TransferError error) {
    lastTransfer = {error, 0};
    return false;
}

bool Fail(const line_io::Status& status) {
    lastTransfer = status;
    return false;
}

bool Succeed() {
    lastTransfer = {};
    return true;
}

milliseconds WriteDeadline(std::uint32_t bytes) {
    return milliseconds(TimeoutMultiplier(settings.baudRate) * bytes + kTimeoutConstantMs);
}

}  // namespace

bool SetBaudRate(std::int32_t rate) {
    if (line_io::PortIsOpen() || !IsSupportedRate(rate)) return false;
    settings.baudRate = static_cast<std::uint32_t>(rate);
    return true;
}

void SetReceiveTimeout(std::int32_t milliseconds) { settings.receiveDeadlineMs = milliseconds; }

bool OpenPort(const char* name) {
    const std::optional<std::string> path = line_io::DevicePath(name);
    if (!path) {
        lastOpenError = PortOpenError::InvalidName;
        return false;
    }
    // Callers close a port before opening the next; one still open is
    // released rather than left without an owner, holding its port.
    ClosePort();
    lastOpenError = line_io::OpenAndConfigure(*path, settings.baudRate);
    return lastOpenError == PortOpenError::None;
}

PortOpenError LastOpenError() { return lastOpenError; }

bool ClosePort() {
    if (line_io::PortIsOpen()) line_io::DropDtrAndClose();
    return true;
}

bool SendPacket(const std::uint8_t* data, std::uint32_t length) {
    if (length > kMaxPayload) return Fail(TransferError::BadArgument);
    if (length != 0 && data == nullptr) return Fail(TransferError::BadArgument);
    if (length == 0) return Succeed();

    std::array<std::uint8_t, EV_KORA_232_MAX_BUF_SIZE_POST> frame;
    const std::uint32_t frameLength = BuildFrame(data, length, frame);

    if (!line_io::PortIsOpen()) return Fail(TransferError::NoPort);
    // Whatever is still queued answers an earlier command (a reply that came
    // after its deadline, or ran past its length); dropping it here keeps it
    // from being read as the reply to this one.
    line_io::PurgeInput();
    const line_io::Status written =
        line_io::Write(frame.data(), frameLength, Clock::now() + WriteDeadline(frameLength));
    if (written.error != TransferError::None) return Fail(written);
    return Succeed();
}

bool ReceiveBytes(std::uint8_t* destination, std::uint32_t length) {
    if (length > kMaxPayload) return Fail(TransferError::BadArgument);
    if (length != 0 && destination == nullptr) return Fail(TransferError::BadArgument);
    if (!line_io::PortIsOpen()) return Fail(TransferError::NoPort);
    if (length == 0) return Succeed();

    // A monotonic clock: a wall clock that is set while we wait would stretch
    // or cut the deadline.
    const Clock::time_point start = Clock::now();
    // Elapsed time is counted in whole milliseconds, and a time equal to the
    // deadline still reads once more: give up at the first millisecond past it.
    const Clock::time_point giveUp =
        start + milliseconds(static_cast<std::int64_t>(settings.receiveDeadlineMs) + 1);
    std::array<std::uint8_t, kMaxPayload> scratch;
    std::uint32_t received = 0;
    for (;;) {
        // Ask for the whole length each time, not for what is missing: a
        // reply that runs past it is seen instead of being left for the next
        // command.
        const line_io::ReadResult read = line_io::ReadArrived(scratch.data(), length, giveUp);
        if (read.status.error != TransferError::None) return Fail(read.status);
        if (received + read.count > length) return Fail(TransferError::Overrun);
        std::memcpy(destination + received, scratch.data(), read.count);
        received += read.count;
        if (read.count > 0 && received == length) return Succeed();

        const auto elapsed = std::chrono::floor<milliseconds>(Clock::now() - start).count();
        if (elapsed > settings.receiveDeadlineMs) return Fail(TransferError::TimedOut);
    }
}

TransferError LastTransferError() { return lastTransfer.error; }

int LastTransferSystemError() {
    return lastTransfer.error == TransferError::System ? lastTransfer.systemError : 0;
}
