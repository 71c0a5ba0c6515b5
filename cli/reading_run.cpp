// The readings on their schedule: a slot at a time, every board kept read in
// it, the ports watched and the service manager told between slots.
#include <algorithm>
#include <optional>

#include "alarms.h"
#include "errors.h"
#include "hints.h"
#include "lines.h"
#include "output_file.h"
#include "run.h"
#include "stations.h"

namespace cli {

namespace {

// How often the ports are looked at while a board is missing: often enough
// to see a port that went and came back within a second.
constexpr std::chrono::milliseconds kWatchPeriod{250};
// The service manager hears from a running reader at least this often.
constexpr std::chrono::milliseconds kAlivePeriod{1000};

class ReadingRun {
  public:
    ReadingRun(const Options& options, RunContext& context)
        : options_(options),
          context_(context),
          stations_(options, context),
          alarms_(options.onAlarm, context.err, context.monotonicClock) {}

    int Run() {
        std::optional<FileOutput> file;
        if (!options_.output.empty()) {
            file.emplace(options_.output, HeaderLine(options_.format));
            if (!file->Open(ToLocalTime(context_.wallClock()))) {
                Say(context_.err, file->LastError() + ".");
                return kExitFailed;
            }
            file_ = &*file;
        }
        if (!stations_.Find()) return kExitFailed;
        Alive(true);
        if (file_ == nullptr) {
            const std::string header = HeaderLine(options_.format);
            const WriteResult written =
                header.empty() ? WriteResult::Written : context_.out.WriteLine(header);
            if (written != WriteResult::Written) {
                stations_.ReleaseAll();
                // A reader gone before the first line: nothing to say. A
                // full disk is a failure like any later line's.
                if (written == WriteResult::Closed) return kExitOk;
                Say(context_.err, "cannot write the reading: " + context_.out.LastError() + ".");
                return kExitFailed;
            }
        }
        const int status = ReadOnSchedule();
        stations_.ReleaseAll();
        FinishPrograms();
        return status;
    }

  private:
    int ReadOnSchedule() {
        const Schedule schedule(Now(), options_.interval);
        std::uint64_t slot = 0;
        std::uint64_t readings = 0;
        std::vector<Station>& stations = stations_.All();
        for (std::uint64_t taken = 0; options_.count == 0 || taken < options_.count; ++taken) {
            if (taken > 0) {
                slot = schedule.NextSlot(slot, Now());
                if (!WaitWatching(schedule.Due(slot))) return kExitOk;
            }
            if (context_.stop.Requested()) return kExitOk;
            TakeReopen();
            const auto when = context_.wallClock();
            const LocalTime local = ToLocalTime(when);
            for (auto& station : stations) {
                station.reading.reset();
                if (!station.up) continue;
                const Conversion conversion = station.board->Convert();
                if (!conversion.ok) {
                    ++station.readErrors;
                    if (!options_.reconnect) {
                        Say(context_.err,
                            "the reading failed; make sure the USB cable is connected.");
                        SayHint(context_.err,
                                ConnectionFailureHint(station.port, conversion.error,
                                                      conversion.systemError, kReplyDeadline));
                        return kExitFailed;
                    }
                    stations_.Lost(station, conversion);
                    continue;
                }
                station.reading = MakeReading(conversion.sample, options_.vref, options_.vsup);
                ++readings;
                const std::string line = ReadingLine(options_.format, local, *station.reading,
                                                     station.label, stations.size() > 1);
                const WriteResult written =
                    file_ ? file_->Write(local, line) : context_.out.WriteLine(line);
                if (written == WriteResult::Closed) return kExitOk;  // the reader is gone
                if (written == WriteResult::Failed) {
                    Say(context_.err,
                        file_ ? file_->LastError() + "."
                              : "cannot write the reading: " + context_.out.LastError() + ".");
                    return kExitFailed;
                }
                station.lastReading = when;
                if (station.alarms)
                    for (const auto& event : station.alarms->Observe(local, station.reading))
                        alarms_.Tell(event);
            }
            if (AlarmPrograms* programs = alarms_.Programs()) programs->Tend();
            if (context_.slotDone) context_.slotDone(stations_.Statuses());
        }
        // Slots missed while a board was away are no failure, but a run
        // that never read a board has not done its job, whatever waited.
        if (readings == 0) {
            Say(context_.err, "the run ended without a reading.");
            return kExitFailed;
        }
        return kExitOk;
    }

    // The programs still running run out their time, unless a stop ends
    // them first; what waits for them then is dropped.
    void FinishPrograms() {
        AlarmPrograms* programs = alarms_.Programs();
        if (programs == nullptr) return;
        while (programs->Busy() && context_.stop.WaitUntil(programs->NextLook())) programs->Tend();
        programs->EndAll();
    }

    void TakeReopen() {
        if (context_.stop.TakeReopen() && file_) file_->RequestReopen();
    }

    Schedule::Clock::time_point Now() const { return context_.monotonicClock(); }

    void Alive(bool ready) {
        if (context_.alive) context_.alive(ready);
        lastAlive_ = Now();
    }

    // Waits for `due`, looking at the ports meanwhile; false on a stop.
    bool WaitWatching(Schedule::Clock::time_point due) {
        for (;;) {
            auto until = due;
            const auto now = Now();
            if (stations_.Watching()) until = std::min(until, lastWatch_ + kWatchPeriod);
            if (context_.alive) until = std::min(until, lastAlive_ + kAlivePeriod);
            AlarmPrograms* programs = alarms_.Programs();
            if (programs && programs->Busy()) until = std::min(until, programs->NextLook());
            if (!context_.stop.WaitUntil(std::max(until, now))) return false;
            const bool reached = until == due;
            TakeReopen();
            if (programs) programs->Tend();
            if (context_.alive && Now() >= lastAlive_ + kAlivePeriod) Alive(false);
            if (stations_.Watching() && Now() >= lastWatch_ + kWatchPeriod) {
                stations_.Watch();
                lastWatch_ = Now();
            }
            if (context_.stop.Requested()) return false;
            if (reached || Now() >= due) return true;
        }
    }

    const Options& options_;
    RunContext& context_;
    Stations stations_;
    FileOutput* file_ = nullptr;
    AlarmOutput alarms_;
    // Never yet, so that the first wait looks at once whatever the clock
    // reads, a time before its zero too.
    Schedule::Clock::time_point lastWatch_ = Schedule::Clock::time_point::min();
    Schedule::Clock::time_point lastAlive_ = Schedule::Clock::time_point::min();
};

}  // namespace

int RunReadings(const Options& options, RunContext& context) {
    return ReadingRun(options, context).Run();
}

}  // namespace cli
