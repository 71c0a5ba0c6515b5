// ykt7410-read: the command-line reader's entry.
#include <cstdio>
#include <cstdlib>

#ifdef YKT_LEAK_CHECK
#include <sanitizer/lsan_interface.h>
#endif

#include "console.h"
#include "options.h"
#include "run.h"

int main(int argc, char** argv) {
    cli::console::Prepare();
    const cli::CommandLine commandLine = cli::ParseCommandLine(cli::console::Arguments(argc, argv));
    int status = commandLine.exitCode;
    if (!commandLine.out.empty()) cli::console::Out().WriteLine(commandLine.out);
    if (!commandLine.err.empty()) cli::console::Err().WriteLine(commandLine.err);
    if (commandLine.options) {
        SerialBoard board;
        cli::RunContext context{board, cli::console::Out(), cli::console::Err(),
                                cli::console::Stop()};
        context.alive = cli::console::ServiceNotifier();
        // Further boards, each on a serial line of its own as the first is.
        context.newBoard = [] { return std::make_unique<SerialBoard>(); };
        // A serving run ends here once its lines and files are done; the
        // server's threads and sockets go with the process.
        context.endProcess = [](int status) {
            cli::console::Finished();
            std::fflush(nullptr);
#ifdef YKT_LEAK_CHECK
            // _Exit skips the leak checker's own check at the end: the run's
            // memory is checked here, the server's still in use.
            __lsan_do_leak_check();
#endif
            std::_Exit(status);
        };
        status = cli::Run(*commandLine.options, context);
    }
    cli::console::Finished();
    return status;
}
