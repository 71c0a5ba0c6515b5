// A month of the reader's daily logs opened as one in the History window's
// loader: 30 files of 172,800 lines (one board at 0.5 s), csv and JSON
// Lines, written into a temporary folder as the reader writes them with
// `--all --output 'lab-%Y-%m-%d.csv'`. For each format: the time to open
// them with two processors and with all the process may use, beside the
// floor of reading their bytes (`cat` to /dev/null), Python's csv module
// reading them and pandas' read_csv(parse_dates=["time"]) (csv only, Debian's
// python3-pandas); the memory of the load, at its peak and kept, per reading.
//
//   ykt-history-month-bench [days] [lines a day]     (default 30 172800)
//
// Each load runs in a child process of its own, three times, the first one
// measured for memory; the files are read once before, into the page cache.
#include <fcntl.h>
#include <sched.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "history_log.h"
#include "history_source.h"
#include "lines.h"
#include "processors.h"

extern char** environ;

namespace {

using namespace history_bench;

// The month as the reader writes it: a file a day, named by its local date.
std::vector<std::string> WriteMonth(const std::filesystem::path& folder, cli::Format format,
                                    std::size_t days, std::size_t perDay) {
    Source source;
    std::vector<std::string> paths;
    const char* type = format == cli::Format::Csv ? "csv" : "jsonl";
    for (std::size_t day = 0; day < days; ++day) {
        const LocalTime first = cli::ToLocalTime(WallAt(day * perDay));
        char name[64];
        std::snprintf(name, sizeof name, "lab-%04d-%02d-%02d.%s", first.year, first.month,
                      first.day, type);
        paths.push_back((folder / name).string());
        std::FILE* file = std::fopen(paths.back().c_str(), "wb");
        std::string text = cli::HeaderLine(format);
        for (std::size_t i = day * perDay; i < (day + 1) * perDay; ++i) {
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
    return paths;
}

// Runs `program` with `args` (its output to /dev/null unless `keepOutput`),
// in milliseconds of wall time; negative where it failed.
double Run(const std::string& program, const std::vector<std::string>& args,
           bool keepOutput = false) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!keepOutput) posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const auto start = Clock::now();
    pid_t child = 0;
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(child, &status, 0);
    const double ms = Milliseconds(Clock::now() - start);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? ms : -1;
}

// The first `count` processors the process may run on.
bool RunOnProcessors(unsigned count) {
    cpu_set_t allowed, chosen;
    CPU_ZERO(&chosen);
    if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) return false;
    unsigned taken = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && taken < count; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &chosen);
            ++taken;
        }
    }
    return taken == count && sched_setaffinity(0, sizeof chosen, &chosen) == 0;
}

// In a child: opens the month (on `processors`, 0 for all) three times and
// prints the figures.
void Open(const std::vector<std::string>& paths, std::size_t readings, unsigned processors) {
    if (processors > 0 && !RunOnProcessors(processors)) {
        std::printf("    cannot run on %u processors\n", processors);
        return;
    }
    std::atomic<bool> cancel{false};
    std::ofstream("/proc/self/clear_refs") << "5";  // VmHWM from here
    const long before = StatusBytes("VmRSS:");
    double times[3] = {};
    long peak = 0, kept = 0;
    std::uint64_t mostHeld = 0, read = 0, skipped = 0;
    for (double& ms : times) {
        const auto start = Clock::now();
        const history::LoadedLog log = history::LoadLogs(paths, cancel, {});
        ms = Milliseconds(Clock::now() - start);
        if (&ms == &times[0]) {
            peak = StatusBytes("VmHWM:") - before;
            kept = StatusBytes("VmRSS:") - before;
            mostHeld = log.mostHeld;
            read = log.ports.empty() ? 0 : log.ports[0].readings;
            skipped = log.skipped;
        }
    }
    const double r = static_cast<double>(readings);
    std::printf(
        "    open, %-2s processors %7.1f ms (then %.1f, %.1f)  peak %6.1f MB, %5.1f bytes a "
        "reading; kept %5.1f bytes a reading; at most %.1f entries held a reading%s\n",
        processors > 0 ? std::to_string(processors).c_str() : "all", times[0], times[1], times[2],
        peak / 1e6, peak / r, kept / r, static_cast<double>(mostHeld) / r,
        read == readings && skipped == 0 ? "" : "  (NOT ALL READ)");
}

// A count of at least one from the command line, or none.
std::optional<std::size_t> CountOf(const char* text) {
    std::size_t count = 0;
    const char* end = text + std::strlen(text);
    const auto [at, error] = std::from_chars(text, end, count);
    if (error != std::errc() || at != end || count == 0) return std::nullopt;
    return count;
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<std::size_t> dayCount = argc > 1 ? CountOf(argv[1]) : 30;
    const std::optional<std::size_t> lineCount = argc > 2 ? CountOf(argv[2]) : 172800;
    if (argc > 3 || !dayCount || !lineCount) {
        std::fputs("usage: ykt-history-month-bench [days] [lines a day]   (default 30 172800)\n",
                   stderr);
        return 2;
    }
    const std::size_t days = *dayCount, perDay = *lineCount;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("ykt-history-month-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string python = "/usr/bin/python3";
    const std::string csvModule =
        "import csv, sys\n"
        "n = 0\n"
        "for path in sys.argv[1:]:\n"
        "    with open(path, newline='') as f:\n"
        "        for row in csv.reader(f):\n"
        "            n += 1\n"
        "print(n)\n";
    const std::string pandas =
        "import sys\n"
        "import pandas\n"
        "n = sum(len(pandas.read_csv(p, parse_dates=['time'])) for p in sys.argv[1:])\n"
        "print(n)\n";
    std::printf("%zu days of %zu lines, one port at 0.5 s; %u processors here; entry %zu bytes\n",
                days, perDay, history::ProcessorsAvailable(), sizeof(history::Entry));
    for (const auto& [format, name] :
         {std::pair{cli::Format::Csv, "csv"}, std::pair{cli::Format::Json, "JSON Lines"}}) {
        const std::vector<std::string> paths = WriteMonth(folder, format, days, perDay);
        std::uintmax_t bytes = 0;
        for (const std::string& path : paths) bytes += std::filesystem::file_size(path);
        std::printf("%s: %zu files, %.1f MB\n", name, paths.size(), bytes / 1e6);
        Run("/bin/cat", paths);  // into the page cache
        std::printf("    cat to /dev/null  %7.1f ms\n", Run("/bin/cat", paths));
        std::fflush(stdout);
        for (const unsigned processors : {2u, 0u}) {
            const pid_t child = fork();
            if (child == 0) {
                Open(paths, days * perDay, processors);
                std::fflush(stdout);
                _exit(0);
            }
            int status = 0;
            waitpid(child, &status, 0);
        }
        std::vector<std::string> args{"-c", csvModule};
        args.insert(args.end(), paths.begin(), paths.end());
        std::printf("    Python csv module %7.1f ms\n", Run(python, args));
        if (format == cli::Format::Csv) {
            args[1] = pandas;
            std::printf("    pandas read_csv(parse_dates=[\"time\"]) %7.1f ms\n",
                        Run(python, args));
        }
        std::fflush(stdout);
        for (const std::string& path : paths) std::filesystem::remove(path);
    }
    std::filesystem::remove_all(folder);
    return 0;
}
