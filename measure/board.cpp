// The board's two commands over a serial line (the BoardPort, or a line of
// its own): Identify, to find the port the board sits on, and
// ConvertRequest, for one Sample.
#include "board.h"

#include <chrono>

#include "serial_line.h"

namespace {

constexpr std::int32_t kBaudRate = 19200;
constexpr std::uint8_t kIdentify[] = {0x01};
constexpr std::uint8_t kConvertRequest[] = {0x02, 0x00};
constexpr std::uint32_t kReplyLength = 2;
// The second Identify reply byte that marks the board ('h').
constexpr std::uint8_t kBoardMark = 0x68;

std::vector<PortProbe> lastProbes;

}  // namespace

bool DetectBoardOn(SerialLine& line, const PortNameList& portNames,
                   std::vector<PortProbe>& probes) {
    probes.clear();
    line.SetBaudRate(kBaudRate);  // no port is open here, so it cannot be refused
    line.SetReceiveTimeout(static_cast<std::int32_t>(kReplyDeadline.count()));
    for (const std::string& name : portNames) {
        if (!line.Open(name.c_str())) {
            probes.push_back({name, ProbeOutcome::OpenFailed, line.LastOpenError()});
            continue;
        }
        std::uint8_t reply[kReplyLength] = {};
        if (line.SendPacket(kIdentify, sizeof kIdentify) &&
            line.ReceiveBytes(reply, kReplyLength) && reply[1] == kBoardMark) {
            probes.push_back({name, ProbeOutcome::Found, PortOpenError::None});
            return true;
        }
        line.Close();
        probes.push_back({name, ProbeOutcome::NoAnswer, PortOpenError::None});
    }
    return false;
}

bool RequestConversionOn(SerialLine& line, std::uint8_t* reply) {
    // A failed send shows as a missing reply: the receive decides.
    line.SendPacket(kConvertRequest, sizeof kConvertRequest);
    line.SetReceiveTimeout(static_cast<std::int32_t>(kReplyDeadline.count()));
    return line.ReceiveBytes(reply, kReplyLength);
}

bool DetectBoard(const PortNameList& portNames) {
    return DetectBoardOn(SerialLine::Program(), portNames, lastProbes);
}

bool RequestConversion(std::uint8_t* reply) {
    return RequestConversionOn(SerialLine::Program(), reply);
}

const std::vector<PortProbe>& LastDetectionProbes() { return lastProbes; }
