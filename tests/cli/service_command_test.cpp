// The service's rules that need no system: its command line as the system
// splits it again, where its files go, and the URL it may listen on. The
// service itself is tested under Wine (tests/wine/service_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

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
    // The program's path is quoted by the same rule as the arguments, since Program Files holds a
    // blank. --service goes in before the arguments given, and the %Y of the pattern passes
    // through untouched.
    EXPECT_EQ(cli::ServiceCommandLine("C:\\Program Files\\ykt\\ykt7410-read.exe",
                                      {"--port", "COM3", "--output", "night %Y.csv"}),
              "\"C:\\Program Files\\ykt\\ykt7410-read.exe\" --service --port COM3 --output "
              "\"night %Y.csv\"");
}

TEST(ServiceCommand, FilesNamedWithoutAFolderGoIntoTheLogFolder) {
    // The folder ends without a backslash, so joining has to add one.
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
    // Names that start at a drive, a share or a slash keep their own place. An empty name stays
    // empty instead of turning into the folder itself.
    for (const auto& c : cases) EXPECT_EQ(cli::InFolder(folder, c.name), c.path) << c.name;

    cli::Options options;
    options.output = "night.csv";
    options.textfile = "metrics";
    // Both file options follow the rule above. A relative name left as it is would depend on the
    // service's working directory, not on the one the user installed it from.
    const cli::Options service = cli::ServiceOptions(options, folder);
    EXPECT_EQ(service.output, folder + "\\night.csv");
    EXPECT_EQ(service.textfile, folder + "\\metrics");
}

// Only the port of the listening address survives; the host, given or not, becomes the wildcard +.
TEST(ServiceCommand, TheReservationCoversEveryHostOnThePort) {
    EXPECT_EQ(cli::UrlReservation(":47410"), "http://+:47410/");
    EXPECT_EQ(cli::UrlReservation("127.0.0.1:9000"), "http://+:9000/");
    // The address in brackets has colons of its own, so the port is what follows the bracket, not
    // what follows the first colon.
    EXPECT_EQ(cli::UrlReservation("[::1]:8080"), "http://+:8080/");
    // Text without a port gives an empty string, not a URL with a piece missing.
    EXPECT_EQ(cli::UrlReservation("nonsense"), "");
}

// The settings, written from the options given and read back as options:
// the same options, a pattern's blanks and `%` pairs as given.
TEST(ServiceSettings, ReadBackAsTheOptionsGiven) {
    // The values are awkward on purpose: an output name that begins with '-' could be taken for an
    // option, and %OS%, %PATH% and %1 would change if anything on the way expanded them.
    const auto given = cli::ParseCommandLine({"--port",       "COM3",
                                              "--port",       "COM4",
                                              "-i",           "250ms",
                                              "-n",           "5",
                                              "--format",     "csv",
                                              "--output",     "-night %Y-%m-%d %OS% %PATH%.csv",
                                              "--textfile",   "C:\\metrics dir",
                                              "--serve",      ":9000",
                                              "--vref",       "1.50",
                                              "--low",        "20",
                                              "--high",       "25.5",
                                              "--hysteresis", "0.25",
                                              "--limits",     "COM3=18:30",
                                              "--limits",     "COM4=:28.125",
                                              "--on-alarm",   "C:\\Program Files\\alarm %1.exe"});
    // This has to stop the test, because the options are dereferenced right after it.
    ASSERT_TRUE(given.options) << given.err;
    const cli::ServiceSettings settings = cli::SettingsOf(*given.options);
    // Options not given are written too, with their defaults: All, Record and Vsup here. Repeated
    // options are joined into one text, ports by ',' and limits by '|'. Temperatures get four
    // decimals, so 25.5 becomes 25.5000, and a missing low limit leaves nothing before the colon.
    const cli::ServiceSettings expected{{"Port", "COM3,COM4"},
                                        {"All", "0"},
                                        {"Interval", "250ms"},
                                        {"Count", "5"},
                                        {"Format", "csv"},
                                        {"Output", "-night %Y-%m-%d %OS% %PATH%.csv"},
                                        {"Textfile", "C:\\metrics dir"},
                                        {"Serve", ":9000"},
                                        {"Record", "24h"},
                                        {"Vref", "1.50"},
                                        {"Vsup", "5.00"},
                                        {"Low", "20.0000"},
                                        {"High", "25.5000"},
                                        {"Hysteresis", "0.2500"},
                                        {"Limits", "COM3=18.0000:30.0000|COM4=:28.1250"},
                                        {"OnAlarm", "C:\\Program Files\\alarm %1.exe"}};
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
    EXPECT_EQ(back.options->limits.low, given.options->limits.low);
    EXPECT_EQ(back.options->limits.high, given.options->limits.high);
    EXPECT_EQ(back.options->limits.hysteresis, given.options->limits.hysteresis);
    ASSERT_EQ(back.options->boardLimits.size(), 2u);
    EXPECT_EQ(back.options->boardLimits[1].port, "COM4");
    // COM4=:28.125 sets no low limit, and the general --low 20 does not fill the gap, neither at
    // first nor after the round trip.
    EXPECT_FALSE(back.options->boardLimits[1].limits.low);
    EXPECT_EQ(back.options->boardLimits[1].limits.high, given.options->boardLimits[1].limits.high);
    // The Limits text carries no hysteresis, so a board's value has to come from the general one
    // again when the settings are parsed.
    EXPECT_EQ(back.options->boardLimits[1].limits.hysteresis, given.options->limits.hysteresis);
    EXPECT_EQ(back.options->onAlarm, given.options->onAlarm);
    // Writing the settings a second time gives the same text, which also covers what is not
    // compared singly above, such as Record and Vsup.
    EXPECT_EQ(cli::SettingsOf(*back.options), settings);
}

// Single values become one argument, as in --output=x.csv, while list entries become an option and
// a value each, with blanks trimmed and empty entries dropped. The arguments do not follow the
// order written: Limits stands before High, yet --high comes first. All adds --all for 1 and
// nothing for 0.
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
        {{{"Limits", " COM3=20:25 | COM=4=:30|"}, {"High", "26"}},
         {"--high=26", "--limits", "COM3=20:25", "--limits", "COM=4=:30"},
         ""},
        {{{"All", "yes"}}, {}, "the setting All is 1 (every board) or 0, not 'yes'"},
    };
    for (const auto& c : cases) {
        const cli::SettingsArguments args = cli::ArgumentsOf(c.settings);
        EXPECT_EQ(args.error, c.error);
        // Where an error is expected, only its text counts; the arguments are left unchecked.
        if (c.error.empty()) {
            EXPECT_EQ(args.args, c.args);
        }
    }
    // A setting the options refuse is refused as the option would be.
    const auto refused = cli::ParseCommandLine(cli::ArgumentsOf({{"Interval", "soon"}}).args);
    // The conversion hands the interval on as text, unlike All, which it checks itself, so it is
    // the parser that turns 'soon' down.
    EXPECT_FALSE(refused.options);
    EXPECT_NE(refused.err.find("'soon' is not a positive duration"), std::string::npos)
        << refused.err;
}

// Every option of the reader's parser either travels to the service as a
// setting, given to --install-service, or is refused there in words: none
// is dropped on the way.
TEST(ServiceSettings, EveryOptionIsASettingOrRefusedAtInstall) {
    // A value of each setting's option other than its default.
    const std::map<std::string, std::vector<std::string>> samples{
        {"--port", {"COM3"}},
        {"--all", {}},
        {"--interval", {"250ms"}},
        {"--count", {"5"}},
        {"--format", {"json"}},
        {"--output", {"night %Y.csv"}},
        {"--textfile", {"C:\\metrics"}},
        {"--serve", {":9000"}},
        {"--record", {"90m"}},
        {"--vref", {"1.50"}},
        {"--vsup", {"4.90"}},
        {"--low", {"20"}},
        {"--high", {"25"}},
        {"--hysteresis", {"0.25"}},
        {"--limits", {"COM3=18:30"}},
        {"--on-alarm", {"alarm.exe"}},
    };
    const std::vector<std::string> options = cli::OptionNames();
    // With an empty list the loop below would check nothing.
    ASSERT_FALSE(options.empty());
    // The settings of an empty command line are the baseline that shows whether a sample changed
    // anything.
    const cli::ServiceSettings defaults = cli::SettingsOf(*cli::ParseCommandLine({}).options);
    for (const std::string& option : options) {
        SCOPED_TRACE(option);
        const cli::ServiceSetting* setting = nullptr;
        for (const auto& s : cli::kServiceSettings)
            if (option == s.option) setting = &s;
        const cli::NotASetting* other = nullptr;
        for (const auto& n : cli::kNotSettings)
            if (option == n.option) other = &n;
        // An option found in neither table is one nobody has decided about. The loop goes on, so
        // one run reports all of them.
        if (setting == nullptr && other == nullptr) {
            ADD_FAILURE() << "neither a setting nor refused by --install-service";
            continue;
        }
        EXPECT_FALSE(setting && other) << "both a setting and not one";
        if (other) {
            const std::string problem = cli::InstallProblem({}, {option});
            // A null refusal marks an option that install accepts although it is no setting;
            // otherwise the table holds the sentence without its full stop.
            if (other->refusal)
                EXPECT_EQ(problem, std::string(other->refusal) + ".");
            else
                EXPECT_EQ(problem, "");
            continue;
        }
        const auto sample = samples.find(option);
        // A new setting needs a sample in the map above, or the test ends here.
        ASSERT_NE(sample, samples.end())
            << "no sample value here for the setting " << setting->name;
        std::vector<std::string> args{option};
        args.insert(args.end(), sample->second.begin(), sample->second.end());
        const auto given = cli::ParseCommandLine(args);
        ASSERT_TRUE(given.options) << given.err;
        EXPECT_EQ(cli::InstallProblem(*given.options, {option}), "");
        // The option reaches its setting, and the setting the option.
        const cli::ServiceSettings settings = cli::SettingsOf(*given.options);
        // A sample equal to the default would hide an option that never reaches its setting.
        EXPECT_NE(settings.at(setting->name), defaults.at(setting->name));
        const auto back = cli::ParseCommandLine(cli::ArgumentsOf(settings).args);
        ASSERT_TRUE(back.options) << back.err;
        EXPECT_EQ(cli::SettingsOf(*back.options), settings);
    }
    // The other direction: a setting whose option the parser no longer knows could not be read
    // back.
    for (const auto& setting : cli::kServiceSettings)
        EXPECT_NE(std::find(options.begin(), options.end(), setting.option), options.end())
            << setting.name << "'s option " << setting.option << " is no option of the reader";
}

// A value holding its setting's separator would come back as two values.
TEST(ServiceSettings, AValueHoldingItsSeparatorIsRefused) {
    // The options are filled in directly, without the parser. Joined, these two ports would read
    // COM3,COM,4 and come back as three. The message names the value at fault, not the first in
    // the list.
    cli::Options ports;
    ports.ports = {"COM3", "COM,4"};
    EXPECT_EQ(cli::InstallProblem(ports, {"--port"}),
              "--port COM,4: the service's setting Port keeps several, each ended by ',', which "
              "this one holds.");
    cli::Options limits;
    limits.boardLimits = {{"COM3", {}}, {"COM|4", {}}};
    EXPECT_EQ(cli::InstallProblem(limits, {"--limits"}),
              "--limits COM|4: the service's setting Limits keeps several, each ended by '|', "
              "which this one holds.");
    // --port passes, as the default options hold no port to object to, so the unknown name is what
    // gets reported.
    EXPECT_EQ(cli::InstallProblem({}, {"--port", "--no-such"}),
              "the service has no setting for --no-such.");
}

// Where there is no Windows service, the options say so before any run.
TEST(ServiceCommand, RefusedWhereThereIsNoService) {
    if (cli::ServiceAvailable()) GTEST_SKIP() << "this build has the service";
    for (const char* option : {"--install-service", "--uninstall-service", "--service"}) {
        // The ordinary option beside it does not matter: parsing itself fails, with the same
        // message whichever of the three was given.
        const auto line = cli::ParseCommandLine({option, "--output", "x.csv"});
        EXPECT_FALSE(line.options) << option;
        EXPECT_EQ(line.exitCode, cli::kExitUsage);
        EXPECT_EQ(line.err,
                  "ykt7410-read: --install-service, --uninstall-service and --service "
                  "are for Windows.\n");
    }
}

}  // namespace
