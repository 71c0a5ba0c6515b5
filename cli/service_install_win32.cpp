// The reader as a Windows service, installed and removed by the program:
// --install-service registers it (automatic start, restarted after a
// failure, as the low-privilege LocalService account) with its log folder,
// its Event Log source and, for --serve, its URL reservation;
// --uninstall-service takes all that away again but the logs.
#include "service_install_win32.h"

#include <aclapi.h>
#include <http.h>
#include <shlobj.h>

#include <chrono>
#include <thread>

#include "errors.h"
#include "service.h"
#include "win32_text.h"

namespace cli {

namespace service {

namespace {

using win32_text::Narrow;
using win32_text::Widen;

constexpr wchar_t kDisplayName[] = L"YKT7410 temperature reader";
constexpr wchar_t kDescription[] =
    L"Reads the YKA2950/YKT7410 evaluation board and writes its readings and metrics.";
constexpr wchar_t kAccount[] = L"NT AUTHORITY\\LocalService";
// The account's name in netsh's words.
constexpr char kAccountForNetsh[] = "NT AUTHORITY\\LOCAL SERVICE";
// Execute access for LocalService (LS), which is what listening takes.
constexpr wchar_t kUrlSecurity[] = L"D:(A;;GX;;;LS)";
// Bounds the wait in StopRunning, so a service that hangs while stopping cannot hold up its
// removal for good.
constexpr std::chrono::seconds kStopWaitLimit{10};

// Closes its handle on every way out of a function. It must not be copied, as both copies would
// close the same handle. Install fills one in later, when it has created the service.
struct ServiceHandle {
    SC_HANDLE handle = nullptr;
    ~ServiceHandle() {
        if (handle) CloseServiceHandle(handle);
    }
};

std::string Words(DWORD error) { return win32_text::SystemErrorText(error); }

// The manager opened, or the words of why not; an administrator's right.
SC_HANDLE OpenManager(const System& system, DWORD access, const char* doing, LineSink& err) {
    // Cleared first, so that an opener which returns null without setting an error is not reported
    // with one left over from an earlier call.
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
        // A path that does not fit is cut and the buffer's size returned; one that fits returns
        // its length without the final null. So only a length below the size means the whole path:
        // 300 characters return 260 at first, then 300 in a buffer of 520. A failure returns 0 and
        // so gives an empty path.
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
    // A folder that is already there is no failure: installing again goes on and grants the rights
    // once more. Only the last folder of the path is made, so its parent must exist.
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
    // The old list points into the descriptor, so the descriptor must not be freed before
    // SetEntriesInAclW has read the list. The new list is an allocation of its own, and both are
    // given back with LocalFree.
    PACL old = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    DWORD error = GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                                        nullptr, nullptr, &old, nullptr, &descriptor);
    EXPLICIT_ACCESS_W access{};
    access.grfAccessPermissions = FILE_GENERIC_READ | FILE_GENERIC_WRITE | DELETE;
    // Granting merges with what the folder already allows, where setting would replace the
    // account's own entries. The rights of other accounts stay, because the old list goes into the
    // merge.
    access.grfAccessMode = GRANT_ACCESS;
    access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
    access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
    access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
    // With TRUSTEE_IS_SID the name field is read as a pointer to the SID, hence the cast.
    access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(sid);
    PACL acl = nullptr;
    // Each step runs only if the one before it succeeded, and the first error is kept to the end.
    // That way both allocations are freed on every path before the error is reported.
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

// The Event Viewer finds the words of the source's events in the program.
bool RegisterEventSource(const std::wstring& program, std::string& why) {
    HKEY key = nullptr;
    // The registry calls return their error instead of setting the last error, so the status is
    // carried through to the one report at the end.
    LSTATUS status = RegCreateKeyExW(HKEY_LOCAL_MACHINE, kEventSourceKey.c_str(), 0, nullptr, 0,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
    if (status == ERROR_SUCCESS) {
        // The size is in bytes and counts the final null: a path of 20 characters is stored as (20
        // + 1) x 2 = 42 bytes.
        status = RegSetValueExW(key, L"EventMessageFile", 0, REG_EXPAND_SZ,
                                reinterpret_cast<const BYTE*>(program.c_str()),
                                static_cast<DWORD>((program.size() + 1) * sizeof(wchar_t)));
        const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
        if (status == ERROR_SUCCESS)
            status = RegSetValueExW(key, L"TypesSupported", 0, REG_DWORD,
                                    reinterpret_cast<const BYTE*>(&types), sizeof types);
        // Closed whether or not the values were written, but only if the key was opened.
        RegCloseKey(key);
    }
    if (status != ERROR_SUCCESS) {
        why = "cannot register the Event Log source: " + Words(static_cast<DWORD>(status));
        return false;
    }
    return true;
}

// Only shown to the user, to be run by hand when ReserveUrl fails. The account is quoted because
// its name has a blank.
std::string NetshAdd(const std::string& url) {
    return "netsh http add urlacl url=" + url + " user=\"" + kAccountForNetsh + "\"";
}

// Runs one call between HttpInitialize and HttpTerminate, which the configuration functions need
// around them. If the start fails, the call is not made and nothing is ended; otherwise the call's
// own status is returned.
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
        // The structure takes pointers to writable text, so both constants are copied into strings
        // that live until the call returns. A deletion goes by the prefix, which therefore has to
        // be the same URL that was reserved.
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

// Asks a running service to stop and waits until it has.
bool StopRunning(SC_HANDLE service) {
    SERVICE_STATUS status{};
    // False tells the caller that nothing was stopped: the state could not be read, or the service
    // was not running.
    if (!QueryServiceStatus(service, &status)) return false;
    if (status.dwCurrentState == SERVICE_STOPPED) return false;
    ControlService(service, SERVICE_CONTROL_STOP, &status);
    const auto until = std::chrono::steady_clock::now() + kStopWaitLimit;
    // Looks every 100 ms and ends on the stopped state, on a failed query or at the limit,
    // whichever comes first.
    while (QueryServiceStatus(service, &status) && status.dwCurrentState != SERVICE_STOPPED &&
           std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return true;
}

}  // namespace

System RealSystem() {
    // The members are filled by position, so this order has to follow their order in System. The
    // two nulls mean this machine and its active service database.
    return {[](DWORD access) { return OpenSCManagerW(nullptr, nullptr, access); },
            [](const std::wstring& url) { return UrlAcl(true, url); },
            [](const std::wstring& url) { return UrlAcl(false, url); }, ProgramDataFolder};
}

namespace {

// Restarted 5 s after a failure, twice more, and the count starts again
// after a day without one. What the service restarts after, in words ("a
// failure", "a crash"), or nothing where it does not.
std::string SetRestartActions(SC_HANDLE service, LineSink& err) {
    // The delays are in milliseconds: 5 s, 5 s, then 60 s. The last action is repeated for further
    // failures, so a service that keeps failing is tried about once a minute.
    SC_ACTION restart[3] = {
        {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 5000}, {SC_ACTION_RESTART, 60000}};
    SERVICE_FAILURE_ACTIONSW failure{};
    // In seconds, unlike the delays above: 24 x 3600 = 86400, one day.
    failure.dwResetPeriod = 24 * 3600;
    failure.cActions = 3;
    failure.lpsaActions = restart;
    // A run that ends with status 1 is a failure too, not only a crash.
    SERVICE_FAILURE_ACTIONS_FLAG onExit{TRUE};
    // A restart action needs the right to start the service on this handle; both callers open or
    // create it with SERVICE_ALL_ACCESS.
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, &failure)) {
        Say(err, "the service will not restart after a failure: " + Words(GetLastError()) + ".");
        return "";
    }
    // Set apart from the actions because they work without it. If this call fails the actions stay
    // in place, and the answer becomes "a crash" rather than nothing.
    if (!ChangeServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS_FLAG, &onExit)) {
        // The system's answer alone ("Invalid level." under Wine) tells the
        // user nothing of what it means for the service.
        Say(err,
            "the system did not keep the setting that counts a run ending with a failure as a "
            "failure (its answer: " +
                Words(GetLastError()) +
                "): the service restarts after a crash only, and a run that ends with a failure "
                "(a log it cannot write, say) leaves it stopped until it is started again with "
                "sc start " +
                Narrow(kName) + ".");
        return "a crash";
    }
    return "a failure";
}

// The URL the service account may listen on for --serve, kept to be given
// back when the service goes.
void ReserveUrl(const std::string& serve, RunContext& context, const System& system) {
    const std::string url = UrlReservation(serve);
    // Empty when the address could not be read. Past this line it could be, which is why value()
    // below has something to return.
    if (url.empty()) return;
    const ULONG reserved = system.reserveUrl(Widen(url));
    // A URL that is already reserved counts as success, so installing again with the same --serve
    // goes through. It is kept in both cases, so that the removal knows which URL to give back.
    if (reserved == NO_ERROR || reserved == ERROR_ALREADY_EXISTS) {
        KeepReservation(Widen(url));
        // A reservation names a port on every address; --serve may name one.
        const ServeAddressParts address = ServeAddress(serve).value();
        std::string line = "The service account may listen on " + url + ", port " +
                           std::to_string(address.port) + " on every address";
        if (!address.host.empty()) line += "; the service answers there only requests to " + serve;
        context.out.WriteLine(line + ".\n");
    } else {
        // Told but not returned as a failure: the service stays installed, and the user gets the
        // command that grants the URL by hand.
        Say(context.err, "cannot reserve " + url + " for the service account (" + Words(reserved) +
                             "); grant it with: " + NetshAdd(url));
    }
}

void SaySettings(const ServiceSettings& settings, LineSink& out) {
    out.WriteLine("Its settings, read at each start, in HKLM\\" + Narrow(kParametersKey) + ":\n");
    // Goes by the table and not by the map, so the settings appear in the table's order instead of
    // sorted by name. Empty ones are left out, as ArgumentsOf passes over them too.
    for (const auto& setting : kServiceSettings) {
        const auto value = settings.find(setting.name);
        if (value != settings.end() && !value->second.empty())
            out.WriteLine("  " + std::string(setting.name) + " = " + value->second + "\n");
    }
}

// Reports the reason itself, so callers only have to return their failure status.
bool Writes(const ServiceSettings& settings, RunContext& context) {
    std::string why;
    if (WriteSettings(settings, why)) return true;
    Say(context.err, why + ".");
    return false;
}

}  // namespace

int Install(const Options& options, RunContext& context, const System& system) {
    // The right to create is asked for even when the service turns out to exist, because that is
    // not known yet. Without an administrator's rights the run ends here, before the folder or
    // anything else is touched.
    ServiceHandle manager{OpenManager(system, SC_MANAGER_CONNECT | SC_MANAGER_CREATE_SERVICE,
                                      "installing", context.err)};
    if (manager.handle == nullptr) return kExitFailed;
    const std::wstring folder = system.logFolder();
    std::string why;
    if (!MakeLogFolder(folder, why)) {
        Say(context.err, why + ".");
        return kExitFailed;
    }
    const std::string name = Narrow(kName);
    const ServiceSettings settings = SettingsOf(options);
    const std::wstring program = ProgramPath();
    // The settings are not on the command line, which the service manager
    // keeps as a string it expands.
    const std::wstring command = Widen(ServiceCommandLine(Narrow(program), {}));
    // Null is taken to mean not installed. If a service is there but could not be opened,
    // CreateServiceW below fails on the name and its error is reported.
    ServiceHandle service{OpenServiceW(manager.handle, kName.c_str(), SERVICE_ALL_ACCESS)};
    const bool existed = service.handle != nullptr;
    if (existed && InstalledByInstaller()) {
        // The installer's service keeps its program and registration.
        if (!Writes(settings, context)) return kExitFailed;
        context.out.WriteLine("the service " + name +
                              " came with its installer: only its settings changed.\n");
        SaySettings(settings, context.out);
        if (!options.serve.empty()) ReserveUrl(options.serve, context, system);
        context.out.WriteLine("They apply from its next start: sc stop " + name +
                              ", then sc start " + name + "\n");
        return kExitOk;
    }
    if (existed) {
        // SERVICE_NO_CHANGE keeps the type and the error control, and a null keeps the load group,
        // dependencies and password as they are. The command line is written anew, so running the
        // program from another folder moves the service to it.
        if (!ChangeServiceConfigW(service.handle, SERVICE_NO_CHANGE, SERVICE_AUTO_START,
                                  SERVICE_NO_CHANGE, command.c_str(), nullptr, nullptr, nullptr,
                                  kAccount, nullptr, kDisplayName)) {
            Say(context.err,
                "cannot change the service " + name + ": " + Words(GetLastError()) + ".");
            return kExitFailed;
        }
    } else {
        // Stored in the same holder as an opened service, so the steps below work alike on both
        // and the handle is closed at the end. The password is null because LocalService has none.
        service.handle =
            CreateServiceW(manager.handle, kName.c_str(), kDisplayName, SERVICE_ALL_ACCESS,
                           SERVICE_WIN32_OWN_PROCESS, SERVICE_AUTO_START, SERVICE_ERROR_NORMAL,
                           command.c_str(), nullptr, nullptr, nullptr, kAccount, nullptr);
        if (service.handle == nullptr) {
            Say(context.err, "cannot install the service: " + Words(GetLastError()) + ".");
            return kExitFailed;
        }
    }
    // The last step that can fail the installation. After it, a refused restart setting, event
    // source or URL is told to the user and the rest goes on, and the description's result is not
    // looked at.
    if (!Writes(settings, context)) return kExitFailed;
    // A copy, because the structure wants a pointer to writable text.
    std::wstring description = kDescription;
    SERVICE_DESCRIPTIONW describe{description.data()};
    ChangeServiceConfig2W(service.handle, SERVICE_CONFIG_DESCRIPTION, &describe);
    const std::string restartsAfter = SetRestartActions(service.handle, context.err);
    if (!RegisterEventSource(program, why)) Say(context.err, why + ".");

    context.out.WriteLine(std::string(existed ? "updated" : "installed") + " the service " + name +
                          ": it starts at boot as NT AUTHORITY\\LocalService" +
                          (restartsAfter.empty() ? "" : ", and again after " + restartsAfter) +
                          ".\n");
    context.out.WriteLine("It runs: " + Narrow(command) + "\n");
    SaySettings(settings, context.out);
    context.out.WriteLine("Its files named without a folder go into " + Narrow(folder) +
                          "; its messages into the Event Log (Windows Logs > Application, "
                          "source " +
                          name + ").\n");
    if (!options.serve.empty()) ReserveUrl(options.serve, context, system);
    // An update does not stop a running service, which goes on with the settings it read at its
    // start; hence the two commands instead of one.
    if (existed)
        context.out.WriteLine("Its settings apply from its next start: sc stop " + name +
                              ", then sc start " + name + "\n");
    else
        context.out.WriteLine("Start it now with: sc start " + name + "\n");
    return kExitOk;
}

int Uninstall(RunContext& context, const System& system) {
    ServiceHandle manager{OpenManager(system, SC_MANAGER_CONNECT, "removing", context.err)};
    if (manager.handle == nullptr) return kExitFailed;
    const std::string name = Narrow(kName);
    // Just the rights used below: DELETE for DeleteService, stop for ControlService, and the
    // status query for the wait.
    ServiceHandle service{
        OpenServiceW(manager.handle, kName.c_str(), DELETE | SERVICE_STOP | SERVICE_QUERY_STATUS)};
    if (service.handle == nullptr) {
        // Read at once, before another call can overwrite it.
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
    // Checked before anything is stopped or deleted, so a refusal leaves the installer's service
    // running as it was.
    if (InstalledByInstaller()) {
        Say(context.err, "the service " + name +
                             " came with its installer: remove it there, in Settings > Apps > "
                             "Apps & features (" +
                             Narrow(kDisplayName) + "; the service is one of its features).");
        return kExitFailed;
    }
    // Read before the deletion but released only after it: if the service cannot be removed, it
    // keeps the URL it listens on.
    const std::wstring url = KeptReservation();
    // DeleteService only marks a service for deletion; it goes once it has stopped and the handles
    // to it are closed. Stopping it first lets the removal finish without waiting for a restart of
    // the system.
    const bool stopped = StopRunning(service.handle);
    if (!DeleteService(service.handle)) {
        Say(context.err, "cannot remove the service " + name + ": " + Words(GetLastError()) + ".");
        return kExitFailed;
    }
    // The result is not looked at: the service is already gone by now, and a key that was never
    // made is no reason to fail.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kEventSourceKey.c_str());
    if (!url.empty()) system.releaseUrl(url);
    context.out.WriteLine(std::string(stopped ? "stopped and removed" : "removed") +
                          " the service " + name + (url.empty() ? "" : " and its URL reservation") +
                          "; its files in " + Narrow(system.logFolder()) + " stay.\n");
    return kExitOk;
}

// After the installer has registered the service and written its settings:
// what its tables cannot say.
int CompleteInstalled(RunContext& context, const System& system) {
    // Connecting is enough here, since the installer has already created the service and this step
    // only opens it.
    ServiceHandle manager{OpenManager(system, SC_MANAGER_CONNECT, "installing", context.err)};
    if (manager.handle == nullptr) return kExitFailed;
    ServiceHandle service{OpenServiceW(manager.handle, kName.c_str(), SERVICE_ALL_ACCESS)};
    if (service.handle == nullptr) {
        Say(context.err,
            "cannot open the service " + Narrow(kName) + ": " + Words(GetLastError()) + ".");
        return kExitFailed;
    }
    std::string why;
    if (!MakeLogFolder(system.logFolder(), why)) {
        Say(context.err, why + ".");
        return kExitFailed;
    }
    // The words it returns are for Install's message and are not needed here. A refusal is written
    // to the error stream and does not fail the installer's step.
    SetRestartActions(service.handle, context.err);
    // The installer's run carries no --serve of its own, so the address comes from the stored
    // settings. A missing or empty one means there is no URL to reserve.
    const ServiceSettings settings = ReadSettings();
    const auto serve = settings.find("Serve");
    if (serve != settings.end() && !serve->second.empty())
        ReserveUrl(serve->second, context, system);
    return kExitOk;
}

// Before the installer removes the program: the reservation given back.
int ReleaseInstalled(const System& system) {
    // Empty when no reservation was kept, and then there is nothing to release.
    const std::wstring url = KeptReservation();
    if (!url.empty()) system.releaseUrl(url);
    // Forgotten whatever the release answered, and the step ends with success either way, so a
    // reservation that cannot be given back does not hold up the installer.
    ForgetReservation();
    return kExitOk;
}

}  // namespace service

bool ServiceAvailable() { return true; }

// The public entry points only add the real system calls; the work is in the functions above,
// which take a System so that other calls can stand in for them.
int InstallService(const Options& options, RunContext& context) {
    return service::Install(options, context, service::RealSystem());
}

int UninstallService(const Options&, RunContext& context) {
    return service::Uninstall(context, service::RealSystem());
}

int CompleteInstalledService(RunContext& context) {
    return service::CompleteInstalled(context, service::RealSystem());
}

int ReleaseInstalledService(RunContext&) {
    return service::ReleaseInstalled(service::RealSystem());
}

}  // namespace cli
