// The reader as a Windows service, run by the service manager (--service):
// the dispatcher, the control handler and the Event Log as its standard
// error.
#include "service_run_win32.h"

#include <chrono>
#include <optional>
#include <vector>

#include "errors.h"
#include "reader_messages.h"
#include "service.h"
#include "win32_text.h"

namespace cli {

namespace service {

namespace {

using win32_text::Narrow;
using win32_text::Widen;

// A stop during a reading waits at most its reply deadline and a bit.
constexpr DWORD kStopWaitHintMs = 2000;

}  // namespace

// ---- The stop, the controls and the Event Log ----

EventStop::EventStop() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}
EventStop::~EventStop() {
    if (event_) CloseHandle(event_);
}

void EventStop::Request() {
    requested_ = true;
    SetEvent(event_);
}

bool EventStop::WaitUntil(Schedule::Clock::time_point due) {
    while (!requested_) {
        const auto left = due - Schedule::Clock::now();
        if (left <= Schedule::Clock::duration::zero()) return true;
        // Rounded up: a wait that wakes early only waits again.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
        if (WaitForSingleObject(event_, static_cast<DWORD>(ms)) == WAIT_OBJECT_0) break;
    }
    return false;
}

DWORD ControlHandler::Handle(DWORD control) {
    switch (control) {
        case SERVICE_CONTROL_STOP:
        case SERVICE_CONTROL_SHUTDOWN:
            // The run ends after the line in progress; Stopped follows.
            report_(SERVICE_STOP_PENDING, kExitOk);
            stop_.Request();
            return NO_ERROR;
        case SERVICE_CONTROL_INTERROGATE:
            return NO_ERROR;
        default:
            return ERROR_CALL_NOT_IMPLEMENTED;
    }
}

SERVICE_STATUS StatusFor(DWORD state, int exitStatus) {
    SERVICE_STATUS status{};
    status.dwServiceType = SERVICE_WIN32_OWN_PROCESS;
    status.dwCurrentState = state;
    status.dwControlsAccepted =
        state == SERVICE_RUNNING ? SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN : 0;
    if (state == SERVICE_STOP_PENDING) status.dwWaitHint = kStopWaitHintMs;
    if (state == SERVICE_STOPPED && exitStatus != kExitOk) {
        // Not NO_ERROR, so that the manager's restart on failure applies.
        status.dwWin32ExitCode = ERROR_SERVICE_SPECIFIC_ERROR;
        status.dwServiceSpecificExitCode = static_cast<DWORD>(exitStatus);
    }
    return status;
}

WriteResult EventLogSink::WriteLine(const std::string& line) {
    return Write(EVENTLOG_WARNING_TYPE, MSG_READER_SAYS, line);
}

WriteResult EventLogSink::WriteWeighed(Weight weight, const std::string& line) {
    if (weight == Weight::Warning) return WriteLine(line);
    return Write(EVENTLOG_INFORMATION_TYPE, MSG_READER_NOTES, line);
}

WriteResult EventLogSink::Write(WORD type, DWORD id, const std::string& line) {
    std::string text = line;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    // The source already says who speaks.
    const std::string self = std::string(kProgramName) + ": ";
    if (text.starts_with(self)) text.erase(0, self.size());
    if (text.empty()) return WriteResult::Written;
    return report_(type, id, Widen(text)) ? WriteResult::Written : WriteResult::Failed;
}

}  // namespace service

// ---- Run by the service manager ----

namespace {

using win32_text::Narrow;

// What the dispatcher's thread hands to ServiceMain on the service's own
// thread, and the run's status back: the process's one service.
struct ServiceProcess {
    const Options* options = nullptr;
    RunContext* context = nullptr;
    int status = kExitOk;
};
ServiceProcess process;

class NoOutput final : public LineSink {
  public:
    WriteResult WriteLine(const std::string&) override { return WriteResult::Written; }
};

// The options the service reads with: those on its command line (a service
// installed before its settings were kept apart has them there), then its
// settings in the Parameters key; or none, with why in the Event Log.
std::optional<Options> SettingsRead(const Options& commandLine, LineSink& log) {
    std::vector<std::string> args{"--service"};
    args.insert(args.end(), commandLine.serviceArgs.begin(), commandLine.serviceArgs.end());
    const SettingsArguments settings = ArgumentsOf(service::ReadSettings());
    const std::string where = "HKLM\\" + Narrow(service::kParametersKey);
    if (!settings.error.empty()) {
        log.WriteLine(settings.error + ", in " + where + ".\n");
        return std::nullopt;
    }
    args.insert(args.end(), settings.args.begin(), settings.args.end());
    const CommandLine line = ParseCommandLine(args);
    if (!line.options) {
        // The usage error's first line, without the program's name.
        std::string why = line.err.substr(0, line.err.find('\n'));
        const std::string self = std::string(kProgramName) + ": ";
        if (why.starts_with(self)) why.erase(0, self.size());
        log.WriteLine("the service's settings in " + where + " are refused: " + why + "\n");
        return std::nullopt;
    }
    Options options = *line.options;
    if (options.output.empty() && options.textfile.empty() && options.serve.empty()) {
        log.WriteLine(
            "the service has nowhere to write: give it the setting Output, Textfile or "
            "Serve in " +
            where + ".\n");
        return std::nullopt;
    }
    options.asService = false;
    return options;
}

DWORD WINAPI OnServiceControl(DWORD control, DWORD, void*, void* handler) {
    return static_cast<service::ControlHandler*>(handler)->Handle(control);
}

void WINAPI ServiceMain(DWORD, LPWSTR*) {
    const HANDLE source = RegisterEventSourceW(nullptr, service::kName.c_str());
    const auto report = [source](WORD type, DWORD id, const std::wstring& text) {
        const wchar_t* strings[] = {text.c_str()};
        return ReportEventW(source, type, 0, id, nullptr, 1, 0, strings, nullptr) != FALSE;
    };
    service::EventLogSink log(report);
    service::EventStop stop;
    SERVICE_STATUS_HANDLE statusHandle = nullptr;
    service::ControlHandler handler(stop, [&statusHandle](DWORD state, int exitStatus) {
        SERVICE_STATUS status = service::StatusFor(state, exitStatus);
        if (statusHandle) SetServiceStatus(statusHandle, &status);
    });
    statusHandle =
        RegisterServiceCtrlHandlerExW(service::kName.c_str(), OnServiceControl, &handler);
    if (statusHandle == nullptr) {
        process.status = kExitFailed;
        if (source) DeregisterEventSource(source);
        return;
    }
    handler.Running();
    report(EVENTLOG_INFORMATION_TYPE, MSG_SERVICE_STARTED, GetCommandLineW());

    const std::optional<Options> read = SettingsRead(*process.options, log);
    if (!read) {
        process.status = kExitUsage;
        report(EVENTLOG_ERROR_TYPE, MSG_SERVICE_FAILED, std::to_wstring(process.status));
        if (source) DeregisterEventSource(source);
        handler.Stopped(process.status);
        return;
    }
    const Options options = ServiceOptions(*read, Narrow(service::ProgramDataFolder()));
    NoOutput out;
    RunContext& given = *process.context;
    RunContext context{given.board, out, log, stop};
    context.newBoard = given.newBoard;
    context.discover = given.discover;
    process.status = Run(options, context);

    const std::wstring status = std::to_wstring(process.status);
    report(process.status == kExitOk ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_ERROR_TYPE,
           process.status == kExitOk ? MSG_SERVICE_STOPPED : MSG_SERVICE_FAILED, status);
    if (source) DeregisterEventSource(source);
    handler.Stopped(process.status);
}

}  // namespace

int RunAsService(const Options& options, RunContext& context) {
    Options run = options;
    run.asService = false;
    process.options = &run;
    process.context = &context;
    std::wstring name = service::kName;
    const SERVICE_TABLE_ENTRYW table[] = {{name.data(), ServiceMain}, {nullptr, nullptr}};
    if (!StartServiceCtrlDispatcherW(table)) {
        const DWORD error = GetLastError();
        if (error == ERROR_FAILED_SERVICE_CONTROLLER_CONNECT) {
            Say(context.err,
                "--service is for the service manager: install the service with "
                "--install-service, or run the reader without --service.");
            return kExitUsage;
        }
        Say(context.err, "cannot start as a service: " + win32_text::SystemErrorText(error) + ".");
        return kExitFailed;
    }
    return process.status;
}

}  // namespace cli
