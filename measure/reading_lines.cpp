#include "reading_lines.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <nlohmann/json.hpp>
#include <utility>

#include "calendar.h"

namespace {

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

// The numbers of a reading's fields as written.
const char* ReadFields(const LogFields& fields, LogReading& reading) {
    if (!ParseIso8601(fields.time, reading.wallMilliseconds)) return kLogFields[0].bad;
    {
        using namespace std::chrono;
        static const std::int64_t earliest =
            milliseconds(DayOfDate(kFirstYear, 1, 1).time_since_epoch()).count();
        static const std::int64_t past =
            milliseconds(DayOfDate(kLastYear + 1, 1, 1).time_since_epoch()).count();
        if (reading.wallMilliseconds < earliest || reading.wallMilliseconds >= past) {
            return "a time before 1970 or after 2200";
        }
    }
    unsigned code = 0;
    if (fields.code.size() < 3 || fields.code[0] != '0' || fields.code[1] != 'x' ||
        !WholeNumber(std::string_view(fields.code).substr(2), code, 16) || code > kCodeMask) {
        return kLogFields[1].bad;
    }
    reading.code = static_cast<std::uint16_t>(code);
    if (!FiniteNumber(fields.voltage, reading.voltage)) return kLogFields[2].bad;
    // An empty temperature is a reading without a real result.
    reading.celsius = std::nanf("");
    if (!fields.celsius.empty() && !FiniteNumber(fields.celsius, reading.celsius)) {
        return kLogFields[3].bad;
    }
    // A double, as the reader's is: the Fahrenheit value of a Celsius one
    // near the largest float lies beyond it.
    double fahrenheit = 0;
    if (!fields.fahrenheit.empty() && !FiniteNumber(fields.fahrenheit, fahrenheit)) {
        return kLogFields[4].bad;
    }
    if (fields.celsius.empty() != fields.fahrenheit.empty()) {
        return "a temperature without the other";
    }
    // A name the reader refuses, as its lines could not carry it whole.
    if (HoldsControlCharacter(fields.port)) return "a control character in the port field";
    return nullptr;
}

// The fields of a csv reading line; a field may be quoted, with its quotes
// doubled.
const char* SplitCsv(std::string_view line, LogFields& fields) {
    std::size_t at = 0;
    for (std::size_t field = 0; field < kLogFields.size(); ++field) {
        std::string& text = fields.*kLogFields[field].text;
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
        const bool last = field + 1 == kLogFields.size();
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
// one object of scalar members, the fields' kept as their texts.
class JsonReading {
  public:
    using Json = nlohmann::json;

    explicit JsonReading(LogFields& fields) : fields_(fields) {}

    const char* Parse(std::string_view line) {
        for (const LogField& field : kLogFields) (fields_.*field.text).clear();
        seen_ = 0;
        depth_ = 0;
        into_ = nullptr;
        problem_ = nullptr;
        if (!Json::sax_parse(line.begin(), line.end(), this)) {
            return problem_ != nullptr ? problem_ : "not JSON";
        }
        if (!(seen_ & kObject)) return "not a JSON object";
        for (std::size_t i = 0; i < kLogFields.size(); ++i) {
            if (!(seen_ & (1u << i))) return kLogFields[i].missing;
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
        for (std::size_t i = 0; i < kLogFields.size(); ++i) {
            if (name == kLogFields[i].name) {
                into_ = &(fields_.*kLogFields[i].text);
                member_ = &kLogFields[i];
                if (seen_ & (1u << i)) return Fail("a field given twice");
                seen_ |= 1u << i;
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
    static constexpr unsigned kObject = 1u << kLogFields.size();

    // Where a value of `kind` goes: `into` null for a member of no concern;
    // false for a value where none may be.
    bool Into(Kind kind, std::string*& into) {
        if (depth_ == 0) return Fail("not a JSON object");
        into = std::exchange(into_, nullptr);
        if (into == nullptr) return true;
        const bool fits = kind == Kind::Null     ? member_->optional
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
    const LogField* member_ = nullptr;
    const char* problem_ = nullptr;
};

// The reader's own JSON line, read by its fixed shape: its members in the
// table's order, its strings printable ASCII without escapes, its numbers
// with a decimal point ("0.9997", "-0.0712") or null, nothing between. The
// texts are those the JSON parser gives for such a line; any other line,
// even valid JSON, is the parser's to read.
class ReadersJsonLine {
  public:
    ReadersJsonLine(std::string_view line, LogFields& fields) : line_(line), fields_(fields) {}

    bool Read() {
        for (std::size_t i = 0; i < kLogFields.size(); ++i) {
            const LogField& field = kLogFields[i];
            if (!Literal(i == 0 ? "{\"" : ",\"") || !Literal(field.name) || !Literal("\":")) {
                return false;
            }
            std::string& text = fields_.*field.text;
            if (!(field.number ? Number(text, field.optional) : String(text))) return false;
        }
        return Literal("}") && at_ == line_.size();
    }

  private:
    bool Literal(std::string_view text) {
        if (line_.substr(at_, text.size()) != text) return false;
        at_ += text.size();
        return true;
    }
    bool String(std::string& text) {
        if (!Literal("\"")) return false;
        const std::size_t from = at_;
        for (; at_ < line_.size() && line_[at_] != '"'; ++at_) {
            const char c = line_[at_];
            if (c < 0x20 || c > 0x7E || c == '\\') return false;
        }
        if (at_ == line_.size()) return false;
        text.assign(line_.substr(from, at_ - from));
        ++at_;
        return true;
    }
    static bool Digit(char c) { return c >= '0' && c <= '9'; }
    // -?(0|[1-9][0-9]*)\.[0-9]+, or null where the field may be empty.
    bool Number(std::string& text, bool optional) {
        if (optional && Literal("null")) {
            text.clear();
            return true;
        }
        const std::size_t from = at_;
        if (at_ < line_.size() && line_[at_] == '-') ++at_;
        const std::size_t whole = at_;
        while (at_ < line_.size() && Digit(line_[at_])) ++at_;
        if (at_ == whole || (line_[whole] == '0' && at_ - whole > 1)) return false;
        if (at_ >= line_.size() || line_[at_] != '.') return false;
        const std::size_t fraction = ++at_;
        while (at_ < line_.size() && Digit(line_[at_])) ++at_;
        if (at_ == fraction) return false;
        text.assign(line_.substr(from, at_ - from));
        return true;
    }

    std::string_view line_;
    LogFields& fields_;
    std::size_t at_ = 0;
};

}  // namespace

bool HoldsControlCharacter(std::string_view name) {
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto byte = static_cast<unsigned char>(name[i]);
        const bool c1 =
            byte == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) < 0xA0;
        if (byte < 0x20 || byte == 0x7F || c1) return true;
    }
    return false;
}

LocalTime ToLocalTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    // Rounded down, so that a time before 1970 keeps its millisecond.
    const std::int64_t ms = floor<milliseconds>(when.time_since_epoch()).count();
    std::int64_t wholeSeconds = ms / 1000;
    int millisecond = static_cast<int>(ms % 1000);
    if (millisecond < 0) {
        millisecond += 1000;
        --wholeSeconds;
    }
    const auto time = static_cast<std::time_t>(wholeSeconds);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &time);
#else
    localtime_r(&time, &local);
#endif
    LocalTime result{local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                     local.tm_min,         local.tm_sec,     millisecond,   0};
    // The offset is how far the local fields, read as UTC, lie ahead of the time.
    const sys_seconds asUtc = DayOfDate(result.year, result.month, result.day) +
                              hours(result.hour) + minutes(result.minute) + seconds(result.second);
    result.offsetMinutes =
        static_cast<int>((asUtc - sys_seconds(seconds(wholeSeconds))).count() / 60);
    return result;
}

std::string Iso8601(const LocalTime& t) {
    char text[96];
    const int offset = t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes;
    std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03d%c%02d:%02d", t.year,
                  t.month, t.day, t.hour, t.minute, t.second, t.millisecond,
                  t.offsetMinutes < 0 ? '-' : '+', offset / 60, offset % 60);
    return text;
}

bool ParseIso8601(std::string_view t, std::int64_t& wallMilliseconds) {
    if (t.size() != 29 && t.size() != 24) return false;
    if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t[19] != '.') {
        return false;
    }
    unsigned hour, minute, second, millisecond;
    if (!WholeNumber(t.substr(11, 2), hour) || !WholeNumber(t.substr(14, 2), minute) ||
        !WholeNumber(t.substr(17, 2), second) || !WholeNumber(t.substr(20, 3), millisecond) ||
        hour > 23 || minute > 59 || second > 59) {
        return false;
    }
    // A log's lines nearly all share their date and offset with the line
    // before: the minutes from 1970 to that local midnight in UTC, kept per
    // thread, spare reading them again.
    thread_local struct {
        char date[10] = {};
        char zone[6] = {};
        std::int64_t minutes = 0;
    } last;
    const std::string_view date = t.substr(0, 10), zone = t.substr(23);
    if (date == std::string_view(last.date, 10) &&
        zone == std::string_view(last.zone, zone.size())) {
        wallMilliseconds = ((last.minutes + hour * 60 + minute) * 60 + second) * 1000 + millisecond;
        return true;
    }
    unsigned year, month, day;
    if (!WholeNumber(t.substr(0, 4), year) || !WholeNumber(t.substr(5, 2), month) ||
        !WholeNumber(t.substr(8, 2), day)) {
        return false;
    }
    std::int64_t offsetMinutes = 0;
    if (t.size() == 24) {
        if (t[23] != 'Z') return false;
    } else {
        unsigned offsetHours, offsetRest;
        if ((t[23] != '+' && t[23] != '-') || t[26] != ':' ||
            !WholeNumber(t.substr(24, 2), offsetHours) ||
            !WholeNumber(t.substr(27, 2), offsetRest) || offsetHours > 23 || offsetRest > 59) {
            return false;
        }
        offsetMinutes = offsetHours * 60 + offsetRest;
        if (t[23] == '-') offsetMinutes = -offsetMinutes;
    }
    const std::chrono::year_month_day ymd{std::chrono::year(static_cast<int>(year)),
                                          std::chrono::month(month), std::chrono::day(day)};
    if (!ymd.ok()) return false;
    const std::int64_t days =
        DayOfDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day))
            .time_since_epoch()
            .count();
    date.copy(last.date, 10);
    std::fill(std::begin(last.zone), std::end(last.zone), '\0');
    zone.copy(last.zone, zone.size());
    last.minutes = days * 24 * 60 - offsetMinutes;
    wallMilliseconds = ((last.minutes + hour * 60 + minute) * 60 + second) * 1000 + millisecond;
    return true;
}

LogFields FieldsOf(const LocalTime& time, const Reading& reading, const std::string& port) {
    const std::string voltage = reading.VoltageText();
    return {Iso8601(time),
            reading.CodeText(),
            voltage == kNoVoltageText ? std::string{} : voltage,
            reading.CelsiusDigits().value_or(""),
            reading.FahrenheitDigits().value_or(""),
            port};
}

std::string CsvHeader() {
    std::string header;
    for (const LogField& field : kLogFields) {
        if (!header.empty()) header += ',';
        header += field.name;
    }
    return header + "\n";
}

bool IsCsvHeader(std::string_view line) {
    // From the table itself, no text kept: a load left running on its own
    // thread as the program ends may still be asking.
    for (const LogField& field : kLogFields) {
        if (&field != &kLogFields.front()) {
            if (line.empty() || line.front() != ',') return false;
            line.remove_prefix(1);
        }
        if (line.substr(0, field.name.size()) != field.name) return false;
        line.remove_prefix(field.name.size());
    }
    return line.empty();
}

std::string CsvField(const std::string& text) {
    if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = "\"";
    for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

std::string LogLine(LogFormat format, const LogFields& fields) {
    std::string line;
    if (format == LogFormat::Csv) {
        for (const LogField& field : kLogFields) {
            if (&field != &kLogFields.front()) line += ',';
            line += CsvField(fields.*field.text);
        }
        return line + "\n";
    }
    // The numbers go in as their texts, digit for digit; a number passed
    // through a double would lose trailing zeros. The strings go through the
    // JSON library's escaping.
    line = "{";
    for (const LogField& field : kLogFields) {
        if (&field != &kLogFields.front()) line += ',';
        line.append("\"").append(field.name).append("\":");
        const std::string& text = fields.*field.text;
        if (field.optional && text.empty()) {
            line += "null";
        } else {
            // A string that is not UTF-8 (no name the reader takes) is
            // replaced rather than end the program.
            line += field.number ? text
                                 : nlohmann::json(text).dump(
                                       -1, ' ', false, nlohmann::json::error_handler_t::replace);
        }
    }
    return line + "}\n";
}

std::string CsvLine(const LocalTime& time, const Reading& reading, const std::string& port) {
    return LogLine(LogFormat::Csv, FieldsOf(time, reading, port));
}

const char* ParseLogLine(LogFormat format, std::string_view line, LogFields& fields,
                         LogReading& reading) {
    if (format == LogFormat::Csv) {
        if (const char* problem = SplitCsv(line, fields)) return problem;
    } else if (!ReadersJsonLine(line, fields).Read()) {
        JsonReading json(fields);
        if (const char* problem = json.Parse(line)) return problem;
    }
    return ReadFields(fields, reading);
}

const char* ParseJsonLineByParser(std::string_view line, LogFields& fields, LogReading& reading) {
    JsonReading json(fields);
    if (const char* problem = json.Parse(line)) return problem;
    return ReadFields(fields, reading);
}
