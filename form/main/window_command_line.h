// The window program's command line, the same for the Qt and the Win32
// window: the options (the port to read, --port; the limits, --low, --high,
// --hysteresis), then the logs to open as one in the History window, files
// and folders, the first of them after "--" where its name starts with a
// dash.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "temperature_limits.h"

namespace form1 {

inline constexpr const char* kWindowProgramName = "ykt7410-reader";
inline constexpr int kExitUsage = 2;

struct WindowCommandLine {
    Limits limits;
    // --port: the board is read there, without a search.
    std::optional<std::string> port;
    // The logs, in the order named.
    std::vector<std::string> files;
    // Set where the program ends at once: with --help (0, its text on
    // standard output) or a usage error (kExitUsage, the words on standard
    // error).
    std::optional<int> exitStatus;
    std::string out;
    std::string err;
};

// `args` without the program's name, UTF-8. Limits are refused in the words
// the reader uses.
WindowCommandLine ParseWindowCommandLine(const std::vector<std::string>& args);

}  // namespace form1
