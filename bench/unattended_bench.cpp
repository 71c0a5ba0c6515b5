// ykt-unattended-bench: the unattended reader's figures, against simulated
// boards on pseudo-terminals. Prints figures; the machine's load shows in
// them. Numbers given on the command line choose the figures.
//
// 1. Scrape latency: 10,000 scrapes of GET /metrics (a new connection each,
//    then 10,000 on one connection kept alive) while the program reads every
//    10 ms; median and 99th percentile; then one scrape while 32 clients hold
//    connections (16 idle, 16 with half a request). With --windows EXE, only
//    these, of the Windows reader under Wine (a prefix of its own, the
//    simulated board as COM4; kept alive only), and the time from Ctrl+C to
//    its end.
// 2. CPU while serving: the program reading at 1 s with --serve, scraped once
//    a second for 10 s; its CPU time against the wall time.
// 3. Resident memory before and after 100,000 readings with 1,000
//    reconnects: the reader's own run in this process, against a board that
//    fails after every 100 readings and a port that goes and comes back.
// 4. From the port's return to the next reading: the program with
//    --reconnect through a link; the link comes back and the next line is
//    timed (reading at 50 ms, ports looked at every 250 ms).
// 5. A scrape while 16 clients hold connections: silent, kept alive after
//    one request, or in a request never finished (held_connections.h);
//    five rounds of each, median and longest.
// 6. From SIGTERM to the program's end: reading at 10 ms, without --serve,
//    with it, and with it while 16 clients hold connections; ten of each.
// 7. Held connections by the hundred: a scrape while 0, 32 and 1,000
//    clients hold connections (half silent, half in a request never
//    finished), five rounds each, median and longest, with the serving
//    reader's threads and resident memory while they are held. The limits
//    are raised for the thousand (YKT7410_SERVE_LIMITS, and the descriptors
//    a process may open); the clients that a server does not take within
//    2 s are counted, not waited for.
// `--reader EXE` before the numbers runs another build's reader, for the
// figures before and after a change.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "board_sim.h"
#include "held_connections.h"
#include "metrics.h"
#include "options.h"
#include "run.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// The reader the figures run; --reader names another.
std::string readerProgram = YKT_READ;

struct Served {
    Served() : line(sim::PseudoTerminal::Open()) {
        if (!line) return;
        path = line->SlavePath();
        sim::BoardOptions fixed;
        fixed.fixedSample = std::array<std::uint8_t, 2>{0x63, 0x0A};
        board.emplace(line->ReleaseMaster(), fixed);
        board->Start();
    }
    std::optional<sim::PseudoTerminal> line;
    std::string path;
    std::optional<sim::SimulatedBoard> board;
};

// The program with its standard output in a pipe; standard error as ours.
struct Program {
    explicit Program(std::vector<std::string> args) {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(out[1], STDOUT_FILENO);
            std::vector<char*> argv;
            for (auto& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        fd = out[0];
    }
    ~Program() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            waitpid(pid, nullptr, 0);
        }
        if (fd >= 0) close(fd);
    }
    // Waits for the next output; false after `patience`.
    bool WaitForOutput(std::chrono::milliseconds patience) {
        pollfd waiter{fd, POLLIN, 0};
        if (poll(&waiter, 1, static_cast<int>(patience.count())) <= 0) return false;
        char buffer[65536];
        return read(fd, buffer, sizeof buffer) > 0;
    }
    // Sends SIGTERM; the time until the program has ended.
    Clock::duration Terminate() {
        const auto start = Clock::now();
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
        pid = -1;
        return Clock::now() - start;
    }
    void Drain() {
        while (true) {
            pollfd waiter{fd, POLLIN, 0};
            if (poll(&waiter, 1, 0) <= 0) return;
            char buffer[65536];
            if (read(fd, buffer, sizeof buffer) <= 0) return;
        }
    }
    // User and system CPU time so far, from /proc.
    double CpuSeconds() const {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string text;
        std::getline(stat, text);
        const std::size_t end = text.rfind(')');
        if (end == std::string::npos) return 0;
        std::vector<std::string> fields;
        std::size_t at = end + 2;
        while (at < text.size()) {
            const std::size_t space = text.find(' ', at);
            fields.push_back(text.substr(at, space - at));
            if (space == std::string::npos) break;
            at = space + 1;
        }
        if (fields.size() < 13) return 0;
        return (std::stod(fields[11]) + std::stod(fields[12])) /
               static_cast<double>(sysconf(_SC_CLK_TCK));
    }
    pid_t pid = -1;
    int fd = -1;
};

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

// Scrapes send a Host, which the Windows system server wants, and read the
// answer to its length, since that server may keep the connection open.
int ConnectTo(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// One scrape on `s`, or on a new connection closed after it where `s` is
// -1 (Connection: close); false when no whole answer came.
bool ScrapeOn(int s, int port) {
    const bool fresh = s < 0;
    if (fresh) s = ConnectTo(port);
    const std::string request = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\n" + (fresh ? "Connection: close\r\n" : "") + "\r\n";
    bool ok = s >= 0 && send(s, request.data(), request.size(), MSG_NOSIGNAL) > 0;
    std::string answer;
    char buffer[8192];
    ssize_t n;
    while (ok && (n = recv(s, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
        const std::size_t end = answer.find("\r\n\r\n");
        const std::size_t length = answer.find("Content-Length: ");
        if (end != std::string::npos && length != std::string::npos && length < end &&
            answer.size() >= end + 4 + std::stoul(answer.substr(length + 16)))
            break;
    }
    if (fresh && s >= 0) close(s);
    return answer.starts_with("HTTP/1.1 200") && answer.find("ykt7410_up") != std::string::npos;
}

bool Scrape(int port) { return ScrapeOn(-1, port); }

bool WaitForServer(int port) {
    for (int i = 0; i < 200; ++i) {
        if (Scrape(port)) return true;
        std::this_thread::sleep_for(20ms);
    }
    return false;
}

// The scrape latency against a reader serving `port`, reading every 10 ms:
// a new connection for each scrape, or all on one kept alive (as Prometheus
// scrapes), opened again should the server close it.
void ScrapeLatencyOf(Program& reader, int port, bool keptAlive, const char* which) {
    std::vector<double> ms;
    int failed = 0;
    int kept = keptAlive ? ConnectTo(port) : -1;
    for (int i = 0; i < 10'000; ++i) {
        const auto start = Clock::now();
        if (!ScrapeOn(kept, port)) {
            ++failed;
            if (keptAlive) {
                close(kept);
                kept = ConnectTo(port);
            }
        }
        ms.push_back(Ms(Clock::now() - start));
        if (i % 100 == 0) reader.Drain();
    }
    if (kept >= 0) close(kept);
    std::sort(ms.begin(), ms.end());
    std::printf(
        "%sscrape latency, 10000 scrapes (%s) while reading every 10 ms: median %.3f ms, "
        "p99 %.3f ms, max %.3f ms, %d failed\n",
        which, keptAlive ? "one connection kept alive" : "a new connection each", ms[ms.size() / 2],
        ms[ms.size() * 99 / 100], ms.back(), failed);
    std::fflush(stdout);
}

// A scrape while 16 clients hold idle connections and 16 more hold a
// request they never finish.
void ScrapeWithConnectionsHeld(int port, const char* which) {
    std::vector<int> held;
    for (int i = 0; i < 32; ++i) {
        const int s = ConnectTo(port);
        if (s < 0) continue;
        if (i >= 16) {
            const std::string half =
                "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nX-Slow: ";
            send(s, half.data(), half.size(), MSG_NOSIGNAL);
        }
        held.push_back(s);
    }
    const auto start = Clock::now();
    const bool answered = Scrape(port);
    std::printf(
        "%sa scrape with 16 idle and 16 unfinished connections held (%zu open): %.1f ms%s\n", which,
        held.size(), Ms(Clock::now() - start), answered ? "" : ", not answered");
    std::fflush(stdout);
    for (int s : held) close(s);
}

int ScrapeLatency() {
    Served board;
    if (!board.line) return 1;
    const int port = FreePort();
    Program reader({readerProgram, "--port", board.path, "--serve",
                    "127.0.0.1:" + std::to_string(port), "-i", "10ms", "--format", "csv"});
    if (!WaitForServer(port)) return std::fprintf(stderr, "the server did not answer\n"), 1;
    ScrapeLatencyOf(reader, port, false, "");
    ScrapeWithConnectionsHeld(port, "");
    ScrapeLatencyOf(reader, port, true, "");
    return 0;
}

// The Windows reader under Wine, in a prefix of its own whose COM4 is the
// simulated board: the same scrapes, and the time from Ctrl+C (SIGINT, which
// Wine gives a console program as Ctrl+C) to its end.
int WindowsScrapeLatency(const std::string& exe) {
    const char* wine = "/usr/lib/wine/wine64";
    const char* wineserver = "/usr/lib/wine/wineserver";
    char folder[] = "/tmp/ykt-unattended-wine.XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string prefix = std::string(folder) + "/prefix";
    const std::string log = std::string(folder) + "/wine.log";
    setenv("WINEPREFIX", prefix.c_str(), 1);
    setenv("WINEARCH", "win64", 1);
    setenv("WINEDEBUG", "-all", 1);
    setenv("WINEDLLOVERRIDES", "mscoree,mshtml=;winedbg.exe,winemenubuilder.exe=d", 1);
    unsetenv("DISPLAY");
    const auto quiet = [&](const std::string& command) {
        return std::system((command + " >>" + log + " 2>&1").c_str());
    };
    Served board;
    int status = 1;
    if (board.line && quiet(std::string(wine) + " wineboot -i") == 0 &&
        quiet(std::string(wine) + " reg add 'HKLM\\Software\\Wine\\Ports' /v COM4 /t REG_SZ /d " +
              board.path + " /f") == 0 &&
        quiet(std::string(wineserver) + " -k; " + wineserver + " -w") == 0 &&
        // The first program after the restart brings the prefix's services
        // up, which takes seconds.
        quiet(std::string(wine) + " cmd /c exit") == 0) {
        const int port = FreePort();
        auto reader = std::make_unique<Program>(std::vector<std::string>{
            wine, exe, "--port", "COM4", "--serve", "127.0.0.1:" + std::to_string(port), "-i",
            "10ms", "--format", "csv"});
        if (WaitForServer(port)) {
            // Wine's HTTP server stops taking connections after some tens
            // opened one after another (Windows' own does not), so the
            // scrapes keep theirs.
            ScrapeLatencyOf(*reader, port, true, "Windows under Wine: ");
            ScrapeWithConnectionsHeld(port, "Windows under Wine: ");
            reader->Drain();
            const auto start = Clock::now();
            kill(reader->pid, SIGINT);
            int ended = 0;
            while (waitpid(reader->pid, &ended, 0) < 0 && errno == EINTR) {
            }
            std::printf(
                "Windows under Wine: from Ctrl+C to the end of a serving reader: %.1f ms "
                "(status %d)\n",
                Ms(Clock::now() - start), WIFEXITED(ended) ? WEXITSTATUS(ended) : -1);
            reader->pid = -1;
            status = 0;
        } else {
            std::fprintf(stderr, "the Windows reader's server did not answer; Wine said:\n");
            [[maybe_unused]] const int shown = std::system(("tail -n 20 " + log + " >&2").c_str());
        }
    }
    quiet(std::string(wineserver) + " -k; " + wineserver + " -w");
    std::filesystem::remove_all(folder);
    return status;
}

int CpuWhileServing() {
    Served board;
    if (!board.line) return 1;
    const int port = FreePort();
    Program reader({readerProgram, "--port", board.path, "--serve",
                    "127.0.0.1:" + std::to_string(port), "-i", "1s", "--format", "csv"});
    if (!WaitForServer(port)) return 1;
    const double cpuBefore = reader.CpuSeconds();
    const auto start = Clock::now();
    for (int i = 0; i < 10; ++i) {
        std::this_thread::sleep_for(1s);
        Scrape(port);
        reader.Drain();
    }
    const double cpu = reader.CpuSeconds() - cpuBefore;
    const double wall = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf(
        "CPU while serving, reading at 1 s and scraped each second: %.3f s of %.1f s "
        "(%.3f %%)\n",
        cpu, wall, 100.0 * cpu / wall);
    return 0;
}

// ---- 3: the run in this process ------------------------------------------------

long ResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with("VmRSS:")) return std::atol(line.c_str() + 6);
    return -1;
}

struct FakePort {
    bool present = true;
    std::uint64_t generation = 1;
};
FakePort fakePort;
Clock::time_point fakeNow{};

class FailingBoard final : public Board {
  public:
    std::uint64_t converted = 0;
    Detection Detect(const PortNameList& ports) override {
        if (!fakePort.present) return {};
        return {true, ports.at(0), {{ports.at(0), ProbeOutcome::Found, PortOpenError::None}}};
    }
    Conversion Convert() override {
        if (++converted % 101 == 0) {
            fakePort.present = false;
            return {false, {}, TransferError::HungUp, 0};
        }
        return {true, {0x63, 0x0A}};
    }
    void Release() override {}
};

class CountingSink final : public cli::LineSink {
  public:
    std::uint64_t lines = 0;
    cli::WriteResult WriteLine(const std::string&) override {
        ++lines;
        return cli::WriteResult::Written;
    }
};

// Never waits: moves the clock to what is due, and brings the port back at
// the wait after it went.
class InstantWaits final : public cli::StopRequest {
  public:
    // Stops once this many lines are written.
    const std::uint64_t* lines = nullptr;
    std::uint64_t stopAt = 0;
    bool Requested() override { return lines != nullptr && *lines >= stopAt; }
    bool WaitUntil(Clock::time_point due) override {
        fakeNow = std::max(fakeNow, due);
        if (!fakePort.present) {
            fakePort.present = true;
            ++fakePort.generation;
        }
        return !Requested();
    }
};

int MemoryOverReconnects() {
    FailingBoard board;
    CountingSink out, err;
    InstantWaits waits;
    cli::Options options;
    options.ports = {"/dev/ttyACM0"};
    options.reconnect = true;
    options.format = cli::Format::Csv;
    options.interval = 250ms;  // one look at the ports per slot
    cli::RunContext context{board,
                            out,
                            err,
                            waits,
                            [] { return PortNameList{}; },
                            std::chrono::system_clock::now,
                            [] { return fakeNow; }};
    context.identify = [](const std::string&) {
        return cli::PortIdentity{fakePort.present, "/dev/ttyACM0", fakePort.generation, 0};
    };
    std::uint64_t reconnects = 0;
    context.slotDone = [&](const std::vector<cli::BoardStatus>& boards) {
        reconnects = boards.at(0).reconnects;
        (void)cli::MetricsText(boards, "bench");
    };
    // A first short run, so that what is allocated once is counted before.
    options.count = 1'000;
    cli::RunReadings(options, context);
    const long before = ResidentKiB();
    // 100,000 readings (and the header line), one failure after each 100.
    options.count = 0;
    board.converted = 0;
    out.lines = 0;
    waits.lines = &out.lines;
    waits.stopAt = 100'001;
    cli::RunReadings(options, context);
    const long after = ResidentKiB();
    std::printf(
        "resident memory around %llu readings with %llu reconnects: %ld KiB before, "
        "%ld KiB after\n",
        static_cast<unsigned long long>(out.lines - 1), static_cast<unsigned long long>(reconnects),
        before, after);
    return 0;
}

int ReturnToReading() {
    char folder[] = "/tmp/ykt-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) return 1;
    const std::string link = std::string(folder) + "/board";
    std::vector<double> ms;
    auto board = std::make_unique<Served>();
    if (symlink(board->path.c_str(), link.c_str()) != 0) return std::perror("symlink"), 1;
    Program reader({readerProgram, "--port", link, "--reconnect", "-n", "0", "-i", "50ms"});
    reader.WaitForOutput(5s);
    for (int round = 0; round < 10; ++round) {
        auto next = std::make_unique<Served>();  // a node of its own for the return
        board.reset();
        unlink(link.c_str());
        std::this_thread::sleep_for(1s);
        reader.Drain();
        if (symlink(next->path.c_str(), link.c_str()) != 0) return std::perror("symlink"), 1;
        const auto back = Clock::now();
        if (!reader.WaitForOutput(10s)) return std::fprintf(stderr, "never came back\n"), 1;
        ms.push_back(Ms(Clock::now() - back));
        board = std::move(next);
        std::this_thread::sleep_for(200ms);
    }
    unlink(link.c_str());
    rmdir(folder);
    std::sort(ms.begin(), ms.end());
    std::printf(
        "from the port's return to the next reading (10 returns, reading at 50 ms, "
        "ports looked at every 250 ms): median %.1f ms, max %.1f ms\n",
        ms[ms.size() / 2], ms.back());
    return 0;
}

// The median and the longest of `ms`, in that order.
std::pair<double, double> MedianAndMax(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

constexpr std::size_t kHeldClients = 16;

int ScrapeWhileHeld() {
    Served board;
    if (!board.line) return 1;
    const int port = FreePort();
    Program reader({readerProgram, "--port", board.path, "--serve",
                    "127.0.0.1:" + std::to_string(port), "-i", "100ms", "--format", "csv"});
    if (!WaitForServer(port)) return std::fprintf(stderr, "the server did not answer\n"), 1;
    for (const held::Holding how :
         {held::Holding::Silent, held::Holding::KeptAlive, held::Holding::HalfWritten}) {
        std::vector<double> ms;
        int failed = 0;
        for (int round = 0; round < 5; ++round) {
            const held::HeldConnections clients(port, kHeldClients, how);
            if (clients.Opened() != kHeldClients) ++failed;
            const auto start = Clock::now();
            if (held::ScrapeOnce(port, 60s).find("ykt7410_up") == std::string::npos) ++failed;
            ms.push_back(Ms(Clock::now() - start));
            reader.Drain();
        }
        const auto [median, longest] = MedianAndMax(ms);
        std::printf(
            "a scrape while %zu clients hold connections (%s), 5 rounds: median %.1f ms, "
            "max %.1f ms, %d failed\n",
            kHeldClients, held::HoldingName(how), median, longest, failed);
    }
    return 0;
}

int SigtermToEnd() {
    const struct {
        const char* name;
        bool serve;
        std::size_t held;
    } cases[] = {{"without --serve", false, 0},
                 {"with --serve", true, 0},
                 {"with --serve, 16 connections held half-written", true, kHeldClients}};
    for (const auto& c : cases) {
        std::vector<double> ms;
        for (int round = 0; round < 10; ++round) {
            Served board;
            if (!board.line) return 1;
            const int port = FreePort();
            std::vector<std::string> args{readerProgram, "--port", board.path, "-n",
                                          "0",           "-i",     "10ms"};
            if (c.serve) args.insert(args.end(), {"--serve", "127.0.0.1:" + std::to_string(port)});
            Program reader(args);
            if (c.serve && !WaitForServer(port))
                return std::fprintf(stderr, "the server did not answer\n"), 1;
            if (!reader.WaitForOutput(5s)) return std::fprintf(stderr, "no reading\n"), 1;
            std::optional<held::HeldConnections> clients;
            if (c.held > 0) clients.emplace(port, c.held, held::Holding::HalfWritten);
            reader.Drain();
            ms.push_back(Ms(reader.Terminate()));
        }
        const auto [median, longest] = MedianAndMax(ms);
        std::printf(
            "from SIGTERM to the end, reading at 10 ms %s, 10 runs: median %.1f ms, "
            "max %.1f ms\n",
            c.name, median, longest);
    }
    return 0;
}

// ---- 7 ------------------------------------------------------------------------

// A field of /proc/PID/status, as a number (Threads:, VmRSS: in KiB).
long StatusField(pid_t pid, const std::string& field) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line))
        if (line.starts_with(field)) return std::atol(line.c_str() + field.size());
    return -1;
}

// `count` connections to 127.0.0.1:port opened at once, without waiting on
// any (a server that takes no more leaves the rest in its backlog, where a
// blocking connect would wait for minutes); those connected within 2 s are
// kept, every second one with the first lines of a request never finished.
class ManyHeld {
  public:
    ManyHeld(int port, std::size_t count) {
        std::vector<pollfd> pending;
        for (std::size_t i = 0; i < count; ++i) {
            const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            if (s < 0) break;
            sockaddr_in address{};
            address.sin_family = AF_INET;
            address.sin_port = htons(static_cast<std::uint16_t>(port));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 &&
                errno != EINPROGRESS) {
                close(s);
                continue;
            }
            pending.push_back({s, POLLOUT, 0});
        }
        const auto until = Clock::now() + 2s;
        while (!pending.empty() && Clock::now() < until) {
            poll(pending.data(), pending.size(), 100);
            for (std::size_t i = 0; i < pending.size();) {
                if (pending[i].revents == 0) {
                    ++i;
                    continue;
                }
                int failure = 0;
                socklen_t length = sizeof failure;
                getsockopt(pending[i].fd, SOL_SOCKET, SO_ERROR, &failure, &length);
                if (failure == 0) {
                    if (sockets_.size() % 2 == 1) {
                        const std::string half =
                            "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Slow: ";
                        send(pending[i].fd, half.data(), half.size(), MSG_NOSIGNAL);
                    }
                    sockets_.push_back(pending[i].fd);
                } else {
                    close(pending[i].fd);
                }
                pending[i] = pending.back();
                pending.pop_back();
            }
        }
        for (const auto& p : pending) close(p.fd);
    }
    ~ManyHeld() {
        for (int s : sockets_) close(s);
    }
    ManyHeld(const ManyHeld&) = delete;
    ManyHeld& operator=(const ManyHeld&) = delete;
    std::size_t Opened() const { return sockets_.size(); }

  private:
    std::vector<int> sockets_;
};

int HeldByTheHundred() {
    rlimit files{};
    getrlimit(RLIMIT_NOFILE, &files);
    files.rlim_cur = std::min<rlim_t>(files.rlim_max, 8192);
    setrlimit(RLIMIT_NOFILE, &files);
    setenv("YKT7410_SERVE_LIMITS", "1100,1100", 1);
    Served board;
    if (!board.line) return 1;
    const int port = FreePort();
    Program served({readerProgram, "--port", board.path, "--serve",
                    "127.0.0.1:" + std::to_string(port), "-i", "100ms", "--format", "csv"});
    if (!WaitForServer(port)) return std::fprintf(stderr, "the server did not answer\n"), 1;
    std::printf("%s\n", readerProgram.c_str());
    for (const std::size_t count : {std::size_t{0}, std::size_t{32}, std::size_t{1000}}) {
        std::vector<double> ms;
        int failed = 0;
        std::size_t fewest = count;
        long threads = 0;
        long resident = 0;
        for (int round = 0; round < 5; ++round) {
            const ManyHeld clients(port, count);
            fewest = std::min(fewest, clients.Opened());
            // The server's own state while they are held, before the scrape.
            std::this_thread::sleep_for(100ms);
            threads = std::max(threads, StatusField(served.pid, "Threads:"));
            resident = std::max(resident, StatusField(served.pid, "VmRSS:"));
            const auto start = Clock::now();
            if (held::ScrapeOnce(port, 10s).find("ykt7410_up") == std::string::npos) ++failed;
            ms.push_back(Ms(Clock::now() - start));
            served.Drain();
        }
        const auto [median, longest] = MedianAndMax(ms);
        std::printf(
            "a scrape while %zu clients hold connections (%zu or more taken), 5 rounds: median "
            "%.2f ms, max %.2f ms, %d not answered within 10 s; the reader: %ld threads, "
            "%ld KiB resident\n",
            count, fewest, median, longest, failed, threads, resident);
        std::fflush(stdout);
    }
    return 0;
}

}  // namespace

// Every figure, or those whose numbers are given (ykt-unattended-bench 5 6),
// of this build's reader or another's (--reader EXE 7); or the Windows
// reader's scrape figures (ykt-unattended-bench --windows EXE).
int main(int argc, char** argv) {
    // --windows EXE: the scrape figures of the Windows reader under Wine.
    if (argc == 3 && std::string(argv[1]) == "--windows") return WindowsScrapeLatency(argv[2]);
    int first = 1;
    if (argc >= 3 && std::string(argv[1]) == "--reader") {
        readerProgram = argv[2];
        first = 3;
    }
    int (*const figures[])() = {ScrapeLatency,   CpuWhileServing, MemoryOverReconnects,
                                ReturnToReading, ScrapeWhileHeld, SigtermToEnd,
                                HeldByTheHundred};
    std::vector<int> chosen;
    for (int i = first; i < argc; ++i) chosen.push_back(std::atoi(argv[i]));
    int status = 0;
    for (int n = 1; n <= static_cast<int>(std::size(figures)); ++n) {
        if (chosen.empty() || std::find(chosen.begin(), chosen.end(), n) != chosen.end())
            status |= figures[n - 1]();
    }
    return status;
}
