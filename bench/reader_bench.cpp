// ykt-reader-bench [readings] [interval ms]: the command-line reader's
// schedule and its idle cost, against the simulated board on a
// pseudo-terminal. Prints figures; the machine's load shows in them.
//
// 1. Drift: the reader's own run (RunReadings over SerialBoard, waiting as
//    the program waits) takes `readings` readings (default 1000) at a short
//    interval (default 50 ms, above the time a conversion takes); each line's arrival is timed on
//    the steady clock. Reading k should come at first + k x interval.
// 2. CPU share while waiting: the program itself reads 11 times at 1 s; the
//    CPU time it spends from its first to its last line is set against the
//    wall time between them.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "board_sim.h"
#include "console.h"
#include "options.h"
#include "run.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

class TimedSink final : public cli::LineSink {
  public:
    std::vector<Clock::time_point> times;
    cli::WriteResult WriteLine(const std::string&) override {
        times.push_back(Clock::now());
        return cli::WriteResult::Written;
    }
};

class NullSink final : public cli::LineSink {
  public:
    cli::WriteResult WriteLine(const std::string& line) override {
        std::fputs(line.c_str(), stderr);
        return cli::WriteResult::Written;
    }
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

int Drift(std::uint64_t readings, std::chrono::milliseconds interval) {
    auto pty = sim::PseudoTerminal::Open();
    if (!pty) return std::fprintf(stderr, "no pseudo-terminal\n"), 1;
    const std::string path = pty->SlavePath();
    sim::BoardOptions fixed;
    fixed.fixedSample = std::array<std::uint8_t, 2>{0x63, 0x0A};
    sim::SimulatedBoard board(pty->ReleaseMaster(), fixed);
    board.Start();

    SerialBoard serial;
    TimedSink out;
    NullSink err;
    cli::Options options;
    options.ports = {path};
    options.count = readings;
    options.interval = interval;
    options.format = cli::Format::Csv;
    cli::RunContext context{serial, out, err, cli::console::Stop()};
    const int status = cli::RunReadings(options, context);
    if (status != 0 || out.times.size() != readings + 1) {
        std::fprintf(stderr, "the run ended with %d after %zu lines\n", status, out.times.size());
        return 1;
    }
    // The first line is the header, written just before the schedule starts;
    // the readings follow, each a conversion's time after its slot. A
    // skipped slot is never made up, so each reading belongs to the latest
    // slot at or before it.
    const Clock::time_point start = out.times.front();
    const std::vector<Clock::time_point> t(out.times.begin() + 1, out.times.end());
    const double step = Ms(interval);
    std::vector<double> late;
    std::uint64_t slot = 0;
    for (const auto& when : t) {
        const double since = Ms(when - start);
        slot = static_cast<std::uint64_t>(since / step);
        late.push_back(since - slot * step);
    }
    const std::uint64_t skipped = slot - (readings - 1);
    std::vector<double> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    std::printf("schedule: %llu readings at %lld ms, against the simulated board\n",
                static_cast<unsigned long long>(readings),
                static_cast<long long>(interval.count()));
    std::printf("  first reading %.3f ms after its slot, last (slot %llu) %.3f ms after its slot\n",
                late.front(), static_cast<unsigned long long>(slot), late.back());
    std::printf("  drift over the run             %10.3f ms\n", late.back() - late.front());
    std::printf("  after the slot: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n",
                sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], sorted.back());
    std::printf("  slots skipped                  %10llu\n",
                static_cast<unsigned long long>(skipped));
    return 0;
}

// CPU time the process has spent running, from the scheduler's own count
// (nanoseconds, far finer than the clock ticks of /proc/<pid>/stat).
double CpuMs(pid_t pid) {
    std::FILE* file = std::fopen(("/proc/" + std::to_string(pid) + "/schedstat").c_str(), "r");
    if (!file) return -1.0;
    unsigned long long ns = 0;
    const int read = std::fscanf(file, "%llu", &ns);
    std::fclose(file);
    return read == 1 ? ns / 1e6 : -1.0;
}

int CpuShare(const char* program) {
    auto pty = sim::PseudoTerminal::Open();
    if (!pty) return std::fprintf(stderr, "no pseudo-terminal\n"), 1;
    const std::string path = pty->SlavePath();
    sim::SimulatedBoard board(pty->ReleaseMaster());
    board.Start();

    // The waits between the first and the last reading are measured; the
    // start-up and detection before them are not.
    constexpr int kReadings = 11;
    int lines[2];
    if (pipe(lines) != 0) return 1;
    std::fflush(stdout);
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(lines[1], STDOUT_FILENO);
        close(lines[0]);
        close(lines[1]);
        const std::string count = std::to_string(kReadings);
        execl(program, program, "--port", path.c_str(), "-n", count.c_str(), "-i", "1s", "--format",
              "csv", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(lines[1]);
    std::FILE* output = fdopen(lines[0], "r");
    char line[256];
    int seen = 0;
    double cpuFirst = 0, cpuLast = 0;
    Clock::time_point first, last;
    while (output && std::fgets(line, sizeof line, output)) {
        ++seen;
        if (seen == 2) {  // the header, then the first reading
            cpuFirst = CpuMs(pid);
            first = Clock::now();
        } else if (seen == kReadings + 1) {
            cpuLast = CpuMs(pid);
            last = Clock::now();
        }
    }
    if (output) std::fclose(output);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = Ms(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || seen != kReadings + 1 || cpuFirst < 0 ||
        cpuLast < 0) {
        std::fprintf(stderr, "%s ended with status %d after %d lines\n", program, status, seen);
        return 1;
    }
    const auto tvMs = [](const timeval& tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
    const double waited = Ms(last - first);
    std::printf("waiting: %d readings at 1 s by %s\n", kReadings, program);
    std::printf(
        "  between the first and the last reading: %.0f ms wall, %.3f ms CPU: %.4f %% of "
        "one core\n",
        waited, cpuLast - cpuFirst, 100.0 * (cpuLast - cpuFirst) / waited);
    std::printf(
        "  whole run with start-up and detection: %.0f ms wall, %.2f ms CPU (user %.2f, "
        "system %.2f)\n",
        wall, tvMs(usage.ru_utime) + tvMs(usage.ru_stime), tvMs(usage.ru_utime),
        tvMs(usage.ru_stime));
    std::printf("  voluntary context switches %ld, involuntary %ld\n", usage.ru_nvcsw,
                usage.ru_nivcsw);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    cli::console::Prepare();
    const std::uint64_t readings = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
    const long interval = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 50;
    if (readings < 2 || interval < 1) {
        std::fprintf(stderr, "usage: ykt-reader-bench [readings >= 2] [interval ms >= 1]\n");
        return 2;
    }
    if (Drift(readings, std::chrono::milliseconds{interval}) != 0) return 1;
    return CpuShare(YKT_READ);
}
