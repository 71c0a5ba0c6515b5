#include "errors.h"

#include "hints.h"

namespace cli {

void SayHint(LineSink& err, const std::string& hint) {
    if (!hint.empty()) err.WriteLine(hint + "\n");
}

void Say(LineSink& err, const std::string& text) {
    err.WriteLine(std::string(kProgramName) + ": " + text + "\n");
}

int NoBoard(const Options& options, const Detection& detection, LineSink& err) {
    if (!options.ports.empty()) {
        const std::string name = hints_platform::PortDisplayName(options.ports.front());
        std::string why = "no board answered";
        if (!detection.probes.empty() && detection.probes.front().outcome != ProbeOutcome::NoAnswer)
            why = ProbeOutcomeText(detection.probes.front());
        Say(err, "no board on " + name + " (" + why + ").");
    } else if (detection.probes.empty()) {
        Say(err, "no board found: no serial ports present.");
        SayHint(err, NoPortListedHint());
        return kExitFailed;
    } else {
        Say(err, "no board found.");
    }
    SayHint(err, NoBoardHint(detection.probes));
    return kExitFailed;
}

}  // namespace cli
