#include "serial_board.h"

#include "serial_line.h"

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

LineBoard::LineBoard() : line_(std::make_unique<SerialLine>()) {}

LineBoard::~LineBoard() = default;

Detection LineBoard::Detect(const PortNameList& ports) {
    line_->Close();
    Detection detection;
    detection.found = DetectBoardOn(*line_, ports, detection.probes);
    if (detection.found) detection.port = detection.probes.back().name;
    return detection;
}

Conversion LineBoard::Convert() {
    Conversion conversion;
    std::uint8_t reply[2] = {};
    conversion.ok = RequestConversionOn(*line_, reply);
    if (conversion.ok) {
        conversion.sample = {reply[0], reply[1]};
    } else {
        conversion.error = line_->LastTransferError();
        conversion.systemError = line_->LastTransferSystemError();
    }
    return conversion;
}

void LineBoard::Release() { line_->Close(); }
