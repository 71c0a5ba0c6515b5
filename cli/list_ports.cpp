// --list.
#include <algorithm>

#include "errors.h"
#include "hints.h"
#include "lines.h"
#include "run.h"

namespace cli {

int ListPorts(const Options& options, RunContext& context) {
    const PortNameList ports = options.ports.empty() ? context.discover() : options.ports;
    if (ports.empty()) {
        Say(context.err, "no serial ports present.");
        SayHint(context.err, NoPortListedHint());
        return kExitFailed;
    }
    std::vector<std::string> names;
    std::size_t width = 0;
    for (const auto& port : ports) {
        // A name the lines cannot carry is shown escaped, and skipped as a
        // run skips it.
        names.push_back(NameFault(port) ? ShownName(port) : hints_platform::PortDisplayName(port));
        width = std::max(width, names.back().size());
    }
    bool found = false;
    std::vector<PortProbe> probes;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (context.stop.Requested()) break;
        std::string outcome;
        if (const char* fault = NameFault(ports[i])) {
            outcome = std::string("skipped: its name ") + fault;
        } else {
            // Each port on its own, so that every one is tried even after
            // the board has answered on one of them.
            Detection detection = context.board.Detect(PortNameList{PortToOpen(ports[i])});
            for (auto& probe : detection.probes) probe.name = ports[i];
            context.board.Release();
            PortProbe probe{ports[i], ProbeOutcome::NoAnswer, PortOpenError::None};
            if (!detection.probes.empty()) probe = detection.probes.front();
            found = found || detection.found;
            probes.push_back(probe);
            outcome = ProbeOutcomeText(probe);
        }
        const std::string line =
            names[i] + std::string(width - names[i].size() + 2, ' ') + outcome + "\n";
        if (context.out.WriteLine(line) != WriteResult::Written) return kExitOk;
    }
    if (!found) {
        SayHint(context.err, NoBoardHint(probes));
        return kExitFailed;
    }
    return kExitOk;
}

}  // namespace cli
