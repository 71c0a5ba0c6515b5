// The Windows installer under Wine's msiexec, in the order a user meets it:
// installed with /qn and the service's settings as properties, the files,
// the Start-menu entry, Apps & features and "Open with" in place, the
// settings read back as stored (`%` and all), the service started by the
// service manager and scraped by a real Prometheus, its settings rewritten
// by --install-service and its removal by --uninstall-service refused, an
// upgrade to a higher version keeping the settings in force but the one
// given, and /x leaving no program, no service and no event source, but the
// logs. Wine keeps no URL reservations: the step that gives one back runs
// here, and what it does is tested through the program's seams
// (service_test.cpp).
#include <gtest/gtest.h>

#include "http_client.h"
// After http_client.h, which brings winsock2.h before windows.h.
#include <shlobj.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "output_lines.h"
#include "prometheus_queries.h"
#include "reader_process.h"
#include "service_registry.h"
#include "win32_text.h"
#include "wine_ports.h"

namespace {

using http_client::FreeTcpPort;
using http_client::PrometheusServer;
using http_client::UnixFolder;
using service_registry::kEventSource;
using service_registry::KeyExists;
using service_registry::Parameter;
using service_registry::Stored;
using win32_text::Narrow;
using win32_text::Widen;

constexpr char kMsiexec[] = "C:\\windows\\system32\\msiexec.exe";
const std::wstring kUninstall = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

std::string WindowsPath(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

std::wstring KnownFolder(const KNOWNFOLDERID& id) {
    PWSTR path = nullptr;
    std::wstring folder;
    if (SUCCEEDED(SHGetKnownFolderPath(id, 0, nullptr, &path))) folder = path;
    CoTaskMemFree(path);
    return folder;
}

bool FileExists(const std::wstring& path) {
    return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string FileText(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::wstring StringValue(const std::wstring& key, const std::wstring& name) {
    wchar_t text[1024] = {};
    DWORD size = sizeof text - sizeof(wchar_t);
    if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name.c_str(), RRF_RT_REG_SZ, nullptr, text,
                     &size) != ERROR_SUCCESS)
        return {};
    return text;
}

// msiexec with its log, which a failed check prints; its exit status, or 999
// when it did not end within a minute. No pipes: a program it starts first
// (Wine's desktop process) inherits them and never ends.
struct Msiexec {
    explicit Msiexec(const std::vector<std::string>& args) {
        std::wstring command = Widen(std::string("\"") + kMsiexec + "\"");
        for (const auto& a : args) command += L" \"" + Widen(a) + L"\"";
        command += L" /qn /l*v \"" + log + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW,
                            nullptr, nullptr, &startup, &process))
            return;
        if (WaitForSingleObject(process.hProcess, 60000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &status);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    std::string Log() const { return FileText(log); }
    std::wstring log = KnownFolder(FOLDERID_ProgramData) + L"\\ykt-msi-test.log";
    DWORD status = 999;
};

DWORD ServiceState(SC_HANDLE manager) {
    const SC_HANDLE service = OpenServiceW(manager, L"ykt7410-read", SERVICE_QUERY_STATUS);
    if (service == nullptr) return 0;
    SERVICE_STATUS status{};
    QueryServiceStatus(service, &status);
    CloseServiceHandle(service);
    return status.dwCurrentState;
}

TEST(WindowsInstaller, InstalledServingUpgradedAndRemoved) {
    const std::string msi = WindowsPath(YKT_MSI);
    const std::string next = WindowsPath(YKT_MSI_NEXT);
    // A failed check leaves nothing installed for the next test.
    struct Removal {
        std::vector<std::string> packages;
        ~Removal() {
            for (const auto& package : packages) Msiexec({"/x", package});
        }
    } removal{{next, msi}};

    const std::string pid = std::to_string(GetCurrentProcessId());
    const std::string log = "msi-" + pid + "-%%OS%%.csv";
    const std::wstring logs = KnownFolder(FOLDERID_ProgramData) + L"\\ykt7410-read\\";
    const std::wstring logFile = logs + Widen("msi-" + pid + "-%OS%.csv");
    const int port = FreeTcpPort();
    const std::string serve = "127.0.0.1:" + std::to_string(port);
    {
        Msiexec install({"/i", msi, "ADDLOCAL=Service", std::string("PORT=") + wine_ports::kBoard,
                         "INTERVAL=50ms", "FORMAT=csv", "OUTPUT=" + log, "SERVE=" + serve,
                         "HIGH=25", "HYSTERESIS=0.25"});
        ASSERT_EQ(install.status, 0u) << install.Log();
    }

    // The programs, the README, the alert rules, the Start-menu entry and
    // Apps & features.
    const std::wstring folder = KnownFolder(FOLDERID_ProgramFiles) + L"\\YKT7410 Reader\\";
    for (const wchar_t* file :
         {L"ykt7410-reader.exe", L"ykt7410-read.exe", L"README.txt", L"ykt7410-rules.yml"})
        EXPECT_TRUE(FileExists(folder + file)) << Narrow(folder + file);
    // Windows puts a machine-wide installer's entry into the common Start
    // menu; Wine's installer takes the user's whatever ALLUSERS says.
    const auto shortcutFound = [] {
        for (const KNOWNFOLDERID* folder : {&FOLDERID_CommonPrograms, &FOLDERID_Programs})
            if (FileExists(KnownFolder(*folder) + L"\\YKT7410 temperature reader.lnk")) return true;
        return false;
    };
    EXPECT_TRUE(shortcutFound());
    const Stored product = Parameter(L"InstalledBy");
    ASSERT_EQ(product.type, DWORD{REG_SZ});
    EXPECT_EQ(StringValue(kUninstall + product.text, L"DisplayVersion"), Widen(YKT_VERSION));
    EXPECT_EQ(StringValue(kUninstall + product.text, L"DisplayName"),
              L"YKT7410 temperature reader");
    // Offered for .csv under "Open with", and not made their default.
    EXPECT_EQ(StringValue(L"Software\\Classes\\YKT7410Reader.csv\\shell\\open\\command", L""),
              L"\"" + folder + L"ykt7410-reader.exe\" \"%1\"");
    EXPECT_TRUE(KeyExists(L"Software\\Classes\\.csv\\OpenWithProgids"));
    EXPECT_NE(StringValue(L"Software\\Classes\\.csv", L""), L"YKT7410Reader.csv");

    // The settings as stored, plain strings, `%` as given; what a property
    // did not give is empty.
    EXPECT_EQ(Parameter(L"Output"), (Stored{REG_SZ, Widen(log)}));
    EXPECT_EQ(Parameter(L"Port"), (Stored{REG_SZ, Widen(wine_ports::kBoard)}));
    EXPECT_EQ(Parameter(L"Interval"), (Stored{REG_SZ, L"50ms"}));
    EXPECT_EQ(Parameter(L"Format"), (Stored{REG_SZ, L"csv"}));
    EXPECT_EQ(Parameter(L"Serve"), (Stored{REG_SZ, Widen(serve)}));
    EXPECT_EQ(Parameter(L"Textfile"), (Stored{REG_SZ, L""}));
    EXPECT_EQ(Parameter(L"High"), (Stored{REG_SZ, L"25"}));
    EXPECT_EQ(Parameter(L"Hysteresis"), (Stored{REG_SZ, L"0.25"}));
    EXPECT_EQ(Parameter(L"Low"), (Stored{REG_SZ, L""}));
    EXPECT_TRUE(KeyExists(kEventSource));

    // Started by the service manager at install: its log, and its metrics
    // scraped by Prometheus.
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_CONNECT);
    ASSERT_NE(manager, nullptr);
    EXPECT_TRUE(WaitFor([&] { return ServiceState(manager) == SERVICE_RUNNING; }));
    EXPECT_TRUE(WaitFor([&] { return Lines(FileText(logFile)).size() >= 3; })) << Narrow(logFile);
    {
        UnixFolder data;
        ASSERT_FALSE(data.path.empty()) << "no YKT_WINE_UNIX_HELPERS folder";
        PrometheusServer prometheus(data.path, {port});
        ASSERT_TRUE(prometheus.Started());
        const std::string query =
            std::string("ykt7410_temperature_celsius{port=\"") + wine_ports::kBoard + "\"}";
        EXPECT_TRUE(prometheus.WaitFor(query, [](const nlohmann::json& r) {
            return r.size() == 1 && r[0]["value"][1] == "-4.5895";
        })) << prometheus.Query(query).dump();
        // The limit given as a property, in the service's metrics.
        for (const auto& [metric, value] :
             {std::pair<std::string, std::string>{"ykt7410_temperature_high_celsius", "25"},
              {"ykt7410_temperature_high_hyst_celsius", "24.75"}}) {
            const std::string limit = metric + "{port=\"" + wine_ports::kBoard + "\"}";
            EXPECT_TRUE(prometheus.WaitFor(limit, [&value](const nlohmann::json& r) {
                return r.size() == 1 && r[0]["value"][1] == value;
            })) << prometheus.Query(limit).dump();
        }
    }

    // The installer's service: --install-service only rewrites its
    // settings, --uninstall-service leaves it to Apps & features.
    const std::string log2 = "msi-" + pid + "-upgraded.csv";
    {
        Reader again({"--install-service", "--port", wine_ports::kBoard, "-i", "60ms", "--format",
                      "csv", "--output", log2, "--high", "26"});
        ASSERT_EQ(again.Finish(), 0u) << again.Err();
        EXPECT_NE(again.Out().find("the service ykt7410-read came with its installer: only its "
                                   "settings changed.\n"),
                  std::string::npos)
            << again.Out();
        Reader remove({"--uninstall-service"});
        EXPECT_EQ(remove.Finish(), 1u);
        EXPECT_NE(remove.Err().find("came with its installer: remove it there, in Settings > "
                                    "Apps > Apps & features"),
                  std::string::npos)
            << remove.Err();
    }
    EXPECT_EQ(Parameter(L"Output"), (Stored{REG_SZ, Widen(log2)}));
    EXPECT_EQ(Parameter(L"Serve"), (Stored{REG_SZ, L""}));
    EXPECT_EQ(ServiceState(manager), DWORD{SERVICE_RUNNING});

    // A higher version: the settings in force stay, the property given wins,
    // and the service is there again, reading with them.
    {
        Msiexec upgrade({"/i", next, "FORMAT=json"});
        ASSERT_EQ(upgrade.status, 0u) << upgrade.Log();
    }
    const Stored upgraded = Parameter(L"InstalledBy");
    ASSERT_EQ(upgraded.type, DWORD{REG_SZ});
    EXPECT_NE(upgraded.text, product.text);
    EXPECT_EQ(StringValue(kUninstall + upgraded.text, L"DisplayVersion"), Widen(YKT_NEXT_VERSION));
    EXPECT_FALSE(KeyExists(kUninstall + product.text));
    EXPECT_EQ(Parameter(L"Format"), (Stored{REG_SZ, L"json"}));
    EXPECT_EQ(Parameter(L"Output"), (Stored{REG_SZ, Widen(log2)}));
    EXPECT_EQ(Parameter(L"Interval"), (Stored{REG_SZ, L"60ms"}));
    EXPECT_EQ(Parameter(L"Port"), (Stored{REG_SZ, Widen(wine_ports::kBoard)}));
    EXPECT_EQ(Parameter(L"High"), (Stored{REG_SZ, L"26.0000"}));
    EXPECT_TRUE(WaitFor([&] { return ServiceState(manager) == SERVICE_RUNNING; }));
    EXPECT_TRUE(WaitFor([&] {
        return FileText(logs + Widen(log2)).find("{\"time\":") != std::string::npos;
    })) << FileText(logs + Widen(log2));

    // Removed: no program, no service, no event source; the logs stay.
    {
        Msiexec remove({"/x", next});
        ASSERT_EQ(remove.status, 0u) << remove.Log();
        // The reservation given back by the program, from its file, before
        // the files went (what it gives back: service_test.cpp).
        EXPECT_NE(remove.Log().find("ReleaseService. Return value 1."), std::string::npos)
            << remove.Log();
    }
    for (const wchar_t* file : {L"ykt7410-reader.exe", L"ykt7410-read.exe", L"README.txt",
                                L"ykt7410-rules.yml", L"service\\ykt7410-read.exe"})
        EXPECT_FALSE(FileExists(folder + file)) << Narrow(folder + file);
    EXPECT_FALSE(shortcutFound());
    EXPECT_EQ(OpenServiceW(manager, L"ykt7410-read", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_DOES_NOT_EXIST});
    EXPECT_FALSE(KeyExists(kEventSource));
    EXPECT_FALSE(KeyExists(kUninstall + upgraded.text));
    EXPECT_TRUE(FileExists(logFile));
    EXPECT_TRUE(FileExists(logs + Widen(log2)));
    CloseServiceHandle(manager);
    DeleteFileW(logFile.c_str());
    DeleteFileW((logs + Widen(log2)).c_str());
}

}  // namespace
