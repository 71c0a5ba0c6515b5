#include "history_log.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>
#include <utility>

#include "calendar.h"
#include "named_file.h"
#include "reading_lines.h"

namespace history {

namespace {

// ---- One line's fields ------------------------------------------------------

// `text` whole as an unsigned number of `base`; false for anything else.
template <typename Number>
bool WholeNumber(std::string_view text, Number& value, int base = 10) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    return error == std::errc{} && end == text.data() + text.size();
}

// `text` whole as a finite float or double.
template <typename Number>
bool FiniteNumber(std::string_view text, Number& value) {
    if (text.empty()) return false;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc{} && end == text.data() + text.size() && std::isfinite(value);
}

// The years of a reading's time in UTC: no clock the reader reads lies
// before 1970 (a clock that was never set starts there), and none set right
// beyond 2200. Within them the window's times in microseconds, and their
// sums and products by the plot's pixels, stay far inside 64 bits.
inline constexpr int kFirstYear = 1970, kLastYear = 2200;

// "2026-12-15T13:04:05.123+01:00" (or with Z), the local time and its offset,
// as milliseconds since 1970 in UTC; null, or why not.
const char* ParseTime(std::string_view t, std::int64_t& wallMilliseconds) {
    constexpr const char* kText = "text in the time field";
    if (t.size() != 29 && t.size() != 24) return kText;
    if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != '.') {
        return kText;
    }
    unsigned year, month, day, hour, minute, second, millisecond;
    if (!WholeNumber(t.substr(0, 4), year) || !WholeNumber(t.substr(5, 2), month) ||
        !WholeNumber(t.substr(8, 2), day) || !WholeNumber(t.substr(11, 2), hour) ||
        !WholeNumber(t.substr(14, 2), minute) || !WholeNumber(t.substr(17, 2), second) ||
        !WholeNumber(t.substr(20, 3), millisecond)) {
        return kText;
    }
    std::int64_t offsetMinutes = 0;
    if (t.size() == 24) {
        if (t[23] != 'Z') return kText;
    } else {
        unsigned offsetHours, offsetRest;
        if ((t[23] != '+' && t[23] != '-') || t[26] != ':' ||
            !WholeNumber(t.substr(24, 2), offsetHours) ||
            !WholeNumber(t.substr(27, 2), offsetRest) || offsetHours > 23 || offsetRest > 59) {
            return kText;
        }
        offsetMinutes = offsetHours * 60 + offsetRest;
        if (t[23] == '-') offsetMinutes = -offsetMinutes;
    }
    const std::chrono::year_month_day date{std::chrono::year(static_cast<int>(year)),
                                           std::chrono::month(month), std::chrono::day(day)};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59) return kText;
    const std::int64_t days =
        DayOfDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day))
            .time_since_epoch()
            .count();
    wallMilliseconds = ((days * 24 + hour) * 60 + minute - offsetMinutes) * 60000 +
                       std::int64_t{second} * 1000 + millisecond;
    using namespace std::chrono;
    static const std::int64_t earliest =
        milliseconds(DayOfDate(kFirstYear, 1, 1).time_since_epoch()).count();
    static const std::int64_t past =
        milliseconds(DayOfDate(kLastYear + 1, 1, 1).time_since_epoch()).count();
    if (wallMilliseconds < earliest || wallMilliseconds >= past) {
        return "a time before 1970 or after 2200";
    }
    return nullptr;
}

// The numbers of a reading's fields as written.
const char* ReadFields(const LogFields& fields, LogReading& reading) {
    if (const char* problem = ParseTime(fields.time, reading.wallMilliseconds)) return problem;
    unsigned code = 0;
    if (fields.code.size() < 3 || fields.code[0] != '0' || fields.code[1] != 'x' ||
        !WholeNumber(std::string_view(fields.code).substr(2), code, 16) || code > kCodeMask) {
        return "text in the code field";
    }
    reading.code = static_cast<std::uint16_t>(code);
    if (!FiniteNumber(fields.voltage, reading.voltage)) return "text in the voltage field";
    // An empty temperature is a reading without a real result.
    reading.celsius = std::nanf("");
    if (!fields.celsius.empty() && !FiniteNumber(fields.celsius, reading.celsius)) {
        return "text in the celsius field";
    }
    // A double, as the reader's is: the Fahrenheit value of a Celsius one
    // near the largest float lies beyond it.
    double fahrenheit = 0;
    if (!fields.fahrenheit.empty() && !FiniteNumber(fields.fahrenheit, fahrenheit)) {
        return "text in the fahrenheit field";
    }
    if (fields.celsius.empty() != fields.fahrenheit.empty()) {
        return "a temperature without the other";
    }
    // A name with a control character is one the reader refuses: its lines
    // could not carry it whole (a line feed would end a csv line, a saved
    // one too, in the middle of its field).
    for (std::size_t i = 0; i < fields.port.size(); ++i) {
        const auto byte = static_cast<unsigned char>(fields.port[i]);
        const bool c1 = byte == 0xC2 && i + 1 < fields.port.size() &&
                        static_cast<unsigned char>(fields.port[i + 1]) < 0xA0;
        if (byte < 0x20 || byte == 0x7F || c1) return "a control character in the port field";
    }
    return nullptr;
}

// Whether `line`, without its end of line, is the csv header the reader and
// the window write.
bool IsCsvHeader(std::string_view line) {
    static const std::string header = CsvHeader();
    return std::string_view(header).substr(0, header.size() - 1) == line;
}

// The six fields of a csv reading line; a field may be quoted, with its
// quotes doubled.
const char* SplitCsv(std::string_view line, LogFields& fields) {
    std::string* const into[] = {&fields.time,    &fields.code,       &fields.voltage,
                                 &fields.celsius, &fields.fahrenheit, &fields.port};
    std::size_t at = 0;
    for (std::size_t field = 0; field < std::size(into); ++field) {
        std::string& text = *into[field];
        text.clear();
        if (at < line.size() && line[at] == '"') {
            for (++at;; ++at) {
                if (at >= line.size()) return "a quote left open";
                if (line[at] == '"') {
                    if (at + 1 < line.size() && line[at + 1] == '"') {
                        text += '"';
                        ++at;
                    } else {
                        ++at;
                        break;
                    }
                } else {
                    text += line[at];
                }
            }
        } else {
            const std::size_t comma = std::min(line.find(',', at), line.size());
            text.assign(line.substr(at, comma - at));
            at = comma;
        }
        const bool last = field + 1 == std::size(into);
        if (last) {
            if (at != line.size()) return "more than the six fields of a csv reading";
        } else {
            if (at >= line.size() || line[at] != ',') {
                return "fewer than the six fields of a csv reading";
            }
            ++at;
        }
    }
    return nullptr;
}

// The reading of one JSON line, through the parser's streaming interface:
// one object of scalar members, the known ones kept as their texts.
class JsonReading {
  public:
    using Json = nlohmann::json;

    explicit JsonReading(LogFields& fields) : fields_(fields) {}

    const char* Parse(std::string_view line) {
        for (std::string* text : {&fields_.time, &fields_.code, &fields_.voltage, &fields_.celsius,
                                  &fields_.fahrenheit, &fields_.port}) {
            text->clear();
        }
        seen_ = 0;
        depth_ = 0;
        into_ = nullptr;
        problem_ = nullptr;
        if (!Json::sax_parse(line.begin(), line.end(), this)) {
            return problem_ != nullptr ? problem_ : "not JSON";
        }
        if (!(seen_ & kObject)) return "not a JSON object";
        for (const auto& [bit, reason] : kRequired) {
            if (!(seen_ & bit)) return reason;
        }
        return nullptr;
    }

    // The streaming interface.
    bool null() { return Scalar(Kind::Null, {}); }
    bool boolean(bool) { return Scalar(Kind::Other, {}); }
    bool number_integer(Json::number_integer_t value) {
        return Scalar(Kind::Number, std::to_string(value));
    }
    bool number_unsigned(Json::number_unsigned_t value) {
        return Scalar(Kind::Number, std::to_string(value));
    }
    bool number_float(Json::number_float_t, const Json::string_t& text) {
        return Scalar(Kind::Number, text);
    }
    bool string(Json::string_t& text) {
        // The parser's own text is ours to take.
        std::string* into = nullptr;
        if (!Into(Kind::String, into)) return false;
        if (into != nullptr) into->swap(text);
        return true;
    }
    bool binary(Json::binary_t&) { return Fail("not a reading"); }
    bool start_object(std::size_t) {
        if (depth_++ > 0) return Fail("a nested object");
        seen_ |= kObject;
        return true;
    }
    bool key(Json::string_t& name) {
        into_ = nullptr;
        for (const Member& member : kMembers) {
            if (name == member.name) {
                into_ = &(fields_.*member.field);
                member_ = &member;
                if (seen_ & member.bit) return Fail("a field given twice");
                seen_ |= member.bit;
                break;
            }
        }
        return true;
    }
    bool end_object() {
        --depth_;
        return true;
    }
    bool start_array(std::size_t) { return Fail(depth_ == 0 ? "not a JSON object" : "an array"); }
    bool end_array() { return true; }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
        return false;
    }

  private:
    enum class Kind { Null, Number, String, Other };
    struct Member {
        std::string_view name;
        std::string LogFields::*field;
        unsigned bit;
        bool number;      // a number, else a string
        bool nullable;    // null for no value
        const char* bad;  // what a value of another kind is
    };
    static constexpr unsigned kObject = 1u << 6;
    static constexpr Member kMembers[] = {
        {"time", &LogFields::time, 1u, false, false, "text in the time field"},
        {"code", &LogFields::code, 2u, false, false, "text in the code field"},
        {"voltage", &LogFields::voltage, 4u, true, false, "text in the voltage field"},
        {"celsius", &LogFields::celsius, 8u, true, true, "text in the celsius field"},
        {"fahrenheit", &LogFields::fahrenheit, 16u, true, true, "text in the fahrenheit field"},
        {"port", &LogFields::port, 32u, false, false, "text in the port field"},
    };
    static constexpr std::pair<unsigned, const char*> kRequired[] = {
        {1u, "no time field"},    {2u, "no code field"},        {4u, "no voltage field"},
        {8u, "no celsius field"}, {16u, "no fahrenheit field"}, {32u, "no port field"},
    };

    // Where a value of `kind` goes: `into` null for a member of no concern;
    // false for a value where none may be.
    bool Into(Kind kind, std::string*& into) {
        if (depth_ == 0) return Fail("not a JSON object");
        into = std::exchange(into_, nullptr);
        if (into == nullptr) return true;
        const bool fits = kind == Kind::Null     ? member_->nullable
                          : kind == Kind::Number ? member_->number
                          : kind == Kind::String ? !member_->number
                                                 : false;
        return fits || Fail(member_->bad);
    }
    bool Scalar(Kind kind, std::string_view text) {
        std::string* into = nullptr;
        if (!Into(kind, into)) return false;
        if (into != nullptr) into->assign(text);
        return true;
    }
    bool Fail(const char* reason) {
        problem_ = reason;
        return false;
    }

    LogFields& fields_;
    unsigned seen_ = 0;
    int depth_ = 0;
    std::string* into_ = nullptr;
    const Member* member_ = nullptr;
    const char* problem_ = nullptr;
};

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

const char* ParseLogLine(LogFormat format, std::string_view line, LogFields& fields,
                         LogReading& reading) {
    if (format == LogFormat::Csv) {
        if (const char* problem = SplitCsv(line, fields)) return problem;
    } else {
        JsonReading json(fields);
        if (const char* problem = json.Parse(line)) return problem;
    }
    return ReadFields(fields, reading);
}

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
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
                     History(Record(std::move(port.ring), c, first, total), Span::Whole)};
        return made;
    }
};

LogParser::LogParser(std::string path, std::size_t capacity)
    : state_(std::make_unique<State>(std::move(path), capacity)) {}

LogParser::~LogParser() = default;

bool LogParser::Reading() const { return !state_->refused; }

void LogParser::Feed(std::string_view bytes) {
    State& s = *state_;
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
    }
}

LoadedLog LogParser::Finish() {
    State& s = *state_;
    if (!s.refused && (s.cut || !s.pending.empty())) {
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
    return log;
}

}  // namespace history
