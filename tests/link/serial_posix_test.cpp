// The serial line over a pseudo-terminal: the test plays the board on the
// master side and opens the slave through OpenPort.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <termios.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "evkora232.h"
#include "line_rate.h"
#include "port_identity.h"
#include "pty_pair.h"
#include "serial_line.h"

// Failure messages name the kind.
void PrintTo(TransferError error, std::ostream* out) {
    static constexpr const char* kNames[] = {"None",   "NoPort",  "BadArgument", "TimedOut",
                                             "HungUp", "Overrun", "System"};
    *out << kNames[static_cast<int>(error)];
}

namespace {

using namespace pty_test;
using std::chrono::duration_cast;

const Bytes kIdentifyFrame{0xAA, 0x00, 0x01, 0x01, 0xFD};
const Bytes kConvertRequest{0x02, 0x00};
const Bytes kConvertRequestFrame{0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB};

class SerialLine : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(line.SetBaudRate(19200));
        line.SetReceiveTimeout(1000);
    }

    void Open() { ASSERT_TRUE(line.OpenPort(pty.SlavePath().c_str())); }

    PtyPair pty;
    // Gone before the terminal it opens.
    ::SerialLine line;
};

// ---- Line speed and settings ----------------------------------------------

class LineSettings : public SerialLine, public testing::WithParamInterface<std::int32_t> {};

TEST_P(LineSettings, SlaveIsRaw8N1AtTheChosenRate) {
    const auto rate = static_cast<std::uint32_t>(GetParam());
    ASSERT_TRUE(line.SetBaudRate(GetParam()));
    Open();
    EXPECT_EQ(line.LastOpenError(), PortOpenError::None);

    termios line{};
    ASSERT_EQ(tcgetattr(pty.Observer(), &line), 0);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_EQ(line.c_cflag & (CLOCAL | CREAD), static_cast<tcflag_t>(CLOCAL | CREAD));
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP), 0u);
    EXPECT_EQ(line.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);
    EXPECT_EQ(line.c_cc[VMIN], 0);
    EXPECT_EQ(line.c_cc[VTIME], 0);
    EXPECT_EQ(LineOutputRate(pty.Observer()), rate);
    EXPECT_EQ(LineInputRate(pty.Observer()), rate);
}

INSTANTIATE_TEST_SUITE_P(AllRates, LineSettings,
                         testing::Values(9600, 14400, 19200, 38400, 57600, 115200));

TEST_F(SerialLine, RefusedRateKeepsTheStoredOne) {
    ASSERT_TRUE(line.SetBaudRate(38400));
    for (std::int32_t rate : {4800, 0, -19200, 19201, 230400}) {
        EXPECT_FALSE(line.SetBaudRate(rate)) << rate;
    }
    Open();
    EXPECT_EQ(LineOutputRate(pty.Observer()), 38400u);
}

TEST_F(SerialLine, RateIsRefusedWhileOpenAndAcceptedAfterClose) {
    ASSERT_TRUE(line.SetBaudRate(9600));
    Open();
    EXPECT_FALSE(line.SetBaudRate(57600));
    EXPECT_EQ(LineOutputRate(pty.Observer()), 9600u);
    EXPECT_TRUE(line.ClosePort());
    EXPECT_TRUE(line.SetBaudRate(57600));
}

// ---- Opening and closing --------------------------------------------------

struct NameCase {
    const char* label;
    const char* name;
    PortOpenError error;
    friend void PrintTo(const NameCase& c, std::ostream* out) { *out << c.label; }
};

class PortNames : public testing::TestWithParam<NameCase> {
  protected:
    ::SerialLine line;
};

TEST_P(PortNames, FailWithTheirReasonAndLeaveNothingOpen) {
    const int before = OpenDeviceDescriptorCount();
    EXPECT_FALSE(line.OpenPort(GetParam().name));
    EXPECT_EQ(line.LastOpenError(), GetParam().error);
    EXPECT_EQ(OpenDeviceDescriptorCount(), before);
    const std::uint8_t identify = 0x01;
    EXPECT_FALSE(line.SendPacket(&identify, 1)) << "no port may be open";
}

const std::string kLongName(252, 'a');

INSTANTIATE_TEST_SUITE_P(
    Names, PortNames,
    testing::Values(NameCase{"Null", nullptr, PortOpenError::InvalidName},
                    NameCase{"Empty", "", PortOpenError::InvalidName},
                    NameCase{"DotDotBare", "..", PortOpenError::InvalidName},
                    // A name with a slash is a path as given: from the
                    // test's folder, which has no pts/ in it, or anywhere.
                    NameCase{"MissingRelativePath", "pts/0", PortOpenError::NotFound},
                    NameCase{"MissingOutsideDev", "/tmp/ttyNoSuchBoard7", PortOpenError::NotFound},
                    NameCase{"DotDotInPath", "/dev/pts/../null", PortOpenError::NotSerial},
                    NameCase{"DevItself", "/dev/", PortOpenError::Other},
                    NameCase{"TooLong", kLongName.c_str(), PortOpenError::InvalidName},
                    NameCase{"MissingBare", "ttyNoSuchBoard7", PortOpenError::NotFound},
                    NameCase{"MissingPath", "/dev/pts/987654", PortOpenError::NotFound},
                    // A bare name is looked up in /dev: here a device that is
                    // no terminal at all.
                    NameCase{"NotATerminalBare", "null", PortOpenError::NotSerial},
                    NameCase{"NotATerminalPath", "/dev/null", PortOpenError::NotSerial}),
    [](const testing::TestParamInfo<NameCase>& info) { return std::string(info.param.label); });

TEST_F(SerialLine, NameOfFullLengthIsNotRefusedForItsLength) {
    // 251 characters is the longest name taken; this one is simply missing.
    const std::string name = "/dev/" + std::string(246, 'x');
    EXPECT_FALSE(line.OpenPort(name.c_str()));
    EXPECT_NE(line.LastOpenError(), PortOpenError::InvalidName);
}

// The one rule for a port's name: a bare name is a device in /dev, a name
// with a slash a path as given.
TEST(PortDevicePath, BareNamesAreInDevAndNamesWithASlashArePaths) {
    const struct {
        const char* name;
        const char* path;
    } cases[] = {
        {"a/b", "a/b"},
        {"ttyACM0", "/dev/ttyACM0"},
        {"/dev/ttyUSB1", "/dev/ttyUSB1"},
        {"./x", "./x"},
    };
    for (const auto& c : cases) EXPECT_EQ(PortDevicePath(c.name), c.path) << c.name;
}

// The test's own folder made the current one, with `links` in it (relative
// names, folders made as needed) to `target`; the folder before it comes
// back, and this one goes, at the end.
class FolderWithLinks {
  public:
    FolderWithLinks(const std::vector<std::string>& links, const std::string& target)
        : before_(std::filesystem::current_path()) {
        char name[] = "port-names-XXXXXX";
        if (mkdtemp(name) == nullptr) throw std::runtime_error("no scratch folder");
        folder_ = before_ / name;
        std::filesystem::current_path(folder_);
        for (const std::string& link : links) {
            const std::filesystem::path path(link);
            if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path());
            std::filesystem::create_symlink(target, path);
        }
    }
    ~FolderWithLinks() {
        std::filesystem::current_path(before_);
        std::filesystem::remove_all(folder_);
    }

  private:
    std::filesystem::path before_;
    std::filesystem::path folder_;
};

// Names with a slash, relative to the current folder, open the port they
// lead to and tell its identity by the same rule.
TEST_F(SerialLine, RelativeNamesOpenAndIdentifyFromTheCurrentFolder) {
    FolderWithLinks folder({"a/b", "x"}, pty.SlavePath());
    const PortIdentity terminal = IdentifyPort(pty.SlavePath());
    ASSERT_TRUE(terminal.present);
    for (const char* name : {"a/b", "./x"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(IdentifyPort(name), terminal);
        EXPECT_EQ(PortToOpen(name), pty.SlavePath());
        ASSERT_TRUE(line.OpenPort(name));
        const std::uint8_t identify = 0x01;
        ASSERT_TRUE(line.SendPacket(&identify, 1));
        EXPECT_EQ(pty.Read(kIdentifyFrame.size(), milliseconds(1000)), kIdentifyFrame);
        EXPECT_TRUE(line.ClosePort());
    }
}

TEST_F(SerialLine, PortHeldByAnotherProcessIsRefusedUntouched) {
    termios before{};
    ASSERT_EQ(tcgetattr(pty.Observer(), &before), 0);

    int ready[2], release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // Another program that holds the port the usual way.
        close(ready[0]);
        close(release[1]);
        const int fd = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        const bool held = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 && ioctl(fd, TIOCEXCL) == 0;
        const char status = held ? 'y' : 'n';
        (void)!write(ready[1], &status, 1);
        char done;
        (void)!read(release[0], &done, 1);
        if (fd >= 0) ioctl(fd, TIOCNXCL);
        _exit(0);
    }
    close(ready[1]);
    close(release[0]);
    char status = 0;
    ASSERT_EQ(read(ready[0], &status, 1), 1);
    close(ready[0]);

    const int descriptors = OpenDeviceDescriptorCount();
    const bool opened = line.OpenPort(pty.SlavePath().c_str());
    const PortOpenError error = line.LastOpenError();
    const std::uint8_t identify = 0x01;
    const bool sent = line.SendPacket(&identify, 1);
    const int descriptorsAfter = OpenDeviceDescriptorCount();

    close(release[1]);
    int exitStatus = 0;
    waitpid(holder, &exitStatus, 0);

    ASSERT_EQ(status, 'y');
    EXPECT_FALSE(opened);
    EXPECT_EQ(error, PortOpenError::Busy);
    EXPECT_FALSE(sent);
    EXPECT_EQ(descriptorsAfter, descriptors);
    termios after{};
    ASSERT_EQ(tcgetattr(pty.Observer(), &after), 0);
    EXPECT_EQ(std::memcmp(&before, &after, sizeof before), 0) << "settings were changed";
    EXPECT_TRUE(pty.Read(1, milliseconds(50)).empty()) << "bytes reached the line";
}

TEST_F(SerialLine, ClosePortReleasesThePort) {
    EXPECT_TRUE(line.ClosePort()) << "nothing open";
    const int before = OpenDeviceDescriptorCount();
    Open();
    EXPECT_TRUE(line.ClosePort());
    EXPECT_EQ(OpenDeviceDescriptorCount(), before);

    const std::uint8_t identify = 0x01;
    std::uint8_t reply[2];
    EXPECT_FALSE(line.SendPacket(&identify, 1));
    EXPECT_FALSE(line.ReceiveBytes(reply, 2));
    EXPECT_FALSE(line.ReceiveBytes(reply, 0));

    // Another program may take it now.
    const int other = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

TEST_F(SerialLine, OpeningAnotherPortReleasesTheOneStillOpen) {
    PtyPair second;
    const int before = OpenDeviceDescriptorCount();
    Open();
    ASSERT_TRUE(line.OpenPort(second.SlavePath().c_str()));
    EXPECT_EQ(OpenDeviceDescriptorCount(), before + 1) << "the first port's descriptor leaked";

    // The first port is free for another program again.
    const int other = open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(other, 0);
    EXPECT_EQ(flock(other, LOCK_EX | LOCK_NB), 0);
    close(other);
}

TEST_F(SerialLine, OpenDiscardsWhatWasQueuedBefore) {
    // Raw already, so the queue counts bytes rather than whole lines.
    termios raw{};
    ASSERT_EQ(tcgetattr(pty.Observer(), &raw), 0);
    cfmakeraw(&raw);
    ASSERT_EQ(tcsetattr(pty.Observer(), TCSANOW, &raw), 0);
    pty.Write({0x11, 0x22});
    ASSERT_TRUE(pty.WaitQueued(2));
    Open();
    EXPECT_EQ(pty.Queued(), 0);
}

// ---- Sending ---------------------------------------------------------------

TEST_F(SerialLine, SendPacketChecksItsArgumentsBeforeTheLine) {
    const Bytes tooLong(1025, 0x01);
    EXPECT_TRUE(line.SendPacket(nullptr, 0)) << "nothing to send, no port needed";
    Open();
    EXPECT_FALSE(line.SendPacket(tooLong.data(), 1025));
    EXPECT_FALSE(line.SendPacket(nullptr, 1));
    EXPECT_TRUE(line.SendPacket(tooLong.data(), 0));
    EXPECT_TRUE(pty.Read(1, milliseconds(50)).empty());
}

TEST_F(SerialLine, SendPacketWritesTheFrame) {
    Open();
    const std::uint8_t identify = 0x01;
    ASSERT_TRUE(line.SendPacket(&identify, 1));
    EXPECT_EQ(pty.Read(kIdentifyFrame.size() + 1, milliseconds(100)), kIdentifyFrame);
}

// Fills the line towards the board until the terminal takes no more; the
// terminal layer moves queued bytes on in the background, so keep going until
// it stays full for a while.
std::size_t FillOutput(int slave) {
    const Bytes filler(4096, 0x55);
    std::size_t total = 0;
    for (;;) {
        const ssize_t n = write(slave, filler.data(), filler.size());
        if (n > 0) {
            total += static_cast<std::size_t>(n);
            continue;
        }
        pollfd waiter{slave, POLLOUT, 0};
        if (poll(&waiter, 1, 100) == 0) return total;
    }
}

TEST_F(SerialLine, SendPacketWaitsForRoomUntilTheFrameIsWritten) {
    // 9600 baud: the write deadline for the 2055-byte frame is about 4 s.
    ASSERT_TRUE(line.SetBaudRate(9600));
    Open();
    const std::size_t filled = FillOutput(pty.Observer());
    ASSERT_GT(filled, 0u);

    const Bytes payload(1024, 0xAA);  // every payload byte escaped
    Bytes frame{0xAA, 0x04, 0x00};
    for (int i = 0; i < 1024; ++i) {
        frame.push_back(0x80);
        frame.push_back(0x00);
    }
    frame.push_back(0xFB);
    const std::size_t frameLength = frame.size();
    Bytes seen;
    std::thread board([&] {
        // Starts late and reads slowly, so the host meets a full queue and
        // has to wait for room.
        std::this_thread::sleep_for(milliseconds(50));
        while (seen.size() < filled + frameLength) {
            const std::size_t left = filled + frameLength - seen.size();
            const Bytes chunk = pty.Read(std::min<std::size_t>(512, left), milliseconds(3000));
            if (chunk.empty()) break;
            seen.insert(seen.end(), chunk.begin(), chunk.end());
            std::this_thread::sleep_for(milliseconds(1));
        }
    });
    const bool sent = line.SendPacket(payload.data(), 1024);
    board.join();
    EXPECT_TRUE(sent);
    ASSERT_EQ(seen.size(), filled + frameLength);
    EXPECT_EQ(Bytes(seen.begin() + static_cast<std::ptrdiff_t>(filled), seen.end()), frame);
}

TEST_F(SerialLine, SendPacketGivesUpAtTheWriteDeadline) {
    // 115200 baud: the deadline is the constant part alone, 10 ms.
    ASSERT_TRUE(line.SetBaudRate(115200));
    Open();
    ASSERT_GT(FillOutput(pty.Observer()), 0u);
    const std::uint8_t identify = 0x01;
    const auto start = Clock::now();
    EXPECT_FALSE(line.SendPacket(&identify, 1));
    EXPECT_LT(Clock::now() - start, milliseconds(1000));
    EXPECT_EQ(line.LastTransferError(), TransferError::TimedOut);
}

// ---- Receiving -------------------------------------------------------------

TEST_F(SerialLine, ReceiveBytesChecksItsArguments) {
    std::uint8_t reply[2];
    EXPECT_FALSE(line.ReceiveBytes(reply, 0)) << "no port open";
    Open();
    std::uint8_t big[1025];
    EXPECT_FALSE(line.ReceiveBytes(big, 1025));
    EXPECT_FALSE(line.ReceiveBytes(nullptr, 2));
    EXPECT_TRUE(line.ReceiveBytes(reply, 0));
}

struct SplitCase {
    const char* label;
    std::vector<Bytes> chunks;  // each reaches the host in a read of its own
    TransferError error;        // TransferError::None: the receive succeeds
    Bytes stored;               // destination afterwards; 0xEE never written
    friend void PrintTo(const SplitCase& c, std::ostream* out) { *out << c.label; }
};

class ReplyArrival : public SerialLine, public testing::WithParamInterface<SplitCase> {};

TEST_P(ReplyArrival, CountsEveryRead) {
    const SplitCase& c = GetParam();
    Open();
    // The first part is queued before the receive starts; each further part
    // is sent once the host has read everything before it.
    pty.Write(c.chunks.front());
    ASSERT_TRUE(pty.WaitQueued(static_cast<int>(c.chunks.front().size())));
    std::thread board([&] {
        for (std::size_t i = 1; i < c.chunks.size(); ++i) {
            if (!pty.WaitDrained()) return;
            pty.Write(c.chunks[i]);
        }
    });
    std::uint8_t reply[2] = {0xEE, 0xEE};
    const bool result = line.ReceiveBytes(reply, 2);
    board.join();
    EXPECT_EQ(result, c.error == TransferError::None);
    EXPECT_EQ(line.LastTransferError(), c.error);
    EXPECT_EQ(Bytes(reply, reply + 2), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Replies, ReplyArrival,
    testing::Values(SplitCase{"Whole", {{0x34, 0x0A}}, TransferError::None, {0x34, 0x0A}},
                    SplitCase{"OneAndOne", {{0x34}, {0x0A}}, TransferError::None, {0x34, 0x0A}},
                    SplitCase{"OneThenTwoOverruns",
                              {{0x34}, {0x0A, 0x55}},
                              TransferError::Overrun,
                              {0x34, 0xEE}}),
    [](const testing::TestParamInfo<SplitCase>& info) { return std::string(info.param.label); });

TEST_F(SerialLine, SilentBoardFailsJustAfterTheDeadline) {
    Open();
    line.SetReceiveTimeout(300);
    std::uint8_t reply[2];
    const auto start = Clock::now();
    EXPECT_FALSE(line.ReceiveBytes(reply, 2));
    const auto elapsed = Clock::now() - start;
    EXPECT_GE(elapsed, milliseconds(300));
    EXPECT_LT(elapsed, milliseconds(800));
    EXPECT_EQ(line.LastTransferError(), TransferError::TimedOut);
}

void Interrupted(int) {}

TEST_F(SerialLine, SignalsDoNotExtendTheDeadline) {
    struct sigaction action {};
    action.sa_handler = Interrupted;  // no SA_RESTART: each signal ends the wait with EINTR
    struct sigaction previous {};
    ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);
    Open();
    line.SetReceiveTimeout(300);

    std::atomic<bool> done{false};
    const pthread_t receiver = pthread_self();
    std::thread interrupter([&] {
        const auto until = Clock::now() + milliseconds(3000);
        while (!done && Clock::now() < until) {
            pthread_kill(receiver, SIGUSR1);
            std::this_thread::sleep_for(milliseconds(20));
        }
    });
    std::uint8_t reply[2];
    const auto start = Clock::now();
    const bool result = line.ReceiveBytes(reply, 2);
    const auto elapsed = Clock::now() - start;
    done = true;
    interrupter.join();
    sigaction(SIGUSR1, &previous, nullptr);

    EXPECT_FALSE(result);
    EXPECT_GE(elapsed, milliseconds(300));
    EXPECT_LT(elapsed, milliseconds(1500));
    EXPECT_EQ(line.LastTransferError(), TransferError::TimedOut);
}

TEST_F(SerialLine, HangUpFailsAtOnce) {
    Open();
    line.SetReceiveTimeout(10000);
    std::thread board([&] {
        // The board takes the command and goes away without answering.
        pty.Read(kIdentifyFrame.size(), milliseconds(2000));
        pty.CloseMaster();
    });
    const std::uint8_t identify = 0x01;
    ASSERT_TRUE(line.SendPacket(&identify, 1));
    std::uint8_t reply[2];
    const auto start = Clock::now();
    EXPECT_FALSE(line.ReceiveBytes(reply, 2));
    EXPECT_LT(Clock::now() - start, milliseconds(2000)) << "waited for the deadline";
    EXPECT_EQ(line.LastTransferError(), TransferError::HungUp);
    board.join();
}

TEST_F(SerialLine, SendPacketOnAHungUpLineFailsAtOnce) {
    // 9600 baud and the largest payload: the write deadline is about 4 s.
    ASSERT_TRUE(line.SetBaudRate(9600));
    Open();
    pty.CloseMaster();
    const Bytes payload(1024, 0x11);
    const auto start = Clock::now();
    EXPECT_FALSE(line.SendPacket(payload.data(), 1024));
    EXPECT_LT(Clock::now() - start, milliseconds(1000)) << "waited for the write deadline";
    EXPECT_EQ(line.LastTransferError(), TransferError::HungUp);
}

// A reply that runs past its length in one read: the read asks for the reply's
// length only, so the first two bytes are this reply, and the byte after them
// is dropped when the next command goes out rather than taken as the start of
// the next reply.
TEST_F(SerialLine, ExtraByteInTheSameReadIsNotTakenForTheNextReply) {
    Open();
    pty.Write({0x34, 0x0A, 0x55});
    ASSERT_TRUE(pty.WaitQueued(3));
    std::uint8_t reply[2] = {0xEE, 0xEE};
    EXPECT_TRUE(line.ReceiveBytes(reply, 2));
    EXPECT_EQ(Bytes(reply, reply + 2), (Bytes{0x34, 0x0A}));
    EXPECT_EQ(pty.Queued(), 1);

    ASSERT_TRUE(line.SendPacket(kConvertRequest.data(), 2));
    ASSERT_EQ(pty.Read(kConvertRequestFrame.size(), milliseconds(2000)), kConvertRequestFrame);
    pty.Write({0x11, 0x22});
    EXPECT_TRUE(line.ReceiveBytes(reply, 2));
    EXPECT_EQ(line.LastTransferError(), TransferError::None);
    EXPECT_EQ(Bytes(reply, reply + 2), (Bytes{0x11, 0x22}));
}

// ---- What a refused transfer says ----------------------------------------

struct RefusalCase {
    const char* label;
    bool portOpen;
    bool send;  // SendPacket, else ReceiveBytes
    std::uint32_t length;
    bool buffer;
    TransferError error;
    friend void PrintTo(const RefusalCase& c, std::ostream* out) { *out << c.label; }
};

class RefusedTransfer : public SerialLine, public testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedTransfer, SaysWhy) {
    const RefusalCase& c = GetParam();
    if (c.portOpen) Open();
    // A success first, so the kind seen below is this call's own.
    ASSERT_TRUE(line.SendPacket(nullptr, 0));
    ASSERT_EQ(line.LastTransferError(), TransferError::None);

    Bytes buffer(1025, 0x01);
    std::uint8_t* data = c.buffer ? buffer.data() : nullptr;
    EXPECT_FALSE(c.send ? line.SendPacket(data, c.length) : line.ReceiveBytes(data, c.length));
    EXPECT_EQ(line.LastTransferError(), c.error);
    EXPECT_EQ(line.LastTransferSystemError(), 0);
    EXPECT_TRUE(pty.Read(1, milliseconds(20)).empty()) << "a refused transfer reached the line";
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, RefusedTransfer,
    testing::Values(
        RefusalCase{"SendTooLong", true, true, 1025, true, TransferError::BadArgument},
        RefusalCase{"SendNoData", true, true, 1, false, TransferError::BadArgument},
        RefusalCase{"SendNoPort", false, true, 1, true, TransferError::NoPort},
        RefusalCase{"ReceiveTooLong", true, false, 1025, true, TransferError::BadArgument},
        RefusalCase{"ReceiveNoBuffer", true, false, 2, false, TransferError::BadArgument},
        RefusalCase{"ReceiveNoPort", false, false, 2, true, TransferError::NoPort},
        RefusalCase{"ReceiveNothingNoPort", false, false, 0, true, TransferError::NoPort},
        // The arguments are looked at before the port.
        RefusalCase{"SendTooLongNoPort", false, true, 1025, true, TransferError::BadArgument}),
    [](const testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.label); });

}  // namespace
