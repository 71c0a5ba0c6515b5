#include <chrono>

#include "service.h"

namespace cli {

namespace {

std::string IntervalText(std::chrono::milliseconds interval) {
    const auto ms = interval.count();
    if (ms % 60'000 == 0) return std::to_string(ms / 60'000) + "m";
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + "s";
    return std::to_string(ms) + "ms";
}

const char* FormatName(Format format) {
    switch (format) {
        case Format::Csv:
            return "csv";
        case Format::Json:
            return "json";
        case Format::Text:
            break;
    }
    return "text";
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string QuoteArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos)
        return argument;
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are literal unless a quote follows them.
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        backslashes = 0;
        quoted += c;
    }
    // The closing quote follows: the trailing backslashes double too.
    quoted.append(2 * backslashes, '\\');
    return quoted + "\"";
}

std::string ServiceCommandLine(const std::string& program, const std::vector<std::string>& args) {
    std::string line = QuoteArgument(program) + " --service";
    for (const auto& a : args) line += " " + QuoteArgument(a);
    return line;
}

std::string InFolder(const std::string& folder, const std::string& name) {
    const bool fromRoot = !name.empty() && (name[0] == '\\' || name[0] == '/');
    const bool withDrive = name.size() >= 2 && name[1] == ':';
    if (name.empty() || fromRoot || withDrive) return name;
    return folder + "\\" + name;
}

Options ServiceOptions(Options options, const std::string& folder) {
    options.output = InFolder(folder, options.output);
    options.textfile = InFolder(folder, options.textfile);
    return options;
}

std::string UrlReservation(const std::string& serve) {
    const std::optional<ServeAddressParts> address = ServeAddress(serve);
    if (!address) return {};
    return "http://+:" + std::to_string(address->port) + "/";
}

ServiceSettings SettingsOf(const Options& options) {
    std::string ports;
    for (const auto& port : options.ports) ports += (ports.empty() ? "" : ",") + port;
    return {{"Port", ports},
            {"All", options.all ? "1" : "0"},
            {"Interval", IntervalText(options.interval)},
            {"Count", std::to_string(options.count)},
            {"Format", FormatName(options.format)},
            {"Output", options.output},
            {"Textfile", options.textfile},
            {"Serve", options.serve},
            {"Vref", options.vref},
            {"Vsup", options.vsup}};
}

SettingsArguments ArgumentsOf(const ServiceSettings& settings) {
    SettingsArguments result;
    for (const auto& setting : kServiceSettings) {
        const auto found = settings.find(setting.name);
        if (found == settings.end() || found->second.empty()) continue;
        const std::string& value = found->second;
        const std::string name = setting.name;
        if (name == "All") {
            if (Trimmed(value) == "1") {
                result.args.emplace_back(setting.option);
            } else if (Trimmed(value) != "0") {
                result.error = "the setting All is 1 (every board) or 0, not '" + value + "'";
                return result;
            }
        } else if (name == "Port") {
            std::size_t from = 0;
            for (;;) {
                const std::size_t comma = value.find(',', from);
                const std::string port = Trimmed(value.substr(from, comma - from));
                if (!port.empty()) {
                    result.args.emplace_back(setting.option);
                    result.args.push_back(port);
                }
                if (comma == std::string::npos) break;
                from = comma + 1;
            }
        } else {
            // Taken whole: a pattern's blanks and `%` are its own.
            result.args.push_back(std::string(setting.option) + "=" + value);
        }
    }
    return result;
}

}  // namespace cli
