#include "stations.h"

#include <algorithm>

#include "errors.h"
#include "hints.h"
#include "lines.h"

namespace cli {

Stations::Stations(const Options& options, RunContext& context)
    : options_(options), context_(context), searching_(options.ports.empty()) {}

// ---- Finding the boards at the start ----

bool Stations::Find() {
    if (searching_ && !options_.all) {
        // As the window does: the first port in discovery's order.
        const PortNameList candidates = Discover();
        const Detection detection = context_.board.Detect(candidates);
        for (const auto& probe : detection.probes) Probed(probe.name);
        if (detection.found) {
            AddStation(&context_.board, nullptr, detection.port, detection.port);
            return true;
        }
        return NoBoardYet(detection);
    }
    const PortNameList candidates = searching_ ? Discover() : options_.ports;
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

// The ports of the search whose names the lines can carry. A name that is
// not UTF-8 or holds a control character would make a line no parser reads
// (or two lines), so its port is left alone; --port refuses such a name.
PortNameList Stations::Discover() {
    PortNameList carried;
    for (const auto& name : context_.discover()) {
        const char* fault = NameFault(name);
        if (fault == nullptr) {
            carried.push_back(name);
            continue;
        }
        SayOnce(name, "skipping the port " + ShownName(name) + ": its name " + fault +
                          ", which the lines and metrics cannot carry.");
    }
    return carried;
}

// Says `text` of a name found, the first time only: the search sees the
// name again every time it looks.
void Stations::SayOnce(const std::string& name, const std::string& text) {
    if (said_.insert(name).second) Say(context_.err, text);
}

// No board at the start: the end of the run, or a wait for one.
bool Stations::NoBoardYet(const Detection& detection, const std::string& given) {
    if (!options_.reconnect) {
        Options one = options_;
        one.ports = given.empty() ? options_.ports : std::vector<std::string>{given};
        NoBoard(one, detection, context_.err);
        return false;
    }
    Say(context_.err, "no board found; waiting for one.");
    SayHint(context_.err,
            searching_ ? NoBoardOrNoPortHint(detection.probes) : NoBoardHint(detection.probes));
    return true;
}

// A board for the next port: the program's own first, then new ones.
Board* Stations::SpareBoard() {
    if (!usedOwn_) return &context_.board;
    if (!spare_ && context_.newBoard) spare_ = context_.newBoard();
    return spare_.get();
}

std::unique_ptr<Board> Stations::TakeSpare(Board* board) {
    if (board == &context_.board) {
        usedOwn_ = true;
        return nullptr;
    }
    return std::move(spare_);
}

Station& Stations::AddStation(Board* board, std::unique_ptr<Board> owned, const std::string& name,
                              const std::string& port) {
    Station station;
    std::string stable = searching_ ? context_.stableName(port) : std::string{};
    const std::string shown = hints_platform::PortDisplayName(name);
    if (const char* fault = stable.empty() ? nullptr : NameFault(stable)) {
        SayOnce(stable, "the stable name " + ShownName(stable) + " " + fault +
                            ", which the lines and metrics cannot carry: they name the port " +
                            shown + ".");
        stable.clear();
    }
    station.label = stable.empty() ? shown : stable;
    station.watched = {name};
    if (!stable.empty()) station.watched.push_back(stable);
    station.board = board;
    station.owned = std::move(owned);
    station.up = true;
    station.everUp = true;
    station.port = port;
    // A serial number the metrics cannot carry is left out, as one that is
    // not there.
    station.serial = context_.usbSerial(PortToOpen(port));
    if (NameFault(station.serial) != nullptr) station.serial.clear();
    if (board == &context_.board) usedOwn_ = true;
    const Limits& limits = LimitsFor(options_, {name, port, station.label, stable});
    if (limits.Any()) station.alarms.emplace(station.label, limits);
    stations_.push_back(std::move(station));
    return stations_.back();
}

bool Stations::AnyUp() const {
    for (const auto& station : stations_)
        if (station.up) return true;
    return false;
}

std::vector<BoardStatus> Stations::Statuses() const {
    std::vector<BoardStatus> statuses;
    for (const auto& station : stations_) {
        statuses.push_back({station.label, station.serial, station.up, station.reading,
                            station.readErrors, station.reconnects, station.alarms,
                            station.lastReading});
    }
    return statuses;
}

void Stations::ReleaseAll() {
    for (auto& station : stations_)
        if (station.up) station.board->Release();
}

// ---- Losing a board, and finding it again ----

void Stations::Lost(Station& station, const Conversion& conversion) {
    const std::string hint = ConnectionFailureHint(station.port, conversion.error,
                                                   conversion.systemError, kReplyDeadline);
    Say(context_.err, (hint.empty() ? "the reading on " +
                                          hints_platform::PortDisplayName(station.port) + " failed."
                                    : hint) +
                          " Waiting for the board to come back.");
    station.up = false;
    station.board->Release();
    // Not probed again until it goes and comes back: what it was when
    // the board answered there stays recorded, unless it has gone already,
    // so that a return before the next look at the ports counts.
    for (const auto& name : station.watched) {
        const PortIdentity now = context_.identify(name);
        if (!now.present) probedAs_[name] = now;
    }
}

bool Stations::Watching() const {
    if (!options_.reconnect) return false;
    if (searching_ && (options_.all || stations_.empty())) return true;
    // One board away is watched for while the others are read.
    for (const auto& station : stations_)
        if (!station.up) return true;
    return false;
}

// Records what a port is now, as the state it was probed in.
void Stations::Probed(const std::string& name) { probedAs_[name] = context_.identify(name); }

// Whether a port is worth a probe: present, and not as it was when it
// was probed last. A port gone is noted, so that its return counts.
bool Stations::Changed(const std::string& name) {
    const PortIdentity now = context_.identify(name);
    const auto seen = probedAs_.find(name);
    if (!now.present) {
        probedAs_[name] = now;
        return false;
    }
    return seen == probedAs_.end() || !(seen->second == now);
}

bool Stations::Belongs(const std::string& name) const {
    for (const auto& station : stations_) {
        if (station.up &&
            (station.port == name || std::find(station.watched.begin(), station.watched.end(),
                                               name) != station.watched.end()))
            return true;
    }
    return false;
}

void Stations::Watch() {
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
    for (const auto& name : Discover()) {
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
            AddStation(board, TakeSpare(board), name, name);
            Say(context_.err,
                "the board answers on " + hints_platform::PortDisplayName(name) + ".");
        }
    }
}

bool Stations::Probe(Station& station, const std::string& name) {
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

}  // namespace cli
