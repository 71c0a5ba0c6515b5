// The board's two commands over a board's own serial line: Identify, to find
// the port the board sits on, and ConvertRequest, for one Sample.
#include "board.h"

#include <cstdint>

#include "serial_board.h"

namespace {

constexpr std::int32_t kBaudRate = 19200;
constexpr std::uint8_t kIdentify[] = {0x01};
constexpr std::uint8_t kConvertRequest[] = {0x02, 0x00};
constexpr std::uint32_t kReplyLength = 2;
// The second Identify reply byte that marks the board ('h').
constexpr std::uint8_t kBoardMark = 0x68;

}  // namespace

bool SerialBoard::DetectBoard(const PortNameList& portNames) {
    probes_.clear();
    line_.ClosePort();
    line_.SetBaudRate(kBaudRate);  // no port is open here, so it cannot be refused
    line_.SetReceiveTimeout(static_cast<std::int32_t>(kReplyDeadline.count()));
    for (const std::string& name : portNames) {
        if (!line_.OpenPort(name.c_str())) {
            probes_.push_back({name, ProbeOutcome::OpenFailed, line_.LastOpenError()});
            continue;
        }
        std::uint8_t reply[kReplyLength] = {};
        if (line_.SendPacket(kIdentify, sizeof kIdentify) &&
            line_.ReceiveBytes(reply, kReplyLength) && reply[1] == kBoardMark) {
            probes_.push_back({name, ProbeOutcome::Found, PortOpenError::None});
            return true;
        }
        line_.ClosePort();
        probes_.push_back({name, ProbeOutcome::NoAnswer, PortOpenError::None});
    }
    return false;
}

bool SerialBoard::RequestConversion(std::uint8_t* reply) {
    // A failed send shows as a missing reply: the receive decides.
    line_.SendPacket(kConvertRequest, sizeof kConvertRequest);
    line_.SetReceiveTimeout(static_cast<std::int32_t>(kReplyDeadline.count()));
    return line_.ReceiveBytes(reply, kReplyLength);
}

Detection SerialBoard::Detect(const PortNameList& ports) {
    Detection detection;
    detection.found = DetectBoard(ports);
    detection.probes = probes_;
    if (detection.found) detection.port = probes_.back().name;
    return detection;
}

Conversion SerialBoard::Convert() {
    Conversion conversion;
    std::uint8_t reply[kReplyLength] = {};
    conversion.ok = RequestConversion(reply);
    if (conversion.ok) {
        conversion.sample = {reply[0], reply[1]};
    } else {
        conversion.error = line_.LastTransferError();
        conversion.systemError = line_.LastTransferSystemError();
    }
    return conversion;
}

void SerialBoard::Release() { line_.ClosePort(); }
