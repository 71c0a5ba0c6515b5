// A serial line of its own: the same rules as the program-wide BoardPort of
// evkora232.h (exclusive open, purge before each command, exact-count
// receive, deadlines on the monotonic clock), for a program that speaks to
// several boards at once. The program-wide functions work on one instance,
// SerialLine::Program().
//
// Each operation reports success by its result; nothing here throws. A line
// is used by one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "evkora232.h"

class SerialLine {
  public:
    SerialLine();
    ~SerialLine();  // closes the port when open
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;

    // The BoardPort of evkora232.h.
    static SerialLine& Program();

    bool SetBaudRate(std::int32_t rate);
    void SetReceiveTimeout(std::int32_t milliseconds);
    bool Open(const char* name);
    bool Close();
    bool SendPacket(const std::uint8_t* data, std::uint32_t length);
    bool ReceiveBytes(std::uint8_t* destination, std::uint32_t length);
    PortOpenError LastOpenError() const;
    TransferError LastTransferError() const;
    int LastTransferSystemError() const;

    struct State;

  private:
    explicit SerialLine(State* state);
    State* state_;
};
