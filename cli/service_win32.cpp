// The reader as a Windows service: --install-service registers it (automatic
// start, restarted after a failure, as the low-privilege LocalService
// account) with its log folder, its Event Log source and, for --serve, its
// URL reservation; --uninstall-service takes all that away again but the
// logs; --service is how the service manager starts it.
#include "service_win32.h"

#include <aclapi.h>
#include <http.h>
#include <shlobj.h>

#include <chrono>
#include <memory>
#include <thread>

#include "errors.h"
#include "reader_messages.h"
#include "service.h"
#include "win32_text.h"

namespace cli {

namespace service {

namespace {

using win32_text::Narrow;
using win32_text::Widen;

const std::wstring kName = L"ykt7410-read";
constexpr wchar_t kDisplayName[] = L"YKT7410 temperature reader";
constexpr wchar_t kDescription[] =
    L"Reads the YKA2950/YKT7410 evaluation board and writes its readings and metrics.";
constexpr wchar_t kAccount[] = L"NT AUTHORITY\\LocalService";
// The account's name in netsh's words.
constexpr char kAccountForNetsh[] = "NT AUTHORITY\\LOCAL SERVICE";
// Execute access for LocalService (LS), which is what listening takes.
constexpr wchar_t kUrlSecurity[] = L"D:(A;;GX;;;LS)";
const std::wstring kEventSourceKey =
    L"SYSTEM\\CurrentControlSet\\Services\\EventLog\\Application\\" + kName;
// Where the service's own settings are kept, beside the manager's.
const std::wstring kParametersKey =
    L"SYSTEM\\CurrentControlSet\\Services\\" + kName + L"\\Parameters";
// A stop during a reading waits at most its reply deadline and a bit.
constexpr DWORD kStopWaitHintMs = 2000;
constexpr std::chrono::seconds kStopWaitLimit{10};

struct ServiceHandle {
    SC_HANDLE handle = nullptr;
    ~ServiceHandle() {
        if (handle) CloseServiceHandle(handle);
    }
};

std::string Words(DWORD error) { return win32_text::SystemErrorText(error); }

// The manager opened, or the words of why not; an administrator's right.
SC_HANDLE OpenManager(const System& system, DWORD access, const char* doing, LineSink& err) {
    SetLastError(0);
    const SC_HANDLE manager = system.openManager(access);
    if (manager != nullptr) return manager;
    const DWORD error = GetLastError();
    if (error == ERROR_ACCESS_DENIED) {
        Say(err, std::string(doing) +
                     " the service needs an administrator: run it from a command prompt "
                     "opened with \"Run as administrator\".");
    } else {
        Say(err, "cannot open the service manager: " + Words(error) + ".");
    }
    return nullptr;
}

std::wstring ProgramPath() {
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length =
            GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length < path.size()) {
            path.resize(length);
            return path;
        }
        path.resize(path.size() * 2);
    }
}

// The folder, made if need be, with modify rights for the service account
// given to it and everything in it.
bool MakeLogFolder(const std::wstring& folder, std::string& why) {
    if (!CreateDirectoryW(folder.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
        why = "cannot make " + Narrow(folder) + ": " + Words(GetLastError());
        return false;
    }
    BYTE sid[SECURITY_MAX_SID_SIZE];
    DWORD sidSize = sizeof sid;
    if (!CreateWellKnownSid(WinLocalServiceSid, nullptr, sid, &sidSize)) {
        why = "cannot name the service account: " + Words(GetLastError());
        return false;
    }
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &old, nullptr, &descriptor);
    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
    PACL acl = nullptr;
    if (error == ERROR_SUCCESS) error = SetEntriesInAclW(1, &access, old, &acl);
    if (error == ERROR_SUCCESS)
        error = SetNamedSecurityInfoW(const_cast<LPWSTR>(folder.c_str()), SE_FILE_OBJECT,
                                      DACL_SECURITY_INFORMATION, nullptr, nullptr, acl, nullptr);
    if (acl) LocalFree(acl);
    if (descriptor) LocalFree(descriptor);
    if (error != ERROR_SUCCESS) {
        why = "cannot let the service account write into " + Narrow(folder) + ": " + Words(error);
        return false;
    }
    return true;
}

LSTATUS SetString(HKEY key, const wchar_t* name, DWORD type, const std::wstring& value) {
    return RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(value.c_str()),
                          static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

// The Event Viewer finds the words of the source's events in the program.
bool RegisterEventSource(const std::wstring& program, std::string& why) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey.c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        status = SetString(key, L"EventMessageFile", REG_EXPAND_SZ, program);
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        if (status == ERROR_SUCCESS)
            status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&types), sizeof types);
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        why = "cannot register the Event Log source: " + Words(static_cast<DWORD>(status));
        return false;
    }
    return true;
}

void KeepReservation(const std::wstring& url) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kParametersKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                        nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    SetString(key, L"UrlReservation", REG_SZ, url);
    RegCloseKey(key);
}

std::wstring KeptReservation() {
    wchar_t url[512];
    DWORD size = sizeof url;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, kParametersKey.c_str(), L"UrlReservation", RRF_RT_REG_SZ,
                     nullptr, url, &size) != ERROR_SUCCESS)
        return {};
    return url;
}

std::string NetshAdd(const std::string& url) {
    return "netsh http add urlacl url=" + url + " user=\"" + kAccountForNetsh + "\"";
}

ULONG WithHttp(const std::function<ULONG()>& call) {
    const HTTPAPI_VERSION version = HTTPAPI_VERSION_1;
    ULONG status = HttpInitialize(version, HTTP_INITIALIZE_CONFIG, nullptr);
    if (status != NO_ERROR) return status;
    status = call();
    HttpTerminate(HTTP_INITIALIZE_CONFIG, nullptr);
    return status;
}

ULONG UrlAcl(bool add, const std::wstring& url) {
    return WithHttp([&] {
        HTTP_SERVICE_CONFIG_URLACL_SET set{};
        std::wstring prefix = url;
        std::wstring security = kUrlSecurity;
        set.KeyDesc.pUrlPrefix = prefix.data();
        set.ParamDesc.pStringSecurityDescriptor = security.data();
        return add ? HttpSetServiceConfiguration(nullptr, HttpServiceConfigUrlAclInfo, &set,
                                                 sizeof set, nullptr)
                   : HttpDeleteServiceConfiguration(nullptr, HttpServiceConfigUrlAclInfo, &set,
                                                    sizeof set, nullptr);
    });
}

std::wstring ProgramDataFolder() {
    PWSTR path = nullptr;
    std::wstring folder = L"C:\\ProgramData";
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder + L"\\" + kName;
}

// Asks a running service to stop and waits until it has.
bool StopRunning(SC_HANDLE service) {
    SERVICE_STATUS status{};
    if (!QueryServiceStatus(service, &status)) return false;
    if (status.dwCurrentState == SERVICE_STOPPED) return false;
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    const auto until = std::chrono::steady_clock::now() + kStopWaitLimit;
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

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

// ---- Installing and removing ----

System RealSystem() {
    return {[](DWORD access) { return OpenSCManagerW(nullptr, nullptr, access); },
            [](const std::wstring& url) { return UrlAcl(true, url); },
            [](const std::wstring& url) { return UrlAcl(false, url); }, ProgramDataFolder};
}

int Install(const Options& options, RunContext& context, const System& system) {
    ServiceHandle manager{OpenManager(system, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE,
                                      "installing", context.err)};
    if (manager.handle == nullptr) return kExitFailed;
    const std::wstring folder = system.logFolder();
    std::string why;
    if (!MakeLogFolder(folder, why)) {
        Say(context.err, why + ".");
        return kExitFailed;
    }
    const std::wstring program = ProgramPath();
    const std::wstring command = Widen(ServiceCommandLine(Narrow(program), options.serviceArgs));
    ServiceHandle service{CreateServiceW(manager.handle, kName.c_str(), kDisplayName,
                                         SERVICE_ALL_ACCESS, SERVICE_WIN32_OWN_PROCESS,
                                         SERVICE_AUTO_START, SERVICE_ERROR_NORMAL, command.c_str(),
                                         nullptr, nullptr, nullptr, kAccount, nullptr)};
    if (service.handle == nullptr) {
        const DWORD error = GetLastError();
        if (error == ERROR_SERVICE_EXISTS)
            Say(context.err, "the service " + Narrow(kName) +
                                 " is installed already: remove it first with "
                                 "--uninstall-service.");
        else
            Say(context.err, "cannot install the service: " + Words(error) + ".");
        return kExitFailed;
    }
    std::wstring description = kDescription;
    SERVICE_DESCRIPTIONW describe{description.data()};
    ChangeServiceConfig2W(service.handle, SERVICE_CONFIG_DESCRIPTION, &describe);
    // Restarted 5 s after a failure, twice more, and the count starts
    // again after a day without one.
    SC_ACTION restart[3] = {
        {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW failure{};
    failure.dwResetPeriod = 24 * 3600;
    failure.cActions = 3;
    failure.lpsaActions = restart;
    // A run that ends with status 1 is a failure too, not only a crash.
    SERVICE_FAILURE_ACTIONS_FLAG onExit{TRUE};
    const std::string name = Narrow(kName);
    std::string restartsAfter = "a failure";
    if (!ChangeServiceConfig2W(service.handle, SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) {
        Say(context.err,
            "the service will not restart after a failure: " + Words(GetLastError()) + ".");
        restartsAfter.clear();
    } else if (!ChangeServiceConfig2W(service.handle, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG,
                                      &onExit)) {
        // The system's answer alone ("Invalid level." under Wine) tells the
        // user nothing of what it means for the service.
        Say(context.err,
            "the system did not keep the setting that counts a run ending with a failure as a "
            "failure (its answer: " +
                Words(GetLastError()) +
                "): the service restarts after a crash only, and a run that ends with a failure "
                "(a log it cannot write, say) leaves it stopped until it is started again with "
                "sc start " +
                name + ".");
        restartsAfter = "a crash";
    }
    if (!RegisterEventSource(program, why)) Say(context.err, why + ".");

    context.out.WriteLine(
        "installed the service " + name + ": it starts at boot as NT AUTHORITY\\LocalService" +
        (restartsAfter.empty() ? "" : ", and again after " + restartsAfter) + ".\n");
    context.out.WriteLine("It runs: " + Narrow(command) + "\n");
    context.out.WriteLine("Its files named without a folder go into " + Narrow(folder) +
                          "; its messages into the Event Log (Windows Logs > Application, "
                          "source " +
                          name + ").\n");
    if (!options.serve.empty()) {
        const std::string url = UrlReservation(options.serve);
        const ULONG reserved = system.reserveUrl(Widen(url));
        if (reserved == NO_ERROR || reserved == ERROR_ALREADY_EXISTS) {
            KeepReservation(Widen(url));
            // A reservation names a port on every address; --serve may name one.
            const ServeAddressParts address = ServeAddress(options.serve).value();
            std::string line = "The service account may listen on " + url + ", port " +
                               std::to_string(address.port) + " on every address";
            if (!address.host.empty())
                line += "; the service answers there only requests to " + options.serve;
            context.out.WriteLine(line + ".\n");
        } else {
            Say(context.err, "cannot reserve " + url + " for the service account (" +
                                 Words(reserved) + "); grant it with: " + NetshAdd(url));
        }
    }
    context.out.WriteLine("Start it now with: sc start " + name + "\n");
    return kExitOk;
}

int Uninstall(RunContext& context, const System& system) {
    ServiceHandle manager{OpenManager(system, SC_MANAGER_CONNECT, "removing", context.err)};
    if (manager.handle == nullptr) return kExitFailed;
    const std::string name = Narrow(kName);
    ServiceHandle service{
        OpenServiceW(manager.handle, kName.c_str(), DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS)};
    if (service.handle == nullptr) {
        const DWORD error = GetLastError();
        if (error == ERROR_SERVICE_DOES_NOT_EXIST)
            Say(context.err, "no service " + name + " is installed.");
        else if (error == ERROR_ACCESS_DENIED)
            Say(context.err,
                "removing the service needs an administrator: run it from a command prompt "
                "opened with \"Run as administrator\".");
        else
            Say(context.err, "cannot open the service " + name + ": " + Words(error) + ".");
        return kExitFailed;
    }
    const std::wstring url = KeptReservation();
    const bool stopped = StopRunning(service.handle);
    if (!DeleteService(service.handle)) {
        Say(context.err, "cannot remove the service " + name + ": " + Words(GetLastError()) + ".");
        return kExitFailed;
    }
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEventSourceKey.c_str());
    if (!url.empty()) system.releaseUrl(url);
    context.out.WriteLine(std::string(stopped ? "stopped and removed" : "removed") +
                          " the service " + name + (url.empty() ? "" : " and its URL reservation") +
                          "; its files in " + Narrow(system.logFolder()) + " stay.\n");
    return kExitOk;
}

}  // namespace service

// ---- Run by the service manager ----

namespace {

const Options* serviceOptions = nullptr;
RunContext* serviceContext = nullptr;
int serviceStatus = kExitOk;

class NoOutput final : public LineSink {
  public:
    WriteResult WriteLine(const std::string&) override { return WriteResult::Written; }
};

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
        serviceStatus = kExitFailed;
        if (source) DeregisterEventSource(source);
        return;
    }
    handler.Running();
    report(EVENTLOG_INFORMATION_TYPE, MSG_SERVICE_STARTED, GetCommandLineW());

    const Options options =
        ServiceOptions(*serviceOptions, win32_text::Narrow(service::RealSystem().logFolder()));
    NoOutput out;
    RunContext& given = *serviceContext;
    RunContext context{given.board, out, log, stop};
    context.newBoard = given.newBoard;
    context.discover = given.discover;
    serviceStatus = Run(options, context);

    const std::wstring status = std::to_wstring(serviceStatus);
    report(serviceStatus == kExitOk ? EVENTLOG_INFORMATION_TYPE : EVENTLOG_ERROR_TYPE,
           serviceStatus == kExitOk ? MSG_SERVICE_STOPPED : MSG_SERVICE_FAILED, status);
    if (source) DeregisterEventSource(source);
    handler.Stopped(serviceStatus);
}

}  // namespace

bool ServiceAvailable() { return true; }

int InstallService(const Options& options, RunContext& context) {
    return service::Install(options, context, service::RealSystem());
}

int UninstallService(const Options&, RunContext& context) {
    return service::Uninstall(context, service::RealSystem());
}

int RunAsService(const Options& options, RunContext& context) {
    Options run = options;
    run.asService = false;
    serviceOptions = &run;
    serviceContext = &context;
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
    return serviceStatus;
}

}  // namespace cli
