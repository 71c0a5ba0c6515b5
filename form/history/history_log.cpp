#include "history_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <utility>

#include "named_file.h"
#include "reading_lines.h"

namespace history {

namespace {

// ---- The usual spacing ------------------------------------------------------

// The median of the spacings between the `count` entries from `entries`, in
// milliseconds; 0 for fewer than two. Counted first in buckets exact below
// 128 ms and 1/64 of their power of two wide above (a few kilobytes,
// whatever the file holds), then found exactly within the median's bucket
// by halving it, a pass over the entries each time.
class MedianSpacing {
  public:
    static std::int64_t Of(const Entry* entries, std::size_t count) {
        if (count < 2) return 0;
        const auto spacing = [entries](std::size_t i) {
            return static_cast<std::uint64_t>(std::max<std::int64_t>(
                0, entries[i].wallMilliseconds - entries[i - 1].wallMilliseconds));
        };
        std::vector<std::uint64_t> counts(kBuckets);
        for (std::size_t i = 1; i < count; ++i) ++counts[Bucket(spacing(i))];
        // The lower median: the rank-th smallest, from 1.
        std::uint64_t rank = count / 2;
        std::size_t bucket = 0;
        while (counts[bucket] < rank) rank -= counts[bucket++];
        std::uint64_t low = Low(bucket), high = bucket + 1 < kBuckets ? Low(bucket + 1) : ~0ull;
        // The smallest value v in [low, high) with rank spacings in [low, v].
        while (high - low > 1) {
            const std::uint64_t middle = low + (high - low) / 2;
            std::uint64_t below = 0;
            for (std::size_t i = 1; i < count; ++i) {
                const std::uint64_t s = spacing(i);
                below += s >= Low(bucket) && s < middle;
            }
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

std::string Plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return {};
    const bool root = slash == 0 || (slash == 2 && path[1] == ':');
    return path.substr(0, root ? slash + 1 : slash);
}

std::string LoadedLog::SkippedText() const {
    if (skipped == 0) return {};
    if (skipped == 1) {
        return "1 line skipped: line " + std::to_string(firstSkipped) + ", " + firstSkippedReason +
               ".";
    }
    return Plural(skipped, "line", "lines") + " skipped; the first, line " +
           std::to_string(firstSkipped) + ": " + firstSkippedReason + ".";
}

std::string KeptText(const LogPort& port) {
    std::uint64_t kept = 0;
    const Record& record = port.history.Entries();
    record.ForEach(record.Begin(), record.End(), [&kept](const Entry& entry) {
        if (!entry.IsGap()) ++kept;
    });
    if (kept >= port.readings) return {};
    return "Newest " + std::to_string(kept) + " of " + std::to_string(port.readings) +
           " readings kept.";
}

// ---- The parser ---------------------------------------------------------------

struct LogParser::State {
    // One port's readings as they come, in a ring as large as its record.
    struct Port {
        std::string name;
        std::unique_ptr<Entry[]> ring;
        std::uint64_t count = 0;
        std::int64_t lastWall = 0;
    };

    std::string path;
    std::size_t capacity;
    LoadedLog log;
    bool decided = false;  // the format, from the first line
    bool refused = false;
    bool cut = false;  // the line under way is too long; the rest of it goes
    std::string pending;
    std::uint64_t line = 0;
    std::uint64_t fed = 0;  // bytes
    LogEnd end;             // after the last whole line fed
    std::vector<Port> ports;
    std::size_t lastPort = 0;
    LogFields fields;
    LogReading reading;

    State(std::string p, std::size_t c) : path(std::move(p)), capacity(Record::RoundedCapacity(c)) {
        log.path = path;
    }

    void Refuse(const std::string& why) {
        refused = true;
        log.refusal = FileNameOf(path) + " is not a reading log: " + why + ".";
    }

    void Skip(const char* reason) {
        if (log.skipped++ == 0) {
            log.firstSkipped = line;
            log.firstSkippedReason = reason;
        }
    }

    void Line(std::string_view text, bool whole) {
        ++line;
        if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
        if (line == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        if (!decided) {
            First(text, whole);
            return;
        }
        if (!whole) return Skip("a half line at the end (no end of line)");
        if (text.empty()) return Skip("an empty line");
        if (log.format == LogFormat::Csv && IsCsvHeader(text)) return Skip("a second header");
        if (const char* problem = ParseLogLine(log.format, text, fields, reading)) {
            return Skip(problem);
        }
        Add();
    }

    // The first line says what the file is.
    void First(std::string_view text, bool whole) {
        decided = true;
        if (IsCsvHeader(text)) {
            log.format = LogFormat::Csv;
            return;
        }
        log.format = !text.empty() && text.front() == '{' ? LogFormat::JsonLines : LogFormat::Csv;
        const char* problem =
            text.empty() ? "it is empty" : ParseLogLine(log.format, text, fields, reading);
        if (problem == nullptr) {
            if (!whole) return Skip("a half line at the end (no end of line)");
            Add();
            return;
        }
        if (log.format == LogFormat::JsonLines) {
            Refuse("line 1 is no JSON reading (" + std::string(problem) + ")");
        } else if (text.size() >= 19 && text[4] == '-' && text[10] == ' ' && text[13] == ':') {
            Refuse("line 1 is the reader's text output, not csv or JSON Lines");
        } else {
            Refuse("line 1 is neither the csv header nor a reading (" + std::string(problem) + ")");
        }
    }

    void Add() {
        if (line > std::numeric_limits<std::uint32_t>::max()) {
            return Skip("beyond the 4294967295 lines a log may have");
        }
        std::size_t at = lastPort;
        if (at >= ports.size() || ports[at].name != fields.port) {
            at = 0;
            while (at < ports.size() && ports[at].name != fields.port) ++at;
            if (at == ports.size()) {
                if (ports.size() == kMostPorts) return Skip("more ports than a log may have");
                ports.emplace_back();
                ports.back().name = fields.port;
            }
            lastPort = at;
        }
        Port& port = ports[at];
        if (port.count > 0) {
            if (reading.wallMilliseconds < port.lastWall) {
                return Skip("earlier than the line before it of the same port");
            }
        }
        // Left uninitialised: the pages are taken only as the ring fills.
        if (!port.ring) port.ring.reset(new Entry[capacity]);
        Entry& entry = port.ring[port.count % capacity];
        entry.wallMilliseconds = reading.wallMilliseconds;
        entry.steadyMicroseconds = reading.wallMilliseconds * 1000;
        entry.celsius = reading.celsius;
        entry.voltage = reading.voltage;
        entry.sample = {static_cast<std::uint8_t>(reading.code & 0xFF),
                        static_cast<std::uint8_t>(reading.code >> 8)};
        entry.voltages = 0;  // a log holds no voltage texts
        entry.line = static_cast<std::uint32_t>(line);
        ++port.count;
        port.lastWall = reading.wallMilliseconds;
    }

    // The port's record: its newest readings from the start of the ring, a
    // gap where the spacing is more than 1.5 times the usual, moved within
    // the ring itself so that the memory stays the ring's.
    LogPort Made(Port& port) {
        const std::size_t c = capacity;
        Entry* ring = port.ring.get();
        std::size_t kept = static_cast<std::size_t>(std::min<std::uint64_t>(port.count, c));
        if (port.count > c) {
            std::rotate(ring, ring + port.count % c, ring + c);
        }
        const std::int64_t usual = MedianSpacing::Of(ring, kept);
        // More than 1.5 times the usual spacing, in whole milliseconds.
        const std::int64_t longest = usual + usual / 2;
        const auto gapBefore = [&](std::size_t i) {
            return usual > 0 && i > 0 &&
                   ring[i].wallMilliseconds - ring[i - 1].wallMilliseconds > longest;
        };
        std::size_t gaps = 0;
        for (std::size_t i = 1; i < kept; ++i) gaps += gapBefore(i);
        // The oldest go where the gaps need their room.
        std::size_t from = 0;
        while (kept - from + gaps > c) {
            ++from;
            if (gapBefore(from)) --gaps;
        }
        if (from > 0) {
            std::move(ring + from, ring + kept, ring);
            kept -= from;
        }
        const std::size_t total = kept + gaps;
        // Backwards, each entry to its place at or after where it is: what
        // is still to be moved, ring[i - 1] too, stays where it was.
        for (std::size_t i = kept, to = total; i-- > 0;) {
            const bool gapHere = gapBefore(i);
            ring[--to] = ring[i];
            if (gapHere) {
                Entry gap{};
                gap.voltages = Entry::kGap;
                gap.celsius = std::nanf("");
                gap.wallMilliseconds = ring[i - 1].wallMilliseconds + usual;
                gap.steadyMicroseconds = gap.wallMilliseconds * 1000;
                ring[--to] = gap;
            }
        }
        const std::uint64_t dropped = port.count - kept;
        // Entry `first + i` sits at (first + i) % c: with nothing dropped at
        // i, else turned once around the whole (then full) ring.
        std::uint64_t first = 0;
        if (dropped > 0) {
            std::fill(ring + total, ring + c, Entry{});
            first = dropped;
            const std::size_t shift = static_cast<std::size_t>(first % c);
            std::rotate(ring, ring + (c - shift) % c, ring + c);
        }
        LogPort made{port.name, port.count,
                     History(Record(std::move(port.ring), c, first, total), Span::Whole), usual};
        return made;
    }
};

LogParser::LogParser(std::string path, std::size_t capacity)
    : state_(std::make_unique<State>(std::move(path), capacity)) {}

LogParser::~LogParser() = default;

bool LogParser::Reading() const { return !state_->refused; }

void LogParser::Feed(std::string_view bytes) {
    State& s = *state_;
    s.fed += bytes.size();
    while (!bytes.empty() && !s.refused) {
        const std::size_t end = bytes.find('\n');
        const std::string_view piece = bytes.substr(0, end);
        if (end == std::string_view::npos) {
            // The line goes on in the next piece.
            if (!s.cut && s.pending.size() + piece.size() > kLongestLine) {
                s.cut = true;
                s.pending.clear();
            }
            if (!s.cut) s.pending.append(piece);
            return;
        }
        bytes.remove_prefix(end + 1);
        s.end.offset = s.fed - bytes.size();
        if (s.cut || s.pending.size() + piece.size() > kLongestLine) {
            ++s.line;
            if (s.line == 1) {
                s.decided = true;
                s.Refuse("line 1 is longer than any reading");
            } else {
                s.Skip("a line longer than any reading");
            }
            s.cut = false;
            s.pending.clear();
        } else if (!s.pending.empty()) {
            s.pending.append(piece);
            s.Line(s.pending, true);
            s.pending.clear();
        } else {
            s.Line(piece, true);
        }
        s.end.lines = s.line;
    }
}

LoadedLog LogParser::Finish() {
    State& s = *state_;
    if (!s.refused && (s.cut || !s.pending.empty())) {
        s.end.halfLine = true;
        if (s.cut) {
            ++s.line;
            if (s.decided) {
                s.Skip("a line longer than any reading");
            } else {
                s.Refuse("line 1 is longer than any reading");
            }
        } else {
            s.Line(s.pending, false);
        }
        s.pending.clear();
    }
    LoadedLog log = std::move(s.log);
    log.lines = s.line;
    log.end = s.end;
    if (!s.refused) {
        if (s.line == 0) {
            log.refusal = FileNameOf(s.path) + " is empty.";
        } else if (s.ports.empty()) {
            log.refusal = FileNameOf(s.path) + " holds no readings.";
            if (log.skipped > 0) log.refusal += " " + log.SkippedText();
        }
    }
    if (log.refusal.empty()) {
        for (State::Port& port : s.ports) log.ports.push_back(s.Made(port));
    }
    s.ports.clear();
    return log;
}

LoadedLog LoadLog(const std::string& path, const std::atomic<bool>& cancel,
                  const LoadProgress& progress, std::size_t capacity) {
    LogParser parser(path, capacity);
    std::FILE* file = OpenNamedFile(path, "rb");
    if (file == nullptr) {
        LoadedLog log;
        log.path = path;
        log.refusal = "Could not open " + FileNameOf(path) + ".";
        return log;
    }
    const std::optional<FileIdentity> identity = IdentityOf(file);
    std::error_code error;
    const std::uint64_t total = std::filesystem::file_size(
        std::filesystem::path(std::u8string(path.begin(), path.end())), error);
    // Read in chunks: the file's buffer stays this one whatever its size.
    constexpr std::size_t kChunk = 1 << 20;
    const auto chunk = std::make_unique<char[]>(kChunk);
    std::uint64_t done = 0;
    bool failed = false;
    while (parser.Reading()) {
        if (cancel.load(std::memory_order_relaxed)) {
            std::fclose(file);
            LoadedLog log;
            log.path = path;
            log.cancelled = true;
            return log;
        }
        const std::size_t got = std::fread(chunk.get(), 1, kChunk, file);
        if (got == 0) {
            failed = std::ferror(file) != 0;
            break;
        }
        parser.Feed({chunk.get(), got});
        done += got;
        if (progress) progress(done, error ? done : std::max(total, done));
    }
    std::fclose(file);
    LoadedLog log = parser.Finish();
    if (failed) {
        log.refusal = "Could not read " + FileNameOf(path) + ".";
        log.ports.clear();
    }
    log.end.file = identity;
    return log;
}

}  // namespace history
