#include <chrono>

#include "service.h"

namespace cli {

namespace {

std::string IntervalText(std::chrono::milliseconds interval) {
    const auto ms = interval.count();
    if (ms % 3'600'000 == 0) return std::to_string(ms / 3'600'000) + "h";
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

namespace {

const ServiceSetting* SettingFor(const std::string& option) {
    for (const auto& setting : kServiceSettings)
        if (option == setting.option) return &setting;
    return nullptr;
}

std::string Joined(const std::vector<std::string>& values, char separator) {
    std::string joined;
    for (const auto& value : values)
        joined += (joined.empty() ? "" : std::string(1, separator)) + value;
    return joined;
}

std::string LimitText(const std::optional<Celsius4>& limit) {
    return limit ? Celsius4Text(*limit) : std::string{};
}

}  // namespace

std::string InstallProblem(const Options& options, const std::vector<std::string>& given) {
    for (const auto& option : given) {
        if (SettingFor(option)) continue;
        bool taken = false;
        for (const auto& other : kNotSettings) {
            if (option != other.option) continue;
            if (other.refusal) return std::string(other.refusal) + ".";
            taken = true;
        }
        if (!taken) return "the service has no setting for " + option + ".";
    }
    // A value holding its separator would come back as two.
    const auto holding = [](const std::vector<std::string>& values, const char* name) {
        const ServiceSetting* setting = SettingFor(name);
        for (const auto& value : values)
            if (value.find(setting->separator) != std::string::npos)
                return std::string(name) + " " + value + ": the service's setting " +
                       setting->name + " keeps several, each ended by '" + setting->separator +
                       "', which this one holds.";
        return std::string{};
    };
    std::vector<std::string> limits;
    for (const auto& own : options.boardLimits) limits.push_back(own.port);
    if (std::string problem = holding(options.ports, "--port"); !problem.empty()) return problem;
    return holding(limits, "--limits");
}

ServiceSettings SettingsOf(const Options& options) {
    std::vector<std::string> limits;
    for (const auto& own : options.boardLimits)
        limits.push_back(own.port + "=" + LimitText(own.limits.low) + ":" +
                         LimitText(own.limits.high));
    return {{"Port", Joined(options.ports, ',')},
            {"All", options.all ? "1" : "0"},
            {"Interval", IntervalText(options.interval)},
            {"Count", std::to_string(options.count)},
            {"Format", FormatName(options.format)},
            {"Output", options.output},
            {"Textfile", options.textfile},
            {"Serve", options.serve},
            {"Record", IntervalText(options.record)},
            {"Vref", options.vref},
            {"Vsup", options.vsup},
            {"Low", LimitText(options.limits.low)},
            {"High", LimitText(options.limits.high)},
            {"Hysteresis", Celsius4Text(options.limits.hysteresis)},
            {"Limits", Joined(limits, '|')},
            {"OnAlarm", options.onAlarm}};
}

SettingsArguments ArgumentsOf(const ServiceSettings& settings) {
    SettingsArguments result;
    for (const auto& setting : kServiceSettings) {
        const auto found = settings.find(setting.name);
        if (found == settings.end() || found->second.empty()) continue;
        const std::string& value = found->second;
        switch (setting.kind) {
            case SettingKind::Flag:
                if (Trimmed(value) == "1") {
                    result.args.emplace_back(setting.option);
                } else if (Trimmed(value) != "0") {
                    result.error = std::string("the setting ") + setting.name +
                                   " is 1 (every board) or 0, not '" + value + "'";
                    return result;
                }
                break;
            case SettingKind::List:
                for (std::size_t from = 0;;) {
                    const std::size_t end = value.find(setting.separator, from);
                    const std::string item = Trimmed(value.substr(from, end - from));
                    if (!item.empty()) {
                        result.args.emplace_back(setting.option);
                        result.args.push_back(item);
                    }
                    if (end == std::string::npos) break;
                    from = end + 1;
                }
                break;
            case SettingKind::Text:
                // Taken whole: a pattern's blanks and `%` are its own.
                result.args.push_back(std::string(setting.option) + "=" + value);
                break;
        }
    }
    return result;
}

}  // namespace cli
