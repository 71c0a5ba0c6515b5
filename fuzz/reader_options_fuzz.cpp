// The reader's command line, any arguments: an exit status a script can
// test, words for a usage error, and options that the run can use as they
// are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_arguments.h"
#include "lines.h"
#include "options.h"

namespace {

void Check(bool condition, const char* what, const std::string& text = {}) {
    if (condition) return;
    std::fprintf(stderr, "reader options: %s: %s\n", what, text.c_str());
    std::abort();
}

}  // namespace

// The input: the arguments, each ended by a zero byte.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::vector<std::string> args = ZeroEndedArguments(data, size);
    const cli::CommandLine result = cli::ParseCommandLine(args);
    Check(result.exitCode == cli::kExitOk || result.exitCode == cli::kExitUsage, "exit status");
    if (result.exitCode == cli::kExitUsage) {
        Check(!result.options && result.err.starts_with("ykt7410-read: ") &&
                  result.err.back() == '\n',
              "a usage error without its words", result.err);
        return 0;
    }
    Check(result.err.empty(), "words on standard error", result.err);
    if (!result.options) {
        Check(!result.out.empty(), "neither options nor help", result.out);
        return 0;
    }
    const cli::Options& options = *result.options;
    Check(options.interval.count() >= 1 && options.interval <= std::chrono::hours(24 * 7),
          "an interval beyond a week");
    Check(options.serve.empty() || cli::ServeAddress(options.serve).has_value(),
          "a listening address the server cannot take", options.serve);
    Check(options.serve.empty() || options.reconnect, "serving without --reconnect");
    // The output's name at a time of the run, as the output file makes it.
    if (!options.output.empty()) {
        (void)cli::FileNameAt(options.output, LocalTime{2026, 12, 15, 13, 4, 5, 123, 60});
    }
    return 0;
}
