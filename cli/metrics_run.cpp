// --serve and --textfile: the metrics wired to the run.
#include "errors.h"
#include "metrics.h"
#include "page_maker.h"
#include "run.h"

namespace cli {

#ifndef YKT_VERSION
#define YKT_VERSION "unknown"
#endif

int RunMonitored(const Options& options, RunContext& context) {
    std::unique_ptr<MetricsServer> server;
    const std::string empty = MetricsText({}, YKT_VERSION);
    if (!options.serve.empty()) {
        std::string error;
        // Each line reaches standard error in one write, whichever thread
        // says it.
        server = StartMetricsServer(
            *ServeAddress(options.serve),
            [&context](const std::string& text) { Say(context.err, text + "."); }, &error);
        if (!server) {
            Say(context.err, error + ".");
            return kExitFailed;
        }
        server->Publish(empty);
        Say(context.err, "serving metrics on " + server->Where());
    }
    // The page's records and their pages, while the reader serves.
    std::unique_ptr<PageMaker> pages;
    if (server) {
        pages = std::make_unique<PageMaker>(
            RecordReadings(options.interval, options.record), options.vref, options.vsup,
            YKT_VERSION, [server = server.get()](std::shared_ptr<const endpoint::Pages> made) {
                server->PublishPages(std::move(made));
            });
    }
    bool textfileFailing = false;
    if (!options.textfile.empty()) {
        std::string error;
        if (!WriteTextfile(options.textfile, empty, &error)) {
            Say(context.err, error + ".");
            return kExitFailed;
        }
    }
    RunContext monitored = context;
    const auto before = context.slotDone;
    monitored.slotDone = [&](const std::vector<BoardStatus>& boards) {
        if (before) before(boards);
        const std::string text = MetricsText(boards, YKT_VERSION);
        if (server) server->Publish(text);
        if (pages) pages->Add(boards, context.wallClock(), context.monotonicClock());
        if (options.textfile.empty()) return;
        std::string error;
        const bool written = WriteTextfile(options.textfile, text, &error);
        // Said once when it starts failing, not at every slot.
        if (!written && !textfileFailing) Say(context.err, error + ".");
        textfileFailing = !written;
    };
    const int status = RunReadings(options, monitored);
    if (server && context.endProcess) context.endProcess(status);
    return status;
}

}  // namespace cli
