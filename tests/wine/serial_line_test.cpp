// The serial line on the Windows serial interface, under Wine: the link opens
// the host end of a null-modem cable between pseudo-terminals, and the test
// plays the board on the other end with its own bytes and timing.
#include "serial_line.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "board_end.h"
#include "evkora232.h"
#include "serial_win32.h"
#include "wine_ports.h"

// Failure messages name the kind.
void PrintTo(TransferError error, std::ostream* out) {
    static constexpr const char* kNames[] = {"None",   "NoPort",  "BadArgument", "TimedOut",
                                             "HungUp", "Overrun", "System"};
    *out << kNames[static_cast<int>(error)];
}

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kIdentify{0x01};
const Bytes kIdentifyFrame{0xAA, 0x00, 0x01, 0x01, 0xFD};
const Bytes kConvertRequest{0x02, 0x00};
const Bytes kConvertRequestFrame{0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB};

std::chrono::milliseconds Since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// Waits until the input queue of the port open on `line` holds at least
// `count` bytes.
bool WaitForQueuedInput(const SerialLine& line, DWORD count, std::chrono::milliseconds timeout) {
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        DWORD errors = 0;
        COMSTAT status{};
        if (!ClearCommError(PortHandle(line), &errors, &status)) return false;
        if (status.cbInQue >= count) return true;
        if (Since(start) > timeout) return false;
        std::this_thread::sleep_for(5ms);
    }
}

// The link's port open on the host end, the board end open for the test.
class SerialLineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(board_.IsOpen()) << "the COM ports come from scripts/wine-suite.sh";
        ASSERT_TRUE(line_.SetBaudRate(19200));
        line_.SetReceiveTimeout(1000);
        ASSERT_TRUE(line_.OpenPort(wine_ports::kHostEnd));
    }

    // Sends `payload` and checks that exactly `frame` reached the board.
    void SendAndExpectOnWire(const Bytes& payload, const Bytes& frame) {
        ASSERT_TRUE(line_.SendPacket(payload.data(), static_cast<std::uint32_t>(payload.size())));
        EXPECT_EQ(board_.Read(frame.size(), 2s), frame);
    }

    BoardEnd board_{wine_ports::kBoardEnd};
    SerialLine line_;
};

TEST_F(SerialLineTest, SendPacketWritesTheWholeFrame) {
    const Bytes largest(1024, 0x55);
    Bytes largestFrame{0xAA, 0x04, 0x00};
    largestFrame.resize(3 + largest.size(), 0x55);
    largestFrame.push_back(0xFB);

    const struct {
        const char* what;
        Bytes payload;
        Bytes frame;
    } cases[] = {
        {"Identify", kIdentify, kIdentifyFrame},
        {"ConvertRequest", kConvertRequest, kConvertRequestFrame},
        {"escaped bytes", {0xAA, 0x80}, {0xAA, 0x00, 0x02, 0x80, 0x00, 0x80, 0x01, 0xD3}},
        {"1024 bytes", largest, largestFrame},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SendAndExpectOnWire(c.payload, c.frame);
    }
}

TEST_F(SerialLineTest, RefusedOrEmptySendsWriteNothing) {
    const Bytes tooLong(1025, 0x01);
    EXPECT_FALSE(line_.SendPacket(tooLong.data(), 1025));
    EXPECT_FALSE(line_.SendPacket(nullptr, 1));
    EXPECT_TRUE(line_.SendPacket(kIdentify.data(), 0));
    EXPECT_TRUE(line_.SendPacket(nullptr, 0));
    // The first bytes the board sees are those of the next real frame.
    SendAndExpectOnWire(kIdentify, kIdentifyFrame);
}

TEST_F(SerialLineTest, ReplySplitIntoSingleBytesIsCollected) {
    SendAndExpectOnWire(kIdentify, kIdentifyFrame);
    std::thread board([this] {
        board_.Write({0x00});
        std::this_thread::sleep_for(150ms);
        board_.Write({0x68});
    });
    Bytes reply(2, 0xEE);
    EXPECT_TRUE(line_.ReceiveBytes(reply.data(), 2));
    board.join();
    EXPECT_EQ(line_.LastTransferError(), TransferError::None);
    EXPECT_EQ(reply, (Bytes{0x00, 0x68}));
}

TEST_F(SerialLineTest, ReplyRunningPastTheCountFailsWithOnlyTheFirstReadStored) {
    SendAndExpectOnWire(kIdentify, kIdentifyFrame);
    std::thread board([this] {
        board_.Write({0x11});
        std::this_thread::sleep_for(150ms);
        board_.Write({0x22, 0x33});
    });
    Bytes reply(2, 0xEE);
    EXPECT_FALSE(line_.ReceiveBytes(reply.data(), 2));
    board.join();
    EXPECT_EQ(line_.LastTransferError(), TransferError::Overrun);
    EXPECT_EQ(reply, (Bytes{0x11, 0xEE}));
}

// Three bytes at once: the read asks for two, so those are this reply, and the
// third is dropped when the next command goes out rather than taken as the
// start of the next reply.
TEST_F(SerialLineTest, ExtraByteInTheSameReadIsNotTakenForTheNextReply) {
    SendAndExpectOnWire(kConvertRequest, kConvertRequestFrame);
    ASSERT_TRUE(board_.Write({0x34, 0x0A, 0x55}));
    ASSERT_TRUE(WaitForQueuedInput(line_, 3, 2s));
    Bytes reply(2, 0xEE);
    EXPECT_TRUE(line_.ReceiveBytes(reply.data(), 2));
    EXPECT_EQ(reply, (Bytes{0x34, 0x0A}));

    SendAndExpectOnWire(kConvertRequest, kConvertRequestFrame);
    ASSERT_TRUE(board_.Write({0x11, 0x22}));
    EXPECT_TRUE(line_.ReceiveBytes(reply.data(), 2));
    EXPECT_EQ(line_.LastTransferError(), TransferError::None);
    EXPECT_EQ(reply, (Bytes{0x11, 0x22}));
}

TEST_F(SerialLineTest, SilentBoardFailsJustAfterTheDeadline) {
    SendAndExpectOnWire(kIdentify, kIdentifyFrame);
    Bytes reply(2, 0xEE);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(line_.ReceiveBytes(reply.data(), 2));
    const auto elapsed = Since(start);
    // Single reads may end a few milliseconds early under Wine; the deadline
    // itself is kept on our own clock.
    EXPECT_GE(elapsed, 1000ms);
    EXPECT_LT(elapsed, 1800ms);
    EXPECT_EQ(line_.LastTransferError(), TransferError::TimedOut);
    EXPECT_EQ(line_.LastTransferSystemError(), 0);
    EXPECT_EQ(reply, (Bytes{0xEE, 0xEE}));
}

// A reply that comes after its request gave up is discarded when the next
// command goes out, so that request gets its own answer, not the stale one.
TEST_F(SerialLineTest, LateReplyIsNotTakenForTheNextOne) {
    line_.SetReceiveTimeout(200);
    SendAndExpectOnWire(kConvertRequest, kConvertRequestFrame);
    Bytes reply(2, 0xEE);
    EXPECT_FALSE(line_.ReceiveBytes(reply.data(), 2));

    ASSERT_TRUE(board_.Write({0x99, 0x09}));
    ASSERT_TRUE(WaitForQueuedInput(line_, 2, 2s));

    SendAndExpectOnWire(kConvertRequest, kConvertRequestFrame);
    ASSERT_TRUE(board_.Write({0x34, 0x0A}));
    EXPECT_TRUE(line_.ReceiveBytes(reply.data(), 2));
    EXPECT_EQ(reply, (Bytes{0x34, 0x0A}));
}

TEST_F(SerialLineTest, RefusedTransfersSayWhy) {
    std::uint8_t buffer[1025] = {};
    const struct {
        const char* what;
        bool portOpen;
        bool send;  // SendPacket, else ReceiveBytes
        std::uint32_t length;
        std::uint8_t* data;
        TransferError error;
    } cases[] = {
        {"send too long", true, true, 1025, buffer, TransferError::BadArgument},
        {"send without data", true, true, 1, nullptr, TransferError::BadArgument},
        {"send with no port", false, true, 1, buffer, TransferError::NoPort},
        {"receive too long", true, false, 1025, buffer, TransferError::BadArgument},
        {"receive without buffer", true, false, 2, nullptr, TransferError::BadArgument},
        {"receive with no port", false, false, 2, buffer, TransferError::NoPort},
        {"receive nothing with no port", false, false, 0, buffer, TransferError::NoPort},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        line_.ClosePort();
        if (c.portOpen) {
            ASSERT_TRUE(line_.OpenPort(wine_ports::kHostEnd));
        }
        // A success first, so the kind seen below is this call's own.
        ASSERT_TRUE(line_.SendPacket(nullptr, 0));
        ASSERT_EQ(line_.LastTransferError(), TransferError::None);
        EXPECT_FALSE(c.send ? line_.SendPacket(c.data, c.length)
                            : line_.ReceiveBytes(c.data, c.length));
        EXPECT_EQ(line_.LastTransferError(), c.error);
        EXPECT_EQ(line_.LastTransferSystemError(), 0);
    }
    // Nothing refused reached the line: the first bytes the board sees are
    // those of the next real frame.
    ASSERT_TRUE(line_.OpenPort(wine_ports::kHostEnd));
    SendAndExpectOnWire(kIdentify, kIdentifyFrame);
}

TEST_F(SerialLineTest, ReceiveRefusesBadArguments) {
    std::uint8_t reply[1025] = {};
    EXPECT_FALSE(line_.ReceiveBytes(reply, 1025));
    EXPECT_FALSE(line_.ReceiveBytes(nullptr, 2));
    EXPECT_TRUE(line_.ReceiveBytes(reply, 0));
}

TEST_F(SerialLineTest, BaudRateChangesOnlyWhileClosedAndOnlyToTheSixRates) {
    EXPECT_FALSE(line_.SetBaudRate(57600));
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    ASSERT_TRUE(GetCommState(PortHandle(line_), &dcb));
    EXPECT_EQ(dcb.BaudRate, 19200u);

    line_.ClosePort();
    for (const std::int32_t rate : {4800, 0, -19200, 19201, 230400}) {
        EXPECT_FALSE(line_.SetBaudRate(rate)) << rate;
    }
}

// Opens the host end at each rate and reads back what the port was given.
TEST(SerialLineSettings, PortGetsTheLineSettingsAndTimeoutsOfItsRate) {
    SerialLine line;
    // Wine sets 14400, which Linux lacks as a standard rate, through the
    // serial driver's custom divisor; a pseudo-terminal has none and reads
    // back the 38400 behind it.
    const struct {
        std::int32_t rate;
        DWORD multiplier;
        bool readsBack;
    } cases[] = {{9600, 2, true},  {14400, 1, false}, {19200, 1, true},
                 {38400, 0, true}, {57600, 0, true},  {115200, 0, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        line.ClosePort();
        ASSERT_TRUE(line.SetBaudRate(c.rate));
        ASSERT_TRUE(line.OpenPort(wine_ports::kHostEnd));

        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        ASSERT_TRUE(GetCommState(PortHandle(line), &dcb));
        if (c.readsBack) {
            EXPECT_EQ(dcb.BaudRate, static_cast<DWORD>(c.rate));
        }
        EXPECT_EQ(dcb.ByteSize, 8);
        EXPECT_EQ(dcb.Parity, NOPARITY);
        EXPECT_EQ(dcb.StopBits, ONESTOPBIT);
        EXPECT_FALSE(dcb.fOutxCtsFlow);
        EXPECT_FALSE(dcb.fOutxDsrFlow);
        EXPECT_FALSE(dcb.fOutX);
        EXPECT_FALSE(dcb.fInX);
        EXPECT_EQ(dcb.fDtrControl, static_cast<DWORD>(DTR_CONTROL_ENABLE));
        EXPECT_EQ(dcb.fRtsControl, static_cast<DWORD>(RTS_CONTROL_ENABLE));

        COMMTIMEOUTS timeouts{};
        ASSERT_TRUE(GetCommTimeouts(PortHandle(line), &timeouts));
        EXPECT_EQ(timeouts.ReadIntervalTimeout, MAXDWORD);
        EXPECT_EQ(timeouts.ReadTotalTimeoutMultiplier, c.multiplier);
        EXPECT_EQ(timeouts.ReadTotalTimeoutConstant, 10u);
        EXPECT_EQ(timeouts.WriteTotalTimeoutMultiplier, c.multiplier);
        EXPECT_EQ(timeouts.WriteTotalTimeoutConstant, 10u);
    }
}

// A member of the line settings that a program before us may have left
// switched on, how to tell, and whether Wine keeps it between two opens of a
// port (the others it forgets, or a pseudo-terminal cannot hold).
struct Leftover {
    const char* member;
    void (*leave)(DCB&);
    bool (*isLeft)(const DCB&);
    bool keptByWine;
};

const Leftover kLeftovers[] = {
    {"fNull", [](DCB& d) { d.fNull = TRUE; }, [](const DCB& d) { return d.fNull != 0; }, false},
    {"fAbortOnError", [](DCB& d) { d.fAbortOnError = TRUE; },
     [](const DCB& d) { return d.fAbortOnError != 0; }, false},
    {"fDsrSensitivity", [](DCB& d) { d.fDsrSensitivity = TRUE; },
     [](const DCB& d) { return d.fDsrSensitivity != 0; }, false},
    {"fErrorChar", [](DCB& d) { d.fErrorChar = TRUE; },
     [](const DCB& d) { return d.fErrorChar != 0; }, false},
    {"fTXContinueOnXoff", [](DCB& d) { d.fTXContinueOnXoff = TRUE; },
     [](const DCB& d) { return d.fTXContinueOnXoff != 0; }, false},
    {"fOutX", [](DCB& d) { d.fOutX = TRUE; }, [](const DCB& d) { return d.fOutX != 0; }, true},
    {"fInX", [](DCB& d) { d.fInX = TRUE; }, [](const DCB& d) { return d.fInX != 0; }, true},
    {"fOutxCtsFlow", [](DCB& d) { d.fOutxCtsFlow = TRUE; },
     [](const DCB& d) { return d.fOutxCtsFlow != 0; }, true},
    {"fOutxDsrFlow", [](DCB& d) { d.fOutxDsrFlow = TRUE; },
     [](const DCB& d) { return d.fOutxDsrFlow != 0; }, false},
    {"fRtsControl", [](DCB& d) { d.fRtsControl = RTS_CONTROL_HANDSHAKE; },
     [](const DCB& d) { return d.fRtsControl != RTS_CONTROL_ENABLE; }, false},
    {"fDtrControl", [](DCB& d) { d.fDtrControl = DTR_CONTROL_HANDSHAKE; },
     [](const DCB& d) { return d.fDtrControl != DTR_CONTROL_ENABLE; }, false},
    {"Parity", [](DCB& d) { d.Parity = EVENPARITY; },
     [](const DCB& d) { return d.Parity != NOPARITY; }, false},
    {"StopBits", [](DCB& d) { d.StopBits = TWOSTOPBITS; },
     [](const DCB& d) { return d.StopBits != ONESTOPBIT; }, true},
    {"ByteSize", [](DCB& d) { d.ByteSize = 7; }, [](const DCB& d) { return d.ByteSize != 8; },
     false},
    // Wine reports 0xFF as the error character whatever was set.
    {"ErrorChar", [](DCB& d) { d.ErrorChar = '?'; }, [](const DCB& d) { return d.ErrorChar != 0; },
     false},
    {"EofChar", [](DCB& d) { d.EofChar = 0x1A; }, [](const DCB& d) { return d.EofChar != 0; },
     true},
    {"EvtChar", [](DCB& d) { d.EvtChar = '\n'; }, [](const DCB& d) { return d.EvtChar != 0; },
     false},
};

// The settings a port holds, read through the system as any program would.
bool ReadSettings(HANDLE handle, DCB* dcb) {
    *dcb = DCB{};
    dcb->DCBlength = sizeof *dcb;
    return GetCommState(handle, dcb);
}

// Each member Wine keeps, left switched on in the port through the real
// SetCommState: the link's open switches it off again, as GetCommState shows.
TEST(SerialLineSettings, LeftoverSettingsOfThePortAreSwitchedOff) {
    SerialLine line;
    const std::string path = std::string("\\\\.\\") + wine_ports::kHostEnd;
    for (const Leftover& leftover : kLeftovers) {
        if (!leftover.keptByWine) continue;
        SCOPED_TRACE(leftover.member);
        line.ClosePort();
        // A program before us leaves the member on and ends.
        const HANDLE before = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(before, INVALID_HANDLE_VALUE) << "the COM ports come from scripts/wine-suite.sh";
        DCB dcb{};
        ASSERT_TRUE(ReadSettings(before, &dcb));
        leftover.leave(dcb);
        ASSERT_TRUE(SetCommState(before, &dcb));
        CloseHandle(before);

        // The premise: the port still holds it for the next program.
        const HANDLE next = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                        OPEN_EXISTING, 0, nullptr);
        ASSERT_NE(next, INVALID_HANDLE_VALUE);
        DCB seen{};
        ASSERT_TRUE(ReadSettings(next, &seen));
        CloseHandle(next);
        ASSERT_TRUE(leftover.isLeft(seen)) << "Wine no longer keeps this member";

        ASSERT_TRUE(line.SetBaudRate(19200));
        ASSERT_TRUE(line.OpenPort(wine_ports::kHostEnd));
        ASSERT_TRUE(ReadSettings(PortHandle(line), &seen));
        EXPECT_FALSE(leftover.isLeft(seen));
        line.ClosePort();
    }
}

// Every member, also those Wine does not keep, at the step that builds the
// record: nothing of it comes from the driver.
TEST(SerialLineSettings, RecordHoldsOnlyWhatTheBoardReliesOn) {
    for (const DWORD rate : {9600u, 14400u, 115200u}) {
        SCOPED_TRACE(rate);
        const DCB dcb = BoardLineSettings(rate);
        EXPECT_EQ(dcb.DCBlength, sizeof(DCB));
        EXPECT_EQ(dcb.BaudRate, rate);
        EXPECT_TRUE(dcb.fBinary);
        EXPECT_TRUE(dcb.fParity);  // checking on, as the board has always been driven
        // SetCommState refuses equal XON and XOFF characters.
        EXPECT_NE(dcb.XonChar, dcb.XoffChar);
        for (const Leftover& leftover : kLeftovers) {
            EXPECT_FALSE(leftover.isLeft(dcb)) << leftover.member;
        }
    }
}

// The board goes away when the command reaches it. Wine shows the hung-up
// line's reads as empty, so the receive ends at its deadline here; the send
// after it fails at once, saying the line hung up.
TEST(SerialLineHangUp, SendAfterTheBoardHungUpSaysSo) {
    SerialLine line;
    ASSERT_TRUE(line.SetBaudRate(19200));
    line.SetReceiveTimeout(1000);
    ASSERT_TRUE(line.OpenPort(wine_ports::kHangsUp))
        << "the COM ports come from scripts/wine-suite.sh";
    ASSERT_TRUE(line.SendPacket(kIdentify.data(), 1));
    std::uint8_t reply[2];
    EXPECT_FALSE(line.ReceiveBytes(reply, 2));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(line.SendPacket(kIdentify.data(), 1));
    EXPECT_LT(Since(start), 1000ms);
    EXPECT_EQ(line.LastTransferError(), TransferError::HungUp)
        << "system error " << line.LastTransferSystemError();
}

TEST(SerialLineOpen, FailureLeavesNoPortOpenAndSaysWhy) {
    SerialLine line;
    const std::string tooLong = "COM" + std::string(249, '9');
    const struct {
        const char* what;
        std::string name;
        PortOpenError error;
    } cases[] = {
        {"missing device", wine_ports::kMissing, PortOpenError::NotFound},
        {"not a serial line", wine_ports::kNotSerial, PortOpenError::NotSerial},
        {"name too long for the device path", tooLong, PortOpenError::InvalidName},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        line.ClosePort();
        EXPECT_FALSE(line.OpenPort(c.name.c_str()));
        EXPECT_EQ(line.LastOpenError(), c.error);
        EXPECT_EQ(PortHandle(line), INVALID_HANDLE_VALUE);
        EXPECT_FALSE(line.SendPacket(kIdentify.data(), 1));
        std::uint8_t reply[2];
        EXPECT_FALSE(line.ReceiveBytes(reply, 0));
    }
    ASSERT_TRUE(line.OpenPort(wine_ports::kHostEnd));
    EXPECT_EQ(line.LastOpenError(), PortOpenError::None);
    EXPECT_TRUE(line.ClosePort());
    EXPECT_EQ(PortHandle(line), INVALID_HANDLE_VALUE);
    EXPECT_TRUE(line.ClosePort());
}

}  // namespace
