// The service's rules that need no system: its command line as the system
// splits it again, where its files go, and the URL it may listen on. The
// service itself is tested under Wine (tests/wine/service_test.cpp).
#include <gtest/gtest.h>

#include "service.h"

namespace {

TEST(ServiceCommand, ArgumentsQuotedAsTheSystemSplitsThem) {
    const struct {
        const char* argument;
        const char* quoted;
    } cases[] = {
        {"COM3", "COM3"},
        {"", "\"\""},
        {"night log.csv", "\"night log.csv\""},
        // Backslashes are literal, but not before the closing quote.
        {"C:\\logs\\", "C:\\logs\\"},
        {"C:\\my logs\\", "\"C:\\my logs\\\\\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"a\\\"b", "\"a\\\\\\\"b\""},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::QuoteArgument(c.argument), c.quoted) << c.argument;
    EXPECT_EQ(cli::ServiceCommandLine("C:\\Program Files\\ykt\\ykt7410-read.exe",
                                      {"--port", "COM3", "--output", "night %Y.csv"}),
              "\"C:\\Program Files\\ykt\\ykt7410-read.exe\" --service --port COM3 --output "
              "\"night %Y.csv\"");
}

TEST(ServiceCommand, FilesNamedWithoutAFolderGoIntoTheLogFolder) {
    const std::string folder = "C:\\ProgramData\\ykt7410-read";
    const struct {
        const char* name;
        std::string path;
    } cases[] = {
        {"night.csv", folder + "\\night.csv"},
        {"logs\\night-%Y.csv", folder + "\\logs\\night-%Y.csv"},
        {"D:\\logs\\night.csv", "D:\\logs\\night.csv"},
        {"\\\\server\\share\\night.csv", "\\\\server\\share\\night.csv"},
        {"/logs/night.csv", "/logs/night.csv"},
        {"", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(cli::InFolder(folder, c.name), c.path) << c.name;

    cli::Options options;
    options.output = "night.csv";
    options.textfile = "metrics";
    const cli::Options service = cli::ServiceOptions(options, folder);
    EXPECT_EQ(service.output, folder + "\\night.csv");
    EXPECT_EQ(service.textfile, folder + "\\metrics");
}

TEST(ServiceCommand, TheReservationCoversEveryHostOnThePort) {
    EXPECT_EQ(cli::UrlReservation(":47410"), "http://+:47410/");
    EXPECT_EQ(cli::UrlReservation("127.0.0.1:9000"), "http://+:9000/");
    EXPECT_EQ(cli::UrlReservation("[::1]:8080"), "http://+:8080/");
    EXPECT_EQ(cli::UrlReservation("nonsense"), "");
}

// The settings, written from the options given and read back as options:
// the same options, a pattern's blanks and `%` pairs as given.
TEST(ServiceSettings, ReadBackAsTheOptionsGiven) {
    const auto given = cli::ParseCommandLine(
        {"--port", "COM3", "--port", "COM4", "-i", "250ms", "-n", "5", "--format", "csv",
         "--output", "-night %Y-%m-%d %OS% %PATH%.csv", "--textfile", "C:\\metrics dir", "--serve",
         ":9000", "--vref", "1.50"});
    ASSERT_TRUE(given.options) << given.err;
    const cli::ServiceSettings settings = cli::SettingsOf(*given.options);
    const cli::ServiceSettings expected{{"Port", "COM3,COM4"},
                                        {"All", "0"},
                                        {"Interval", "250ms"},
                                        {"Count", "5"},
                                        {"Format", "csv"},
                                        {"Output", "-night %Y-%m-%d %OS% %PATH%.csv"},
                                        {"Textfile", "C:\\metrics dir"},
                                        {"Serve", ":9000"},
                                        {"Vref", "1.50"},
                                        {"Vsup", "5.00"}};
    EXPECT_EQ(settings, expected);

    const cli::SettingsArguments args = cli::ArgumentsOf(settings);
    ASSERT_EQ(args.error, "");
    const auto back = cli::ParseCommandLine(args.args);
    ASSERT_TRUE(back.options) << back.err;
    EXPECT_EQ(back.options->ports, given.options->ports);
    EXPECT_EQ(back.options->interval, given.options->interval);
    EXPECT_EQ(back.options->count, 5u);
    EXPECT_EQ(back.options->format, cli::Format::Csv);
    EXPECT_EQ(back.options->output, given.options->output);
    EXPECT_EQ(back.options->textfile, given.options->textfile);
    EXPECT_EQ(back.options->serve, ":9000");
    EXPECT_EQ(back.options->vref, "1.50");
    EXPECT_FALSE(back.options->all);
    EXPECT_EQ(cli::SettingsOf(*back.options), settings);
}

TEST(ServiceSettings, WhatAUserWritesIntoThem) {
    const struct {
        cli::ServiceSettings settings;
        std::vector<std::string> args;
        std::string error;
    } cases[] = {
        // Empty or missing: the option's default. A name no setting has
        // is left alone.
        {{{"Output", "x.csv"}, {"Port", ""}, {"Serve", ""}, {"Comment", "bench 2"}},
         {"--output=x.csv"},
         ""},
        {{{"Port", " COM3 , COM4,"}, {"All", "1"}},
         {"--port", "COM3", "--port", "COM4", "--all"},
         ""},
        {{{"Interval", "10s"}, {"All", "0"}}, {"--interval=10s"}, ""},
        {{{"All", "yes"}}, {}, "the setting All is 1 (every board) or 0, not 'yes'"},
    };
    for (const auto& c : cases) {
        const cli::SettingsArguments args = cli::ArgumentsOf(c.settings);
        EXPECT_EQ(args.error, c.error);
        if (c.error.empty()) {
            EXPECT_EQ(args.args, c.args);
        }
    }
    // A setting the options refuse is refused as the option would be.
    const auto refused = cli::ParseCommandLine(cli::ArgumentsOf({{"Interval", "soon"}}).args);
    EXPECT_FALSE(refused.options);
    EXPECT_NE(refused.err.find("'soon' is not a positive duration"), std::string::npos)
        << refused.err;
}

// Where there is no Windows service, the options say so before any run.
TEST(ServiceCommand, RefusedWhereThereIsNoService) {
    if (cli::ServiceAvailable()) GTEST_SKIP() << "this build has the service";
    for (const char* option : {"--install-service", "--uninstall-service", "--service"}) {
        const auto line = cli::ParseCommandLine({option, "--output", "x.csv"});
        EXPECT_FALSE(line.options) << option;
        EXPECT_EQ(line.exitCode, cli::kExitUsage);
        EXPECT_EQ(line.err,
                  "ykt7410-read: --install-service, --uninstall-service and --service "
                  "are for Windows.\n");
    }
}

}  // namespace
