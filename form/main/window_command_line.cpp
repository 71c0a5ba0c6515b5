/*
 * Parses the arguments with CLI11 into the limits, port and logs for the window, or into an exit
 * status and text when the program is to end at once. Option values land in local strings first
 * and are converted only after the whole parse succeeds.
 */
#include "window_command_line.h"

#include <CLI/CLI.hpp>

#ifndef YKT_VERSION
#define YKT_VERSION "unknown"
#endif

namespace form1 {

WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args) {
    WindowCommandLine result;
    CLI::App app{
        "Shows the temperature of the YKA2950/YKT7410 evaluation board, and opens the logs "
        "named in its History window. Nothing given here is kept for the next run.",
        kWindowProgramName};
    app.set_version_flag("--version", std::string(kWindowProgramName) + " " YKT_VERSION);
    std::string low, high, hysteresis, port;
    app.add_option("--port", port, "read the board on this port instead of searching for it")
        ->type_name("PORT");
    // CLI11 takes an empty string as acceptance and any other text as the refusal.
    const CLI::Validator celsius(
        [](std::string& text) { return ParseCelsius4(text) ? std::string{} : NotALimitText(text); },
        "");
    app.add_option("--low", low, "the low limit: below it, an alarm")
        ->type_name("C")
        ->check(celsius);
    app.add_option("--high", high, "the high limit: above it, an alarm")
        ->type_name("C")
        ->check(celsius);
    app.add_option("--hysteresis", hysteresis,
                   "how far back inside its limit a temperature must come for the alarm to "
                   "clear (default 0.5)")
        ->type_name("C")
        ->check(celsius);
    app.add_option("file", result.files,
                   "logs to open as one in the History window (csv or JSON Lines files, or "
                   "folders of them)")
        ->type_name("FILE");
    // Options first: after the first file, every argument is a file.
    app.positionals_at_end();

    // CLI11 takes the arguments as argv does, the program's name first.
    std::vector<std::string> all{kWindowProgramName};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<const char*> argv;
    // These pointers lead into the strings of `all`, which must stay unchanged until the parse is
    // over.
    for (const auto& a : all) argv.push_back(a.c_str());
    const auto usage = [&result](const std::string& text) {
        result.exitStatus = kExitUsage;
        result.err = std::string(kWindowProgramName) + ": " + text + "\n";
        return result;
    };
    // CLI11 reports help and version as exceptions derived from ParseError, so their handlers must
    // come first; behind it, --help would end as a usage error with status 2.
    try {
        app.parse(static_cast<int>(argv.size()), argv.data());
    } catch (const CLI::CallForHelp&) {
        result.exitStatus = 0;
        result.out = app.help();
        return result;
    } catch (const CLI::CallForVersion&) {
        result.exitStatus = 0;
        result.out = app.version() + "\n";
        return result;
    } catch (const CLI::ParseError& error) {
        usage(error.what());
        result.err += "Run '" + std::string(kWindowProgramName) + " --help' for the options.\n";
        return result;
    }
    if (!port.empty()) result.port = port;
    if (!low.empty()) result.limits.low = ParseCelsius4(low);
    if (!high.empty()) result.limits.high = ParseCelsius4(high);
    // Read unchecked because the option's check has already parsed this text; without the option,
    // the default in Limits stays.
    if (!hysteresis.empty()) result.limits.hysteresis = *ParseCelsius4(hysteresis);
    // Values accepted one by one can still be refused together, so this waits until all three are
    // in place, a default hysteresis included.
    if (const std::string problem = LimitsProblem(result.limits); !problem.empty())
        return usage(problem + ".");
    return result;
}

}  // namespace form1
