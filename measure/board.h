// The evaluation board's two commands, Identify (finding the board) and
// ConvertRequest (one conversion, one Sample): their reply deadline, and what
// detection saw on each port it tried. SerialBoard (serial_board.h) sends them.
#pragma once

#include <chrono>
#include <string>

#include "evkora232.h"

// How long each command waits for its reply.
inline constexpr std::chrono::milliseconds kReplyDeadline{1000};

// What detection saw on one port it tried, so that the programs can explain a
// missing board (a port it may not open, a port that another program holds).
enum class ProbeOutcome { Found, OpenFailed, NoAnswer };
struct PortProbe {
    std::string name;
    ProbeOutcome outcome;
    PortOpenError openError;  // PortOpenError::None unless outcome is OpenFailed
};
