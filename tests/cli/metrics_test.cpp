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
    cli::BoardStatus up{"/dev/serial/by-id/usb-YKT-if00",          "A1\"b\\c", true,
                        MakeReading({0x63, 0x0A}, "1.54", "5.00"), 2,          1};
    cli::BoardStatus down{"/dev/ttyACM1", "", false, std::nullopt, 5, 0};
    // A supply of 0 gives no temperature: no series for it, the rest stays.
    cli::BoardStatus noResult{
        "/dev/ttyACM2", "", true, MakeReading({0x63, 0x0A}, "1.54", "0"), 0, 0};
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
