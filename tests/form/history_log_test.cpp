// Opening a reading log: each format the reader and the window write, one
// and several ports, with and without a header, rotated; each kind of bad
// line; files that are no log at all (random bytes too) and a truncated
// file; the ports' records with their gaps and their newest readings kept;
// the load from a file with its progress and cancel; and the save of an
// opened log's own lines.
#include "history_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "history_export.h"
#include "history_log_export.h"
#include "reading_lines.h"

using history::LoadedLog;
using history::LogFormat;
using history::LogParser;

namespace {

// 2026-12-15T12:00:00Z
constexpr std::int64_t kStart = 1797336000000;

Sample SampleOf(int code) {
    return {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
}

// The reader's csv line for `code` at `ms` after kStart, in the zone
// `offsetMinutes` east of UTC.
std::string CsvAt(std::int64_t ms, int code = 0x0A63, const std::string& port = "/dev/ttyACM0",
                  int offsetMinutes = 60) {
    // The test's own zone, whatever the machine's.
    using namespace std::chrono;
    const auto local = sys_time<milliseconds>(milliseconds(kStart + ms + offsetMinutes * 60000));
    const auto day = floor<days>(local);
    const year_month_day date(day);
    const hh_mm_ss clock(local - day);
    const LocalTime time{static_cast<int>(date.year()),
                         static_cast<int>(static_cast<unsigned>(date.month())),
                         static_cast<int>(static_cast<unsigned>(date.day())),
                         static_cast<int>(clock.hours().count()),
                         static_cast<int>(clock.minutes().count()),
                         static_cast<int>(clock.seconds().count()),
                         static_cast<int>(clock.subseconds().count()),
                         offsetMinutes};
    return CsvLine(time, MakeReading(SampleOf(code), "1.54", "5.00"), port);
}

// The reader's JSON line of the same reading.
std::string JsonAt(std::int64_t ms, int code = 0x0A63, const std::string& port = "/dev/ttyACM0") {
    std::string csv = CsvAt(ms, code, "p");
    std::vector<std::string> f;
    std::stringstream fields(csv.substr(0, csv.size() - 1));
    for (std::string field; std::getline(fields, field, ',');) f.push_back(field);
    const auto number = [](const std::string& text) { return text.empty() ? "null" : text; };
    return "{\"time\":\"" + f[0] + "\",\"code\":\"" + f[1] + "\",\"voltage\":" + f[2] +
           ",\"celsius\":" + number(f[3]) + ",\"fahrenheit\":" + number(f[4]) + ",\"port\":\"" +
           port + "\"}\n";
}

LoadedLog Parse(const std::string& text, std::size_t capacity = history::Record::kDefaultCapacity,
                std::size_t piece = 0) {
    LogParser parser("/logs/night.csv", capacity);
    if (piece == 0) {
        parser.Feed(text);
    } else {
        for (std::size_t at = 0; at < text.size(); at += piece) {
            parser.Feed(std::string_view(text).substr(at, piece));
        }
    }
    return parser.Finish();
}

// The readings (not gaps) of a port's record.
std::vector<history::Entry> Readings(const history::LogPort& port) {
    std::vector<history::Entry> entries;
    const history::Record& record = port.history.Entries();
    record.ForEach(record.Begin(), record.End(), [&](const history::Entry& entry) {
        if (!entry.IsGap()) entries.push_back(entry);
    });
    return entries;
}

std::string Repeat(int count, const std::function<std::string(int)>& line) {
    std::string text;
    for (int i = 0; i < count; ++i) text += line(i);
    return text;
}

const std::string kHeader = CsvHeader();

// ---- Formats ------------------------------------------------------------------

struct PortCount {
    std::string name;
    std::uint64_t readings;
};
struct FormatCase {
    const char* name;
    std::string text;
    LogFormat format;
    std::vector<PortCount> ports;
    std::uint64_t skipped = 0;
    std::uint64_t firstSkipped = 0;
    const char* reason = "";
};
TEST(HistoryLog, ReadsEveryFormatTheReaderAndTheWindowWrite) {
    const std::string a = "/dev/ttyACM0", b = "/dev/ttyUSB1";
    const FormatCase cases[] = {
        {"csv with its header",
         kHeader + CsvAt(0) + CsvAt(500) + CsvAt(1000),
         LogFormat::Csv,
         {{a, 3}}},
        {"csv appended, no header", CsvAt(0) + CsvAt(500), LogFormat::Csv, {{a, 2}}},
        {"csv of two boards",
         kHeader + CsvAt(0, 1, a) + CsvAt(0, 2, b) + CsvAt(500, 3, a),
         LogFormat::Csv,
         {{a, 2}, {b, 1}}},
        {"csv rotated into one file",
         kHeader + CsvAt(0) + kHeader + CsvAt(500),
         LogFormat::Csv,
         {{a, 2}},
         1,
         3,
         "a second header"},
        {"the window's save, no port",
         kHeader + CsvAt(0, 5, "") + CsvAt(500, 6, ""),
         LogFormat::Csv,
         {{"", 2}}},
        {"a port named with a comma and quotes",
         CsvAt(0, 7, "COM3, \"left\""),
         LogFormat::Csv,
         {{"COM3, \"left\"", 1}}},
        {"csv with Windows ends of line",
         kHeader.substr(0, kHeader.size() - 1) + "\r\n" +
             CsvAt(0).insert(CsvAt(0).size() - 1, "\r"),
         LogFormat::Csv,
         {{a, 1}}},
        {"a reading without a real temperature",
         kHeader + "2026-12-15T13:00:00.000+01:00,0x0000,0.0000,,,/dev/ttyACM0\n",
         LogFormat::Csv,
         {{a, 1}}},
        {"JSON Lines", JsonAt(0) + JsonAt(500), LogFormat::JsonLines, {{a, 2}}},
        {"JSON Lines of two boards",
         JsonAt(0, 1, a) + JsonAt(0, 2, b) + JsonAt(500, 3, b),
         LogFormat::JsonLines,
         {{a, 1}, {b, 2}}},
        {"JSON with members in another order and one more",
         "{\"port\":\"x\",\"extra\":true,\"fahrenheit\":null,\"celsius\":null,"
         "\"voltage\":1,\"code\":\"0x0FFF\",\"time\":\"2026-12-15T12:00:00.000Z\"}\n",
         LogFormat::JsonLines,
         {{"x", 1}}},
    };
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{7}}) {
            const LoadedLog log = Parse(c.text, history::Record::kDefaultCapacity, piece);
            ASSERT_EQ(log.refusal, "");
            EXPECT_EQ(log.format, c.format);
            ASSERT_EQ(log.ports.size(), c.ports.size());
            for (std::size_t i = 0; i < c.ports.size(); ++i) {
                EXPECT_EQ(log.ports[i].name, c.ports[i].name);
                EXPECT_EQ(log.ports[i].readings, c.ports[i].readings);
                EXPECT_EQ(Readings(log.ports[i]).size(), c.ports[i].readings);
            }
            EXPECT_EQ(log.skipped, c.skipped);
            EXPECT_EQ(log.firstSkipped, c.firstSkipped);
            EXPECT_EQ(log.firstSkippedReason, c.reason);
        }
    }
}

// The numbers of a line are the reading's, and its place is its line.
TEST(HistoryLog, EntriesHoldTheLinesNumbersTimesAndPlaces) {
    const std::string text = kHeader + CsvAt(0, 0x0A63) + CsvAt(250, 0x0123, "/dev/ttyUSB1") +
                             "2026-12-15T12:00:00.500Z,0x0ABC,1.2345,-3.5,25.7,/dev/ttyACM0\n";
    for (const LoadedLog& log :
         {Parse(text), Parse(JsonAt(0, 0x0A63) + JsonAt(250, 0x0123, "/dev/ttyUSB1") +
                             "{\"time\":\"2026-12-15T12:00:00.500Z\","
                             "\"code\":\"0x0abc\",\"voltage\":1.2345,"
                             "\"celsius\":-3.5,\"fahrenheit\":25.7,"
                             "\"port\":\"/dev/ttyACM0\"}\n")}) {
        ASSERT_EQ(log.refusal, "");
        ASSERT_EQ(log.ports.size(), 2u);
        const std::vector<history::Entry> first = Readings(log.ports[0]);
        ASSERT_EQ(first.size(), 2u);
        const Reading reading = MakeReading(SampleOf(0x0A63), "1.54", "5.00");
        EXPECT_EQ(first[0].wallMilliseconds, kStart);
        EXPECT_EQ(first[0].steadyMicroseconds, kStart * 1000);
        EXPECT_EQ(first[0].Code(), 0x0A63);
        EXPECT_FLOAT_EQ(first[0].voltage, std::stof(reading.VoltageText()));
        EXPECT_FLOAT_EQ(first[0].celsius, std::stof(*reading.CelsiusDigits()));
        EXPECT_EQ(first[1].wallMilliseconds, kStart + 500);
        EXPECT_EQ(first[1].Code(), 0x0ABC);
        EXPECT_FLOAT_EQ(first[1].voltage, 1.2345f);
        EXPECT_FLOAT_EQ(first[1].celsius, -3.5f);
        const bool csv = log.format == LogFormat::Csv;
        EXPECT_EQ(first[0].line, csv ? 2u : 1u);
        EXPECT_EQ(first[1].line, csv ? 4u : 3u);
        EXPECT_EQ(Readings(log.ports[1])[0].line, csv ? 3u : 2u);
    }
}

// ---- Bad lines ------------------------------------------------------------------

struct BadLineCase {
    const char* name;
    std::string line;  // between two good lines, the second at 1000 ms
    const char* reason;
};
TEST(HistoryLog, BadLinesAreSkippedAndTheFirstIsNamedWithItsLine) {
    const BadLineCase cases[] = {
        {"text in the code", "2026-12-15T13:00:00.500+01:00,0x0G63,0.9997,1,2,p\n",
         "text in the code field"},
        {"a code beyond 12 bits", "2026-12-15T13:00:00.500+01:00,0x1000,0.9997,1,2,p\n",
         "text in the code field"},
        {"text in the voltage", "2026-12-15T13:00:00.500+01:00,0x0A63,#.####,1,2,p\n",
         "text in the voltage field"},
        {"text in the celsius", "2026-12-15T13:00:00.500+01:00,0x0A63,0.9997,warm,2,p\n",
         "text in the celsius field"},
        {"an infinite fahrenheit", "2026-12-15T13:00:00.500+01:00,0x0A63,0.9997,1,inf,p\n",
         "text in the fahrenheit field"},
        {"a date that does not exist", "2026-02-30T13:00:00.500+01:00,0x0A63,0.9997,1,2,p\n",
         "text in the time field"},
        {"a time without its zone", "2026-12-15T13:00:00.500,0x0A63,0.9997,1,2,p\n",
         "text in the time field"},
        {"one field short", "2026-12-15T13:00:00.500+01:00,0x0A63,0.9997,1,2\n",
         "fewer than the six fields of a csv reading"},
        {"one field more", "2026-12-15T13:00:00.500+01:00,0x0A63,0.9997,1,2,p,q\n",
         "more than the six fields of a csv reading"},
        {"a quote left open", "2026-12-15T13:00:00.500+01:00,0x0A63,0.9997,1,2,\"p\n",
         "a quote left open"},
        {"a second header", kHeader, "a second header"},
        {"an empty line", "\n", "an empty line"},
        {"a JSON line in a csv log", JsonAt(500), "fewer than the six fields of a csv reading"},
        {"a line longer than any reading", std::string(5000, 'x') + "\n",
         "a line longer than any reading"},
        {"a clock stepped back", CsvAt(-1000), "earlier than the line before it of the same port"},
        // Times no clock the reader reads gives, beyond which the window's
        // time arithmetic would leave 64 bits.
        {"a time before 1970", "1969-12-31T23:59:59.999Z,0x0A63,0.9997,1,2,p\n",
         "a time before 1970 or after 2200"},
        {"a time after 2200", "2201-01-01T01:00:00.000+01:00,0x0A63,0.9997,1,2,p\n",
         "a time before 1970 or after 2200"},
        {"a time far after 2262", "9999-12-31T23:59:59.999Z,0x0A63,0.9997,1,2,p\n",
         "a time before 1970 or after 2200"},
        // A name the reader refuses: no line of its could carry it.
        {"a control character in the port",
         "2026-12-15T13:00:00.500+01:00,0x0A63,0.9997,1,2,p\tq\n",
         "a control character in the port field"},
        {"a C1 control in the port", "2026-12-15T13:00:00.500+01:00,0x0A63,0.9997,1,2,p\xC2\x85\n",
         "a control character in the port field"},
    };
    for (const BadLineCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const std::size_t piece : {std::size_t{0}, std::size_t{3}, std::size_t{4096}}) {
            const LoadedLog log =
                Parse(kHeader + CsvAt(0) + c.line + CsvAt(1000) + c.line + CsvAt(2000),
                      history::Record::kDefaultCapacity, piece);
            ASSERT_EQ(log.refusal, "");
            ASSERT_EQ(log.ports.size(), 1u);
            EXPECT_EQ(log.ports[0].readings, 3u);
            EXPECT_EQ(log.skipped, 2u);
            EXPECT_EQ(log.firstSkipped, 3u);
            EXPECT_EQ(log.firstSkippedReason, c.reason);
            EXPECT_EQ(log.SkippedText(),
                      std::string("2 lines skipped; the first, line 3: ") + c.reason + ".");
        }
    }
}

TEST(HistoryLog, BadJsonLinesAreSkippedWithTheirReason) {
    const std::pair<const char*, const char*> cases[] = {
        {"{\"time\":\"2026-12-15T12:00:00.500Z\",\"code\":\"0x0A63\"", "not JSON"},
        {"[1,2]", "not a JSON object"},
        {"{\"time\":\"2026-12-15T12:00:00.500Z\",\"code\":\"0x0A63\",\"voltage\":\"1\","
         "\"celsius\":1,\"fahrenheit\":2,\"port\":\"p\"}",
         "text in the voltage field"},
        {"{\"time\":\"2026-12-15T12:00:00.500Z\",\"code\":\"0x0A63\",\"voltage\":1,"
         "\"celsius\":1,\"fahrenheit\":2}",
         "no port field"},
        {"{\"time\":\"2026-12-15T12:00:00.500Z\",\"time\":\"x\",\"code\":\"0x0A63\","
         "\"voltage\":1,\"celsius\":1,\"fahrenheit\":2,\"port\":\"p\"}",
         "a field given twice"},
        {"{\"time\":{\"a\":1},\"code\":\"0x0A63\"}", "a nested object"},
        {"{\"time\":\"2026-12-15T12:00:00.500Z\",\"code\":\"0x0A63\",\"voltage\":1,"
         "\"celsius\":1,\"fahrenheit\":2,\"port\":\"p\"} trailing",
         "not JSON"},
        {"2026-12-15T13:00:00.500+01:00,0x0A63,0.9997,1,2,p", "not a JSON object"},
        // Saved as csv, the name would be a quoted field over two lines.
        {"{\"time\":\"2026-12-15T12:00:00.500Z\",\"code\":\"0x0A63\",\"voltage\":1,"
         "\"celsius\":1,\"fahrenheit\":2,\"port\":\"a\\nb\"}",
         "a control character in the port field"},
    };
    for (const auto& [line, reason] : cases) {
        SCOPED_TRACE(line);
        const LoadedLog log = Parse(JsonAt(0) + line + "\n" + JsonAt(1000));
        ASSERT_EQ(log.refusal, "");
        EXPECT_EQ(log.skipped, 1u);
        EXPECT_EQ(log.firstSkipped, 2u);
        EXPECT_EQ(log.firstSkippedReason, reason);
        EXPECT_EQ(log.SkippedText(), std::string("1 line skipped: line 2, ") + reason + ".");
    }
}

TEST(HistoryLog, AHalfLineAtTheEndIsSkipped) {
    const std::string whole = kHeader + CsvAt(0) + CsvAt(500);
    const std::string half = CsvAt(1000);
    const LoadedLog log = Parse(whole + half.substr(0, half.size() - 1));
    EXPECT_EQ(log.ports.at(0).readings, 2u);
    EXPECT_EQ(log.skipped, 1u);
    EXPECT_EQ(log.firstSkipped, 4u);
    EXPECT_EQ(log.firstSkippedReason, "a half line at the end (no end of line)");
}

// A truncated file at every length: never more than the half line skipped,
// and each whole line kept.
TEST(HistoryLog, ATruncatedFileKeepsItsWholeLines) {
    for (const std::string& text :
         {kHeader + CsvAt(0) + CsvAt(500) + CsvAt(1000), JsonAt(0) + JsonAt(500) + JsonAt(1000)}) {
        for (std::size_t length = 0; length <= text.size(); ++length) {
            SCOPED_TRACE(length);
            const std::string cut = text.substr(0, length);
            const LoadedLog log = Parse(cut);
            std::size_t wholeReadings = 0;
            for (std::size_t at = 0; (at = cut.find('\n', at)) != std::string::npos; ++at) {
                ++wholeReadings;
            }
            if (text.front() != '{' && wholeReadings > 0) --wholeReadings;  // the header
            if (wholeReadings == 0) {
                EXPECT_NE(log.refusal, "");
                continue;
            }
            ASSERT_EQ(log.refusal, "");
            EXPECT_EQ(log.ports.at(0).readings, wholeReadings);
            EXPECT_LE(log.skipped, 1u);
        }
    }
}

// The ends of what the reader writes: a clock at its very start, in a zone
// west of UTC too, and the end of 2200; a reading at the largest voltages
// either way, whose Fahrenheit value lies beyond a float.
TEST(HistoryLog, ReadsTheReadersLinesAtTheEndsOfTheirTimesAndNumbers) {
    const std::pair<const char*, std::int64_t> times[] = {
        {"1970-01-01T00:00:00.000Z", 0},
        {"1969-12-31T19:00:00.000-05:00", 0},
        {"2200-12-31T23:59:59.999Z", 7289654399999},
    };
    for (const auto& [time, milliseconds] : times) {
        SCOPED_TRACE(time);
        history::LogFields fields;
        history::LogReading reading;
        EXPECT_EQ(history::ParseLogLine(LogFormat::Csv,
                                        std::string(time) + ",0x0A63,0.9997,1,2,/dev/ttyACM0",
                                        fields, reading),
                  nullptr);
        EXPECT_EQ(reading.wallMilliseconds, milliseconds);
    }
    const std::string largest = "340282346638528859811704183484516925440";
    const std::pair<std::string, std::string> voltages[] = {
        {largest, "0.0001"},
        {"-" + largest, "0.000000000000000000000000000000033"},
        {"1.54", largest},
        {"-1.54", "-" + largest},
    };
    const LocalTime time{2026, 12, 15, 13, 4, 5, 123, 60};
    for (const auto& [vref, vsup] : voltages) {
        SCOPED_TRACE(vref + " " + vsup);
        for (const int code : {0, 1, 0x0800, 0x0FFF}) {
            const Reading made = MakeReading(SampleOf(code), vref, vsup);
            std::string line = CsvLine(time, made, "/dev/ttyACM0");
            line.pop_back();
            history::LogFields fields;
            history::LogReading reading;
            ASSERT_EQ(history::ParseLogLine(LogFormat::Csv, line, fields, reading), nullptr)
                << line;
            // The numbers as their texts have them.
            const auto number = [](const std::string& text) {
                float value = NAN;
                std::from_chars(text.data(), text.data() + text.size(), value);
                return value;
            };
            EXPECT_EQ(reading.code, code);
            EXPECT_EQ(reading.voltage, number(made.VoltageText()));
            if (made.temperature) {
                EXPECT_EQ(reading.celsius, number(*made.CelsiusDigits()));
            } else {
                EXPECT_TRUE(std::isnan(reading.celsius));
            }
        }
    }
}

// ---- Files that are no log --------------------------------------------------------

TEST(HistoryLog, AFileThatIsNoLogIsRefusedWithWhyAndItsLine) {
    const std::pair<std::string, const char*> cases[] = {
        {"", "night.csv is empty."},
        {kHeader, "night.csv holds no readings."},
        {kHeader + "garbage\n",
         "night.csv holds no readings. 1 line skipped: line 2, fewer than the six fields of a csv "
         "reading."},
        {"Dear diary,\nit was cold.\n",
         "night.csv is not a reading log: line 1 is neither the csv header nor a reading (fewer "
         "than the six fields of a csv reading)."},
        {"a,b,c,d,e,f\n",
         "night.csv is not a reading log: line 1 is neither the csv header nor a reading (text in "
         "the time field)."},
        {"\n" + CsvAt(0),
         "night.csv is not a reading log: line 1 is neither the csv header nor a reading (it is "
         "empty)."},
        {"{\"name\":\"settings\"}\n",
         "night.csv is not a reading log: line 1 is no JSON reading (no time field)."},
        {"2026-12-15 13:04:05.123  0x0A63  0.9997 V    31.8718\xC2\xB0"
         "C    89.3692\xC2\xB0"
         "F\n",
         "night.csv is not a reading log: line 1 is the reader's text output, not csv or JSON "
         "Lines."},
        {std::string(10000, 'z'),
         "night.csv is not a reading log: line 1 is longer than any reading."},
    };
    for (const auto& [text, refusal] : cases) {
        SCOPED_TRACE(refusal);
        const LoadedLog log = Parse(text);
        EXPECT_EQ(log.refusal, refusal);
        EXPECT_TRUE(log.ports.empty());
    }
}

// Random bytes, and random bytes after a good start: refused or read, never
// a crash, never more lines than the bytes hold.
TEST(HistoryLog, RandomBytesNeverCrashIt) {
    std::mt19937 random(2950);
    for (int round = 0; round < 200; ++round) {
        std::string bytes(random() % 3000, '\0');
        for (char& byte : bytes) {
            // Now and then a newline, a comma, a brace or a quote, so that
            // lines and fields come about.
            const unsigned pick = random() % 16;
            byte = pick == 0   ? '\n'
                   : pick == 1 ? ','
                   : pick == 2 ? '{'
                   : pick == 3 ? '"'
                               : char(random());
        }
        const std::string start = round % 2 ? kHeader + CsvAt(0) : JsonAt(0);
        for (const std::string& text : {bytes, start + bytes}) {
            const LoadedLog log = Parse(text, 2048);
            EXPECT_LE(log.lines, text.size() + 1);
            if (log.refusal.empty()) {
                ASSERT_FALSE(log.ports.empty());
                EXPECT_LE(log.ports.size(), history::kMostPorts);
            }
        }
    }
}

TEST(HistoryLog, PortsBeyondTheMostALogMayHaveAreSkipped) {
    const std::string text = Repeat(history::kMostPorts + 3,
                                    [](int i) { return CsvAt(0, 1, "port" + std::to_string(i)); });
    const LoadedLog log = Parse(text);
    EXPECT_EQ(log.ports.size(), history::kMostPorts);
    EXPECT_EQ(log.skipped, 3u);
    EXPECT_EQ(log.firstSkipped, history::kMostPorts + 1);
    EXPECT_EQ(log.firstSkippedReason, "more ports than a log may have");
}

// ---- The ports' records -------------------------------------------------------------

// A gap where the next reading comes more than 1.5 times the usual spacing
// later, on each port by its own spacing.
TEST(HistoryLog, GapsWhereAPortsReadingComesLaterThanOneAndAHalfItsUsualSpacing) {
    // Port a every 500 ms with holes of 751 and 749 ms past the usual; port b
    // every 2 s with one hole of 5 s.
    std::vector<std::int64_t> a, b;
    std::int64_t t = 0;
    for (int i = 0; i < 40; ++i) a.push_back(t += 500);
    a.push_back(t += 751);  // a gap before this one
    for (int i = 0; i < 40; ++i) a.push_back(t += 500);
    a.push_back(t += 749);  // not a gap
    for (int i = 0; i < 5; ++i) a.push_back(t += 500);
    t = 0;
    for (int i = 0; i < 20; ++i) b.push_back(t += 2000);
    b.push_back(t += 5000);
    for (int i = 0; i < 20; ++i) b.push_back(t += 2000);
    std::vector<std::pair<std::int64_t, std::string>> lines;
    for (std::int64_t at : a) lines.push_back({at, CsvAt(at, 1, "a")});
    for (std::int64_t at : b) lines.push_back({at, CsvAt(at, 2, "b")});
    std::stable_sort(lines.begin(), lines.end(),
                     [](const auto& x, const auto& y) { return x.first < y.first; });
    std::string text;
    for (const auto& [at, line] : lines) text += line;

    const LoadedLog log = Parse(text);
    ASSERT_EQ(log.ports.size(), 2u);
    for (const auto& [port, times, gapAfter] : {std::tuple{0, a, 40}, std::tuple{1, b, 20}}) {
        SCOPED_TRACE(port);
        const history::Record& record = log.ports[port].history.Entries();
        ASSERT_EQ(record.Size(), times.size() + 1);
        std::size_t reading = 0;
        for (std::uint64_t n = record.Begin(); n < record.End(); ++n) {
            const history::Entry& entry = record[n];
            if (n - record.Begin() == static_cast<std::uint64_t>(gapAfter)) {
                EXPECT_TRUE(entry.IsGap());
                EXPECT_EQ(entry.wallMilliseconds,
                          kStart + times[gapAfter - 1] + (port == 0 ? 500 : 2000));
                continue;
            }
            ASSERT_FALSE(entry.IsGap()) << n;
            EXPECT_EQ(entry.wallMilliseconds, kStart + times[reading++]);
        }
        EXPECT_EQ(record.Summarise(record.Begin(), record.End()).gaps, 1u);
    }
}

// A port with more readings than the record holds keeps its newest, and says so.
TEST(HistoryLog, APortBeyondTheRecordsCapacityKeepsItsNewestReadings) {
    constexpr int kCapacity = 1024;
    for (const int count : {kCapacity, kCapacity + 1, 3 * kCapacity + 17}) {
        SCOPED_TRACE(count);
        // A gap every 100 readings, so that the gaps take room too.
        std::int64_t t = 0;
        const std::string text = kHeader + Repeat(count, [&t](int i) {
                                     t += i % 100 == 99 ? 5000 : 500;
                                     return CsvAt(t, i % 4096);
                                 });
        const LoadedLog log = Parse(text, kCapacity);
        ASSERT_EQ(log.refusal, "");
        const history::LogPort& port = log.ports.at(0);
        EXPECT_EQ(port.readings, static_cast<std::uint64_t>(count));
        const history::Record& record = port.history.Entries();
        EXPECT_LE(record.Size(), record.Capacity());
        const std::vector<history::Entry> kept = Readings(port);
        ASSERT_FALSE(kept.empty());
        // The newest reading is the file's last line, and they come in order.
        EXPECT_EQ(kept.back().line, static_cast<std::uint32_t>(count + 1));
        for (std::size_t i = 1; i < kept.size(); ++i) {
            ASSERT_EQ(kept[i].line, kept[i - 1].line + 1);
        }
        const history::Summary whole = record.Summarise(record.Begin(), record.End());
        EXPECT_EQ(whole.readings, kept.size());
        // Its summaries are the same as those of a record filled one by one.
        history::Summary summary;
        for (const history::Entry& entry : kept) summary.Add(entry);
        EXPECT_NEAR(whole.code.mean, summary.code.mean, 1e-9);
        EXPECT_EQ(whole.minCode, summary.minCode);
        EXPECT_EQ(whole.maxCode, summary.maxCode);
        if (count > static_cast<int>(kept.size())) {
            EXPECT_GT(record.Dropped(), 0u);
            EXPECT_EQ(history::KeptText(port), "Newest " + std::to_string(kept.size()) + " of " +
                                                   std::to_string(count) + " readings kept.");
            EXPECT_GE(kept.size() + record.Capacity() / 100 + 1, record.Capacity());
        } else {
            EXPECT_EQ(record.Dropped(), 0u);
            EXPECT_EQ(history::KeptText(port), "");
        }
    }
}

// ---- From a file -------------------------------------------------------------------

class HistoryLogFile : public ::testing::Test {
  protected:
    void SetUp() override {
        folder_ = std::filesystem::temp_directory_path() /
                  ("history_log_test_" +
                   std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }

    std::string Write(const std::string& name, const std::string& text) {
        const std::filesystem::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << text;
        return path.string();
    }
    static std::string Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), {}};
    }

    std::filesystem::path folder_;
};

// A log read in pieces on several threads, with its progress, until cancelled.
TEST_F(HistoryLogFile, LoadsInPiecesWithProgressUntilCancelled) {
    const std::string text =
        kHeader + Repeat(40000, [](int i) { return CsvAt(i * 500, i % 4096); });
    ASSERT_GT(text.size(), 2u << 20);
    const std::string path = Write("night.csv", text);
    history::LoadOptions options;
    options.pieceBytes = 256 << 10;
    options.threads = 3;
    std::atomic<bool> cancel{false};
    std::vector<std::pair<std::uint64_t, std::uint64_t>> progress;
    const LoadedLog log = history::LoadLogs(
        {path}, cancel,
        [&](std::uint64_t done, std::uint64_t total) {
            progress.push_back({done, total});
        },
        options);
    ASSERT_EQ(log.refusal, "");
    EXPECT_EQ(log.ports.at(0).readings, 40000u);
    EXPECT_EQ(log.skipped, 0u);
    ASSERT_GE(progress.size(), 3u);
    EXPECT_EQ(progress.back(),
              std::make_pair(std::uint64_t{text.size()}, std::uint64_t{text.size()}));
    for (std::size_t i = 1; i < progress.size(); ++i)
        EXPECT_GT(progress[i].first, progress[i - 1].first);

    // Cancelled after the first progress.
    const LoadedLog cancelled = history::LoadLogs(
        {path}, cancel, [&](std::uint64_t, std::uint64_t) { cancel = true; }, options);
    EXPECT_TRUE(cancelled.cancelled);
    EXPECT_TRUE(cancelled.ports.empty());

    cancel = false;
    const LoadedLog missing = history::LoadLog((folder_ / "none.csv").string(), cancel, {});
    EXPECT_EQ(missing.refusal, "Could not open none.csv.");
}

// A file cut short, or grown, while its pieces are read: read as far as it
// goes, without fault, nothing counted that it never held.
TEST_F(HistoryLogFile, AFileThatShrinksOrGrowsWhileItIsReadIsReadAsFarAsItGoes) {
    const std::string text = kHeader + Repeat(20000, [](int i) { return CsvAt(i * 500, 1); });
    history::LoadOptions options;
    options.pieceBytes = 64 << 10;
    options.threads = 1;
    for (const bool shrinks : {true, false}) {
        SCOPED_TRACE(shrinks ? "shrinks" : "grows");
        const std::string path = Write("night.csv", text);
        std::atomic<bool> cancel{false};
        bool changed = false;
        const LoadedLog log = history::LoadLogs(
            {path}, cancel,
            [&](std::uint64_t, std::uint64_t) {
                if (std::exchange(changed, true)) return;
                if (shrinks) {
                    std::error_code error;  // a system may refuse it while the file is open
                    std::filesystem::resize_file(path, text.size() / 3, error);
                } else {
                    std::ofstream(path, std::ios::binary | std::ios::app)
                        << std::string(100000, 'x') << "\n"
                        << CsvAt(20000 * 500, 2);
                }
            },
            options);
        ASSERT_TRUE(changed);
        if (!log.refusal.empty()) continue;
        ASSERT_EQ(log.ports.size(), 1u);
        EXPECT_LE(log.ports[0].readings, shrinks ? 20000u : 20001u);
        EXPECT_LE(log.lines, shrinks ? 20001u : 20003u);
    }
}

// Every field of two opened logs that must be the same.
void ExpectSameLog(const LoadedLog& a, const LoadedLog& b) {
    EXPECT_EQ(a.refusal, b.refusal);
    EXPECT_EQ(a.path, b.path);
    EXPECT_EQ(a.lines, b.lines);
    EXPECT_EQ(a.skipped, b.skipped);
    EXPECT_EQ(a.firstSkipped, b.firstSkipped);
    EXPECT_EQ(a.firstSkippedReason, b.firstSkippedReason);
    ASSERT_EQ(a.files.size(), b.files.size());
    for (std::size_t i = 0; i < a.files.size(); ++i) {
        const history::LogFile &x = a.files[i], &y = b.files[i];
        EXPECT_EQ(std::tie(x.path, x.format, x.refusal, x.lines, x.skipped, x.firstSkipped,
                           x.firstSkippedReason, x.repeated),
                  std::tie(y.path, y.format, y.refusal, y.lines, y.skipped, y.firstSkipped,
                           y.firstSkippedReason, y.repeated))
            << x.path;
    }
    ASSERT_EQ(a.ports.size(), b.ports.size());
    for (std::size_t i = 0; i < a.ports.size(); ++i) {
        const history::LogPort &x = a.ports[i], &y = b.ports[i];
        SCOPED_TRACE(x.name);
        EXPECT_EQ(x.name, y.name);
        EXPECT_EQ(x.readings, y.readings);
        ASSERT_EQ(x.runs.size(), y.runs.size());
        for (std::size_t r = 0; r < x.runs.size(); ++r) {
            EXPECT_EQ(std::tie(x.runs[r].from, x.runs[r].file),
                      std::tie(y.runs[r].from, y.runs[r].file));
        }
        const history::Record &p = x.history.Entries(), &q = y.history.Entries();
        ASSERT_EQ(p.Begin(), q.Begin());
        ASSERT_EQ(p.End(), q.End());
        for (std::uint64_t n = p.Begin(); n < p.End(); ++n) {
            // Every byte of the entry, its line and a not-a-number's bits too.
            ASSERT_EQ(std::memcmp(&p[n], &q[n], sizeof(history::Entry)), 0) << "entry " << n;
        }
    }
}

// A log of every kind of line there is to get wrong where a piece begins
// or ends: bad lines, a clock stepped back, a second header, an empty line,
// a line longer than any reading, ports beyond the most a log may have, a
// half line at the end.
std::string Tricky(LogFormat format, int readings, std::int64_t from = 0) {
    const auto line = [format](std::int64_t ms, int code, const std::string& port) {
        return format == LogFormat::Csv ? CsvAt(ms, code, port) : JsonAt(ms, code, port);
    };
    std::string text = format == LogFormat::Csv ? kHeader : "";
    for (int i = 0; i < readings; ++i) {
        const std::int64_t t = from + i * 500;
        text += line(t, i % 4096, "a");
        if (i % 3 == 0) text += line(t + 100, 7, "b");
        if (i % 17 == 5) text += line(t - 2000, 1, "a");
        if (i % 29 == 3) text += "bad line\n";
        if (i % 41 == 7) text += std::string(5000, 'x') + "\n";
        if (i % 53 == 11) text += "\r\n";
        if (i % 61 == 13) text += kHeader;
        if (i == readings / 2) {
            for (int p = 0; p < 40; ++p) text += line(t + 200, 3, "p" + std::to_string(p));
        }
    }
    const std::string last = line(from + readings * 500, 5, "a");
    return text + last.substr(0, last.size() / 2);
}

// Read in pieces of any size, on one thread or several, with room for all
// or for few, the log is what a read of each file whole, on one thread,
// gives: each piece's lines split at its ends.
TEST_F(HistoryLogFile, PiecesReadApartGiveWhatAWholeReadGives) {
    const std::vector<std::vector<std::string>> sets = {
        {Write("tricky.csv", Tricky(LogFormat::Csv, 400))},
        {Write("tricky.jsonl", Tricky(LogFormat::JsonLines, 400))},
        {Write("mark.csv",
               "\xEF\xBB\xBF" + Repeat(300,
                                       [](int i) {
                                           return CsvAt(i * 500, i % 4096)
                                               .insert(CsvAt(i * 500, i % 4096).size() - 1, "\r");
                                       }))},
        // Two files, the later named first, the second repeating the end
        // of the first.
        {Write("later.jsonl", Tricky(LogFormat::JsonLines, 200, 150000)),
         Write("earlier.csv", Tricky(LogFormat::Csv, 400))},
    };
    std::atomic<bool> cancel{false};
    for (const std::vector<std::string>& paths : sets) {
        for (const std::size_t capacity : {history::kMostHeld, std::size_t{200}}) {
            SCOPED_TRACE(paths.front() + " capacity " + std::to_string(capacity));
            history::LoadOptions whole;
            whole.capacity = capacity;
            whole.pieceBytes = ~std::uint64_t{0};
            whole.threads = 1;
            const LoadedLog once = history::LoadLogs(paths, cancel, {}, whole);
            ASSERT_EQ(once.refusal, "");
            for (const std::uint64_t piece : {61, 4096}) {
                for (const unsigned threads : {1u, 3u}) {
                    SCOPED_TRACE(std::to_string(piece) + " bytes, " + std::to_string(threads) +
                                 " threads");
                    history::LoadOptions options = whole;
                    options.pieceBytes = piece;
                    options.threads = threads;
                    ExpectSameLog(history::LoadLogs(paths, cancel, {}, options), once);
                }
            }
        }
    }
}

// Several files, named in any order: in time order, each port one record
// across them, its entries' lines each in its own file; bad lines counted
// and named per file.
TEST_F(HistoryLogFile, SeveralFilesAreOneRecordPerPortInTimeOrder) {
    const std::string day1 =
        Write("day1.jsonl", Repeat(10, [](int i) {
                  return JsonAt(i * 500, 1, "a") + (i < 3 ? JsonAt(i * 500, 2, "c") : "");
              }));
    const std::string day2 =
        Write("day2.csv", kHeader + Repeat(10, [](int i) {
                              return CsvAt(10000 + i * 500, 3, "a") +
                                     (i < 5 ? CsvAt(10000 + i * 500, 4, "b") : "");
                          }));
    const std::string day3 =
        Write("day3.csv", kHeader + Repeat(10, [](int i) {
                              return CsvAt(20000 + i * 500, 5, "a") + (i == 1 ? "bad\n" : "");
                          }));
    std::atomic<bool> cancel{false};
    const LoadedLog log = history::LoadLogs({day3, day1, day2}, cancel, {});
    ASSERT_EQ(log.refusal, "");
    ASSERT_EQ(log.files.size(), 3u);
    EXPECT_EQ(log.files[0].path, day1);
    EXPECT_EQ(log.files[0].format, LogFormat::JsonLines);
    EXPECT_EQ(log.files[1].path, day2);
    EXPECT_EQ(log.files[2].path, day3);
    EXPECT_EQ(log.path, day1);
    EXPECT_EQ(log.Name(), "day1.jsonl and 2 more");
    EXPECT_EQ(log.lines, 13u + 16u + 12u);
    EXPECT_EQ(log.SkippedText(),
              "day3.csv: 1 line skipped: line 4, fewer than the six fields of a csv reading.");

    ASSERT_EQ(log.ports.size(), 3u);
    EXPECT_EQ(log.ports[0].name, "a");
    EXPECT_EQ(log.ports[1].name, "c");
    EXPECT_EQ(log.ports[2].name, "b");
    EXPECT_EQ(log.ports[0].readings, 30u);
    const history::LogPort& a = log.ports[0];
    const history::Record& record = a.history.Entries();
    std::int64_t last = 0;
    std::vector<std::uint32_t> files;
    for (std::uint64_t n = record.Begin(); n < record.End(); ++n) {
        const history::Entry& entry = record[n];
        EXPECT_GT(entry.wallMilliseconds, last) << n;
        last = entry.wallMilliseconds;
        if (entry.IsGap()) continue;
        // Its own file's code, and the line of that file it came from.
        const std::uint32_t file = a.FileOf(n);
        files.push_back(file);
        EXPECT_EQ(entry.Code(), file == 0 ? 1 : file == 1 ? 3 : 5) << n;
        const std::int64_t i = (entry.wallMilliseconds - kStart) % 10000 / 500;
        const std::uint32_t line =
            static_cast<std::uint32_t>(file == 0   ? 1 + i + std::min<std::int64_t>(i, 3)
                                       : file == 1 ? 2 + i + std::min<std::int64_t>(i, 5)
                                                   : 2 + i + (i > 1));
        EXPECT_EQ(entry.line, line) << n;
    }
    EXPECT_EQ(files.size(), 30u);
    EXPECT_TRUE(std::is_sorted(files.begin(), files.end()));
    EXPECT_EQ(a.runs.size(), 3u);
    EXPECT_EQ(log.ports[2].runs.size(), 1u);
    EXPECT_EQ(log.ports[2].runs[0].file, 1u);
}

// A folder opens as the reading logs in it, its other files refused and
// said so; a file named beside its folder once.
TEST_F(HistoryLogFile, AFolderOpensAsTheReadingLogsInIt) {
    const std::filesystem::path logs = folder_ / "logs";
    std::filesystem::create_directories(logs / "older");
    const std::string a = Write("logs/a.csv", kHeader + CsvAt(0) + CsvAt(500));
    Write("logs/b.jsonl", JsonAt(1000) + JsonAt(1500) + JsonAt(2000));
    Write("logs/notes.txt", "Dear diary,\nit was cold.\n");
    Write("logs/plain.csv", CsvAt(3000));
    Write("logs/empty.csv", "");
    Write("logs/older/c.csv", kHeader + CsvAt(5000));
    std::atomic<bool> cancel{false};
    const LoadedLog log = history::LoadLogs({a, logs.string()}, cancel, {});
    ASSERT_EQ(log.refusal, "");
    ASSERT_EQ(log.ports.size(), 1u);
    EXPECT_EQ(log.ports[0].readings, 5u);
    ASSERT_EQ(log.files.size(), 5u);
    EXPECT_EQ(log.Name(), "a.csv and 1 more");
    EXPECT_EQ(log.SkippedText(),
              "empty.csv is empty. "
              "notes.txt is not a reading log: line 1 is neither the csv header nor a JSON "
              "reading. "
              "plain.csv is not a reading log: line 1 is neither the csv header nor a JSON "
              "reading.");

    // A folder of no logs is refused, each of its files with its reason.
    const LoadedLog none = history::LoadLogs(
        {(folder_ / "logs" / "notes.txt").string(), (folder_ / "logs" / "empty.csv").string()},
        cancel, {});
    EXPECT_TRUE(none.ports.empty());
    EXPECT_EQ(none.refusal,
              "empty.csv is empty. notes.txt is not a reading log: line 1 is neither the csv "
              "header nor a reading (fewer than the six fields of a csv reading).");
    std::filesystem::create_directories(folder_ / "bare");
    EXPECT_EQ(history::LoadLogs({(folder_ / "bare").string()}, cancel, {}).refusal,
              "The folder bare holds no files.");
}

// A reading that an earlier file holds too (a copy, rotated files that
// overlap) counts once; a different reading of the same port within the
// stretch of the files before it is a line skipped.
TEST_F(HistoryLogFile, AReadingRepeatedAcrossFilesCountsOnce) {
    const auto readings = [](int from, int to) {
        std::string text = kHeader;
        for (int i = from; i < to; ++i) text += CsvAt(i * 500, i, "a");
        return text;
    };
    const std::string one = Write("one.csv", readings(0, 10));
    const std::string copy = Write("copy.csv", readings(0, 10));
    const std::string two = Write("two.csv", readings(5, 15));
    const std::string odd = Write("odd.csv", kHeader + CsvAt(1750, 99, "a"));
    std::atomic<bool> cancel{false};
    const LoadedLog log = history::LoadLogs({two, odd, one, copy}, cancel, {});
    ASSERT_EQ(log.refusal, "");
    ASSERT_EQ(log.ports.size(), 1u);
    EXPECT_EQ(log.ports[0].readings, 15u);
    const std::vector<history::Entry> kept = Readings(log.ports[0]);
    ASSERT_EQ(kept.size(), 15u);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        EXPECT_EQ(kept[i].wallMilliseconds, kStart + static_cast<std::int64_t>(i) * 500);
        EXPECT_EQ(kept[i].Code(), i);
    }
    // In time order, a tie by name.
    ASSERT_EQ(log.files.size(), 4u);
    const std::pair<std::string, std::uint64_t> repeated[] = {
        {copy, 0}, {one, 10}, {odd, 0}, {two, 5}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(log.files[i].path, repeated[i].first);
        EXPECT_EQ(log.files[i].repeated, repeated[i].second) << log.files[i].path;
    }
    EXPECT_EQ(log.files[2].skipped, 1u);
    EXPECT_EQ(log.files[2].firstSkippedReason,
              "earlier than the readings of the same port in the file before it");
    EXPECT_EQ(log.SkippedText(),
              "odd.csv: 1 line skipped: line 2, earlier than the readings of the same port in "
              "the file before it.");
}

// Beyond the capacity, each port keeps its newest readings, the ports
// levelled (one with fewer keeps all of its own), and says so; whatever the
// file holds, the load holds no more than the capacity and its margin.
TEST_F(HistoryLogFile, BeyondTheCapacityEachPortKeepsItsNewest) {
    std::string first = kHeader, second = kHeader;
    for (int i = 0; i < 2000; ++i) {
        first += CsvAt(i * 500, 1, "a");
        if (i < 500) first += CsvAt(i * 500 + 100, 2, "b");
    }
    for (int i = 0; i < 2500; ++i) {
        if (i < 1000) second += CsvAt(1000000 + i * 500, 3, "a");
        second += CsvAt(1000000 + i * 500 + 100, 4, "c");
    }
    const std::string later = Write("later.csv", second), earlier = Write("earlier.csv", first);
    history::LoadOptions options;
    options.capacity = 2048;
    std::atomic<bool> cancel{false};
    const LoadedLog log = history::LoadLogs({later, earlier}, cancel, {}, options);
    ASSERT_EQ(log.refusal, "");
    ASSERT_EQ(log.ports.size(), 3u);
    // 3000, 500 and 2500 readings in 2048: b all of its own, a and c the
    // rest, a's newest all in the later file.
    const struct {
        const char* name;
        std::uint64_t readings, kept;
        std::int64_t last;
    } ports[] = {{"a", 3000, 774, 1000000 + 999 * 500},
                 {"b", 500, 500, 499 * 500 + 100},
                 {"c", 2500, 774, 1000000 + 2499 * 500 + 100}};
    std::uint64_t entries = 0;
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(ports[i].name);
        const history::LogPort& port = log.ports[i];
        EXPECT_EQ(port.name, ports[i].name);
        EXPECT_EQ(port.readings, ports[i].readings);
        const std::vector<history::Entry> kept = Readings(port);
        ASSERT_EQ(kept.size(), ports[i].kept);
        EXPECT_EQ(kept.back().wallMilliseconds, kStart + ports[i].last);
        for (std::size_t k = 1; k < kept.size(); ++k) {
            ASSERT_GT(kept[k].wallMilliseconds, kept[k - 1].wallMilliseconds);
        }
        EXPECT_EQ(history::KeptText(port), ports[i].kept == ports[i].readings
                                               ? std::string()
                                               : "Newest " + std::to_string(ports[i].kept) +
                                                     " of " + std::to_string(ports[i].readings) +
                                                     " readings kept.");
        entries += port.history.Entries().Size();
    }
    EXPECT_EQ(entries, 2048u);

    // One file of many readings read whole: never more held at once than
    // the capacity and its margin.
    const std::string many =
        Write("many.csv", kHeader + Repeat(60000, [](int i) { return CsvAt(i * 500, i % 4096); }));
    options.pieceBytes = ~std::uint64_t{0};
    const LoadedLog big = history::LoadLogs({many}, cancel, {}, options);
    ASSERT_EQ(big.refusal, "");
    EXPECT_EQ(big.ports.at(0).readings, 60000u);
    EXPECT_EQ(Readings(big.ports[0]).size(), 2048u);
    EXPECT_EQ(Readings(big.ports[0]).back().line, 60001u);
    EXPECT_LE(big.mostHeld, 2048u + 2 * (2048u / 32 + 1));
}

// Saving an opened log writes its own lines of the stretch: a csv log's
// unchanged, a JSON log's as csv lines of its texts; a log changed since it
// was opened stops the save with words.
TEST_F(HistoryLogFile, SavesTheFilesOwnLinesOfTheStretch) {
    std::vector<std::string> csv, json;
    std::string csvText = kHeader, jsonText;
    for (int i = 0; i < 40; ++i) {
        // Two ports, and a gap on the first after reading 20.
        const std::int64_t t = i * 500 + (i > 20 ? 5000 : 0);
        csv.push_back(CsvAt(t, 100 + i, "a"));
        json.push_back(JsonAt(t, 100 + i, "a"));
        csvText += csv.back() + CsvAt(t, 7, "b");
        jsonText += json.back() + JsonAt(t, 7, "b");
        if (i == 30) csvText += "bad line\n";
    }
    for (const bool isJson : {false, true}) {
        SCOPED_TRACE(isJson);
        const std::string source =
            Write(isJson ? "night.jsonl" : "night.csv", isJson ? jsonText : csvText);
        std::atomic<bool> cancel{false};
        auto log = std::make_shared<LoadedLog>(history::LoadLog(source, cancel, {}));
        ASSERT_EQ(log->refusal, "");
        const history::Record& record = log->ports.at(0).history.Entries();
        ASSERT_EQ(record.Size(), 41u) << "40 readings and a gap";
        // Readings 10 to 29, the gap among them, in slices as small as can be.
        const std::string saved = (folder_ / "saved.csv").string();
        history::LogLinesSave save(log, {{0, 10, 31}}, std::fopen(saved.c_str(), "wb"));
        int slices = 0;
        while (save.WriteSlice()) ++slices;
        EXPECT_TRUE(save.Finish());
        EXPECT_EQ(save.Problem(), "");
        EXPECT_EQ(save.LinesWritten(), 20u);
        std::string expected = kHeader;
        for (int i = 10; i < 30; ++i) expected += csv[static_cast<std::size_t>(i)];
        EXPECT_EQ(Read(saved), expected);

        // Both ports: each reading of the first and of the second at the
        // same time, the one earlier in the log first.
        history::LogLinesSave both(log, {{1, 12, 15}, {0, 10, 14}},
                                   std::fopen(saved.c_str(), "wb"));
        while (both.WriteSlice()) {
        }
        EXPECT_TRUE(both.Finish());
        EXPECT_EQ(both.LinesWritten(), 7u);
        EXPECT_EQ(Read(saved), kHeader + csv[10] + csv[11] + csv[12] + CsvAt(12 * 500, 7, "b") +
                                   csv[13] + CsvAt(13 * 500, 7, "b") + CsvAt(14 * 500, 7, "b"));

        // The log rewritten: its lines are no longer the readings opened.
        Write(isJson ? "night.jsonl" : "night.csv", kHeader + CsvAt(0, 1, "a") + CsvAt(99, 2, "a"));
        history::LogLinesSave changed(log, {{0, 0, 41}}, std::fopen(saved.c_str(), "wb"));
        while (changed.WriteSlice()) {
        }
        EXPECT_FALSE(changed.Finish());
        EXPECT_EQ(changed.Problem(), history::FileNameOf(source) +
                                         " has changed since it was opened; the save stopped.");
    }
}

// A stretch across two files saved: each reading's own line from its own
// file, a JSON file's as a csv line of its texts; a file changed since it
// was opened is named.
TEST_F(HistoryLogFile, SavesEachLineOfAStretchFromItsOwnFile) {
    std::vector<std::string> lines;
    std::string first = kHeader, second;
    for (int i = 0; i < 20; ++i) {
        lines.push_back(CsvAt(i * 500, 100 + i, "a"));
        if (i < 10) {
            first += lines.back() + CsvAt(i * 500, 7, "b");
        } else {
            second += JsonAt(i * 500, 100 + i, "a");
        }
    }
    const std::string later = Write("later.jsonl", second);
    const std::string earlier = Write("earlier.csv", first);
    std::atomic<bool> cancel{false};
    auto log = std::make_shared<LoadedLog>(history::LoadLogs({later, earlier}, cancel, {}));
    ASSERT_EQ(log->refusal, "");
    ASSERT_EQ(log->ports.at(0).history.Entries().Size(), 20u);
    const std::string saved = (folder_ / "saved.csv").string();
    history::LogLinesSave save(log, {{0, 4, 16}}, std::fopen(saved.c_str(), "wb"));
    while (save.WriteSlice()) {
    }
    EXPECT_TRUE(save.Finish());
    EXPECT_EQ(save.Problem(), "");
    EXPECT_EQ(save.LinesWritten(), 12u);
    std::string expected = kHeader;
    for (int i = 4; i < 16; ++i) expected += lines[static_cast<std::size_t>(i)];
    EXPECT_EQ(Read(saved), expected);

    Write("later.jsonl", JsonAt(0, 1, "a"));
    history::LogLinesSave changed(log, {{0, 4, 16}}, std::fopen(saved.c_str(), "wb"));
    while (changed.WriteSlice()) {
    }
    EXPECT_FALSE(changed.Finish());
    EXPECT_EQ(changed.Problem(), "later.jsonl has changed since it was opened; the save stopped.");
}

// A log that starts with a byte-order mark and no header: the mark stays
// behind, and the saved file reads back whole.
TEST_F(HistoryLogFile, ASavedLogReadsBackWhole) {
    const std::string lines = CsvAt(0) + CsvAt(500) + CsvAt(1000);
    const std::string source = Write("night.csv", "\xEF\xBB\xBF" + lines);
    std::atomic<bool> cancel{false};
    auto log = std::make_shared<LoadedLog>(history::LoadLog(source, cancel, {}));
    ASSERT_EQ(log->refusal, "");
    const std::string saved = (folder_ / "saved.csv").string();
    history::LogLinesSave save(log, {{0, 0, 3}}, std::fopen(saved.c_str(), "wb"));
    while (save.WriteSlice()) {
    }
    ASSERT_TRUE(save.Finish());
    EXPECT_EQ(Read(saved), kHeader + lines);
    const LoadedLog again = history::LoadLog(saved, cancel, {});
    EXPECT_EQ(again.skipped, 0u);
    EXPECT_EQ(again.ports.at(0).readings, 3u);
}

}  // namespace
