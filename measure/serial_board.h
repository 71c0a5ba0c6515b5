// The board as the window and the command-line reader use it: find it among
// candidate ports, take one conversion, let its port go. The programs use
// SerialBoard, which speaks the board's commands over the link's one serial
// port; tests give their own Board.
//
// A Board is used by one thread at a time; SerialBoard in particular drives
// the link's program-wide port, so there is one per program. LineBoard has
// a line of its own: a program may hold as many as it reads boards.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board.h"
#include "evkora232.h"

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

// The real board, over the link's serial port (DetectBoard, RequestConversion).
class SerialBoard final : public Board {
  public:
    Detection Detect(const PortNameList& ports) override;
    Conversion Convert() override;
    void Release() override;
};

// The real board on a serial line of its own, for one of several boards
// read at once.
class LineBoard final : public Board {
  public:
    LineBoard();
    ~LineBoard() override;
    Detection Detect(const PortNameList& ports) override;
    Conversion Convert() override;
    void Release() override;

  private:
    std::unique_ptr<SerialLine> line_;
};
