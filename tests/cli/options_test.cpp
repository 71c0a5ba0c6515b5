// The command line: what each option accepts, and the usage errors, which
// name the option and exit with 2.
#include "options.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "lines.h"
#include "metrics.h"

namespace {

using namespace std::chrono_literals;
using cli::ParseCommandLine;

TEST(ReaderOptions, NoOptionTakesOneReadingWithTheWindowsStartVoltages) {
    const auto line = ParseCommandLine({});
    ASSERT_TRUE(line.options);
    EXPECT_EQ(line.options->count, 1u);
    EXPECT_EQ(line.options->interval, 1000ms);
    EXPECT_EQ(line.options->vref, "1.54");
    EXPECT_EQ(line.options->vsup, "5.00");
    EXPECT_EQ(line.options->format, cli::Format::Text);
    EXPECT_TRUE(line.options->ports.empty());
    EXPECT_FALSE(line.options->list);
}

TEST(ReaderOptions, EveryOptionReachesTheRun) {
    const auto line = ParseCommandLine({"-n", "0", "-i", "250ms", "--port", "COM3", "--vref",
                                        "2.048", "--vsup", "-3.", "--format", "json", "--list"});
    ASSERT_TRUE(line.options) << line.err;
    EXPECT_EQ(line.options->count, 0u);
    EXPECT_EQ(line.options->interval, 250ms);
    EXPECT_EQ(line.options->ports, std::vector<std::string>{"COM3"});
    EXPECT_EQ(line.options->vref, "2.048");
    EXPECT_EQ(line.options->vsup, "-3.");
    EXPECT_EQ(line.options->format, cli::Format::Json);
    EXPECT_TRUE(line.options->list);
}

TEST(ReaderOptions, Intervals) {
    const struct {
        const char* text;
        std::optional<std::chrono::milliseconds> interval;
    } cases[] = {
        {"0.5s", 500ms},         {"2s", 2000ms},         {"250ms", 250ms},
        {"1m", 60000ms},         {"1.5h", 5400000ms},    {"3", 3000ms},
        {".25s", 250ms},         {"0s", std::nullopt},   {"0.0001s", std::nullopt},
        {"-1s", std::nullopt},   {"1,5s", std::nullopt}, {"5x", std::nullopt},
        {"s", std::nullopt},     {"1 s", std::nullopt},  {"8d", std::nullopt},
        {"1e3ms", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::ParseInterval(c.text), c.interval) << c.text;
}

TEST(ReaderOptions, PlainDecimals) {
    for (const char* good : {"1.54", "5", "5.", ".5", "-0.1", "+2.50"})
        EXPECT_TRUE(cli::IsPlainDecimal(good)) << good;
    for (const char* bad :
         {"", ".", "-", "1,54", "1.5.4", " 1.54", "1.54 ", "1e3", "0x1A", "inf", "nan", "1.54V"})
        EXPECT_FALSE(cli::IsPlainDecimal(bad)) << bad;
}

// A voltage is taken as far as a reading keeps it, a float: the largest
// float, and what rounds to it, but not what rounds to infinity.
TEST(ReaderOptions, VoltagesAsFarAsAReadingKeepsThem) {
    const std::string largest = "340282346638528859811704183484516925440";
    const std::string nines(400, '9');
    const struct {
        std::string text;
        bool kept;
    } cases[] = {
        {largest, true},
        {"-" + largest + ".0", true},
        {"0." + std::string(400, '0') + "1", true},  // too small for a float: zero
        {"340282356779733661637539395458142568448", false},
        {nines, false},
        {"-" + nines, false},
        {"+" + nines + ".5", false},
    };
    for (const char* option : {"--vref", "--vsup"}) {
        for (const auto& c : cases) {
            const auto line = ParseCommandLine({option, c.text});
            EXPECT_EQ(line.options.has_value(), c.kept) << option << " " << c.text;
            if (c.kept) continue;
            EXPECT_EQ(line.exitCode, cli::kExitUsage);
            EXPECT_EQ(line.err.rfind(std::string("ykt7410-read: ") + option + ": '" + c.text +
                                         "' is more volts than a reading keeps",
                                     0),
                      0u)
                << line.err;
        }
    }
}

// --port takes only a name the lines and metrics can carry; the message
// shows the name with its bytes escaped.
TEST(ReaderOptions, PortNamesTheLinesCanCarry) {
    const struct {
        std::vector<std::string> args;
        const char* err;  // null: taken
    } cases[] = {
        {{"--port", "/dev/serial/by-id/usb-\u00dcber-if00"}, nullptr},
        {{"--port", "board\xff"}, "--port: the name 'board\\xFF' is not UTF-8"},
        {{"--port", "COM3", "--port", "x\xc0\xaf"}, "--port: the name 'x\\xC0\\xAF' is not UTF-8"},
        {{"--port", "a\nb"}, "--port: the name 'a\\x0Ab' holds a control character"},
        {{"--port", "\u0085"}, "--port: the name '\\xC2\\x85' holds a control character"},
    };
    for (const auto& c : cases) {
        const auto line = ParseCommandLine(c.args);
        EXPECT_EQ(line.options.has_value(), c.err == nullptr) << line.err;
        if (c.err == nullptr) continue;
        EXPECT_EQ(line.exitCode, cli::kExitUsage);
        EXPECT_NE(line.err.find(c.err), std::string::npos) << line.err;
        // The message itself is plain text: two lines, no byte of the name.
        EXPECT_EQ(std::count(line.err.begin(), line.err.end(), '\n'), 2) << line.err;
        EXPECT_EQ(cli::NameFault(line.err.substr(0, line.err.find('\n'))), nullptr);
    }
}

TEST(ReaderOptions, UsageErrorsNameTheOption) {
    const struct {
        std::vector<std::string> args;
        const char* named;
    } cases[] = {
        {{"-n", "x"}, "--count"},
        {{"--count", "-1"}, "--count"},
        {{"-n", "2.5"}, "--count"},
        {{"-i", "0"}, "--interval"},
        {{"--interval", "fast"}, "--interval"},
        {{"--vref", "1,54"}, "--vref"},
        {{"--vsup", "5 V"}, "--vsup"},
        {{"--vsup", ""}, "--vsup"},
        {{"--format", "xml"}, "--format"},
        {{"--port"}, "--port"},
        {{"--bogus"}, "--bogus"},
        {{"extra"}, "extra"},
    };
    for (const auto& c : cases) {
        const auto line = ParseCommandLine(c.args);
        EXPECT_FALSE(line.options) << c.named;
        EXPECT_EQ(line.exitCode, cli::kExitUsage) << c.named;
        EXPECT_NE(line.err.find(c.named), std::string::npos) << line.err;
        EXPECT_TRUE(line.out.empty()) << c.named;
    }
}

TEST(ReaderOptions, HelpAndVersionGoToStandardOutput) {
    const auto help = ParseCommandLine({"--help"});
    EXPECT_FALSE(help.options);
    EXPECT_EQ(help.exitCode, cli::kExitOk);
    EXPECT_NE(help.out.find("--interval"), std::string::npos);
    const auto version = ParseCommandLine({"--version"});
    EXPECT_EQ(version.exitCode, cli::kExitOk);
    EXPECT_EQ(version.out.rfind("ykt7410-read ", 0), 0u) << version.out;
}

}  // namespace

namespace {

// The limits in either order, each board's own by its port, and the words
// that refuse them, the rule's own (temperature_limits.h), with status 2.
TEST(ReaderOptions, Limits) {
    for (const auto& args : {std::vector<std::string>{"--low", "20", "--high", "25.5"},
                             std::vector<std::string>{"--high", "25.5", "--low", "20"}}) {
        const auto line = ParseCommandLine(args);
        ASSERT_TRUE(line.options) << line.err;
        EXPECT_EQ(line.options->limits.low, Celsius4{20'0000});
        EXPECT_EQ(line.options->limits.high, Celsius4{25'5000});
        EXPECT_EQ(line.options->limits.hysteresis, Celsius4{5000});
    }
    const auto own =
        ParseCommandLine({"--hysteresis", "0.25", "--limits", "/dev/ttyACM0=18:", "--limits",
                          "COM3=:30", "--limits", "a=b=-5:5"});
    ASSERT_TRUE(own.options) << own.err;
    ASSERT_EQ(own.options->boardLimits.size(), 3u);
    const auto& boards = own.options->boardLimits;
    EXPECT_EQ(boards[0].port, "/dev/ttyACM0");
    EXPECT_EQ(boards[0].limits.low, Celsius4{18'0000});
    EXPECT_FALSE(boards[0].limits.high);
    EXPECT_EQ(boards[1].port, "COM3");
    EXPECT_EQ(boards[1].limits.high, Celsius4{30'0000});
    EXPECT_EQ(boards[1].limits.hysteresis, Celsius4{2500});
    EXPECT_EQ(boards[2].port, "a=b");
    EXPECT_EQ(boards[2].limits.low, Celsius4{-5'0000});
    EXPECT_FALSE(own.options->limits.Any());
    // By the name as given, and on Linux by the device a bare name means.
    EXPECT_EQ(&cli::LimitsFor(*own.options, {"COM3"}), &boards[1].limits);
    EXPECT_EQ(&cli::LimitsFor(*own.options, {"/dev/ttyUSB0", "a=b"}), &boards[2].limits);
    EXPECT_EQ(&cli::LimitsFor(*own.options, {"/dev/ttyUSB0"}), &own.options->limits);
#ifndef _WIN32
    EXPECT_EQ(&cli::LimitsFor(*own.options, {"ttyACM0"}), &boards[0].limits);
#endif

    const struct {
        std::vector<std::string> args;
        std::string said;
    } refused[] = {
        {{"--high", "25,5"}, NotALimitText("25,5")},
        {{"--low", "1e2"}, NotALimitText("1e2")},
        {{"--hysteresis", "0.00001"}, NotALimitText("0.00001")},
        {{"--limits", "COM3=20"}, "'COM3=20' is not PORT=LOW:HIGH"},
        {{"--limits", "COM3=:"}, "'COM3=:' is not PORT=LOW:HIGH"},
        {{"--limits", "=20:25"}, "'=20:25' is not PORT=LOW:HIGH"},
        {{"--limits", "COM3=20:x"}, NotALimitText("x")},
        {{"--low", "25", "--high", "20"},
         "ykt7410-read: the low limit 25.0000 °C is not below the high limit 20.0000 °C.\n"},
        {{"--hysteresis", "-1"}, "ykt7410-read: the hysteresis -1.0000 °C is negative.\n"},
        {{"--low", "20", "--high", "21", "--hysteresis", "1"},
         "ykt7410-read: the hysteresis 1.0000 °C is not less than the 1.0000 °C between the "
         "limits.\n"},
        {{"--hysteresis", "2", "--limits", "COM3=20:21.5"},
         "ykt7410-read: --limits COM3=20:21.5: the hysteresis 2.0000 °C is not less than the "
         "1.5000 °C between the limits.\n"},
    };
    for (const auto& c : refused) {
        const auto line = ParseCommandLine(c.args);
        EXPECT_FALSE(line.options) << c.said;
        EXPECT_EQ(line.exitCode, cli::kExitUsage) << c.said;
        EXPECT_NE(line.err.find(c.said), std::string::npos) << line.err;
    }
}

}  // namespace
