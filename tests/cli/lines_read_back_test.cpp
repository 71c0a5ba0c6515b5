// Every line the reader writes reads back in its own format: csv by its
// fields and through the History window's loader, JSON through the JSON
// library (the loader's streaming parser, or whole), text by its columns. Over every code and the
// voltages a reader accepts, up to what a reading keeps, and the lines of readings no run can make.
#include <gtest/gtest.h>

#include <cmath>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "history_log.h"
#include "lines.h"
#include "options.h"

namespace {

const cli::LocalTime kTime{2026, 3, 7, 9, 5, 4, 12, 60};
constexpr const char* kPort = "/dev/ttyACM0";

// The largest float, and the largest number a reading rounds to it.
const std::string kLargest = "340282346638528859811704183484516925440";
const std::string kRoundsToLargest = "340282356779733623858607532500980858880";
const std::string kSmallest = "0." + std::string(44, '0') + "1";  // the least float's

Sample SampleOf(unsigned code) {
    return {static_cast<std::uint8_t>(code & 0xFF), static_cast<std::uint8_t>(code >> 8)};
}

// The csv fields, counted by the format's own rule: a comma outside quotes.
std::size_t CsvFieldCount(std::string_view line) {
    std::size_t fields = 1;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') quoted = !quoted;
        if (c == ',' && !quoted) ++fields;
    }
    return fields;
}

// What is wrong with a reading's lines read back in each format; empty when
// nothing is. `loadable`: the History window's loader must take them. Plain
// checks rather than one assertion each, as a table of some 65 000 readings
// runs them under the sanitizers too.
std::string ReadBackFault(const Reading& reading, bool loadable) {
    const std::optional<std::string> celsius = reading.CelsiusDigits();
    const bool voltageIsNumber = std::isfinite(reading.voltage);
    const auto whole = [](const std::string& line) {
        return !line.empty() && line.find('\n') == line.size() - 1;
    };
    history::LogFields fields;
    history::LogReading back;

    const std::string csvLine = cli::ReadingLine(cli::Format::Csv, kTime, reading, kPort);
    if (!whole(csvLine)) return "csv, not one line: " + csvLine;
    const std::string_view csv(csvLine.data(), csvLine.size() - 1);
    if (CsvFieldCount(csv) != 6) return "csv, not six fields: " + csvLine;
    const char* fault = history::ParseLogLine(history::LogFormat::Csv, csv, fields, back);
    if (loadable) {
        if (fault != nullptr) return std::string("csv, not loaded: ") + fault + ": " + csvLine;
        if (back.code != reading.code || fields.voltage != reading.VoltageText() ||
            std::isnan(back.celsius) == celsius.has_value() || fields.port != kPort) {
            return "csv, loaded as another reading: " + csvLine;
        }
    } else if (fields.voltage != (voltageIsNumber ? reading.VoltageText() : "")) {
        return "csv, the voltage field: " + csvLine;
    }

    // JSON through the JSON library: its streaming parser in the loader,
    // where the loader takes the line, and else as a whole.
    const std::string jsonLine = cli::ReadingLine(cli::Format::Json, kTime, reading, kPort);
    if (!whole(jsonLine)) return "json, not one line: " + jsonLine;
    const std::string_view json(jsonLine.data(), jsonLine.size() - 1);
    if (loadable) {
        fault = history::ParseLogLine(history::LogFormat::JsonLines, json, fields, back);
        if (fault != nullptr) return std::string("json, not loaded: ") + fault + ": " + jsonLine;
        if (back.code != reading.code || fields.voltage != reading.VoltageText() ||
            std::isnan(back.celsius) == celsius.has_value() || fields.port != kPort) {
            return "json, loaded as another reading: " + jsonLine;
        }
    } else {
        const nlohmann::json object = nlohmann::json::parse(json, nullptr, false);
        if (object.is_discarded() || !object.is_object() || object.size() != 6) {
            return "json, not an object of six members: " + jsonLine;
        }
        if (object.value("code", "") != reading.CodeText() ||
            object["voltage"].is_number() != voltageIsNumber ||
            object["voltage"].is_null() == voltageIsNumber ||
            object["celsius"].is_number() != celsius.has_value()) {
            return "json, another reading: " + jsonLine;
        }
    }

    // Text: the time's two words, the code, the voltage and its unit, the
    // two temperatures with theirs.
    const std::string textLine = cli::ReadingLine(cli::Format::Text, kTime, reading, kPort);
    if (!whole(textLine)) return "text, not one line: " + textLine;
    std::istringstream in(textLine);
    std::vector<std::string> words;
    for (std::string word; in >> word;) words.push_back(word);
    const std::vector<std::string> expected{
        "2026-03-07", "09:05:04.012",        reading.CodeText(),      reading.VoltageText(),
        "V",          reading.CelsiusText(), reading.FahrenheitText()};
    if (words != expected) return "text, other columns: " + textLine;
    return {};
}

TEST(ReaderLinesReadBack, EveryCodeAtTheVoltagesAReaderAccepts) {
    // Each voltage at its extremes with the other at its default, and two
    // pairs of extremes.
    const std::string kLeast = "-" + kLargest;
    std::vector<std::pair<std::string, std::string>> voltages{{kLargest, kLargest},
                                                              {kLeast, kSmallest}};
    for (const auto& reference : {kLargest, kLeast, kRoundsToLargest, kSmallest})
        voltages.push_back({reference, "5.00"});
    for (const auto& supply : {kLargest, kLeast, kSmallest, std::string("0")})
        voltages.push_back({"1.54", supply});

    for (const auto& [reference, supply] : voltages) {
        // Exactly what a run would take them as.
        const cli::CommandLine line =
            cli::ParseCommandLine({"--vref", reference, "--vsup", supply});
        ASSERT_TRUE(line.options) << line.err;
        for (unsigned code = 0; code <= kCodeMask; ++code) {
            const Reading reading =
                MakeReading(SampleOf(code), line.options->vref, line.options->vsup);
            ASSERT_EQ(ReadBackFault(reading, true), "")
                << "--vref " << reference << " --vsup " << supply << ", code " << code;
        }
    }
}

// A reference no run accepts gives a voltage that is no number: the lines
// still parse, with an empty csv field and JSON null, which the loader
// counts as a bad line.
TEST(ReaderLinesReadBack, AVoltageThatIsNoNumber) {
    for (const char* reference : {"1e39", "inf", "nan", "-1e39"}) {
        for (unsigned code : {0u, 1u, 0x0A63u, 0x0FFFu}) {
            const Reading reading = MakeReading(SampleOf(code), reference, "5.00");
            ASSERT_FALSE(std::isfinite(reading.voltage)) << reference;
            EXPECT_EQ(ReadBackFault(reading, false), "")
                << "--vref " << reference << ", code " << code;
        }
    }
}

}  // namespace
