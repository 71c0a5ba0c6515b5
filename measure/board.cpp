// The board's two commands over the BoardPort: Identify, to find the port the
// board sits on, and ConvertRequest, for one Sample.
#include "board.h"

#include <chrono>

namespace {

constexpr std::int32_t kBaudRate = 19200;
constexpr std::uint8_t kIdentify[] = {0x01};
constexpr std::uint8_t kConvertRequest[] = {0x02, 0x00};
constexpr std::uint32_t kReplyLength = 2;
// The second Identify reply byte that marks the board ('h').
constexpr std::uint8_t kBoardMark = 0x68;

std::vector<PortProbe> lastProbes;

void SetReplyDeadline() { SetReceiveTimeout(static_cast<std::int32_t>(kReplyDeadline.count())); }

}  // namespace

bool DetectBoard(const PortNameList& portNames) {
    lastProbes.clear();
    SetBaudRate(kBaudRate);  // no port is open here, so it cannot be refused
    SetReplyDeadline();
    for (const std::string& name : portNames) {
        if (!OpenPort(name.c_str())) {
            lastProbes.push_back({name, ProbeOutcome::OpenFailed, LastOpenError()});
            continue;
        }
        std::uint8_t reply[kReplyLength] = {};
        if (SendPacket(kIdentify, sizeof kIdentify) && ReceiveBytes(reply, kReplyLength) &&
            reply[1] == kBoardMark) {
            lastProbes.push_back({name, ProbeOutcome::Found, PortOpenError::None});
            return true;
        }
        ClosePort();
        lastProbes.push_back({name, ProbeOutcome::NoAnswer, PortOpenError::None});
    }
    return false;
}

bool RequestConversion(std::uint8_t* reply) {
    // A failed send shows as a missing reply: the receive decides.
    SendPacket(kConvertRequest, sizeof kConvertRequest);
    SetReplyDeadline();
    return ReceiveBytes(reply, kReplyLength);
}

const std::vector<PortProbe>& LastDetectionProbes() { return lastProbes; }
