#include "history_log_set.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <memory>
#include <utility>

namespace history::log_reading {

namespace {

// The median of the spacings between a port's entries, in milliseconds; 0
// for none. Counted first in buckets exact below 128 ms and 1/64 of their
// power of two wide above (a few kilobytes, whatever the files hold), then
// found exactly within the median's bucket by halving it, a pass over the
// entries each time.
class MedianSpacing {
  public:
    // `spacings(visit)` calls `visit` with each of the `count` spacings.
    template <typename Spacings>
    static std::int64_t Of(std::uint64_t count, const Spacings& spacings) {
        if (count == 0) return 0;
        std::vector<std::uint64_t> counts(kBuckets);
        spacings([&counts](std::uint64_t s) { ++counts[Bucket(s)]; });
        // The lower median: the rank-th smallest, from 1.
        std::uint64_t rank = (count + 1) / 2;
        std::size_t bucket = 0;
        while (counts[bucket] < rank) rank -= counts[bucket++];
        std::uint64_t low = Low(bucket), high = bucket + 1 < kBuckets ? Low(bucket + 1) : ~0ull;
        // The smallest value v in [low, high) with rank spacings in [low, v].
        while (high - low > 1) {
            const std::uint64_t middle = low + (high - low) / 2;
            std::uint64_t below = 0;
            const std::uint64_t from = Low(bucket);
            spacings([&](std::uint64_t s) { below += s >= from && s < middle; });
            if (below >= rank) {
                high = middle;
            } else {
                low = middle;
            }
        }
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(low, std::numeric_limits<std::int64_t>::max()));
    }

  private:
    static constexpr std::size_t kExact = 128, kSteps = 64;
    static constexpr std::size_t kBuckets = kExact + (64 - 7) * kSteps;
    static std::size_t Bucket(std::uint64_t value) {
        if (value < kExact) return static_cast<std::size_t>(value);
        const int power = 63 - std::countl_zero(value);  // 7 and above
        return kExact + static_cast<std::size_t>(power - 7) * kSteps +
               static_cast<std::size_t>((value >> (power - 6)) & (kSteps - 1));
    }
    static std::uint64_t Low(std::size_t bucket) {
        if (bucket < kExact) return bucket;
        const int power = static_cast<int>((bucket - kExact) / kSteps) + 7;
        return (std::uint64_t{1} << power) +
               ((bucket - kExact) % kSteps) * (std::uint64_t{1} << (power - 6));
    }
};

// A port's entries as its record will have them: the newest `keep`, with a
// gap after each spacing more than 1.5 times the usual.
class PortRecordMaker {
  public:
    PortRecordMaker(HeldEntries& held, std::uint64_t keep) : held_(held) {
        held_.DropOldest(held_.Size() - std::min(keep, held_.Size()));
        const std::uint64_t spacings = held_.Size() > 0 ? held_.Size() - 1 : 0;
        usual_ = MedianSpacing::Of(spacings, [this](const auto& visit) {
            const Entry* before = nullptr;
            held_.ForEach([&](const Entry& entry) {
                if (before != nullptr) {
                    visit(static_cast<std::uint64_t>(std::max<std::int64_t>(
                        0, entry.wallMilliseconds - before->wallMilliseconds)));
                }
                before = &entry;
                return true;
            });
        });
        const Entry* before = nullptr;
        held_.ForEach([&](const Entry& entry) {
            gaps_ += before != nullptr && GapBetween(*before, entry);
            before = &entry;
            return true;
        });
    }

    std::uint64_t Entries() const { return held_.Size() + gaps_; }
    // The port's usual spacing, in milliseconds; 0 for fewer than two readings.
    std::int64_t Usual() const { return usual_; }

    // The oldest go, and the gaps after them, until the rest with their
    // gaps take `room` entries at most.
    void Within(std::uint64_t room) {
        std::uint64_t drop = 0, gaps = gaps_;
        const Entry* before = nullptr;
        held_.ForEach([&](const Entry& entry) {
            if (before != nullptr) {
                ++drop;
                gaps -= GapBetween(*before, entry);
            }
            before = &entry;
            return held_.Size() - drop + gaps > room;
        });
        held_.DropOldest(drop);
        gaps_ = gaps;
    }

    // The record of `readings` readings of which these are the newest, with
    // room for `more` entries after them (a log followed as it grows); its
    // runs of entries from each file.
    History Make(std::uint64_t readings, std::uint64_t more, std::vector<FileRun>& runs) {
        const std::uint64_t total = Entries();
        const std::size_t capacity =
            Record::RoundedCapacity(static_cast<std::size_t>(total + more));
        // Left uninitialised: the pages are taken only as the entries are written.
        std::unique_ptr<Entry[]> entries(new Entry[capacity]);
        // Entry `number` sits at number % capacity, numbered on from the
        // readings let go.
        const std::uint64_t first = readings - held_.Size();
        std::uint64_t number = first;
        const auto write = [&](const Entry& entry) { entries[number++ % capacity] = entry; };
        bool any = false;
        Entry before{};
        held_.Drain([&](const Chunk& chunk) {
            if (runs.empty() || runs.back().file != chunk.file)
                runs.push_back({number, chunk.file});
            for (std::uint32_t i = chunk.begin; i < chunk.end; ++i) {
                Entry entry = chunk.entries[i];
                entry.line = static_cast<std::uint32_t>(entry.line + chunk.lineOffset);
                if (any && GapBetween(before, entry)) {
                    Entry gap{};
                    gap.voltages = Entry::kGap;
                    gap.celsius = std::nanf("");
                    gap.wallMilliseconds = before.wallMilliseconds + usual_;
                    gap.steadyMicroseconds = gap.wallMilliseconds * 1000;
                    write(gap);
                }
                write(entry);
                before = entry;
                any = true;
            }
        });
        return History(
            Record(std::move(entries), capacity, first, static_cast<std::size_t>(total)));
    }

  private:
    // More than 1.5 times the usual spacing, in whole milliseconds.
    bool GapBetween(const Entry& before, const Entry& entry) const {
        return usual_ > 0 && entry.wallMilliseconds - before.wallMilliseconds > usual_ + usual_ / 2;
    }

    HeldEntries& held_;
    std::int64_t usual_ = 0;
    std::uint64_t gaps_ = 0;
};

std::string Joined(const std::vector<std::string>& texts) {
    std::string joined;
    for (const std::string& text : texts) {
        if (text.empty()) continue;
        if (!joined.empty()) joined += ' ';
        joined += text;
    }
    return joined;
}

}  // namespace

// Each port keeps at least one entry.
LogSet::LogSet(std::uint64_t capacity) : bound_(std::max<std::uint64_t>(capacity, kMostPorts)) {}

std::uint32_t LogSet::AddFile(std::string path, LogFormat format) {
    FileState& state = files_.emplace_back();
    state.file.path = std::move(path);
    state.file.format = format;
    return static_cast<std::uint32_t>(files_.size() - 1);
}

void LogSet::AddRefused(std::string path, std::string refusal) {
    FileState& state = files_.emplace_back();
    state.file.path = std::move(path);
    state.file.refusal = std::move(refusal);
}

const LogSet::SetPort* LogSet::SetPortNamed(const std::string& name) const {
    for (const SetPort& port : ports_) {
        if (port.name == name) return &port;
    }
    return nullptr;
}

std::optional<std::int64_t> LogSet::Before(const FileState& state, const std::string& name) const {
    for (const FilePort& port : state.ports) {
        if (port.name != name || port.setPort == -2) continue;
        if (port.setPort >= 0 && port.overlapping) return port.before;
        return std::nullopt;
    }
    const SetPort* set = SetPortNamed(name);
    if (set == nullptr || !set->any) return std::nullopt;
    return set->lastWall;
}

bool LogSet::Holds(const std::string& name, std::int64_t wall) const {
    const SetPort* set = SetPortNamed(name);
    // Where the readings that early have gone to make room, it is taken as
    // one of them.
    return set != nullptr && (set->held.Size() == 0 || wall < set->held.Oldest().wallMilliseconds ||
                              set->held.Holds(wall));
}

bool LogSet::TakesAsItIs(std::uint32_t index, const ReadPiece& piece) const {
    const FileState& state = files_[index];
    // Readings that went to make room in the piece cannot be told from the
    // earlier files' own where they may be among them.
    for (const PiecePort& port : piece.ports) {
        if (!port.LetGo()) continue;
        const std::optional<std::int64_t> before = Before(state, port.name);
        if (before && port.firstWall <= *before) return false;
    }
    if (state.pieces == 0) return true;  // the file's start: nothing came before it
    if (state.file.lines + piece.lines > std::numeric_limits<std::uint32_t>::max()) return false;
    std::size_t added = 0;
    for (const PiecePort& port : piece.ports) {
        const auto known = std::find_if(state.ports.begin(), state.ports.end(),
                                        [&](const FilePort& p) { return p.name == port.name; });
        if (known == state.ports.end()) {
            ++added;
        } else if (port.firstWall < known->lastWall) {
            return false;  // the earlier reading is a line to skip
        }
    }
    // Within the most a file may have, which the file's own port table
    // keeps to.
    return state.ports.size() + added <= kMostPorts;
}

PieceStart LogSet::StartOf(std::uint32_t index) const {
    const FileState& state = files_[index];
    PieceStart start;
    start.fileStart = state.pieces == 0;
    start.format = state.file.format;
    start.lines = state.file.lines;
    for (const FilePort& port : state.ports) start.ports.emplace_back(port.name, port.lastWall);
    start.before = [this, &state](const std::string& name) { return Before(state, name); };
    start.holds = [this](const std::string& name, std::int64_t wall) { return Holds(name, wall); };
    return start;
}

void LogSet::SkippedAt(FileState& state, std::uint64_t line, const char* reason) {
    if (state.file.firstSkippedReason.empty() || line < state.file.firstSkipped) {
        state.file.firstSkipped = line;
        state.file.firstSkippedReason = reason;
    }
}

int LogSet::SetPortOf(const std::string& name) {
    for (std::size_t i = 0; i < ports_.size(); ++i) {
        if (ports_[i].name == name) return static_cast<int>(i);
    }
    if (ports_.size() == kMostPorts) return -1;
    ports_.emplace_back().name = name;
    return static_cast<int>(ports_.size() - 1);
}

void LogSet::HoldingBeside(std::uint64_t entries) {
    mostHeld_ = std::max(mostHeld_, held_ + entries);
}

void LogSet::Take(std::uint32_t index, ReadPiece piece, bool apart) {
    FileState& state = files_[index];
    if (Refused(index)) return;
    // Held beside these while it was read, at most.
    mostHeld_ = std::max(mostHeld_, held_ + piece.mostHeld);
    const bool fileStart = state.pieces++ == 0;
    const std::uint64_t offset = apart ? state.file.lines : 0;
    state.file.lines += piece.lines;
    if (!piece.refusal.empty()) {
        state.file.refusal = piece.refusal;
        return;
    }
    if (fileStart) state.file.format = piece.format;
    if (piece.skipped > 0) {
        state.file.skipped += piece.skipped;
        SkippedAt(state, piece.firstSkipped + offset, piece.firstSkippedReason);
    }
    for (std::size_t i = 0; i < piece.ports.size(); ++i) {
        PiecePort& read = piece.ports[i];
        // Read from the file's state, the piece's ports are the file's in
        // order; read apart, its own.
        std::size_t at = i;
        if (apart) {
            at = 0;
            while (at < state.ports.size() && state.ports[at].name != read.name) ++at;
        }
        if (at >= state.ports.size()) state.ports.emplace_back().name = read.name;
        if (read.readings == 0) continue;
        FilePort& port = state.ports[at];
        port.lastWall = read.lastWall;
        if (port.setPort == -2) {
            port.setPort = SetPortOf(read.name);
            if (port.setPort >= 0) {
                port.overlapping = ports_[port.setPort].any;
                port.before = ports_[port.setPort].lastWall;
            }
        }
        if (port.setPort < 0) {
            state.file.skipped += read.readings;
            SkippedAt(state, read.firstLine + offset, "more ports than a log may have");
            continue;
        }
        SetPort& into = ports_[port.setPort];
        // Read from the log's state, the piece has told these apart itself.
        state.file.repeated += read.repeated;
        std::uint64_t taken = read.readings - read.repeated - read.outOfOrder;
        // This file's first readings of the port that come no later than
        // the files before it: the same reading again, or else a line out
        // of order.
        while (port.overlapping && read.held.Size() > 0 &&
               read.held.Oldest().wallMilliseconds <= port.before) {
            const Entry& entry = read.held.Oldest();
            if (Holds(into.name, entry.wallMilliseconds)) {
                ++state.file.repeated;
            } else {
                ++state.file.skipped;
                SkippedAt(state, entry.line + offset,
                          "earlier than the readings of the same port in the file before it");
            }
            --taken;
            read.held.DropOldest(1);
        }
        if (read.held.Size() > 0) {
            port.overlapping = false;
            into.lastWall = read.lastWall;
            into.any = true;
        }
        into.readings += taken;
        read.held.Tag(index, offset);
        held_ += read.held.Size();
        into.held.Append(std::move(read.held));
    }
    mostHeld_ = std::max(mostHeld_, held_);
    if (held_ > bound_.Most()) KeepWithin();
}

void LogSet::KeepWithin() {
    std::vector<HeldEntries*> held;
    for (SetPort& port : ports_) held.push_back(&port.held);
    KeepAtMost(held, bound_.After());
    held_ = 0;
    for (const SetPort& port : ports_) held_ += port.held.Size();
}

void LogSet::EndFile(std::uint32_t index) {
    FileState& state = files_[index];
    if (Refused(index)) return;
    const std::string name = FileNameOf(state.file.path);
    if (state.file.lines == 0) {
        state.file.refusal = name + " is empty.";
    } else if (state.ports.empty()) {
        state.file.refusal = name + " holds no readings.";
        if (state.file.skipped > 0) state.file.refusal += " " + state.file.SkippedText();
    }
}

void LogSet::Unreadable(std::uint32_t index) {
    files_[index].file.refusal = "Could not read " + FileNameOf(files_[index].file.path) + ".";
}

LoadedLog LogSet::Finish(unsigned threads) {
    LoadedLog log;
    log.mostHeld = mostHeld_;
    const LogFile* opened = nullptr;
    std::vector<std::string> refusals;
    for (FileState& state : files_) {
        LogFile& file = log.files.emplace_back(std::move(state.file));
        log.lines += file.lines;
        log.skipped += file.skipped;
        if (log.firstSkippedReason.empty() && file.skipped > 0) {
            log.firstSkipped = file.firstSkipped;
            log.firstSkippedReason = file.firstSkippedReason;
        }
        refusals.push_back(file.refusal);
    }
    for (const LogFile& file : log.files) {
        if (file.refusal.empty()) {
            opened = &file;
            break;
        }
    }
    if (opened == nullptr) {
        if (!log.files.empty()) log.path = log.files.front().path;
        log.refusal = Joined(refusals);
        return log;
    }
    log.path = opened->path;
    log.format = opened->format;

    // Each port's share of the entries kept: first by its readings, then,
    // with the gaps they need, by its entries.
    const std::size_t count = ports_.size();
    std::vector<std::uint64_t> readings;
    for (const SetPort& port : ports_) readings.push_back(port.readings);
    const std::vector<std::uint64_t> shares = Levelled(readings, bound_.keep);
    std::vector<std::unique_ptr<PortRecordMaker>> makers(count);
    RunOnThreads(threads, count, [&](std::size_t i) {
        makers[i] = std::make_unique<PortRecordMaker>(ports_[i].held, shares[i]);
    });
    std::vector<std::uint64_t> entries;
    for (const auto& maker : makers) entries.push_back(maker->Entries());
    const std::vector<std::uint64_t> rooms = Levelled(entries, bound_.keep);
    // What the entries kept leave of the capacity, shared out as each
    // port's room to grow while the log is followed, up to a week of
    // readings: the entries' room is taken only as they come, but the
    // record's summaries and plot groups are made for all of it.
    std::uint64_t kept = 0;
    for (std::size_t i = 0; i < count; ++i) kept += std::min(entries[i], rooms[i]);
    const std::uint64_t more =
        std::min<std::uint64_t>(Record::kDefaultCapacity,
                                count > 0 && bound_.keep > kept ? (bound_.keep - kept) / count : 0);
    std::vector<std::unique_ptr<LogPort>> made(count);
    RunOnThreads(threads, count, [&](std::size_t i) {
        makers[i]->Within(rooms[i]);
        std::vector<FileRun> runs;
        History history = makers[i]->Make(ports_[i].readings, more, runs);
        made[i].reset(new LogPort{ports_[i].name, ports_[i].readings, std::move(history),
                                  std::move(runs), makers[i]->Usual()});
    });
    for (auto& port : made) log.ports.push_back(std::move(*port));
    ports_.clear();
    return log;
}

}  // namespace history::log_reading
