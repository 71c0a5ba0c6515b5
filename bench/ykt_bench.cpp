// Figures for the board link: frame building, the CPU an idle simulated board
// takes, one Identify and one ConvertRequest round trip over a pseudo-terminal
// against the simulated board, the floor of a bare write + poll + read of the
// same bytes on a line of the same kind, and a soak of many readings watching
// descriptors and memory.
//
// Each board serves from a child process, so its own bookkeeping (it records
// every byte it receives) stays out of this process's figures. The floor has
// a pseudo-terminal and a board of its own: the reader holds its port for
// exclusive use, and a second open of that port is refused to anyone but root.
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "board.h"
#include "board_sim.h"
#include "evkora232.h"
#include "serial_board.h"

namespace {

using Clock = std::chrono::steady_clock;
using Nanoseconds = std::chrono::duration<double, std::nano>;
using Microseconds = std::chrono::duration<double, std::micro>;

constexpr std::uint8_t kIdentify[] = {0x01};
constexpr std::uint8_t kConvertFrame[] = {0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB};

int OpenDescriptors() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (readdir(dir) != nullptr) ++count;
        closedir(dir);
    }
    return count - 3;  // ".", ".." and the directory's own descriptor
}

long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return -1;
}

double Mean(const std::vector<double>& values) {
    double sum = 0;
    for (double v : values) sum += v;
    return values.empty() ? 0.0 : sum / static_cast<double>(values.size());
}

double Percentile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1))];
}

double Median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void FrameBuilding() {
    std::printf("Frame building (AddHeaderAndChecksum + EscapeAndMark)\n");
    struct Case {
        const char* label;
        std::vector<std::uint8_t> payload;
        int iterations;
    };
    const Case cases[] = {
        {"Identify, 1 byte", {0x01}, 2'000'000},
        {"ConvertRequest, 2 bytes", {0x02, 0x00}, 2'000'000},
        {"1024 bytes, none escaped", std::vector<std::uint8_t>(1024, 0x11), 20'000},
        {"1024 bytes, all escaped", std::vector<std::uint8_t>(1024, 0xAA), 20'000},
    };
    std::uint8_t buffer[EV_KORA_232_MAX_BUF_SIZE_POST];
    for (const Case& c : cases) {
        unsigned checksum = 0;
        const auto start = Clock::now();
        for (int i = 0; i < c.iterations; ++i) {
            std::memcpy(buffer, c.payload.data(), c.payload.size());
            auto n = static_cast<std::uint32_t>(c.payload.size());
            AddHeaderAndChecksum(buffer, &n);
            EscapeAndMark(buffer, &n);
            checksum += buffer[n - 1] + n;
        }
        const Nanoseconds each = (Clock::now() - start) / c.iterations;
        std::printf("  %-26s %10.1f ns per frame  (check %u)\n", c.label, each.count(), checksum);
    }
}

double ProcessCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The share of one core this process used while it slept for `interval`: with
// a board serving on a thread of its own, what that board took.
double IdleCpuShare(std::chrono::milliseconds interval) {
    const double before = ProcessCpuSeconds();
    std::this_thread::sleep_for(interval);
    return (ProcessCpuSeconds() - before) / std::chrono::duration<double>(interval).count();
}

// An idle board should wake a few dozen times a second at most: before the
// host has opened the slave, while it holds it open, after it has closed it
// again (the master then reports a hang-up on every poll), and after a stop
// and a new start.
void IdleBoardCpu() {
    constexpr std::chrono::milliseconds kInterval{500};
    std::printf("\nCPU share of one core taken by an idle simulated board, over %lld ms\n",
                static_cast<long long>(kInterval.count()));
    auto pty = sim::PseudoTerminal::Open();
    if (!pty) {
        std::printf("  no pseudo-terminal\n");
        return;
    }
    const std::string slave = pty->SlavePath();
    sim::SimulatedBoard board(pty->ReleaseMaster());
    board.Start();
    const auto row = [&](const char* label) {
        std::printf("  %-34s %6.2f %%\n", label, 100.0 * IdleCpuShare(kInterval));
    };
    row("slave never opened");
    const int host = open(slave.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    row("slave open");
    if (host >= 0) close(host);
    row("slave closed again");
    board.Stop();
    board.Start();
    row("stopped and started again");
    board.Stop();
}

// The floor: the same command bytes written raw, then poll and read until
// the two reply bytes are in; no framing, flushing or deadline bookkeeping.
bool BareRoundTrip(int fd, std::uint8_t* reply) {
    if (write(fd, kConvertFrame, sizeof kConvertFrame) != sizeof kConvertFrame) return false;
    std::size_t got = 0;
    while (got < 2) {
        pollfd waiter{fd, POLLIN, 0};
        if (poll(&waiter, 1, 1000) <= 0) return false;
        const ssize_t n = read(fd, reply + got, 2 - got);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

int OpenRaw(const std::string& path) {
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);
    raw.c_cc[VMIN] = 0;
    raw.c_cc[VTIME] = 0;
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

// A pseudo-terminal whose master a simulated board serves from a child
// process; the slave's path goes to `slave`.
pid_t StartBoard(std::string* slave) {
    auto pty = sim::PseudoTerminal::Open();
    if (!pty) return -1;
    *slave = pty->SlavePath();
    const int master = pty->ReleaseMaster();
    const pid_t boardProcess = fork();
    if (boardProcess == 0) {
        sim::SimulatedBoard board(master);
        board.Serve();
        _exit(0);
    }
    close(master);
    return boardProcess;
}

void StopBoard(pid_t boardProcess) {
    kill(boardProcess, SIGTERM);
    waitpid(boardProcess, nullptr, 0);
}

}  // namespace

int main(int argc, char** argv) {
    long soakReadings = 100'000;
    if (argc > 1) soakReadings = std::strtol(argv[1], nullptr, 10);

    FrameBuilding();
    IdleBoardCpu();

    std::string slave;
    std::string floorSlave;
    const pid_t boardProcess = StartBoard(&slave);
    const pid_t floorBoardProcess = boardProcess > 0 ? StartBoard(&floorSlave) : -1;
    if (boardProcess <= 0 || floorBoardProcess <= 0) {
        std::fprintf(stderr, "no pseudo-terminal or no board process\n");
        if (boardProcess > 0) StopBoard(boardProcess);
        return 1;
    }
    const auto stopBoards = [&] {
        StopBoard(boardProcess);
        StopBoard(floorBoardProcess);
    };

    const int descriptorsAtStart = OpenDescriptors();
    const long residentAtStart = ResidentKilobytes();

    SerialBoard board;
    SerialLine& line = board.Line();
    if (!line.OpenPort(slave.c_str())) {
        std::fprintf(stderr, "OpenPort(%s) failed\n", slave.c_str());
        stopBoards();
        return 1;
    }
    line.SetReceiveTimeout(1000);
    const int bare = OpenRaw(floorSlave);
    if (bare < 0) {
        std::fprintf(stderr, "cannot open the floor's line %s\n", floorSlave.c_str());
        line.ClosePort();
        stopBoards();
        return 1;
    }

    // Warm up both paths.
    std::uint8_t reply[2];
    for (int i = 0; i < 200; ++i) {
        board.RequestConversion(reply);
        BareRoundTrip(bare, reply);
    }

    // One reading of each kind in turn, so a change in the machine's load
    // hits both alike.
    constexpr int kReadings = 5000;
    std::vector<double> identify, convert, floor;
    int failures = 0;
    for (int i = 0; i < kReadings; ++i) {
        auto start = Clock::now();
        failures += !BareRoundTrip(bare, reply);
        floor.push_back(Microseconds(Clock::now() - start).count());

        start = Clock::now();
        failures += !board.RequestConversion(reply);
        convert.push_back(Microseconds(Clock::now() - start).count());

        if (i % 5 == 0) {
            start = Clock::now();
            failures +=
                !(line.SendPacket(kIdentify, sizeof kIdentify) && line.ReceiveBytes(reply, 2));
            identify.push_back(Microseconds(Clock::now() - start).count());
        }
    }
    close(bare);

    const double floorMedian = Median(floor);
    const double convertMedian = Median(convert);
    std::printf(
        "\nRound trips over a pseudo-terminal, simulated board in a child process"
        " (the floor on a line and board of its own)\n");
    const auto row = [](const char* label, const std::vector<double>& values) {
        std::printf("  %-38s median %7.1f  mean %7.1f  p99 %8.1f us  (%zu)\n", label,
                    Median(values), Mean(values), Percentile(values, 0.99), values.size());
    };
    row("Identify (SendPacket + ReceiveBytes)", identify);
    row("RequestConversion", convert);
    row("floor: bare write + poll + read", floor);
    std::printf(
        "  ratio RequestConversion / floor        median %.3f, mean %.3f  (target <= 1.15)\n",
        convertMedian / floorMedian, Mean(convert) / Mean(floor));
    std::printf("  failed round trips                     %8d\n", failures);

    // Soak: figures taken with the port open, before and after.
    const int descriptorsBefore = OpenDescriptors();
    const long residentBefore = ResidentKilobytes();
    long soakFailures = 0;
    const auto soakStart = Clock::now();
    for (long i = 0; i < soakReadings; ++i) soakFailures += !board.RequestConversion(reply);
    const double soakSeconds = std::chrono::duration<double>(Clock::now() - soakStart).count();
    const int descriptorsAfter = OpenDescriptors();
    const long residentAfter = ResidentKilobytes();
    line.ClosePort();

    std::printf("\nSoak: %ld readings in %.1f s, %ld failed\n", soakReadings, soakSeconds,
                soakFailures);
    std::printf("  open descriptors   before %d, after %d (before the port: %d, after close: %d)\n",
                descriptorsBefore, descriptorsAfter, descriptorsAtStart, OpenDescriptors());
    std::printf("  resident memory    before %ld kB, after %ld kB (at start: %ld kB)\n",
                residentBefore, residentAfter, residentAtStart);

    stopBoards();
    return failures == 0 && soakFailures == 0 ? 0 : 1;
}
