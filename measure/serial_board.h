// The board as the window and the command-line reader use it: find it among
// candidate ports, take one conversion, let its port go. The programs use
// SerialBoard, which speaks the board's commands over a serial line of its
// own; tests give their own Board.
//
// A Board is used by one thread at a time. Its owner creates it and destroys
// it, and with a SerialBoard goes its line and the port open on it; a program
// that reads several boards holds a SerialBoard for each.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "evkora232.h"
#include "serial_line.h"

// What a detection found.
struct Detection {
    bool found = false;
    // The port the board answered on; empty when none did.
    std::string port;
    // What each port tried did, in the order tried (the last one is the
    // board's when found).
    std::vector<PortProbe> probes;
};

// One conversion request and its reply.
struct Conversion {
    bool ok = false;
    // The Sample, low byte first; valid only when ok.
    std::array<std::uint8_t, 2> sample{};
    // Why it failed: the kind of the failed transfer and, behind
    // TransferError::System, the system's error code.
    TransferError error = TransferError::None;
    int systemError = 0;
};

class Board {
  public:
    virtual ~Board() = default;

    // Tries the ports in order and keeps the first one the board answers on
    // open. Any port kept open by an earlier detection is released first.
    virtual Detection Detect(const PortNameList& ports) = 0;

    // One ConvertRequest on the board's port, waiting at most the reply
    // deadline.
    virtual Conversion Convert() = 0;

    // Lets the board's port go; nothing happens with none open.
    virtual void Release() = 0;
};

// The real board, on a serial line of its own.
class SerialBoard final : public Board {
  public:
    // Tries the ports in order, after letting go of any port still open;
    // true when a board answered, whose port then stays open on the line.
    // False when none answered; then no port is open.
    bool DetectBoard(const PortNameList& portNames);

    // Sends ConvertRequest and stores the two reply bytes (one Sample, low
    // byte first) in `reply`. False when no complete two-byte reply came in
    // time; the line's LastTransferError() says why.
    bool RequestConversion(std::uint8_t* reply);

    // What the last DetectBoard saw on each port it tried, in list order.
    const std::vector<PortProbe>& LastDetectionProbes() const { return probes_; }

    // The line the commands go over.
    SerialLine& Line() { return line_; }

    // Board: DetectBoard, RequestConversion and ClosePort, with what they saw.
    Detection Detect(const PortNameList& ports) override;
    Conversion Convert() override;
    void Release() override;

  private:
    SerialLine line_;
    std::vector<PortProbe> probes_;
};
