// The reader's lines and metrics for any reading of any board, with the
// ports, voltages and other options of any command line the reader takes:
// each line is one line; its csv and JSON lines read back, by the JSON
// parser and by the History window's loader, as the reading they were made
// from; its metrics are Prometheus's text format, in UTF-8, their labels
// the ports' names.
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_arguments.h"
#include "history_log.h"
#include "lines.h"
#include "metrics.h"
#include "options.h"

namespace {

// Stops the process on the first broken rule, so code after a call can rely on its condition. The
// text is printed as a C string, up to its first zero byte.
void Check(bool condition, const char* what, const std::string& text) {
    if (condition) return;
    std::fprintf(stderr, "reader lines: %s: %s\n", what, text.c_str());
    std::abort();
}

// The JSON library serves as the UTF-8 test: dump() in its default strict mode throws a type_error
// on a string holding invalid UTF-8.
bool IsUtf8(const std::string& text) {
    try {
        (void)nlohmann::json(text).dump();
        return true;
    } catch (const nlohmann::json::type_error&) {
        return false;
    }
}

bool IsNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// One sample line of the text format, `name{label="value",...} value`; its
// port label's value unescaped into `port` where it has one.
bool SampleLine(std::string_view line, std::string& port) {
    // `at` is the one cursor through the line and never passes its size, so each substr(at, ...)
    // below stays in range. A line without a port label leaves `port` as the caller set it.
    std::size_t at = 0;
    if (line.empty() || !IsNameStart(line[0])) return false;
    while (at < line.size() && IsNameChar(line[at])) ++at;
    if (at < line.size() && line[at] == '{') {
        ++at;
        for (;;) {
            const std::size_t nameFrom = at;
            if (at >= line.size() || !IsNameStart(line[at])) return false;
            while (at < line.size() && IsNameChar(line[at])) ++at;
            const std::string_view name = line.substr(nameFrom, at - nameFrom);
            // Near the line's end substr gives fewer than two characters, which compare unequal
            // and refuse the line.
            if (line.substr(at, 2) != "=\"") return false;
            at += 2;
            std::string value;
            for (;; ++at) {
                if (at >= line.size()) return false;
                if (line[at] == '"') break;
                if (line[at] == '\\') {
                    // Steps onto the escaped character; the loop's own ++at then passes it. So in
                    // `a\"b` the quote joins the value, giving a"b, instead of ending it.
                    if (++at >= line.size()) return false;
                    const char e = line[at];
                    if (e != '\\' && e != '"' && e != 'n') return false;
                    value += e == 'n' ? '\n' : e;
                } else {
                    value += line[at];
                }
            }
            ++at;
            if (name == "port") port = value;
            // After a comma the loop demands another name, so `{a="1",}` is refused, as is an
            // empty `{}`.
            if (at < line.size() && line[at] == ',') {
                ++at;
                continue;
            }
            if (at >= line.size() || line[at] != '}') return false;
            ++at;
            break;
        }
    }
    if (at >= line.size() || line[at] != ' ') return false;
    const std::string_view number = line.substr(at + 1);
    double value = 0;
    // from_chars takes neither leading spaces nor a plus sign, and its end must be the line's end:
    // `x 1.5` passes, while `x  1.5` with two spaces and `x 1.5 7` fail.
    const auto read = std::from_chars(number.data(), number.data() + number.size(), value);
    return !number.empty() && read.ec == std::errc{} && read.ptr == number.data() + number.size();
}

void CheckMetrics(const std::string& text, const std::vector<std::string>& ports) {
    Check(IsUtf8(text), "metrics not in UTF-8", text);
    // The closing newline is also what lets the loop below use find() unchecked: from any `from`
    // inside the text there is still a newline ahead.
    Check(!text.empty() && text.back() == '\n', "metrics not ended by a line", text);
    std::size_t from = 0;
    std::size_t upSeen = 0;
    while (from < text.size()) {
        const std::size_t end = text.find('\n', from);
        const std::string_view line(text.data() + from, end - from);
        from = end + 1;
        // Other comment lines and blank lines fall through to SampleLine, which refuses them.
        if (line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
        std::string port;
        Check(SampleLine(line, port), "not a metrics sample line", std::string(line));
        if (line.starts_with("ykt7410_up{")) {
            // Compared by position, so the up series must come in the order of `ports`. The count
            // is tested first to keep the index in range when there are too many series.
            Check(upSeen < ports.size() && port == ports[upSeen],
                  "the up series names another port", std::string(line));
            ++upSeen;
        }
    }
    Check(upSeen == ports.size(), "a port without its up series", text);
}

std::string One(const std::string& line, const char* format) {
    // The first newline must be the last character: "a\n" has size 2 and its newline at 1.
    // `format` is the failure message.
    Check(!line.empty() && line.back() == '\n' && line.find('\n') == line.size() - 1, format, line);
    return line.substr(0, line.size() - 1);
}

}  // namespace

// The input: the Sample (2 bytes), the time in seconds since 1970 (4),
// its milliseconds (2), the zone's offset in quarter hours (1), then the
// command line's arguments, each ended by a zero byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Also keeps `size - 9` below from wrapping round. Exactly nine bytes means an empty command
    // line.
    if (size < 9) return 0;
    const Sample sample{data[0], data[1]};
    std::uint32_t seconds = 0;
    std::memcpy(&seconds, data + 2, 4);
    const int millisecond = (data[6] | data[7] << 8) % 1000;
    // The remainder 0 to 104 becomes -48 to 56 quarter hours, that is -720 to 840 minutes, or
    // UTC-12:00 to UTC+14:00. A byte of 52 gives 60 minutes.
    const int offsetMinutes = (data[8] % 105 - 48) * 15;
    const std::vector<std::string> args = ZeroEndedArguments(data + 9, size - 9);
    const cli::CommandLine commandLine = cli::ParseCommandLine(args);
    // Help and usage errors carry no options, so there are no lines to make.
    if (!commandLine.options) return 0;
    const cli::Options& options = *commandLine.options;

    using namespace std::chrono;
    // Milliseconds in UTC, the value both read-back checks expect. Widened first, since 32 bits of
    // seconds times 1000 would overflow 32 bits.
    const std::int64_t wall = std::int64_t{seconds} * 1000 + millisecond;
    const sys_time<milliseconds> local(milliseconds(wall + offsetMinutes * 60000));
    // floor rounds towards the past, so the time of day is not negative even before 1970: 0
    // seconds at -720 minutes gives 31 December 1969, 12:00.
    const sys_days day = floor<days>(local);
    const year_month_day date(day);
    const hh_mm_ss clock(local - day);
    const LocalTime time{static_cast<int>(date.year()),
                         static_cast<int>(static_cast<unsigned>(date.month())),
                         static_cast<int>(static_cast<unsigned>(date.day())),
                         static_cast<int>(clock.hours().count()),
                         static_cast<int>(clock.minutes().count()),
                         static_cast<int>(clock.seconds().count()),
                         millisecond,
                         offsetMinutes};

    // One reading serves every port, so only the port's name tells their lines apart.
    const Reading reading = MakeReading(sample, options.vref, options.vsup);
    std::vector<std::string> ports = options.ports;
    if (ports.empty()) ports.push_back("/dev/ttyACM0");
    std::vector<cli::BoardStatus> boards;
    for (const std::string& port : ports) {
        const std::string text =
            One(cli::ReadingLine(cli::Format::Text, time, reading, port, ports.size() > 1), "text");
        // Only with several ports must the line begin with the port and two spaces.
        Check(ports.size() == 1 || text.starts_with(port + "  "), "text without its port", text);

        const std::string csv = One(cli::ReadingLine(cli::Format::Csv, time, reading, port), "csv");
        history::LogFields fields;
        history::LogReading read;
        const char* problem = history::ParseLogLine(history::LogFormat::Csv, csv, fields, read);
        Check(problem == nullptr, problem == nullptr ? "" : problem, csv);
        // The line is written in local time, so equality with `wall` shows that the zone's offset
        // was undone.
        Check(read.code == reading.code && read.wallMilliseconds == wall && fields.port == port,
              "csv read back as another reading", csv);

        const std::string json =
            One(cli::ReadingLine(cli::Format::Json, time, reading, port), "json");
        nlohmann::json parsed;
        try {
            parsed = nlohmann::json::parse(json);
        } catch (const nlohmann::json::exception& error) {
            Check(false, error.what(), json);
        }
        // is_object() comes first because value() throws on anything but an object.
        Check(parsed.is_object() && parsed.value("port", "") == port &&
                  parsed.value("code", "") == reading.CodeText(),
              "JSON of another reading", json);
        for (const char* number : {"voltage", "celsius", "fahrenheit"}) {
            // contains() must come before the index: on this non-const object, [] would add a
            // missing key as null, which would then pass as a value.
            Check(
                parsed.contains(number) && (parsed[number].is_number() || parsed[number].is_null()),
                "a JSON field that is no number", json);
        }
        problem = history::ParseLogLine(history::LogFormat::JsonLines, json, fields, read);
        Check(problem == nullptr, problem == nullptr ? "" : problem, json);
        Check(read.code == reading.code && read.wallMilliseconds == wall && fields.port == port,
              "JSON read back as another reading", json);

        cli::BoardStatus board;
        board.port = port;
        // The low bit of the sample's first byte also sets `up`, so in one input the boards are
        // all up or all down.
        board.up = (data[0] & 1) != 0;
        board.reading = reading;
        board.readErrors = seconds;
        boards.push_back(board);
    }
    // `boards` was filled in the order of `ports`, which the check by position relies on.
    CheckMetrics(cli::MetricsText(boards, "0.1.0"), ports);
    return 0;
}
