// Following a log in the History window: the time from a line's write to
// its append to its port's record on the window thread, over many lines
// written at uneven moments (so that they fall anywhere between two looks
// at the file), with its median and worst; and the processor time the
// process takes over 10 s while the followed file is idle, for a log named
// without digits and for a date-named log in a folder of a year of them
// (whose folder is listed at each look for the reader's next file).
//
//   ykt-history-follow-bench [lines]     (default 100)
//
// Bounds: each line within 0.5 s; under 1 % of a processor while idle.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "history_follow.h"
#include "history_log.h"
#include "history_source.h"
#include "reading_lines.h"

namespace {

using namespace history_bench;

// The window thread: the bench's main thread running what is posted.
class Loop final : public WindowThread {
  public:
    void Post(std::function<void()> task) override {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(task));
        posted_.notify_one();
    }
    // Runs what is posted until `done` holds or `until` passes.
    void RunUntil(const std::function<bool()>& done, Clock::time_point until) {
        while (!done() && Clock::now() < until) {
            std::unique_lock lock(mutex_);
            if (!posted_.wait_until(lock, until, [this] { return !tasks_.empty(); })) return;
            std::function<void()> task = std::move(tasks_.front());
            tasks_.pop_front();
            lock.unlock();
            task();
        }
    }

  private:
    std::mutex mutex_;
    std::condition_variable posted_;
    std::deque<std::function<void()>> tasks_;
};

double ProcessSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
    };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string LineAt(std::size_t i, Source& source) {
    const auto at = std::chrono::system_clock::time_point(
        std::chrono::milliseconds(1797336000000 + static_cast<std::int64_t>(i) * 500));
    return CsvLine(ToLocalTime(at), source.Next(i), "/dev/ttyACM0");
}

std::shared_ptr<history::LoadedLog> Loaded(const std::filesystem::path& path) {
    std::atomic<bool> cancel{false};
    return std::make_shared<history::LoadedLog>(history::LoadLog(path.string(), cancel, {}));
}

void Latency(const std::filesystem::path& path, std::size_t lines) {
    Source source;
    {
        std::ofstream file(path, std::ios::binary);
        file << CsvHeader();
        for (std::size_t i = 0; i < 10; ++i) file << LineAt(i, source);
    }
    Loop loop;
    const auto log = Loaded(path);
    std::vector<Clock::time_point> written(lines), added(lines);
    std::size_t count = 0;
    std::atomic<std::size_t> writtenCount{0};
    history::LogFollow follow(loop, log, [&](const history::FollowedChange&) {
        const auto now = Clock::now();
        const std::uint64_t readings = log->ports[0].readings - 10;
        while (count < readings && count < lines) added[count++] = now;
    });
    std::thread writer([&] {
        const int fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        std::mt19937 random(7);
        std::uniform_int_distribution<int> pause(40, 420);
        for (std::size_t i = 0; i < lines; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(pause(random)));
            const std::string line = LineAt(10 + i, source);
            // Stamped before it is written: the write's own time counts.
            written[i] = Clock::now();
            if (write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size())) break;
            writtenCount = i + 1;
        }
        close(fd);
    });
    loop.RunUntil([&] { return count == lines; },
                  Clock::now() + std::chrono::milliseconds(500) * static_cast<int>(lines) +
                      std::chrono::seconds(5));
    writer.join();
    std::vector<double> latencies;
    for (std::size_t i = 0; i < count && i < writtenCount; ++i) {
        latencies.push_back(Milliseconds(added[i] - written[i]));
    }
    std::sort(latencies.begin(), latencies.end());
    if (latencies.empty()) {
        std::printf("latency: no line was appended\n");
        return;
    }
    std::printf(
        "latency from write to append, %zu of %zu lines: median %.1f ms, worst %.1f ms, "
        "best %.1f ms (looks every %lld ms; bound 500 ms)%s\n",
        latencies.size(), lines, latencies[latencies.size() / 2], latencies.back(),
        latencies.front(), static_cast<long long>(history::kFollowEvery.count()),
        latencies.size() == lines && latencies.back() <= 500 ? "" : "  (OUT OF BOUNDS)");
}

void Idle(const std::filesystem::path& path, const char* what) {
    Source source;
    {
        std::ofstream file(path, std::ios::binary);
        file << CsvHeader();
        for (std::size_t i = 0; i < 100; ++i) file << LineAt(i, source);
    }
    Loop loop;
    history::LogFollow follow(loop, Loaded(path), {});
    // Its first look over, then 10 s of nothing new.
    loop.RunUntil([] { return false; }, Clock::now() + std::chrono::milliseconds(500));
    constexpr std::chrono::seconds kIdle{10};
    const double cpu = ProcessSeconds();
    const auto start = Clock::now();
    loop.RunUntil([] { return false; }, start + kIdle);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    const double used = ProcessSeconds() - cpu;
    std::printf("idle, %s: %.2f ms of processor time in %.1f s, %.4f %% of a processor%s\n", what,
                used * 1000, seconds, used / seconds * 100,
                used / seconds < 0.01 ? "" : "  (OVER 1 %)");
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t lines = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
    const std::filesystem::path folder = std::filesystem::temp_directory_path() /
                                         ("ykt-history-follow-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    Latency(folder / "night.csv", lines);
    Idle(folder / "night.csv", "night.csv");
    // A year of the reader's daily files, the newest followed.
    for (int day = 0; day < 365; ++day) {
        char name[32];
        std::snprintf(name, sizeof name, "lab-2025-%02d-%02d.csv", 1 + day / 31, 1 + day % 31);
        std::ofstream(folder / name) << CsvHeader();
    }
    Idle(folder / "lab-2026-01-01.csv", "lab-2026-01-01.csv beside 365 older days");
    std::filesystem::remove_all(folder);
    return 0;
}
