#include "options.h"

#include <CLI/CLI.hpp>
#include <charconv>
#include <cmath>
#include <map>
#include <system_error>

#include "evkora232.h"
#include "lines.h"
#include "metrics.h"
#include "reading.h"
#include "service.h"

#ifndef YKT_VERSION
#define YKT_VERSION "unknown"
#endif

namespace cli {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

constexpr const char* kDescription =
    "Reads the temperature from the YKA2950/YKT7410 evaluation board, as the window does,\n"
    "and prints each reading as a line on standard output. Diagnostics go to standard\n"
    "error. Exit status: 0 when the readings were taken (with --reconnect: at least\n"
    "one) or the run was interrupted, 1 when no board was found, a reading failed or\n"
    "the run ended without a reading, 2 for a usage error.";

const std::map<std::string, Format> kFormats{
    {"text", Format::Text}, {"csv", Format::Csv}, {"json", Format::Json}};

// The whole text as a number, read by from_chars whatever the locale: for an
// unsigned type digits only, no sign and no blanks; a text with anything
// after the number is none.
template <typename Number, typename... Format>
std::optional<Number> WholeNumber(std::string_view text, Format... format) {
    Number value{};
    const char* const end = text.data() + text.size();
    const std::from_chars_result read = std::from_chars(text.data(), end, value, format...);
    if (read.ec != std::errc{} || read.ptr != end) return std::nullopt;
    return value;
}

// At most 18 digits, so that any count fits with room to spare.
std::optional<std::uint64_t> ParseCount(const std::string& text) {
    if (text.size() > 18) return std::nullopt;
    return WholeNumber<std::uint64_t>(text);
}

}  // namespace

std::optional<ServeAddressParts> ServeAddress(std::string_view text) {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    std::string_view host = text.substr(0, colon);
    const std::string_view port = text.substr(colon + 1);
    if (port.size() > 5) return std::nullopt;
    const std::optional<unsigned> number = WholeNumber<unsigned>(port);
    if (!number || *number == 0 || *number > 65535) return std::nullopt;
    bool ipv6 = false;
    if (host.starts_with('[')) {
        if (!host.ends_with(']') || host.size() < 3) return std::nullopt;
        host = host.substr(1, host.size() - 2);
        ipv6 = true;
    }
    for (char c : host) {
        const bool allowed = IsDigit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                             c == '.' || c == '-' || (ipv6 && c == ':');
        if (!allowed) return std::nullopt;
    }
    return ServeAddressParts{std::string(host), static_cast<std::uint16_t>(*number), ipv6};
}

bool IsPlainDecimal(std::string_view text) {
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t digits = 0;
    bool point = false;
    for (; i < text.size(); ++i) {
        if (IsDigit(text[i])) {
            ++digits;
        } else if (text[i] == '.' && !point) {
            point = true;
        } else {
            return false;
        }
    }
    return digits > 0;
}

bool IsKeptVoltage(const std::string& text) {
    return std::isfinite(MakeReading(Sample{}, text, "0").referenceVoltage);
}

std::optional<std::chrono::milliseconds> ParseInterval(std::string_view text) {
    std::size_t numberEnd = 0;
    while (numberEnd < text.size() && (IsDigit(text[numberEnd]) || text[numberEnd] == '.')) {
        ++numberEnd;
    }
    const std::string_view number = text.substr(0, numberEnd);
    const std::string_view unit = text.substr(numberEnd);
    if (!IsPlainDecimal(number)) return std::nullopt;

    static const std::map<std::string_view, double> kUnitMs{
        {"", 1000.0}, {"ms", 1.0}, {"s", 1000.0}, {"m", 60'000.0}, {"h", 3'600'000.0}};
    const auto found = kUnitMs.find(unit);
    if (found == kUnitMs.end()) return std::nullopt;

    const std::optional<double> value = WholeNumber<double>(number, std::chars_format::fixed);
    if (!value) return std::nullopt;
    const double ms = std::round(*value * found->second);
    // A week is more than any logging run needs and keeps the schedule's
    // arithmetic far from overflow.
    constexpr double kLongest = 7.0 * 24 * 3'600'000.0;
    if (!(ms >= 1.0) || ms > kLongest) return std::nullopt;
    return std::chrono::milliseconds{static_cast<long long>(ms)};
}

std::optional<BoardLimitsText> SplitBoardLimits(std::string_view text) {
    // The last '=': a port's name may hold one, the limits never do.
    const std::size_t equals = text.rfind('=');
    if (equals == std::string_view::npos || equals == 0) return std::nullopt;
    const std::string_view limits = text.substr(equals + 1);
    const std::size_t colon = limits.find(':');
    if (colon == std::string_view::npos || limits.find(':', colon + 1) != std::string_view::npos)
        return std::nullopt;
    BoardLimitsText parts{std::string(text.substr(0, equals)), std::string(limits.substr(0, colon)),
                          std::string(limits.substr(colon + 1))};
    if (parts.low.empty() && parts.high.empty()) return std::nullopt;
    return parts;
}

const Limits& LimitsFor(const Options& options, const std::vector<std::string>& names) {
    for (const auto& own : options.boardLimits) {
        const std::string wanted = PortDevicePath(own.port);
        for (const auto& name : names)
            if (!name.empty() && (name == own.port || PortDevicePath(name) == wanted))
                return own.limits;
    }
    return options.limits;
}

namespace {

// What the options are parsed into: the options themselves, and the texts
// read into them once the whole command line is in.
struct Given {
    Options options;
    std::string interval = "1s";
    std::string record = "24h";
    std::string count = "1";
    std::string format = "text";
    std::string low, high, hysteresis;
    std::vector<std::string> boardLimits;
};

void Describe(CLI::App& app, Given& given) {
    app.set_version_flag("--version", std::string(kProgramName) + " " YKT_VERSION);
    app.get_formatter()->column_width(26);
    app.add_option("-n,--count", given.count,
                   "number of readings (default 1); 0 reads until interrupted")
        ->type_name("N")
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseCount(text) ? std::string{}
                                        : "'" + text + "' is not a whole number of readings";
            },
            ""));
    app.add_option("-i,--interval", given.interval,
                   "time between readings: 0.5s, 2s, 250ms, 1m (default 1s)")
        ->type_name("DURATION")
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseInterval(text) ? std::string{}
                                           : "'" + text +
                                                 "' is not a positive duration such as 0.5s, "
                                                 "2s, 250ms or 1m";
            },
            ""));
    app.add_option("--port", given.options.ports,
                   "use this port (/dev/ttyACM0, COM3, a /dev/serial/by-id name) instead of "
                   "searching for the board; more than once for several boards")
        ->type_name("PORT")
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string& text) {
                const char* fault = NameFault(text);
                return fault == nullptr ? std::string{}
                                        : "the name '" + ShownName(text) + "' " + fault +
                                              ", which the lines and metrics cannot carry";
            },
            ""));
    app.add_flag("--all", given.options.all,
                 "read every board the search finds, not only the first");
    app.add_flag("--reconnect", given.options.reconnect,
                 "keep going when a board fails: wait for it to come back");
    app.add_option("--output", given.options.output,
                   "append the lines to this file instead of standard output; a strftime "
                   "pattern (readings-%Y-%m-%d.csv) starts a new file when the name changes; "
                   "SIGHUP reopens it")
        ->type_name("PATH");
    app.add_option("--serve", given.options.serve,
                   "serve Prometheus metrics at http://[ADDR]:PORT/metrics (default :47410; no "
                   "ADDR: every IPv4 and IPv6 address); implies --reconnect and, without -n, "
                   "reads until stopped")
        ->type_name("[ADDR]:PORT")
        ->expected(0, 1)
        ->check(CLI::Validator(
            [](std::string& text) {
                return ServeAddress(text) ? std::string{}
                                          : "'" + text +
                                                "' is not a listening address such as :9742, "
                                                "0.0.0.0:9742 or [::1]:9742";
            },
            ""));
    app.add_option("--record", given.record,
                   "how far back the page at --serve's / shows each board: 10m, 12h, 24h "
                   "(default 24h), at most about a million readings a board")
        ->type_name("DURATION")
        ->check(CLI::Validator(
            [](std::string& text) {
                return ParseInterval(text) ? std::string{}
                                           : "'" + text +
                                                 "' is not a positive duration such as 12h, "
                                                 "24h or 90m";
            },
            ""));
    app.add_option("--textfile", given.options.textfile,
                   "write the metrics into DIR/ykt7410.prom after each slot, for node_exporter's "
                   "textfile collector; implies --reconnect and, without -n, reads until stopped")
        ->type_name("DIR");
    app.add_flag("--list", given.options.list,
                 "list the ports the search finds, each with what answered there");
    // As --serve: the options stay where there is no service, and say why.
    const bool service = ServiceAvailable();
    app.add_flag("--install-service", given.options.installService,
                 service ? "register the Windows service ykt7410-read, started at boot, which "
                           "reads with the other options given (needs an administrator)"
                         : "not available on this system (a Windows service)");
    app.add_flag("--uninstall-service", given.options.uninstallService,
                 service ? "stop and remove the Windows service (needs an administrator)"
                         : "not available on this system");
    app.add_flag("--service", given.options.asService,
                 service ? "the service manager starts the reader so; implies --reconnect and, "
                           "without -n, reads until stopped"
                         : "not available on this system");
    // Run by the installer (packaging/windows), not by people: not in --help.
    app.add_flag("--complete-installed-service", given.options.completeInstalledService)->group("");
    app.add_flag("--release-installed-service", given.options.releaseInstalledService)->group("");
    const auto decimal = [](const char* what) {
        return CLI::Validator(
            [what](std::string& text) {
                if (!IsPlainDecimal(text)) {
                    return "'" + text + "' is not a plain decimal number of volts (" + what +
                           ", with a point as separator)";
                }
                return IsKeptVoltage(text) ? std::string{}
                                           : "'" + text +
                                                 "' is more volts than a reading keeps (at "
                                                 "most about 3.4e38 either way)";
            },
            "");
    };
    app.add_option("--vref", given.options.vref, "converter reference voltage (default 1.54)")
        ->type_name("V")
        ->check(decimal("such as 1.54"));
    app.add_option("--vsup", given.options.vsup, "sensor supply voltage (default 5.00)")
        ->type_name("V")
        ->check(decimal("such as 5.00"));
    app.add_option("--format", given.format, "text (default), csv or json (JSON Lines)")
        ->type_name("FORMAT")
        ->check(CLI::Validator(
            [](std::string& text) {
                return kFormats.contains(text)
                           ? std::string{}
                           : "'" + text + "' is not one of the formats text, csv and json";
            },
            ""));

    const CLI::Validator celsius(
        [](std::string& text) { return ParseCelsius4(text) ? std::string{} : NotALimitText(text); },
        "");
    app.add_option("--low", given.low, "the low limit of every board: below it, an alarm")
        ->type_name("C")
        ->check(celsius);
    app.add_option("--high", given.high, "the high limit of every board: above it, an alarm")
        ->type_name("C")
        ->check(celsius);
    app.add_option("--hysteresis", given.hysteresis,
                   "how far back inside its limit a temperature must come for the alarm to "
                   "clear (default 0.5)")
        ->type_name("C")
        ->check(celsius);
    app.add_option("--limits", given.boardLimits,
                   "limits of the board on this port of its own, instead of --low and --high "
                   "(=20:25, =:30 or =18: for one limit only); more than once for several boards")
        ->type_name("PORT=LOW:HIGH")
        ->allow_extra_args(false)
        ->check(CLI::Validator(
            [](std::string& text) {
                const auto parts = SplitBoardLimits(text);
                if (!parts)
                    return "'" + text +
                           "' is not PORT=LOW:HIGH, such as /dev/ttyACM0=20:25 or COM3=:30";
                for (const auto& limit : {parts->low, parts->high})
                    if (!limit.empty() && !ParseCelsius4(limit)) return NotALimitText(limit);
                return std::string{};
            },
            ""));
    app.add_option("--on-alarm", given.options.onAlarm,
                   "run this program (no shell) on each alarm and each clear, with the event in "
                   "its environment (YKT7410_PORT, _TIME, _VALUE, _LIMIT, _SIDE, _EVENT)")
        ->type_name("PROGRAM");
}

}  // namespace

std::vector<std::string> OptionNames() {
    Given given;
    CLI::App app{kDescription, kProgramName};
    Describe(app, given);
    std::vector<std::string> names;
    for (const CLI::Option* option : app.get_options())
        if (option != app.get_help_ptr() && option != app.get_version_ptr())
            names.push_back("--" + option->get_lnames().front());
    return names;
}

CommandLine ParseCommandLine(const std::vector<std::string>& args) {
    CommandLine result;
    Given given;
    CLI::App app{kDescription, kProgramName};
    Describe(app, given);
    Options& options = given.options;
    const std::string& interval = given.interval;
    const std::string& record = given.record;
    const std::string& count = given.count;
    const std::string& format = given.format;
    const std::string& low = given.low;
    const std::string& high = given.high;
    const std::string& hysteresis = given.hysteresis;
    const std::vector<std::string>& boardLimits = given.boardLimits;

    // CLI11 takes the arguments as argv does, the program's name first.
    std::vector<std::string> all{kProgramName};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    for (const auto& a : all) argv.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        result.out = app.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.out = app.version() + "\n";
        return result;
    } catch (const CLI::ParseError& error) {
        result.exitCode = kExitUsage;
        result.err = std::string(kProgramName) + ": " + error.what() + "\n" + "Run '" +
                     kProgramName + " --help' for the options.\n";
        return result;
    }
    options.interval = *ParseInterval(interval);
    options.record = *ParseInterval(record);
    options.count = *ParseCount(count);
    const auto usage = [&result](const std::string& text) {
        result.exitCode = kExitUsage;
        result.err = std::string(kProgramName) + ": " + text + "\n";
        return result;
    };
    if (!low.empty()) options.limits.low = ParseCelsius4(low);
    if (!high.empty()) options.limits.high = ParseCelsius4(high);
    if (!hysteresis.empty()) options.limits.hysteresis = *ParseCelsius4(hysteresis);
    if (const std::string problem = LimitsProblem(options.limits); !problem.empty())
        return usage(problem + ".");
    for (const auto& text : boardLimits) {
        const BoardLimitsText parts = *SplitBoardLimits(text);
        Options::BoardLimits own{parts.port, {}};
        if (!parts.low.empty()) own.limits.low = ParseCelsius4(parts.low);
        if (!parts.high.empty()) own.limits.high = ParseCelsius4(parts.high);
        own.limits.hysteresis = options.limits.hysteresis;
        if (const std::string problem = LimitsProblem(own.limits); !problem.empty())
            return usage("--limits " + text + ": " + problem + ".");
        options.boardLimits.push_back(own);
    }
    const bool installerStep = options.completeInstalledService || options.releaseInstalledService;
    const bool serviceOption =
        options.installService || options.uninstallService || options.asService || installerStep;
    if (serviceOption && !ServiceAvailable())
        return usage("--install-service, --uninstall-service and --service are for Windows.");
    if (options.uninstallService && args.size() > 1)
        return usage("--uninstall-service takes no other option.");
    if (installerStep && args.size() > 1)
        return usage("the installer's step takes no other option.");
    if (options.installService) {
        std::vector<std::string> givenOptions;
        for (const CLI::Option* option : app.get_options())
            if (option->count() > 0) givenOptions.push_back("--" + option->get_lnames().front());
        if (const std::string problem = InstallProblem(options, givenOptions); !problem.empty())
            return usage(problem);
        if (options.output.empty() && options.textfile.empty() && app.count("--serve") == 0)
            return usage(
                "the service has no standard output: give it --output, --textfile or --serve.");
    }
    if (options.installService || options.asService)
        for (const auto& a : args)
            if (a != "--install-service" && a != "--service") options.serviceArgs.push_back(a);
    // The service reads until stopped unless told, and so do its settings.
    if (options.asService || options.installService) {
        options.reconnect = true;
        if (app.count("-n") == 0) options.count = 0;
    }
    if (app.count("--serve") > 0 && options.serve.empty())
        options.serve = ":" + std::to_string(kDefaultMetricsPort);
    if (!options.serve.empty() || !options.textfile.empty()) {
        options.reconnect = true;
        if (app.count("-n") == 0) options.count = 0;
    }
    if (options.list && (options.all || options.reconnect || !options.output.empty())) {
        result.exitCode = kExitUsage;
        result.err = std::string(kProgramName) +
                     ": --list takes no --all, --reconnect, --output, --serve or --textfile.\n";
        return result;
    }
    options.format = kFormats.at(format);
    result.options = options;
    return result;
}

}  // namespace cli
