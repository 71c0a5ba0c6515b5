// What the History benchmarks share: a converter that wanders slowly with a
// few codes of noise, readings spaced 0.5 s apart, and how their times are
// summed up.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "history_record.h"
#include "reading.h"

namespace history_bench {

// A line of /proc/self/status, in bytes: VmRSS now, VmHWM its peak; 0 where
// the system has no such file.
inline long StatusBytes(const char* field) {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind(field, 0) == 0) return std::atol(line.c_str() + std::strlen(field)) * 1024;
    }
    return 0;
}

using Clock = std::chrono::steady_clock;

inline double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

inline const std::string kVref = "1.54", kVsup = "5.00";

class Source {
  public:
    Source() {
        for (int code = 0; code < 4096; ++code) {
            readings_.push_back(MakeReading(
                {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)},
                kVref, kVsup));
        }
    }
    const Reading& Next(std::size_t i) {
        const int code = 2900 + static_cast<int>(40 * std::sin(i / 3000.0)) +
                         static_cast<int>(std::lround(noise_(random_)));
        return readings_[static_cast<std::size_t>(std::clamp(code, 0, 4095))];
    }

  private:
    std::vector<Reading> readings_;
    std::mt19937 random_{7};
    std::normal_distribution<double> noise_{0, 2};
};

inline history::SteadyClock::time_point At(std::size_t i) {
    return history::SteadyClock::time_point(std::chrono::milliseconds(500 * i));
}
inline history::WallClock::time_point WallAt(std::size_t i) {
    return history::WallClock::time_point(std::chrono::hours(24 * 20800)) +
           std::chrono::milliseconds(500 * i);
}

// "median m, 99.9 % p, longest l ms" of a set of times.
inline std::string Spread(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    char text[96];
    std::snprintf(text, sizeof text, "median %.3f, 99.9 %% %.3f, longest %.3f ms",
                  times[times.size() / 2], times[times.size() * 999 / 1000], times.back());
    return text;
}

template <typename Work>
double Median(int runs, Work work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = Clock::now();
        work();
        times.push_back(Milliseconds(Clock::now() - start));
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

}  // namespace history_bench
