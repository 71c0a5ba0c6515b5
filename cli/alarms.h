// What the reader does with an alarm event: a line on standard error, and
// --on-alarm's program, run for each event without a shell, one at a time
// per board, never in the way of a reading.
#pragma once

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "schedule.h"
#include "streams.h"
#include "temperature_limits.h"

namespace cli {

// The event as the program's environment: YKT7410_PORT, YKT7410_TIME,
// YKT7410_VALUE, YKT7410_LIMIT, YKT7410_SIDE (above, below) and
// YKT7410_EVENT (trip, clear).
using Environment = std::vector<std::pair<std::string, std::string>>;
Environment AlarmEnvironment(const AlarmEvent& event);

// One run of the program, per system (alarm_process_posix.cpp,
// alarm_process_win32.cpp).
class AlarmProcess {
  public:
    virtual ~AlarmProcess() = default;
    // Whether it has ended; once it has, `failure` holds how it failed
    // ("ended with status 3"), or nothing when it succeeded.
    virtual bool Ended(std::string& failure) = 0;
    // Ends it at once, and waits for it to go.
    virtual void Kill() = 0;
};

// The program started with the reader's environment and `environment`
// added, its standard input empty and its output on the reader's standard
// error, without a window; nullptr with the system's words in `error`.
std::unique_ptr<AlarmProcess> StartAlarmProcess(const std::string& program,
                                                const Environment& environment, std::string& error);

class AlarmPrograms {
  public:
    // The events of a board that wait while its program runs.
    static constexpr std::size_t kMostWaiting = 16;
    // A program still running this long after its start is ended.
    static constexpr std::chrono::seconds kLongest{10};

    using Start = std::function<std::unique_ptr<AlarmProcess>(
        const std::string& program, const Environment& environment, std::string& error)>;
    AlarmPrograms(std::string program, LineSink& err, Schedule::Clock::time_point (*now)(),
                  Start start = StartAlarmProcess);
    ~AlarmPrograms();
    AlarmPrograms(const AlarmPrograms&) = delete;
    AlarmPrograms& operator=(const AlarmPrograms&) = delete;

    // Runs the program for `event`, or queues it behind the board's
    // program that still runs.
    void Add(const AlarmEvent& event);
    // Takes the ended programs in, ends those that ran too long and starts
    // the events waiting; says what failed.
    void Tend();
    // Whether a program runs, and so when Tend is due next.
    bool Busy() const;
    Schedule::Clock::time_point NextLook() const;
    // Ends every program now and drops the events waiting, saying so.
    void EndAll();

  private:
    struct Lane {
        std::unique_ptr<AlarmProcess> running;
        Schedule::Clock::time_point deadline{};
        std::deque<AlarmEvent> waiting;
    };
    void StartNext(const std::string& board, Lane& lane);
    void Say(const std::string& board, const std::string& text);

    std::string program_;
    LineSink& err_;
    Schedule::Clock::time_point (*now_)();
    Start start_;
    std::map<std::string, Lane> lanes_;
};

// Says each event on standard error (a warning for a trip, a notice for a
// clear) and hands it to --on-alarm's program, where one is given.
class AlarmOutput {
  public:
    AlarmOutput(const std::string& program, LineSink& err, Schedule::Clock::time_point (*now)());
    void Tell(const AlarmEvent& event);
    // Nothing when there is no program.
    AlarmPrograms* Programs() { return programs_ ? &*programs_ : nullptr; }

  private:
    LineSink& err_;
    std::optional<AlarmPrograms> programs_;
};

}  // namespace cli
