// The evaluation board's two commands: Identify (finding the board) and
// ConvertRequest (one conversion, one Sample).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "evkora232.h"

// How long each command waits for its reply.
inline constexpr std::chrono::milliseconds kReplyDeadline{1000};

// Tries the ports in order; true when a board answered, whose port is then the
// open BoardPort. False when none answered; then no port is open.
bool DetectBoard(const PortNameList& portNames);

// Sends ConvertRequest and stores the two reply bytes (one Sample, low byte
// first) in `reply`. False when no complete two-byte reply came in time.
bool RequestConversion(std::uint8_t* reply);

// What the last DetectBoard saw on each port it tried, in list order, so the
// window can explain a missing board (a port it may not open, a port that
// another program holds).
enum class ProbeOutcome { Found, OpenFailed, NoAnswer };
struct PortProbe {
    std::string name;
    ProbeOutcome outcome;
    PortOpenError openError;  // PortOpenError::None unless outcome is OpenFailed
};
const std::vector<PortProbe>& LastDetectionProbes();

// The same two commands on a line of its own (several boards at once):
// DetectBoard keeping what each port did in `probes`, and RequestConversion.
class SerialLine;
bool DetectBoardOn(SerialLine& line, const PortNameList& portNames, std::vector<PortProbe>& probes);
bool RequestConversionOn(SerialLine& line, std::uint8_t* reply);
