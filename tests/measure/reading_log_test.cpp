// The reading log's format: every field of the table written and read back
// in both formats, what a line lacking a field or holding a wrong one is,
// the reader's own JSON lines read as the JSON parser reads them, and the
// time both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

#include "calendar.h"
#include "reading_lines.h"

namespace {

const LocalTime kTime{2026, 3, 7, 9, 5, 4, 12, 60};

// kTime in UTC milliseconds, counted apart from the parser.
std::int64_t TimeMilliseconds() {
    using namespace std::chrono;
    const sys_seconds local = DayOfDate(2026, 3, 7) + hours(9) + minutes(5) + seconds(4);
    return duration_cast<milliseconds>((local - minutes(60)).time_since_epoch()).count() + 12;
}

struct Row {
    const char* name;
    Reading reading;
    std::string port;
};

const Row kRows[] = {
    {"result", MakeReading({0x63, 0x0A}, "1.54", "5.00"), "/dev/ttyACM0"},
    {"noResult", MakeReading({0x63, 0x0A}, "1.54", "0"), "COM4"},
    {"coldest", MakeReading({0x00, 0x00}, "1.54", "5.00"), "/tmp/a,\"b\""},
    {"portToEscape", MakeReading({0xFF, 0x0F}, "1.54", "5.00"), "C:\\\"x\" \u00e9"},
};

TEST(ReadingLog, EveryFieldWrittenAndReadBackInBothFormats) {
    for (const LogFormat format : {LogFormat::Csv, LogFormat::JsonLines}) {
        for (const Row& row : kRows) {
            SCOPED_TRACE(std::string(row.name) + (format == LogFormat::Csv ? " csv" : " json"));
            const LogFields written = FieldsOf(kTime, row.reading, row.port);
            const std::string line = LogLine(format, written);
            ASSERT_EQ(line.back(), '\n');
            LogFields read;
            LogReading numbers;
            ASSERT_EQ(ParseLogLine(format, std::string_view(line).substr(0, line.size() - 1), read,
                                   numbers),
                      nullptr)
                << line;
            for (const LogField& field : kLogFields) {
                EXPECT_EQ(read.*field.text, written.*field.text) << field.name;
            }
            EXPECT_EQ(numbers.wallMilliseconds, TimeMilliseconds());
            EXPECT_EQ(numbers.code, SampleCode(row.reading.sample));
            EXPECT_FLOAT_EQ(numbers.voltage, std::stof(row.reading.VoltageText()));
            EXPECT_EQ(std::isnan(numbers.celsius), !row.reading.CelsiusDigits().has_value());
            if (format == LogFormat::JsonLines) {
                // Each field under its name, of its kind; no result is null.
                const auto json = nlohmann::json::parse(line);
                EXPECT_EQ(json.size(), kLogFields.size());
                for (const LogField& field : kLogFields) {
                    const auto& value = json.at(std::string(field.name));
                    if ((written.*field.text).empty() && field.optional) {
                        EXPECT_TRUE(value.is_null()) << field.name;
                    } else {
                        EXPECT_EQ(value.is_number(), field.number) << field.name;
                        if (!field.number) {
                            EXPECT_EQ(value.get<std::string>(), written.*field.text);
                        }
                    }
                }
            }
        }
    }
    // The header names the fields in the order of a line.
    EXPECT_EQ(CsvHeader(), "time,code,voltage,celsius,fahrenheit,port\n");
    EXPECT_TRUE(IsCsvHeader("time,code,voltage,celsius,fahrenheit,port"));
    EXPECT_FALSE(IsCsvHeader("time,code,voltage,celsius,fahrenheit"));
}

// A JSON line without a field, or with a value of the wrong kind in it, is
// no reading, and says which field.
TEST(ReadingLog, AJsonLineWithoutAFieldOrWithTheWrongKindInItSaysWhich) {
    const LogFields fields = FieldsOf(kTime, kRows[0].reading, kRows[0].port);
    for (const LogField& field : kLogFields) {
        SCOPED_TRACE(field.name);
        auto json = nlohmann::json::parse(LogLine(LogFormat::JsonLines, fields));
        LogFields read;
        LogReading numbers;
        auto without = json;
        without.erase(std::string(field.name));
        EXPECT_STREQ(ParseLogLine(LogFormat::JsonLines, without.dump(), read, numbers),
                     field.missing);
        auto wrongKind = json;
        wrongKind[std::string(field.name)] = field.number ? nlohmann::json("1") : nlohmann::json(1);
        EXPECT_STREQ(ParseLogLine(LogFormat::JsonLines, wrongKind.dump(), read, numbers),
                     field.bad);
    }
}

// ParseLogLine reads the reader's own JSON lines by their shape: each line
// near that shape, and every line one byte away from one, reads exactly as
// the JSON parser reads it, a reading or the same reason why not.
TEST(ReadingLog, AJsonLineReadsAsTheJsonParserReadsIt) {
    const std::string own =
        LogLine(LogFormat::JsonLines, FieldsOf(kTime, kRows[0].reading, "COM3"));
    const std::string reader = own.substr(0, own.size() - 1);
    // The reader's line with one member's value replaced.
    const auto with = [&reader](const std::string& name, const std::string& value) {
        const std::size_t from = reader.find("\"" + name + "\":") + name.size() + 3;
        const std::size_t to = std::min(reader.find(',', from), reader.size() - 1);
        return reader.substr(0, from) + value + reader.substr(to);
    };
    std::vector<std::string> lines = {reader};
    for (const char* number : {"null", "-0.0", "-0", "0", "1", "01.5", "1.", ".5", "-.5", "1e2",
                               "1.5E-3", "00.5", "-01.5", "2.50", "\"1.5\"", "true"}) {
        for (const char* field : {"voltage", "celsius", "fahrenheit"}) {
            lines.push_back(with(field, number));
        }
    }
    for (const char* text : {R"("C:\\x\"y")", R"("\u00e9")", "\"COM\xC3\xA9\"", "\"COM\xFF\"",
                             "\"\"", "\"a\tb\"", "null", "3"}) {
        lines.push_back(with("port", text));
        lines.push_back(with("code", text));
    }
    // Valid JSON in other shapes, and lines near the shape that are no JSON.
    const char* const shapes[] = {
        R"({ "time" : "2026-03-07T09:05:04.012+01:00", "code":"0x0A63","voltage":0.9997,"celsius":1.5,"fahrenheit":2.5,"port":"COM3"} )",
        R"({"port":"COM3","time":"2026-03-07T09:05:04.012+01:00","code":"0x0A63","voltage":0.9997,"celsius":1.5,"fahrenheit":2.5})",
        R"({"time":"2026-03-07T09:05:04.012+01:00","code":"0x0A63","voltage":0.9997,"celsius":1.5,"fahrenheit":2.5,"port":"COM3","time":"x"})",
        R"({"time":"2026-03-07T09:05:04.012+01:00","code":"0x0A63","voltage":0.9997,"celsius":1.5,"fahrenheit":2.5,"port":"COM3"}x)",
        R"({"time":"2026-03-07T09:05:04.012+01:00","code":"0x0A63","voltage":0.9997,"celsius":1.5,"fahrenheit":2.5,"port":"COM3")",
        R"({"time":"2026-03-07T09:05:04.012+01:00","code":"0x0A63","voltage":0.9997,"celsius":1.5,"fahrenheit":2.5,"port":"COM3","x":1})",
    };
    lines.insert(lines.end(), std::begin(shapes), std::end(shapes));
    std::mt19937 random(7410);
    for (int i = 0; i < 2000; ++i) {
        std::string changed = reader;
        const std::size_t at = random() % changed.size();
        const char bytes[] = {'"', '\\', '.', '-', '0', '9', 'e', ',', ':', '}', ' ', 'n', '\x80'};
        switch (random() % 3) {
            case 0:
                changed[at] = bytes[random() % sizeof bytes];
                break;
            case 1:
                changed.erase(at, 1);
                break;
            default:
                changed.insert(at, 1, bytes[random() % sizeof bytes]);
        }
        lines.push_back(changed);
    }
    int readings = 0;
    for (const std::string& line : lines) {
        SCOPED_TRACE(line);
        LogFields fields, byParser;
        LogReading numbers, numbersByParser;
        const char* problem = ParseLogLine(LogFormat::JsonLines, line, fields, numbers);
        const char* parserProblem = ParseJsonLineByParser(line, byParser, numbersByParser);
        ASSERT_EQ(problem == nullptr, parserProblem == nullptr)
            << (problem ? problem : "") << " / " << (parserProblem ? parserProblem : "");
        if (problem != nullptr) {
            EXPECT_STREQ(problem, parserProblem);
            continue;
        }
        ++readings;
        for (const LogField& field : kLogFields) {
            EXPECT_EQ(fields.*field.text, byParser.*field.text) << field.name;
        }
        EXPECT_EQ(numbers.wallMilliseconds, numbersByParser.wallMilliseconds);
        EXPECT_EQ(numbers.code, numbersByParser.code);
        // Bit for bit: a sign of zero too.
        EXPECT_EQ(std::bit_cast<std::uint32_t>(numbers.voltage),
                  std::bit_cast<std::uint32_t>(numbersByParser.voltage));
        EXPECT_EQ(std::bit_cast<std::uint32_t>(numbers.celsius),
                  std::bit_cast<std::uint32_t>(numbersByParser.celsius));
    }
    // Enough of them readings for the comparison to mean something.
    EXPECT_GT(readings, 200);
}

TEST(ReadingLog, TheTimeWithItsOffsetBothWays) {
    const struct {
        LocalTime time;
        const char* text;
        std::int64_t utcMinutesFromLocal;  // what the offset takes off
    } cases[] = {
        {{2026, 3, 7, 9, 5, 4, 12, 60}, "2026-03-07T09:05:04.012+01:00", 60},
        {{2026, 12, 31, 23, 59, 59, 999, -330}, "2026-12-31T23:59:59.999-05:30", -330},
        {{1970, 1, 1, 0, 0, 0, 0, 0}, "1970-01-01T00:00:00.000+00:00", 0},
        // One after the other on one date, its offset changing.
        {{2026, 3, 29, 1, 59, 59, 999, 60}, "2026-03-29T01:59:59.999+01:00", 60},
        {{2026, 3, 29, 3, 0, 0, 0, 120}, "2026-03-29T03:00:00.000+02:00", 120},
        {{2026, 3, 29, 3, 0, 0, 0, 0}, "2026-03-29T03:00:00.000+00:00", 0},
        {{2026, 3, 29, 3, 0, 0, 0, -60}, "2026-03-29T03:00:00.000-01:00", -60},
    };
    using namespace std::chrono;
    for (const auto& c : cases) {
        EXPECT_EQ(Iso8601(c.time), c.text);
        std::int64_t ms = 0;
        ASSERT_TRUE(ParseIso8601(c.text, ms)) << c.text;
        const sys_seconds local = DayOfDate(c.time.year, c.time.month, c.time.day) +
                                  hours(c.time.hour) + minutes(c.time.minute) +
                                  seconds(c.time.second);
        EXPECT_EQ(ms, duration_cast<milliseconds>(
                          (local - minutes(c.utcMinutesFromLocal)).time_since_epoch())
                              .count() +
                          c.time.millisecond)
            << c.text;
    }
    std::int64_t ms = 0;
    EXPECT_TRUE(ParseIso8601("1970-01-01T00:00:01.500Z", ms));
    EXPECT_EQ(ms, 1500);
    EXPECT_TRUE(ParseIso8601("1970-01-01T01:00:01.500+01:00", ms));
    EXPECT_EQ(ms, 1500);
    for (const char* bad : {"2026-02-30T00:00:00.000Z", "2026-03-07 09:05:04.012+01:00",
                            "2026-03-07T24:00:00.000Z", "2026-03-07T09:05:04.012+24:00", ""}) {
        EXPECT_FALSE(ParseIso8601(bad, ms)) << bad;
    }
}

}  // namespace
