// The serial line's rules, the same on every system and for every line: the
// speed and receive deadline, the argument checks, the purge before each
// command, the write deadline and the exact-count receive. Each system gives
// only the primitives of line_io.h.
#include "line.h"

#include <array>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "evkora232.h"
#include "line_io.h"
#include "serial_line.h"

namespace {

using line_io::Clock;
using std::chrono::milliseconds;

struct LineSettings {
    std::uint32_t baudRate = 19200;
    std::int32_t receiveDeadlineMs = 100;
};

}  // namespace

struct SerialLine::State {
    State() : port(*line_io::NewPort()) {}
    ~State() {
        if (line_io::PortIsOpen(port)) line_io::DropDtrAndClose(port);
        line_io::DisposePort(&port);
    }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    line_io::Port& port;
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
    milliseconds WriteDeadline(std::uint32_t bytes) const {
        return milliseconds(TimeoutMultiplier(settings.baudRate) * bytes + kTimeoutConstantMs);
    }
};

SerialLine::SerialLine() : state_(std::make_unique<State>()) {}

SerialLine::~SerialLine() = default;

const line_io::Port& LinePort(const SerialLine& line) { return line.state_->port; }

bool SerialLine::SetBaudRate(std::int32_t rate) {
    if (line_io::PortIsOpen(state_->port) || !IsSupportedRate(rate)) return false;
    state_->settings.baudRate = static_cast<std::uint32_t>(rate);
    return true;
}

void SerialLine::SetReceiveTimeout(std::int32_t milliseconds) {
    state_->settings.receiveDeadlineMs = milliseconds;
}

bool SerialLine::OpenPort(const char* name) {
    const std::optional<std::string> path = line_io::DevicePath(name);
    if (!path) {
        state_->lastOpenError = PortOpenError::InvalidName;
        return false;
    }
    // Callers close a port before opening the next; one still open is
    // released rather than left without an owner, holding its port.
    ClosePort();
    state_->lastOpenError =
        line_io::OpenAndConfigure(state_->port, *path, state_->settings.baudRate);
    return state_->lastOpenError == PortOpenError::None;
}

PortOpenError SerialLine::LastOpenError() const { return state_->lastOpenError; }

bool SerialLine::ClosePort() {
    if (line_io::PortIsOpen(state_->port)) line_io::DropDtrAndClose(state_->port);
    return true;
}

bool SerialLine::SendPacket(const std::uint8_t* data, std::uint32_t length) {
    State& line = *state_;
    if (length > kMaxPayload) return line.Fail(TransferError::BadArgument);
    if (length != 0 && data == nullptr) return line.Fail(TransferError::BadArgument);
    if (length == 0) return line.Succeed();

    std::array<std::uint8_t, EV_KORA_232_MAX_BUF_SIZE_POST> frame;
    const std::uint32_t frameLength = BuildFrame(data, length, frame);

    if (!line_io::PortIsOpen(line.port)) return line.Fail(TransferError::NoPort);
    // Whatever is still queued answers an earlier command (a reply that came
    // after its deadline, or ran past its length); dropping it here keeps it
    // from being read as the reply to this one.
    line_io::PurgeInput(line.port);
    const line_io::Status written = line_io::Write(line.port, frame.data(), frameLength,
                                                   Clock::now() + line.WriteDeadline(frameLength));
    if (written.error != TransferError::None) return line.Fail(written);
    return line.Succeed();
}

bool SerialLine::ReceiveBytes(std::uint8_t* destination, std::uint32_t length) {
    State& line = *state_;
    if (length > kMaxPayload) return line.Fail(TransferError::BadArgument);
    if (length != 0 && destination == nullptr) return line.Fail(TransferError::BadArgument);
    if (!line_io::PortIsOpen(line.port)) return line.Fail(TransferError::NoPort);
    if (length == 0) return line.Succeed();

    const std::int32_t deadlineMs = line.settings.receiveDeadlineMs;
    // A monotonic clock: a wall clock that is set while we wait would stretch
    // or cut the deadline.
    const Clock::time_point start = Clock::now();
    // Elapsed time is counted in whole milliseconds, and a time equal to the
    // deadline still reads once more: give up at the first millisecond past it.
    const Clock::time_point giveUp =
        start + milliseconds(static_cast<std::int64_t>(deadlineMs) + 1);
    std::array<std::uint8_t, kMaxPayload> scratch;
    std::uint32_t received = 0;
    for (;;) {
        // Ask for the whole length each time, not for what is missing: a
        // reply that runs past it is seen instead of being left for the next
        // command.
        const line_io::ReadResult read =
            line_io::ReadArrived(line.port, scratch.data(), length, giveUp);
        if (read.status.error != TransferError::None) return line.Fail(read.status);
        if (received + read.count > length) return line.Fail(TransferError::Overrun);
        std::memcpy(destination + received, scratch.data(), read.count);
        received += read.count;
        if (read.count > 0 && received == length) return line.Succeed();

        const auto elapsed = std::chrono::floor<milliseconds>(Clock::now() - start).count();
        if (elapsed > deadlineMs) return line.Fail(TransferError::TimedOut);
    }
}

TransferError SerialLine::LastTransferError() const { return state_->lastTransfer.error; }

int SerialLine::LastTransferSystemError() const {
    return state_->lastTransfer.error == TransferError::System ? state_->lastTransfer.systemError
                                                               : 0;
}
