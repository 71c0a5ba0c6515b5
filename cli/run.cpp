#include "board.h"
#include "hints.h"
#include "reader_cli.h"

namespace cli {

namespace {

// The line under a message, on a line of its own; nothing when there is none.
void SayHint(LineSink& err, const std::string& hint) {
    if (!hint.empty()) err.WriteLine(hint + "\n");
}

void Say(LineSink& err, const std::string& text) {
    err.WriteLine(std::string(kProgramName) + ": " + text + "\n");
}

std::string Outcome(const PortProbe& probe) {
    if (probe.outcome == ProbeOutcome::Found) return "the board";
    if (probe.outcome == ProbeOutcome::NoAnswer) return "no answer";
    switch (probe.openError) {
        case PortOpenError::AccessDenied:
            return "refused: no access";
        case PortOpenError::Busy:
            return "held by another program";
        case PortOpenError::NotFound:
            return "no such port";
        case PortOpenError::NotSerial:
            return "not a serial port";
        case PortOpenError::InvalidName:
            return "not a port name";
        case PortOpenError::None:
        case PortOpenError::Other:
            break;
    }
    return "cannot be opened";
}

// Reports a missing board; the exit status.
int NoBoard(const Options& options, const Detection& detection, LineSink& err) {
    if (!options.port.empty()) {
        const std::string name = hints_platform::PortDisplayName(options.port);
        std::string why = "no board answered";
        if (!detection.probes.empty() && detection.probes.front().outcome != ProbeOutcome::NoAnswer)
            why = Outcome(detection.probes.front());
        Say(err, "no board on " + name + " (" + why + ").");
    } else if (detection.probes.empty()) {
        Say(err, "no board found: no serial ports present.");
    } else {
        Say(err, "no board found.");
    }
    SayHint(err, NoBoardHint(detection.probes));
    return kExitFailed;
}

}  // namespace

int RunReadings(const Options& options, RunContext& context) {
    const PortNameList ports =
        options.port.empty() ? context.discover() : PortNameList{options.port};
    const Detection detection = context.board.Detect(ports);
    if (!detection.found) return NoBoard(options, detection, context.err);

    const std::string header = HeaderLine(options.format);
    if (!header.empty() && context.out.WriteLine(header) != WriteResult::Written) {
        // A reader gone before the first line: nothing to say.
        context.board.Release();
        return kExitOk;
    }

    const Schedule schedule(Schedule::Clock::now(), options.interval);
    std::uint64_t slot = 0;
    for (std::uint64_t taken = 0; options.count == 0 || taken < options.count; ++taken) {
        if (taken > 0) {
            slot = schedule.NextSlot(slot, Schedule::Clock::now());
            if (!context.stop.WaitUntil(schedule.Due(slot))) break;
        }
        if (context.stop.Requested()) break;

        const auto when = context.wallClock();
        const Conversion conversion = context.board.Convert();
        if (!conversion.ok) {
            Say(context.err, "the reading failed; make sure the USB cable is connected.");
            SayHint(context.err, ConnectionFailureHint(detection.port, conversion.error,
                                                       conversion.systemError, kReplyDeadline));
            context.board.Release();
            return kExitFailed;
        }
        const Reading reading = MakeReading(conversion.sample, options.vref, options.vsup);
        const WriteResult written =
            context.out.WriteLine(ReadingLine(options.format, ToLocalTime(when), reading));
        if (written == WriteResult::Closed) break;  // the reader is gone: end quietly
        if (written == WriteResult::Failed) {
            Say(context.err, "cannot write the reading: " + context.out.LastError() + ".");
            context.board.Release();
            return kExitFailed;
        }
    }
    context.board.Release();
    return kExitOk;
}

int ListPorts(const Options& options, RunContext& context) {
    const PortNameList ports =
        options.port.empty() ? context.discover() : PortNameList{options.port};
    if (ports.empty()) {
        Say(context.err, "no serial ports present.");
        return kExitFailed;
    }
    std::vector<std::string> names;
    std::size_t width = 0;
    for (const auto& port : ports) {
        names.push_back(hints_platform::PortDisplayName(port));
        width = std::max(width, names.back().size());
    }
    bool found = false;
    std::vector<PortProbe> probes;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        if (context.stop.Requested()) break;
        // Each port on its own, so that every one is tried even after the
        // board has answered on one of them.
        const Detection detection = context.board.Detect(PortNameList{ports[i]});
        context.board.Release();
        PortProbe probe{ports[i], ProbeOutcome::NoAnswer, PortOpenError::None};
        if (!detection.probes.empty()) probe = detection.probes.front();
        found = found || detection.found;
        probes.push_back(probe);
        const std::string line =
            names[i] + std::string(width - names[i].size() + 2, ' ') + Outcome(probe) + "\n";
        if (context.out.WriteLine(line) != WriteResult::Written) return kExitOk;
    }
    if (!found) {
        SayHint(context.err, NoBoardHint(probes));
        return kExitFailed;
    }
    return kExitOk;
}

int Run(const Options& options, RunContext& context) {
    return options.list ? ListPorts(options, context) : RunReadings(options, context);
}

}  // namespace cli
