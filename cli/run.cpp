#include <algorithm>
#include <map>

#include "board.h"
#include "hints.h"
#include "reader_cli.h"

namespace cli {

namespace {

// The line under a message, on a line of its own; nothing when there is none.
void SayHint(LineSink& err, const std::string& hint) {
    if (!hint.empty()) err.WriteLine(hint + "\n");
}

void Say(LineSink& err, const std::string& text) {
    err.WriteLine(std::string(kProgramName) + ": " + text + "\n");
}

// Reports a missing board; the exit status.
int NoBoard(const Options& options, const Detection& detection, LineSink& err) {
    if (!options.ports.empty()) {
        const std::string name = hints_platform::PortDisplayName(options.ports.front());
        std::string why = "no board answered";
        if (!detection.probes.empty() && detection.probes.front().outcome != ProbeOutcome::NoAnswer)
            why = ProbeOutcomeText(detection.probes.front());
        Say(err, "no board on " + name + " (" + why + ").");
    } else if (detection.probes.empty()) {
        Say(err, "no board found: no serial ports present.");
    } else {
        Say(err, "no board found.");
    }
    SayHint(err, NoBoardHint(detection.probes));
    return kExitFailed;
}

}  // namespace

namespace {

// How often the ports are looked at while a board is missing: often enough
// to see a port that went and came back within a second.
constexpr std::chrono::milliseconds kWatchPeriod{250};
// The service manager hears from a running reader at least this often.
constexpr std::chrono::milliseconds kAlivePeriod{1000};

// One board being read, and what became of it.
struct Station {
    // The name in every line and metric: the port given, the stable name of
    // a port found, or the port found.
    std::string label;
    // The names that bring the board back when they come back.
    std::vector<std::string> watched;
    Board* board = nullptr;
    std::unique_ptr<Board> owned;
    bool up = false;
    bool everUp = false;
    std::string port;  // where it answered last
    std::string serial;
    std::uint64_t readErrors = 0;
    std::uint64_t reconnects = 0;
    std::optional<Reading> reading;
};

class ReadingRun {
  public:
    ReadingRun(const Options& options, RunContext& context)
        : options_(options), context_(context), searching_(options.ports.empty()) {}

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
        if (!FindBoards()) return kExitFailed;
        Alive(true);
        if (file_ == nullptr) {
            const std::string header = HeaderLine(options_.format);
            const WriteResult written =
                header.empty() ? WriteResult::Written : context_.out.WriteLine(header);
            if (written != WriteResult::Written) {
                ReleaseAll();
                // A reader gone before the first line: nothing to say. A
                // full disk is a failure like any later line's.
                if (written == WriteResult::Closed) return kExitOk;
                Say(context_.err, "cannot write the reading: " + context_.out.LastError() + ".");
                return kExitFailed;
            }
        }
        const int status = ReadOnSchedule();
        ReleaseAll();
        return status;
    }

  private:
    // ---- Finding the boards at the start ----

    bool FindBoards() {
        if (searching_ && !options_.all) {
            // As the window does: the first port in discovery's order.
            const PortNameList candidates = context_.discover();
            const Detection detection = context_.board.Detect(candidates);
            for (const auto& probe : detection.probes) Probed(probe.name);
            if (detection.found) {
                AddStation(&context_.board, nullptr, detection.port, detection.port);
                return true;
            }
            return NoBoardYet(detection);
        }
        const PortNameList candidates = searching_ ? context_.discover() : options_.ports;
        Detection all;
        for (const auto& name : candidates) {
            if (context_.stop.Requested()) break;
            Board* board = SpareBoard();
            if (board == nullptr) break;
            const Detection detection = board->Detect(PortNameList{PortToOpen(name)});
            Probed(name);
            for (auto probe : detection.probes) {
                probe.name = name;
                all.probes.push_back(probe);
            }
            if (detection.found) {
                AddStation(board, TakeSpare(board), name, name);
                all.found = true;
            } else if (!searching_) {
                // A port given stays the board's place, to be watched.
                if (!options_.reconnect) return NoBoardYet(detection, name);
                Station& station = AddStation(board, TakeSpare(board), name, name);
                station.up = false;
                station.everUp = false;
                board->Release();
            }
        }
        if (!stations_.empty() || all.found) {
            if (!AnyUp() && options_.reconnect) {
                Say(context_.err, "no board answers yet; waiting for it.");
                SayHint(context_.err, NoBoardHint(all.probes));
            }
            return true;
        }
        return NoBoardYet(all);
    }

    // No board at the start: the end of the run, or a wait for one.
    bool NoBoardYet(const Detection& detection, const std::string& given = {}) {
        if (!options_.reconnect) {
            Options one = options_;
            one.ports = given.empty() ? options_.ports : std::vector<std::string>{given};
            NoBoard(one, detection, context_.err);
            return false;
        }
        Say(context_.err, "no board found; waiting for one.");
        SayHint(context_.err, NoBoardHint(detection.probes));
        return true;
    }

    // A board for the next port: the program's own first, then new ones.
    Board* SpareBoard() {
        if (!usedOwn_) return &context_.board;
        if (!spare_ && context_.newBoard) spare_ = context_.newBoard();
        return spare_.get();
    }
    std::unique_ptr<Board> TakeSpare(Board* board) {
        if (board == &context_.board) {
            usedOwn_ = true;
            return nullptr;
        }
        return std::move(spare_);
    }

    Station& AddStation(Board* board, std::unique_ptr<Board> owned, const std::string& name,
                        const std::string& port) {
        Station station;
        const std::string stable = searching_ ? StableName(port) : std::string{};
        station.label = stable.empty() ? hints_platform::PortDisplayName(name) : stable;
        station.watched = {name};
        if (!stable.empty()) station.watched.push_back(stable);
        station.board = board;
        station.owned = std::move(owned);
        station.up = true;
        station.everUp = true;
        station.port = port;
        station.serial = UsbSerialNumber(PortToOpen(port));
        if (board == &context_.board) usedOwn_ = true;
        stations_.push_back(std::move(station));
        return stations_.back();
    }

    bool AnyUp() const {
        for (const auto& station : stations_)
            if (station.up) return true;
        return false;
    }

    // ---- The readings ----

    int ReadOnSchedule() {
        const Schedule schedule(Now(), options_.interval);
        std::uint64_t slot = 0;
        std::uint64_t readings = 0;
        for (std::uint64_t taken = 0; options_.count == 0 || taken < options_.count; ++taken) {
            if (taken > 0) {
                slot = schedule.NextSlot(slot, Now());
                if (!WaitWatching(schedule.Due(slot))) return kExitOk;
            }
            if (context_.stop.Requested()) return kExitOk;
            TakeReopen();
            const auto when = context_.wallClock();
            const LocalTime local = ToLocalTime(when);
            for (auto& station : stations_) {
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
                    Lost(station, conversion);
                    continue;
                }
                station.reading = MakeReading(conversion.sample, options_.vref, options_.vsup);
                ++readings;
                const std::string line = ReadingLine(options_.format, local, *station.reading,
                                                     station.label, stations_.size() > 1);
                const WriteResult written =
                    file_ ? file_->Write(local, line) : context_.out.WriteLine(line);
                if (written == WriteResult::Closed) return kExitOk;  // the reader is gone
                if (written == WriteResult::Failed) {
                    Say(context_.err,
                        file_ ? file_->LastError() + "."
                              : "cannot write the reading: " + context_.out.LastError() + ".");
                    return kExitFailed;
                }
            }
            Report();
        }
        // Slots missed while a board was away are no failure, but a run
        // that never read a board has not done its job, whatever waited.
        if (readings == 0) {
            Say(context_.err, "the run ended without a reading.");
            return kExitFailed;
        }
        return kExitOk;
    }

    void Report() {
        if (!context_.slotDone) return;
        std::vector<BoardStatus> statuses;
        for (const auto& station : stations_) {
            statuses.push_back({station.label, station.serial, station.up, station.reading,
                                station.readErrors, station.reconnects});
        }
        context_.slotDone(statuses);
    }

    void TakeReopen() {
        if (context_.stop.TakeReopen() && file_) file_->RequestReopen();
    }

    Schedule::Clock::time_point Now() const { return context_.monotonicClock(); }

    void Alive(bool ready) {
        if (context_.alive) context_.alive(ready);
        lastAlive_ = Now();
    }

    // ---- Losing a board, and finding it again ----

    void Lost(Station& station, const Conversion& conversion) {
        const std::string hint = ConnectionFailureHint(station.port, conversion.error,
                                                       conversion.systemError, kReplyDeadline);
        Say(context_.err,
            (hint.empty()
                 ? "the reading on " + hints_platform::PortDisplayName(station.port) + " failed."
                 : hint) +
                " Waiting for the board to come back.");
        station.up = false;
        station.board->Release();
        // Not probed again until it goes and comes back: what it was when
        // the board answered there stays recorded.
    }

    bool Watching() const {
        if (!options_.reconnect) return false;
        if (searching_ && (options_.all || stations_.empty())) return true;
        // One board away is watched for while the others are read.
        for (const auto& station : stations_)
            if (!station.up) return true;
        return false;
    }

    // Waits for `due`, looking at the ports meanwhile; false on a stop.
    bool WaitWatching(Schedule::Clock::time_point due) {
        for (;;) {
            auto until = due;
            const auto now = Now();
            if (Watching()) until = std::min(until, lastWatch_ + kWatchPeriod);
            if (context_.alive) until = std::min(until, lastAlive_ + kAlivePeriod);
            if (!context_.stop.WaitUntil(std::max(until, now))) return false;
            const bool reached = until == due;
            TakeReopen();
            if (context_.alive && Now() >= lastAlive_ + kAlivePeriod) Alive(false);
            if (Watching() && Now() >= lastWatch_ + kWatchPeriod) {
                Watch();
                lastWatch_ = Now();
            }
            if (context_.stop.Requested()) return false;
            if (reached || Now() >= due) return true;
        }
    }

    // Records what a port is now, as the state it was probed in.
    void Probed(const std::string& name) { probedAs_[name] = context_.identify(name); }

    // Whether a port is worth a probe: present, and not as it was when it
    // was probed last. A port gone is noted, so that its return counts.
    bool Changed(const std::string& name) {
        const PortIdentity now = context_.identify(name);
        const auto seen = probedAs_.find(name);
        if (!now.present) {
            probedAs_[name] = now;
            return false;
        }
        return seen == probedAs_.end() || !(seen->second == now);
    }

    bool Belongs(const std::string& name) const {
        for (const auto& station : stations_) {
            if (station.up &&
                (station.port == name || std::find(station.watched.begin(), station.watched.end(),
                                                   name) != station.watched.end()))
                return true;
        }
        return false;
    }

    void Watch() {
        // The boards lost, each at its own names.
        for (auto& station : stations_) {
            if (station.up) continue;
            for (const auto& name : station.watched) {
                if (context_.stop.Requested()) return;
                if (!Changed(name)) continue;
                if (Probe(station, name)) break;
            }
        }
        if (!searching_) return;
        // Ports new to the search.
        for (const auto& name : context_.discover()) {
            if (context_.stop.Requested()) return;
            if (Belongs(name) || !Changed(name)) continue;
            Station* down = nullptr;
            for (auto& station : stations_)
                if (!station.up && !options_.all) down = &station;
            if (down != nullptr) {
                Probe(*down, name);
            } else if (options_.all || stations_.empty()) {
                Board* board = SpareBoard();
                if (board == nullptr) return;
                const Detection detection = board->Detect(PortNameList{PortToOpen(name)});
                Probed(name);
                if (!detection.found) continue;
                Station& station = AddStation(board, TakeSpare(board), name, name);
                Say(context_.err,
                    "the board answers on " + hints_platform::PortDisplayName(name) + ".");
                (void)station;
            }
        }
    }

    bool Probe(Station& station, const std::string& name) {
        const Detection detection = station.board->Detect(PortNameList{PortToOpen(name)});
        Probed(name);
        if (!detection.found) return false;
        station.up = true;
        station.port = name;
        if (station.everUp) ++station.reconnects;
        Say(context_.err, "the board answers on " + hints_platform::PortDisplayName(name) +
                              (station.everUp ? " again." : "."));
        station.everUp = true;
        return true;
    }

    void ReleaseAll() {
        for (auto& station : stations_)
            if (station.up) station.board->Release();
    }

    const Options& options_;
    RunContext& context_;
    const bool searching_;
    FileOutput* file_ = nullptr;
    std::vector<Station> stations_;
    bool usedOwn_ = false;
    std::unique_ptr<Board> spare_;
    std::map<std::string, PortIdentity> probedAs_;
    Schedule::Clock::time_point lastWatch_{};
    Schedule::Clock::time_point lastAlive_{};
};

}  // namespace

int RunReadings(const Options& options, RunContext& context) {
    return ReadingRun(options, context).Run();
}

int ListPorts(const Options& options, RunContext& context) {
    const PortNameList ports = options.ports.empty() ? context.discover() : options.ports;
    if (ports.empty()) {
        Say(context.err, "no serial ports present.");
        return kExitFailed;
    }
    std::vector<std::string> names;
    std::size_t width = 0;
    for (const auto& port : ports) {
        names.push_back(hints_platform::PortDisplayName(port));
        width = std::max(width, names.back().size());
    }
    bool found = false;
    std::vector<PortProbe> probes;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (context.stop.Requested()) break;
        // Each port on its own, so that every one is tried even after the
        // board has answered on one of them.
        Detection detection = context.board.Detect(PortNameList{PortToOpen(ports[i])});
        for (auto& probe : detection.probes) probe.name = ports[i];
        context.board.Release();
        PortProbe probe{ports[i], ProbeOutcome::NoAnswer, PortOpenError::None};
        if (!detection.probes.empty()) probe = detection.probes.front();
        found = found || detection.found;
        probes.push_back(probe);
        const std::string line = names[i] + std::string(width - names[i].size() + 2, ' ') +
                                 ProbeOutcomeText(probe) + "\n";
        if (context.out.WriteLine(line) != WriteResult::Written) return kExitOk;
    }
    if (!found) {
        SayHint(context.err, NoBoardHint(probes));
        return kExitFailed;
    }
    return kExitOk;
}

namespace {

#ifndef YKT_VERSION
#define YKT_VERSION "unknown"
#endif

// --serve and --textfile: the metrics of each slot, served and written.
int RunMonitored(const Options& options, RunContext& context) {
    std::unique_ptr<MetricsServer> server;
    const std::string empty = MetricsText({}, YKT_VERSION);
    if (!options.serve.empty()) {
        std::string error;
        server = StartMetricsServer(*ServeAddress(options.serve), &error);
        if (!server) {
            Say(context.err, error + ".");
            return kExitFailed;
        }
        server->Publish(empty);
        Say(context.err, "serving metrics on " + server->Where());
    }
    bool textfileFailing = false;
    if (!options.textfile.empty()) {
        std::string error;
        if (!WriteTextfile(options.textfile, empty, &error)) {
            Say(context.err, error + ".");
            return kExitFailed;
        }
    }
    RunContext monitored = context;
    const auto before = context.slotDone;
    monitored.slotDone = [&](const std::vector<BoardStatus>& boards) {
        if (before) before(boards);
        const std::string text = MetricsText(boards, YKT_VERSION);
        if (server) server->Publish(text);
        if (options.textfile.empty()) return;
        std::string error;
        const bool written = WriteTextfile(options.textfile, text, &error);
        // Said once when it starts failing, not at every slot.
        if (!written && !textfileFailing) Say(context.err, error + ".");
        textfileFailing = !written;
    };
    return RunReadings(options, monitored);
}

}  // namespace

int Run(const Options& options, RunContext& context) {
    if (options.list) return ListPorts(options, context);
    if (!options.serve.empty() || !options.textfile.empty()) return RunMonitored(options, context);
    return RunReadings(options, context);
}

}  // namespace cli
