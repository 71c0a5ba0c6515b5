// The metrics in the text exposition format: the window's digits, no series
// of values for a board that is down, labels escaped; and the textfile put
// in place whole.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include "metrics.h"

namespace {

namespace fs = std::filesystem;

// The sample lines of a text, without the comments.
std::string Samples(const std::string& text) {
    std::istringstream lines(text);
    std::string line, samples;
    while (std::getline(lines, line))
        if (!line.starts_with('#')) samples += line + "\n";
    return samples;
}

TEST(ReaderMetrics, UpAndDownBoards) {
    cli::BoardStatus up{"/dev/serial/by-id/usb-YKT-if00",
                        "A1\"b\\c",
                        true,
                        MakeReading({0x63, 0x0A}, "1.54", "5.00"),
                        2,
                        1,
                        {},
                        {}};
    cli::BoardStatus down{"/dev/ttyACM1", "", false, std::nullopt, 5, 0, {}, {}};
    // A supply of 0 gives no temperature: no series for it, the rest stays.
    cli::BoardStatus noResult{
        "/dev/ttyACM2", "", true, MakeReading({0x63, 0x0A}, "1.54", "0"), 0, 0, {}, {}};
    const std::string text = cli::MetricsText({up, down, noResult}, "0.1.0");
    EXPECT_EQ(Samples(text),
              "ykt7410_up{port=\"/dev/serial/by-id/usb-YKT-if00\",serial=\"A1\\\"b\\\\c\"} 1\n"
              "ykt7410_up{port=\"/dev/ttyACM1\"} 0\n"
              "ykt7410_up{port=\"/dev/ttyACM2\"} 1\n"
              "ykt7410_temperature_celsius{port=\"/dev/serial/by-id/usb-YKT-if00\","
              "serial=\"A1\\\"b\\\\c\"} -0.0712\n"
              "ykt7410_sensor_volts{port=\"/dev/serial/by-id/usb-YKT-if00\","
              "serial=\"A1\\\"b\\\\c\"} 0.9997\n"
              "ykt7410_sensor_volts{port=\"/dev/ttyACM2\"} 0.9997\n"
              "ykt7410_adc_code{port=\"/dev/serial/by-id/usb-YKT-if00\","
              "serial=\"A1\\\"b\\\\c\"} 2659\n"
              "ykt7410_adc_code{port=\"/dev/ttyACM2\"} 2659\n"
              "ykt7410_read_errors_total{port=\"/dev/serial/by-id/usb-YKT-if00\","
              "serial=\"A1\\\"b\\\\c\"} 2\n"
              "ykt7410_read_errors_total{port=\"/dev/ttyACM1\"} 5\n"
              "ykt7410_read_errors_total{port=\"/dev/ttyACM2\"} 0\n"
              "ykt7410_reconnects_total{port=\"/dev/serial/by-id/usb-YKT-if00\","
              "serial=\"A1\\\"b\\\\c\"} 1\n"
              "ykt7410_reconnects_total{port=\"/dev/ttyACM1\"} 0\n"
              "ykt7410_reconnects_total{port=\"/dev/ttyACM2\"} 0\n"
              "ykt7410_build_info{version=\"0.1.0\"} 1\n");
    EXPECT_NE(text.find("# TYPE ykt7410_read_errors_total counter\n"), std::string::npos);
    EXPECT_NE(text.find("# TYPE ykt7410_temperature_celsius gauge\n"), std::string::npos);
}

TEST(ReaderMetrics, TheTextfileIsPutInPlaceWhole) {
    const fs::path dir = fs::temp_directory_path() / "ykt-textfile-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string error;
    ASSERT_TRUE(cli::WriteTextfile(dir.string(), "a 1\n", &error)) << error;
    ASSERT_TRUE(cli::WriteTextfile(dir.string(), "b 2\n", &error)) << error;
    {
        // Closed again before the folder goes: Windows removes no open file.
        std::ifstream file(dir / "ykt7410.prom");
        std::stringstream text;
        text << file.rdbuf();
        EXPECT_EQ(text.str(), "b 2\n");
    }
    // Nothing else is left for the collector to find.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);

    EXPECT_FALSE(cli::WriteTextfile((dir / "missing").string(), "a 1\n", &error));
    EXPECT_EQ(error, "cannot write " + (dir / "missing" / ".ykt7410.prom.tmp").string() +
                         ": No such file or directory");
    fs::remove_all(dir);
}

#ifndef _WIN32
// The collector reads the file as a user of its own, so the file is readable
// by all even under the service's umask, which keeps other files from them.
TEST(ReaderMetrics, TheTextfileIsReadableByAllUnderAStrictUmask) {
    const fs::path dir = fs::temp_directory_path() / "ykt-textfile-umask-test";
    fs::remove_all(dir);
    fs::create_directories(dir);
    const mode_t before = umask(027);
    std::string error;
    const bool written = cli::WriteTextfile(dir.string(), "a 1\n", &error);
    umask(before);
    ASSERT_TRUE(written) << error;
    const auto mode = static_cast<unsigned>(fs::status(dir / "ykt7410.prom").permissions());
    EXPECT_EQ(mode, 0644u) << "mode " << std::oct << mode;
    fs::remove_all(dir);
}
#endif

}  // namespace

namespace {

// A board's limits as hwmon's, its alarms by limit; while it is away its
// alarm gauges go and its limits, counts and last reading's time stay.
TEST(ReaderMetrics, LimitsAndAlarms) {
    Limits limits;
    limits.low = Celsius4{20'0000};
    limits.high = Celsius4{25'0000};
    limits.hysteresis = Celsius4{2500};
    BoardAlarms alarms("/dev/ttyACM0", limits);
    const Reading hot = MakeReading({0x00, 0x0D}, "1.54", "5.00");  // 64.9088 °C
    ASSERT_EQ(alarms.Observe({}, hot).size(), 1u);
    const auto read = std::chrono::system_clock::time_point(std::chrono::milliseconds(-1500));
    cli::BoardStatus up{"/dev/ttyACM0", "", true, hot, 0, 0, alarms, read};
    Limits highOnly;
    highOnly.high = Celsius4{-1'2345};
    cli::BoardStatus away{"/dev/ttyACM1",
                          "",
                          false,
                          std::nullopt,
                          1,
                          1,
                          BoardAlarms("/dev/ttyACM1", highOnly),
                          std::chrono::system_clock::time_point(std::chrono::seconds(1798900000))};
    std::string samples;
    std::istringstream lines(Samples(cli::MetricsText({up, away}, "0.1.0")));
    for (std::string line; std::getline(lines, line);)
        if (line.find("temperature_") != std::string::npos ||
            line.find("last_reading") != std::string::npos)
            samples += line + "\n";
    EXPECT_EQ(samples,
              "ykt7410_temperature_celsius{port=\"/dev/ttyACM0\"} 64.9088\n"
              "ykt7410_temperature_high_celsius{port=\"/dev/ttyACM0\"} 25.0000\n"
              "ykt7410_temperature_high_celsius{port=\"/dev/ttyACM1\"} -1.2345\n"
              "ykt7410_temperature_high_hyst_celsius{port=\"/dev/ttyACM0\"} 24.7500\n"
              "ykt7410_temperature_high_hyst_celsius{port=\"/dev/ttyACM1\"} -1.7345\n"
              "ykt7410_temperature_low_celsius{port=\"/dev/ttyACM0\"} 20.0000\n"
              "ykt7410_temperature_low_hyst_celsius{port=\"/dev/ttyACM0\"} 20.2500\n"
              "ykt7410_last_reading_timestamp_seconds{port=\"/dev/ttyACM0\"} -1.500\n"
              "ykt7410_last_reading_timestamp_seconds{port=\"/dev/ttyACM1\"} 1798900000.000\n"
              "ykt7410_temperature_alarm{port=\"/dev/ttyACM0\",limit=\"high\"} 1\n"
              "ykt7410_temperature_alarm{port=\"/dev/ttyACM0\",limit=\"low\"} 0\n"
              "ykt7410_temperature_alarms_total{port=\"/dev/ttyACM0\",limit=\"high\"} 1\n"
              "ykt7410_temperature_alarms_total{port=\"/dev/ttyACM0\",limit=\"low\"} 0\n"
              "ykt7410_temperature_alarms_total{port=\"/dev/ttyACM1\",limit=\"high\"} 0\n");
}

}  // namespace
