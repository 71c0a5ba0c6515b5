// Opening a reading log in the History window's loader: the time to read a
// log the command-line reader wrote (its own csv and JSON Lines lines) and
// the memory it takes beyond what the process held before, at the peak, per
// reading. Each log is read in a child process of its own, so that one
// load's peak does not hide another's. The load spreads over the
// processors; the CPU time shown is that of the thread that called it.
//
//   ykt-history-open-bench [lines...]     (default 10000 100000 1200000)
//
// The logs are written to a temporary folder first and removed after; each
// is read once before it is timed, so that it comes from the page cache.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "history_log.h"
#include "history_source.h"
#include "lines.h"

namespace {

using namespace history_bench;

double ThreadSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void Write(const std::filesystem::path& path, cli::Format format, std::size_t lines) {
    Source source;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    std::string text = cli::HeaderLine(format);
    for (std::size_t i = 0; i < lines; ++i) {
        text += cli::ReadingLine(format, cli::ToLocalTime(WallAt(i)), source.Next(i),
                                 "/dev/ttyACM0", false);
        if (text.size() > (1 << 20)) {
            std::fwrite(text.data(), 1, text.size(), file);
            text.clear();
        }
    }
    std::fwrite(text.data(), 1, text.size(), file);
    std::fclose(file);
}

// In a child: loads `path` and prints the figures.
void Load(const std::filesystem::path& path, const char* name, std::size_t lines) {
    std::atomic<bool> cancel{false};
    {
        // Once, into the page cache.
        std::ifstream warm(path, std::ios::binary);
        std::vector<char> chunk(1 << 20);
        while (warm.read(chunk.data(), static_cast<std::streamsize>(chunk.size()))) {
        }
    }
    // The peak counted from here (writing 5 to clear_refs resets VmHWM).
    std::ofstream("/proc/self/clear_refs") << "5";
    const long before = StatusBytes("VmRSS:");
    const auto start = Clock::now();
    const double cpuStart = ThreadSeconds();
    const history::LoadedLog log = history::LoadLog(path.string(), cancel, {});
    const double cpu = ThreadSeconds() - cpuStart;
    const double wall = Milliseconds(Clock::now() - start);
    const long peak = StatusBytes("VmHWM:") - before;
    const long kept = StatusBytes("VmRSS:") - before;
    const std::uint64_t readings = log.ports.empty() ? 0 : log.ports[0].readings;
    std::printf(
        "%8zu lines %-10s %6.1f MB  open %8.1f ms (%8.1f ms on the calling thread)  "
        "peak %7.1f MB more, %5.1f bytes a reading; kept %5.1f bytes a reading%s\n",
        lines, name, std::filesystem::file_size(path) / 1e6, wall, cpu * 1000, peak / 1e6,
        double(peak) / double(readings), double(kept) / double(readings),
        readings == lines && log.skipped == 0 ? "" : "  (NOT ALL READ)");
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::size_t> counts;
    for (int i = 1; i < argc; ++i) counts.push_back(std::strtoul(argv[i], nullptr, 10));
    if (counts.empty()) counts = {10000, 100000, 1200000};
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("ykt-history-open-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    std::printf(
        "entry %zu bytes; bounds: 1,200,000 csv lines in 2 s, JSON Lines in 4 s, "
        "32 bytes a reading\n",
        sizeof(history::Entry));
    for (const std::size_t lines : counts) {
        for (const auto& [format, name] :
             {std::pair{cli::Format::Csv, "csv"}, std::pair{cli::Format::Json, "JSON Lines"}}) {
            const std::filesystem::path path = folder / (std::to_string(lines) + "." + name[0]);
            Write(path, format, lines);
            std::fflush(stdout);
            const pid_t child = fork();
            if (child == 0) {
                Load(path, name, lines);
                std::fflush(stdout);
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
            std::filesystem::remove(path);
        }
    }
    std::filesystem::remove_all(folder);
    return 0;
}
