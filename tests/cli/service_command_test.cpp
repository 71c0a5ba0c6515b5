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
