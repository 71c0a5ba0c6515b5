// The printed lines: the window's texts in each format, and the schedule's
// slots.
#include "lines.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "schedule.h"

namespace {

using namespace std::chrono_literals;

const cli::LocalTime kTime{2026, 3, 7, 9, 5, 4, 12, 60};

TEST(ReaderLines, TheFormatsOnTheFixedSample) {
    const Reading texts = MakeReading({0x63, 0x0A}, "1.54", "5.00");
    const Reading coldTexts = MakeReading({0x00, 0x00}, "1.54", "5.00");
    const Reading noResult = MakeReading({0x63, 0x0A}, "1.54", "0");
    // A reference no run accepts: no voltage, and so no temperature.
    const Reading noVoltage = MakeReading({0x63, 0x0A}, "1e39", "5.00");
    const struct {
        cli::Format format;
        const Reading& texts;
        const char* line;
    } cases[] = {
        {cli::Format::Text, texts,
         "2026-03-07 09:05:04.012  0x0A63  0.9997 V    -0.0712\u00b0C    31.8718\u00b0F\n"},
        {cli::Format::Text, coldTexts,
         "2026-03-07 09:05:04.012  0x0000  0.0000 V  -246.8610\u00b0C  -412.3498\u00b0F\n"},
        {cli::Format::Text, noResult,
         "2026-03-07 09:05:04.012  0x0A63  0.9997 V    ##.####\u00b0C    ##.####\u00b0F\n"},
        {cli::Format::Text, noVoltage,
         "2026-03-07 09:05:04.012  0x0A63  #.#### V    ##.####\u00b0C    ##.####\u00b0F\n"},
        {cli::Format::Csv, texts,
         "2026-03-07T09:05:04.012+01:00,0x0A63,0.9997,-0.0712,31.8718,/dev/ttyACM0\n"},
        {cli::Format::Csv, noResult,
         "2026-03-07T09:05:04.012+01:00,0x0A63,0.9997,,,/dev/ttyACM0\n"},
        {cli::Format::Csv, noVoltage, "2026-03-07T09:05:04.012+01:00,0x0A63,,,,/dev/ttyACM0\n"},
        {cli::Format::Json, texts,
         "{\"time\":\"2026-03-07T09:05:04.012+01:00\",\"code\":\"0x0A63\",\"voltage\":0.9997,"
         "\"celsius\":-0.0712,\"fahrenheit\":31.8718,\"port\":\"/dev/ttyACM0\"}\n"},
        {cli::Format::Json, noResult,
         "{\"time\":\"2026-03-07T09:05:04.012+01:00\",\"code\":\"0x0A63\",\"voltage\":0.9997,"
         "\"celsius\":null,\"fahrenheit\":null,\"port\":\"/dev/ttyACM0\"}\n"},
        {cli::Format::Json, noVoltage,
         "{\"time\":\"2026-03-07T09:05:04.012+01:00\",\"code\":\"0x0A63\",\"voltage\":null,"
         "\"celsius\":null,\"fahrenheit\":null,\"port\":\"/dev/ttyACM0\"}\n"},
    };
    for (const auto& c : cases) {
        const std::string line = cli::ReadingLine(c.format, kTime, c.texts, "/dev/ttyACM0");
        EXPECT_EQ(line, c.line);
        if (c.format == cli::Format::Json) {
            const auto parsed = nlohmann::json::parse(line);
            EXPECT_EQ(parsed.size(), 6u);
        }
    }
    EXPECT_EQ(cli::HeaderLine(cli::Format::Csv), "time,code,voltage,celsius,fahrenheit,port\n");
    EXPECT_EQ(cli::HeaderLine(cli::Format::Text), "");
    EXPECT_EQ(cli::HeaderLine(cli::Format::Json), "");
}

TEST(ReaderLines, TheNumbersAreTheWindowsDigits) {
    // The supply 2.7 case whose Fahrenheit digit depends on the extended
    // evaluation; a float reference of 1.54 shows in the voltage.
    const Reading reading = MakeReading({0x16, 0x01}, "1.54", "2.7");
    EXPECT_EQ(cli::ReadingLine(cli::Format::Csv, kTime, reading, "COM3"),
              "2026-03-07T09:05:04.012+01:00,0x0116,0.1045,-200.4062,-328.7312,COM3\n");
    EXPECT_EQ(reading.CelsiusText(), "-200.4062\u00b0C");
    EXPECT_EQ(reading.FahrenheitText(), "-328.7312\u00b0F");
}

// With several boards every line names its port; csv quotes a name that
// needs it, and JSON escapes it.
TEST(ReaderLines, ThePortInEachFormat) {
    const Reading reading = MakeReading({0x63, 0x0A}, "1.54", "5.00");
    const struct {
        cli::Format format;
        const char* port;
        bool several;
        const char* line;
    } cases[] = {
        {cli::Format::Text, "/dev/ttyACM1", true,
         "/dev/ttyACM1  2026-03-07 09:05:04.012  0x0A63  0.9997 V    -0.0712\u00b0C    "
         "31.8718\u00b0F\n"},
        {cli::Format::Csv, "/tmp/a,\"b\"", false,
         "2026-03-07T09:05:04.012+01:00,0x0A63,0.9997,-0.0712,31.8718,\"/tmp/a,\"\"b\"\"\"\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::ReadingLine(c.format, kTime, reading, c.port, c.several), c.line);
    const auto parsed = nlohmann::json::parse(
        cli::ReadingLine(cli::Format::Json, kTime, reading, "C:\\\"x\"", true));
    EXPECT_EQ(parsed.at("port"), "C:\\\"x\"");
    // A name no run passes (NameFault refuses it) still gives a JSON line,
    // never an exception.
    const auto replaced = nlohmann::json::parse(
        cli::ReadingLine(cli::Format::Json, kTime, reading, "board\xff", true));
    EXPECT_EQ(replaced.at("port"), "board\ufffd");
}

// What the reader writes in csv and JSON Lines reads back, through the
// log's format, as the fields it was written from.
TEST(ReaderLines, CsvAndJsonLinesReadBackAsTheirFields) {
    const Reading readings[] = {MakeReading({0x63, 0x0A}, "1.54", "5.00"),
                                MakeReading({0x63, 0x0A}, "1.54", "0")};
    const struct {
        cli::Format format;
        LogFormat log;
    } formats[] = {{cli::Format::Csv, LogFormat::Csv}, {cli::Format::Json, LogFormat::JsonLines}};
    for (const auto& f : formats) {
        for (const Reading& reading : readings) {
            for (const std::string port : {"/dev/ttyACM0", "/tmp/a,\"b\""}) {
                std::string line = cli::ReadingLine(f.format, kTime, reading, port, true);
                line.pop_back();
                LogFields read;
                LogReading numbers;
                ASSERT_EQ(ParseLogLine(f.log, line, read, numbers), nullptr) << line;
                const LogFields written = FieldsOf(kTime, reading, port);
                for (const LogField& field : kLogFields) {
                    EXPECT_EQ(read.*field.text, written.*field.text) << line << " " << field.name;
                }
            }
        }
    }
}

// --output's name pattern at a given time, up to the longest name.
TEST(ReaderLines, FileNamesByDate) {
    // 1024 years of four digits: the longest name.
    std::string years, yearsName;
    for (int i = 0; i < 1024; ++i) {
        years += "%Y";
        yearsName += "2026";
    }
    const std::string longest(cli::kLongestFileName, 'x');
    const struct {
        std::string pattern;
        std::optional<std::string> name;
    } cases[] = {
        {"readings.csv", "readings.csv"},
        {"readings-%Y-%m-%d.csv", "readings-2026-03-07.csv"},
        {"log/%Y/%j-%H%M.jsonl", "log/2026/066-0905.jsonl"},
        {"%a %%", "Sat %"},
        {"%%", "%"},
        {years, yearsName},
        {years + "x", std::nullopt},
        {longest.substr(4) + "%Y", longest.substr(4) + "2026"},
        {longest.substr(3) + "%Y", std::nullopt},
        {longest + "x", longest + "x"},  // no conversion: the name as given
    };
    for (const auto& c : cases)
        EXPECT_EQ(cli::FileNameAt(c.pattern, kTime), c.name) << c.pattern.substr(0, 40);
}

// What a port's name may hold to go into the lines and metrics, and how a
// message shows one that may not.
TEST(ReaderLines, NamesTheLinesCanCarry) {
    const struct {
        std::string name;
        const char* fault;
        std::string shown;
    } cases[] = {
        {"/dev/ttyACM0", nullptr, "/dev/ttyACM0"},
        {"COM3", nullptr, "COM3"},
        {"usb-\u00dcber_\u6e29\u5ea6", nullptr, "usb-\\xC3\\x9Cber_\\xE6\\xB8\\xA9\\xE5\\xBA\\xA6"},
        {"nbsp\u00a0", nullptr, "nbsp\\xC2\\xA0"},  // U+00A0, just past the C1 controls
        {"board\xff", "is not UTF-8", "board\\xFF"},
        {"\xc0\xaf", "is not UTF-8", "\\xC0\\xAF"},           // "/" in an overlong form
        {"\xed\xa0\x80", "is not UTF-8", "\\xED\\xA0\\x80"},  // a surrogate
        {"cut\xe2\x82", "is not UTF-8", "cut\\xE2\\x82"},
        {"a\nb", "holds a control character", "a\\x0Ab"},
        {"tab\t", "holds a control character", "tab\\x09"},
        {"del\x7f", "holds a control character", "del\\x7F"},
        {"nel\u0085", "holds a control character", "nel\\xC2\\x85"},
        {std::string("nul\0", 4), "holds a control character", "nul\\x00"},
    };
    for (const auto& c : cases) {
        const char* fault = cli::NameFault(c.name);
        EXPECT_EQ(fault == nullptr ? std::string("none") : fault,
                  c.fault == nullptr ? std::string("none") : c.fault)
            << c.shown;
        EXPECT_EQ(cli::ShownName(c.name), c.shown);
    }
}

TEST(ReaderLines, TimeOffsets) {
    const struct {
        int offsetMinutes;
        const char* text;
    } cases[] = {{0, "+00:00"}, {330, "+05:30"}, {-210, "-03:30"}, {-600, "-10:00"}};
    for (const auto& c : cases) {
        cli::LocalTime time = kTime;
        time.offsetMinutes = c.offsetMinutes;
        EXPECT_EQ(cli::Iso8601(time), std::string("2026-03-07T09:05:04.012") + c.text);
    }
}

// The same wherever the run starts on the monotonic clock, before its start
// (negative) as well.
TEST(ReaderSchedule, AMissedSlotIsSkippedNotMadeUp) {
    const struct {
        std::uint64_t slot;
        std::chrono::milliseconds now;  // since start
        std::uint64_t next;
    } cases[] = {
        {0, 3ms, 1},   {0, 100ms, 1}, {0, 101ms, 2}, {0, 350ms, 4},
        {4, 401ms, 5}, {4, 400ms, 5}, {7, 0ms, 8},   {2, 1000ms, 10},
    };
    for (const std::chrono::nanoseconds at :
         {std::chrono::nanoseconds(1h), -1h - 7ns, -350ms - 7ns}) {
        const cli::Schedule::Clock::time_point start(at);
        const cli::Schedule schedule(start, 100ms);
        for (const auto& c : cases) {
            EXPECT_EQ(schedule.NextSlot(c.slot, start + c.now), c.next)
                << at.count() << " " << c.slot << " " << c.now;
        }
        EXPECT_EQ(schedule.Due(10000), start + 1000s);
    }
}

}  // namespace
