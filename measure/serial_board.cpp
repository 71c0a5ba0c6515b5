#include "serial_board.h"

Detection SerialBoard::Detect(const PortNameList& ports) {
    ClosePort();
    Detection detection;
    detection.found = DetectBoard(ports);
    detection.probes = LastDetectionProbes();
    if (detection.found) detection.port = detection.probes.back().name;
    return detection;
}

Conversion SerialBoard::Convert() {
    Conversion conversion;
    std::uint8_t reply[2] = {};
    conversion.ok = RequestConversion(reply);
    if (conversion.ok) {
        conversion.sample = {reply[0], reply[1]};
    } else {
        conversion.error = LastTransferError();
        conversion.systemError = LastTransferSystemError();
    }
    return conversion;
}

void SerialBoard::Release() { ClosePort(); }
