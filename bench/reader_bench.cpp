// ykt-reader-bench [readings] [interval ms]: the command-line reader's
// schedule and its idle cost, against the simulated board on a
// pseudo-terminal. Prints figures; the machine's load shows in them.
//
// 1. Drift: the reader's own run (RunReadings over SerialBoard, waiting as
//    the program waits) takes `readings` readings (default 1000) at a short
//    interval (default 50 ms, above the time a conversion takes); each line's arrival is timed on
//    the steady clock. Reading k should come at first + k x interval.
// 2. CPU share while waiting: the program itself reads 6 times at 1 s, and
//    its user and system time are set against the run's wall time.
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
#include "reader_cli.h"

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
    options.port = path;
    options.count = readings;
    options.interval = interval;
    options.format = cli::Format::Csv;
    cli::RunContext context{serial, out, err, cli::console::Stop()};
    const int status = cli::RunReadings(options, context);
    if (status != 0 || out.times.size() != readings + 1) {
        std::fprintf(stderr, "the run ended with %d after %zu lines\n", status, out.times.size());
        return 1;
    }
    // The first line is the header; the readings follow.
    const std::vector<Clock::time_point> t(out.times.begin() + 1, out.times.end());
    // Each reading against its slot: the slot is the latest one at or
    // before the reading (a quarter interval of leeway for the first
    // reading's own lateness), so skipped slots count apart from lateness.
    const double step = Ms(interval);
    std::vector<double> late;
    std::uint64_t slot = 0;
    for (std::size_t k = 0; k < t.size(); ++k) {
        const double since = Ms(t[k] - t[0]);
        slot = static_cast<std::uint64_t>((since + step / 4) / step);
        late.push_back(since - slot * step);
    }
    const std::uint64_t skipped = slot - (readings - 1);
    std::vector<double> sorted = late;
    std::sort(sorted.begin(), sorted.end());
    std::printf("schedule: %llu readings at %lld ms, against the simulated board\n",
                static_cast<unsigned long long>(readings),
                static_cast<long long>(interval.count()));
    std::printf("  span, first to last reading    %10.3f ms (%llu slots: %lld ms)\n",
                Ms(t.back() - t.front()), static_cast<unsigned long long>(slot),
                static_cast<long long>(slot * interval.count()));
    std::printf("  drift of the last reading      %10.3f ms from its slot\n", late.back());
    std::printf("  from the slot: median %.3f ms, 99th percentile %.3f ms, worst %.3f ms\n",
                sorted[sorted.size() / 2], sorted[sorted.size() * 99 / 100], sorted.back());
    std::printf("  slots skipped                  %10llu\n",
                static_cast<unsigned long long>(skipped));
    return 0;
}

int CpuShare(const char* program) {
    auto pty = sim::PseudoTerminal::Open();
    if (!pty) return std::fprintf(stderr, "no pseudo-terminal\n"), 1;
    const std::string path = pty->SlavePath();
    sim::SimulatedBoard board(pty->ReleaseMaster());
    board.Start();

    constexpr int kReadings = 6;
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        std::freopen("/dev/null", "w", stdout);
        const std::string count = std::to_string(kReadings);
        execl(program, program, "--port", path.c_str(), "-n", count.c_str(), "-i", "1s", "--format",
              "csv", static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double wall = Ms(Clock::now() - start);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "%s ended with status %d\n", program, status);
        return 1;
    }
    const auto cpuMs = [](const timeval& tv) { return tv.tv_sec * 1000.0 + tv.tv_usec / 1000.0; };
    const double cpu = cpuMs(usage.ru_utime) + cpuMs(usage.ru_stime);
    std::printf("waiting: %d readings at 1 s by %s\n", kReadings, program);
    std::printf("  wall %.0f ms, CPU %.2f ms (user %.2f, system %.2f): %.3f %% of one core\n", wall,
                cpu, cpuMs(usage.ru_utime), cpuMs(usage.ru_stime), 100.0 * cpu / wall);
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
