#include "service.h"

namespace cli {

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

}  // namespace cli
