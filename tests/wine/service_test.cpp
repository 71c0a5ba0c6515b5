// The reader as a Windows service under Wine: installed by the program,
// started, queried, read into its log file, stopped and removed through
// Wine's service manager; and the parts Wine cannot show (a user without
// the administrator's rights, the URL reservation, the Event Log's words)
// driven through the program's own seams.
#include <gtest/gtest.h>

#include "service_install_win32.h"
#include "service_run_win32.h"
// After service_win32.h, which brings windows.h in the right order.
#include <shellapi.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>
#include <tuple>

#include "options.h"
#include "output_lines.h"
#include "reader_messages.h"
#include "reader_process.h"
#include "service.h"
#include "service_registry.h"
#include "win32_text.h"
#include "wine_ports.h"

namespace {

using namespace std::chrono_literals;
using win32_text::Narrow;
using win32_text::Widen;

// Lines into a string, as the console's streams take them.
class TextSink final : public cli::LineSink {
  public:
    cli::WriteResult WriteLine(const std::string& line) override {
        text += line;
        return cli::WriteResult::Written;
    }
    std::string text;
};

class NoBoard final : public Board {
  public:
    Detection Detect(const PortNameList&) override { return {}; }
    Conversion Convert() override { return {}; }
    void Release() override {}
};

std::string FileText(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

using service_registry::kEventSource;
using service_registry::KeyExists;
using service_registry::Parameter;
using service_registry::Stored;

TEST(ServiceControls, AStopOrShutdownEndsTheRunAsCtrlCDoes) {
    const struct {
        DWORD control;
        DWORD answer;
        bool stops;
    } cases[] = {
        {SERVICE_CONTROL_STOP, NO_ERROR, true},
        {SERVICE_CONTROL_SHUTDOWN, NO_ERROR, true},
        {SERVICE_CONTROL_INTERROGATE, NO_ERROR, false},
        {SERVICE_CONTROL_PAUSE, ERROR_CALL_NOT_IMPLEMENTED, false},
    };
    for (const auto& c : cases) {
        cli::service::EventStop stop;
        std::vector<DWORD> states;
        cli::service::ControlHandler handler(stop,
                                             [&](DWORD state, int) { states.push_back(state); });
        handler.Running();
        EXPECT_EQ(handler.Handle(c.control), c.answer) << c.control;
        EXPECT_EQ(stop.Requested(), c.stops) << c.control;
        if (c.stops) {
            EXPECT_EQ(states, (std::vector<DWORD>{SERVICE_RUNNING, SERVICE_STOP_PENDING}));
            // A wait of an hour ends at once.
            EXPECT_FALSE(stop.WaitUntil(cli::Schedule::Clock::now() + 1h));
        } else {
            EXPECT_EQ(states, std::vector<DWORD>{SERVICE_RUNNING});
            EXPECT_TRUE(stop.WaitUntil(cli::Schedule::Clock::now()));
        }
    }
}

TEST(ServiceControls, TheStatusTheManagerIsTold) {
    const SERVICE_STATUS running = cli::service::StatusFor(SERVICE_RUNNING, 0);
    EXPECT_EQ(running.dwControlsAccepted, DWORD{SERVICE_ACCEPT_STOP | SERVICE_ACCEPT_SHUTDOWN});
    EXPECT_EQ(cli::service::StatusFor(SERVICE_STOP_PENDING, 0).dwControlsAccepted, 0u);
    const SERVICE_STATUS done = cli::service::StatusFor(SERVICE_STOPPED, 0);
    EXPECT_EQ(done.dwWin32ExitCode, DWORD{NO_ERROR});
    // A failed run is a failure to the manager, so that it restarts it.
    const SERVICE_STATUS failed = cli::service::StatusFor(SERVICE_STOPPED, cli::kExitFailed);
    EXPECT_EQ(failed.dwWin32ExitCode, DWORD{ERROR_SERVICE_SPECIFIC_ERROR});
    EXPECT_EQ(failed.dwServiceSpecificExitCode, 1u);
}

// Wine's Event Log takes the events and keeps none, so what the service
// reports is recorded here.
TEST(ServiceEventLog, EachLineOfStandardErrorIsAnEvent) {
    std::vector<std::pair<DWORD, std::wstring>> events;
    bool accept = true;
    cli::service::EventLogSink log([&](WORD type, DWORD id, const std::wstring& text) {
        EXPECT_EQ(type, EVENTLOG_WARNING_TYPE);
        events.emplace_back(id, text);
        return accept;
    });
    EXPECT_EQ(log.WriteLine("ykt7410-read: no board found; waiting for one.\n"),
              cli::WriteResult::Written);
    EXPECT_EQ(log.WriteLine("COM3 is in use by another program: close the other program.\n"),
              cli::WriteResult::Written);
    EXPECT_EQ(log.WriteLine("\n"), cli::WriteResult::Written);
    const std::vector<std::pair<DWORD, std::wstring>> expected{
        {MSG_READER_SAYS, L"no board found; waiting for one."},
        {MSG_READER_SAYS, L"COM3 is in use by another program: close the other program."}};
    EXPECT_EQ(events, expected);
    accept = false;
    EXPECT_EQ(log.WriteLine("the reading failed.\n"), cli::WriteResult::Failed);
}

// An alarm's trip is a warning event, its clear an information event.
TEST(ServiceEventLog, AnAlarmsClearIsAnInformationEvent) {
    std::vector<std::tuple<WORD, DWORD, std::wstring>> events;
    cli::service::EventLogSink log([&](WORD type, DWORD id, const std::wstring& text) {
        events.emplace_back(type, id, text);
        return true;
    });
    log.WriteWeighed(cli::Weight::Warning,
                     "ykt7410-read: COM3: 25.4120 \u00b0C at 2027-01-02T17:00:12.303+01:00 is "
                     "above the high limit 25.0000 \u00b0C\n");
    log.WriteWeighed(cli::Weight::Notice,
                     "ykt7410-read: COM3: 24.4000 \u00b0C at 2027-01-02T17:00:13.303+01:00 is no "
                     "longer above the high limit 25.0000 \u00b0C\n");
    const std::vector<std::tuple<WORD, DWORD, std::wstring>> expected{
        {EVENTLOG_WARNING_TYPE, MSG_READER_SAYS,
         L"COM3: 25.4120 \u00b0C at 2027-01-02T17:00:12.303+01:00 is above the high limit "
         L"25.0000 \u00b0C"},
        {EVENTLOG_INFORMATION_TYPE, MSG_READER_NOTES,
         L"COM3: 24.4000 \u00b0C at 2027-01-02T17:00:13.303+01:00 is no longer above the high "
         L"limit 25.0000 \u00b0C"}};
    EXPECT_EQ(events, expected);
}

// The Event Viewer formats an event from the program's own message table.
TEST(ServiceEventLog, TheProgramCarriesItsWords) {
    const HMODULE program =
        LoadLibraryExW(Widen(YKT_READ_EXE).c_str(), nullptr,
                       LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program, nullptr) << GetLastError();
    const struct {
        DWORD id;
        const wchar_t* argument;
        const wchar_t* words;
    } cases[] = {
        {MSG_READER_SAYS, L"no board found; waiting for one.",
         L"no board found; waiting for one.\r\n"},
        {MSG_READER_NOTES, L"COM3: 24.4000", L"COM3: 24.4000\r\n"},
        {MSG_SERVICE_STOPPED, L"0", L"The reader stopped with exit status 0.\r\n"},
        {MSG_SERVICE_FAILED, L"1",
         L"The reader stopped with exit status 1: the lines before this one say why.\r\n"},
    };
    for (const auto& c : cases) {
        wchar_t text[512];
        const DWORD_PTR arguments[] = {reinterpret_cast<DWORD_PTR>(c.argument)};
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY, program, c.id, 0, text,
            512, reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
        ASSERT_GT(length, 0u) << c.id << ": " << GetLastError();
        EXPECT_EQ(std::wstring(text, length), c.words);
    }
    FreeLibrary(program);
}

// The service manager splits the installed command line as the console
// splits any other.
TEST(ServiceCommandLine, TheSystemSplitsItIntoTheOptionsGiven) {
    const std::vector<std::string> args{
        "--output", "C:\\my logs\\night %Y.csv", "--port", "COM3", "", "say \"hi\"\\", "a\\\\b"};
    const std::string line =
        cli::ServiceCommandLine("C:\\Program Files\\ykt\\ykt7410-read.exe", args);
    int count = 0;
    wchar_t** split = CommandLineToArgvW(Widen(line).c_str(), &count);
    ASSERT_NE(split, nullptr);
    std::vector<std::string> back;
    for (int i = 0; i < count; ++i) back.push_back(Narrow(split[i]));
    LocalFree(split);
    std::vector<std::string> expected{"C:\\Program Files\\ykt\\ykt7410-read.exe", "--service"};
    expected.insert(expected.end(), args.begin(), args.end());
    EXPECT_EQ(back, expected);
}

TEST(ServiceOptions, WhatInstallingTakes) {
    const auto install = cli::ParseCommandLine(
        {"--port", "COM3", "--install-service", "-i", "10s", "--output", "night.csv"});
    ASSERT_TRUE(install.options) << install.err;
    EXPECT_TRUE(install.options->installService);
    EXPECT_EQ(install.options->serviceArgs,
              (std::vector<std::string>{"--port", "COM3", "-i", "10s", "--output", "night.csv"}));

    const struct {
        std::vector<std::string> args;
        std::string err;
    } refused[] = {
        {{"--install-service", "--port", "COM3"},
         "ykt7410-read: the service has no standard output: give it --output, --textfile or "
         "--serve.\n"},
        {{"--uninstall-service", "--port", "COM3"},
         "ykt7410-read: --uninstall-service takes no other option.\n"},
        {{"--install-service", "--list", "--output", "x.csv"},
         "ykt7410-read: the service cannot --list.\n"},
        {{"--install-service", "--service", "--output", "x.csv"},
         "ykt7410-read: --service is how the service manager starts the reader, not a "
         "setting.\n"},
        {{"--install-service", "--output", "x.csv", "--limits", "COM|3=20:25"},
         "ykt7410-read: --limits COM|3: the service's setting Limits keeps several, each ended "
         "by '|', which this one holds.\n"},
    };
    for (const auto& c : refused) {
        const auto line = cli::ParseCommandLine(c.args);
        EXPECT_FALSE(line.options) << c.args.back();
        EXPECT_EQ(line.exitCode, cli::kExitUsage);
        EXPECT_EQ(line.err, c.err);
    }

    // The service reads until stopped, and waits for a board that goes.
    const auto run = cli::ParseCommandLine({"--service", "--output", "night.csv"});
    ASSERT_TRUE(run.options);
    EXPECT_EQ(run.options->count, 0u);
    EXPECT_TRUE(run.options->reconnect);
    const auto counted = cli::ParseCommandLine({"--service", "-n", "5", "--output", "x.csv"});
    ASSERT_TRUE(counted.options);
    EXPECT_EQ(counted.options->count, 5u);
}

// Wine runs every program as an administrator of its prefix: the refusal
// of the service manager to a normal user is its answer through the seam.
TEST(ServiceInstall, WithoutAnAdministratorItSaysSo) {
    cli::service::System system = cli::service::RealSystem();
    system.openManager = [](DWORD) -> SC_HANDLE {
        SetLastError(ERROR_ACCESS_DENIED);
        return nullptr;
    };
    NoBoard board;
    TextSink out, err;
    cli::service::EventStop stop;
    cli::RunContext context{board, out, err, stop};
    cli::Options options;
    options.output = "night.csv";
    EXPECT_EQ(cli::service::Install(options, context, system), cli::kExitFailed);
    EXPECT_EQ(cli::service::Uninstall(context, system), cli::kExitFailed);
    EXPECT_EQ(out.text, "");
    EXPECT_EQ(err.text,
              "ykt7410-read: installing the service needs an administrator: run it from a "
              "command prompt opened with \"Run as administrator\".\n"
              "ykt7410-read: removing the service needs an administrator: run it from a "
              "command prompt opened with \"Run as administrator\".\n");
}

// Wine's HTTP server keeps no URL reservations; what the system answers
// is the seam's, the service manager and registry Wine's own.
TEST(ServiceInstall, TheUrlReservationForServe) {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const std::wstring folder =
        Widen(std::string(temp) + "ykt-service-" + std::to_string(GetCurrentProcessId()));
    // The reservation covers the port on every address; the words say where
    // the service answers.
    const struct {
        std::string serve;
        ULONG answer;
        std::wstring url;
        std::string words;  // in the standard output, or (refused) the error
    } cases[] = {
        {":47410", NO_ERROR, L"http://+:47410/",
         "The service account may listen on http://+:47410/, port 47410 on every address.\n"},
        {"127.0.0.1:47412", NO_ERROR, L"http://+:47412/",
         "The service account may listen on http://+:47412/, port 47412 on every address; the "
         "service answers there only requests to 127.0.0.1:47412.\n"},
        {":47410", ERROR_CALL_NOT_IMPLEMENTED, L"http://+:47410/",
         "; grant it with: netsh http add urlacl url=http://+:47410/ "
         "user=\"NT AUTHORITY\\LOCAL SERVICE\"\n"},
    };
    for (const auto& c : cases) {
        const ULONG answer = c.answer;
        std::vector<std::wstring> reserved, released;
        cli::service::System system = cli::service::RealSystem();
        system.reserveUrl = [&](const std::wstring& url) {
            reserved.push_back(url);
            return answer;
        };
        system.releaseUrl = [&](const std::wstring& url) {
            released.push_back(url);
            return ULONG{NO_ERROR};
        };
        system.logFolder = [&] { return folder; };
        NoBoard board;
        TextSink out, err;
        cli::service::EventStop stop;
        cli::RunContext context{board, out, err, stop};
        cli::Options options;
        options.serve = c.serve;
        options.serviceArgs = {"--serve", c.serve};
        ASSERT_EQ(cli::service::Install(options, context, system), cli::kExitOk) << err.text;
        EXPECT_EQ(reserved, std::vector<std::wstring>{c.url});
        const std::string& said = answer == NO_ERROR ? out.text : err.text;
        EXPECT_NE(said.find(c.words), std::string::npos) << c.serve << ": " << said;
        EXPECT_EQ(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY,
                  DWORD{FILE_ATTRIBUTE_DIRECTORY});
        out.text.clear();
        ASSERT_EQ(cli::service::Uninstall(context, system), cli::kExitOk) << err.text;
        // Only a reservation granted is taken back.
        EXPECT_EQ(released, answer == NO_ERROR ? reserved : std::vector<std::wstring>{});
        EXPECT_NE(out.text.find("removed the service ykt7410-read"), std::string::npos);
    }
    RemoveDirectoryW(folder.c_str());
}

// The installer registers the service and writes its settings itself; the
// program's steps around that reserve the URL of the setting Serve and give
// it back, and while the installer's mark is there the program leaves the
// service to it. Wine keeps no reservations: what the system answers is
// the seam's.
TEST(ServiceInstall, TheInstallersStepsReserveAndGiveBackTheUrl) {
    char temp[MAX_PATH];
    ASSERT_GT(GetTempPathA(MAX_PATH, temp), 0u);
    const std::wstring folder =
        Widen(std::string(temp) + "ykt-installer-" + std::to_string(GetCurrentProcessId()));
    std::vector<std::wstring> reserved, released;
    cli::service::System system = cli::service::RealSystem();
    system.reserveUrl = [&](const std::wstring& url) {
        reserved.push_back(url);
        return ULONG{NO_ERROR};
    };
    system.releaseUrl = [&](const std::wstring& url) {
        released.push_back(url);
        return ULONG{NO_ERROR};
    };
    system.logFolder = [&] { return folder; };
    NoBoard board;
    TextSink out, err;
    cli::service::EventStop stop;
    cli::RunContext context{board, out, err, stop};
    cli::Options options;
    options.output = "night.csv";
    ASSERT_EQ(cli::service::Install(options, context, system), cli::kExitOk) << err.text;
    // As the installer leaves it: its mark, and a Serve setting.
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, service_registry::kParameters.c_str(), 0,
                            KEY_SET_VALUE, &key),
              ERROR_SUCCESS);
    for (const auto& [name, value] :
         {std::pair<std::wstring, std::wstring>{L"InstalledBy", L"{x}"}, {L"Serve", L":47412"}})
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));

    EXPECT_EQ(cli::service::CompleteInstalled(context, system), cli::kExitOk) << err.text;
    EXPECT_EQ(reserved, std::vector<std::wstring>{L"http://+:47412/"});
    EXPECT_EQ(Parameter(L"UrlReservation"), (Stored{REG_SZ, L"http://+:47412/"}));
    err.text.clear();
    EXPECT_EQ(cli::service::Uninstall(context, system), cli::kExitFailed);
    EXPECT_NE(err.text.find("came with its installer: remove it there"), std::string::npos)
        << err.text;
    EXPECT_EQ(cli::service::ReleaseInstalled(system), cli::kExitOk);
    EXPECT_EQ(released, reserved);
    EXPECT_EQ(Parameter(L"UrlReservation"), Stored{});

    RegDeleteValueW(key, L"InstalledBy");
    RegCloseKey(key);
    EXPECT_EQ(cli::service::Uninstall(context, system), cli::kExitOk) << err.text;
    RemoveDirectoryW(folder.c_str());
}

// The whole life of the service through Wine's service manager, as a user
// installs, starts, queries, changes, stops and removes it. Its output
// pattern has `%` in it, which its settings keep as given: the `%%` pairs
// are strftime's, one `%` each in the file's name.
TEST(ServiceUnderWine, InstalledStartedReadStoppedAndRemoved) {
    // A failed check leaves no service behind for the next test.
    struct Removal {
        ~Removal() { Reader({"--uninstall-service"}).Finish(); }
    } removal;
    const std::string log = "service-" + std::to_string(GetCurrentProcessId()) + "-%%OS%%.csv";
    const std::string file = "service-" + std::to_string(GetCurrentProcessId()) + "-%OS%.csv";
    {
        Reader install({"--install-service", "--port", wine_ports::kBoard, "-i", "50ms", "--format",
                        "csv", "--output", log, "--high", "30", "--on-alarm", "alarm.exe"});
        ASSERT_EQ(install.Finish(), 0u) << install.Err();
        // Wine keeps the restart actions but not the flag that counts a
        // failed exit status as a failure, and the words say what that
        // means; nothing else may go wrong.
        const std::string wineLacks =
            "ykt7410-read: the system did not keep the setting that counts a run ending with a "
            "failure as a failure (its answer: Invalid level): the service restarts after a "
            "crash only, and a run that ends with a failure (a log it cannot write, say) leaves "
            "it stopped until it is started again with sc start ykt7410-read.\n";
        EXPECT_TRUE(install.Err().empty() || install.Err() == wineLacks) << install.Err();
        const std::string restartsAfter = install.Err().empty() ? "a failure" : "a crash";
        EXPECT_NE(install.Out().find("installed the service ykt7410-read: it starts at boot as "
                                     "NT AUTHORITY\\LocalService, and again after " +
                                     restartsAfter + ".\n"),
                  std::string::npos)
            << install.Out();
        EXPECT_NE(install.Out().find("Start it now with: sc start ykt7410-read\n"),
                  std::string::npos);
        EXPECT_NE(install.Out().find("  Output = " + log + "\n"), std::string::npos)
            << install.Out();
    }
    const SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    ASSERT_NE(manager, nullptr);
    SC_HANDLE service = OpenServiceW(manager, L"ykt7410-read", SERVICE_ALL_ACCESS);
    ASSERT_NE(service, nullptr) << GetLastError();

    // How it is registered.
    std::vector<BYTE> buffer(8192);
    DWORD needed = 0;
    auto* config = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(buffer.data());
    ASSERT_TRUE(QueryServiceConfigW(service, config, static_cast<DWORD>(buffer.size()), &needed));
    EXPECT_EQ(config->dwStartType, DWORD{SERVICE_AUTO_START});
    EXPECT_EQ(config->dwServiceType, DWORD{SERVICE_WIN32_OWN_PROCESS});
    EXPECT_EQ(std::wstring(config->lpServiceStartName), L"NT AUTHORITY\\LocalService");
    // The settings apart from the command line, as plain strings.
    const std::string command = Narrow(config->lpBinaryPathName);
    EXPECT_TRUE(command.ends_with("ykt7410-read.exe --service")) << command;
    EXPECT_EQ(Parameter(L"Output"), (Stored{REG_SZ, Widen(log)}));
    EXPECT_EQ(Parameter(L"Port"), (Stored{REG_SZ, Widen(wine_ports::kBoard)}));
    EXPECT_EQ(Parameter(L"Interval"), (Stored{REG_SZ, L"50ms"}));
    EXPECT_EQ(Parameter(L"Format"), (Stored{REG_SZ, L"csv"}));
    EXPECT_EQ(Parameter(L"Serve"), (Stored{REG_SZ, L""}));
    EXPECT_EQ(Parameter(L"High"), (Stored{REG_SZ, L"30.0000"}));
    EXPECT_EQ(Parameter(L"Low"), (Stored{REG_SZ, L""}));
    EXPECT_EQ(Parameter(L"OnAlarm"), (Stored{REG_SZ, L"alarm.exe"}));
    // Wine keeps the restart actions without telling them back.
    if (QueryServiceConfig2W(service, SERVICE_CONFIG_FAILURE_ACTIONS, buffer.data(),
                             static_cast<DWORD>(buffer.size()), &needed)) {
        const auto* failure = reinterpret_cast<SERVICE_FAILURE_ACTIONSW*>(buffer.data());
        ASSERT_EQ(failure->cActions, 3u);
        EXPECT_EQ(failure->lpsaActions[0].Type, SC_ACTION_RESTART);
    } else {
        EXPECT_EQ(GetLastError(), DWORD{ERROR_INVALID_LEVEL});
    }
    EXPECT_TRUE(KeyExists(kEventSource));

    // Started, and its readings in its log file.
    ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    SERVICE_STATUS status{};
    EXPECT_TRUE(WaitFor([&] {
        return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_RUNNING;
    }));
    {
        Reader query({"query", "ykt7410-read"}, "C:\\windows\\system32\\sc.exe");
        EXPECT_EQ(query.Finish(), 0u);
        EXPECT_NE(query.Out().find("RUNNING"), std::string::npos) << query.Out();
    }
    wchar_t data[MAX_PATH];
    ASSERT_GT(GetEnvironmentVariableW(L"ProgramData", data, MAX_PATH), 0u);
    const std::wstring path = std::wstring(data) + L"\\ykt7410-read\\" + Widen(file);
    EXPECT_TRUE(WaitFor([&] { return Lines(FileText(path)).size() >= 4; })) << Narrow(path);

    // Stopped as Ctrl+C stops it: the line in progress whole, status 0.
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_TRUE(WaitFor([&] {
        return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED;
    }));
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - asked);
    RecordProperty("stop_to_stopped_ms", static_cast<int>(took.count()));
    std::printf("service: SERVICE_STOPPED %lld ms after the stop\n",
                static_cast<long long>(took.count()));
    EXPECT_EQ(status.dwWin32ExitCode, DWORD{NO_ERROR});
    const auto lines = Lines(FileText(path));
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "time,code,voltage,celsius,fahrenheit,port");
    for (std::size_t i = 1; i < lines.size(); ++i)
        EXPECT_EQ(lines[i].substr(29),
                  std::string(",0x0A34,0.9821,-4.5895,23.7389,") + wine_ports::kBoard)
            << lines[i];

    // A setting changed as the README says, with reg: the next start reads
    // it, here JSON Lines after the csv.
    {
        Reader change({"add", "HKLM\\" + Narrow(service_registry::kParameters), "/v", "Format",
                       "/t", "REG_SZ", "/d", "json", "/f"},
                      "C:\\windows\\system32\\reg.exe");
        ASSERT_EQ(change.Finish(), 0u) << change.Out();
    }
    ASSERT_TRUE(StartServiceW(service, 0, nullptr)) << GetLastError();
    EXPECT_TRUE(WaitFor([&] { return FileText(path).find("{\"time\":") != std::string::npos; }))
        << FileText(path);
    ASSERT_TRUE(ControlService(service, SERVICE_CONTROL_STOP, &status)) << GetLastError();
    EXPECT_TRUE(WaitFor([&] {
        return QueryServiceStatus(service, &status) && status.dwCurrentState == SERVICE_STOPPED;
    }));

    // Installed again with other options: the same service, new settings.
    {
        Reader again({"--install-service", "--all", "--serve", ":47411"});
        ASSERT_EQ(again.Finish(), 0u) << again.Err();
        EXPECT_NE(again.Out().find("updated the service ykt7410-read"), std::string::npos)
            << again.Out();
    }
    EXPECT_EQ(Parameter(L"Output"), (Stored{REG_SZ, L""}));
    EXPECT_EQ(Parameter(L"All"), (Stored{REG_SZ, L"1"}));
    EXPECT_EQ(Parameter(L"Serve"), (Stored{REG_SZ, L":47411"}));
    CloseServiceHandle(service);

    // Removed, with its Event Log source; its log stays.
    {
        Reader uninstall({"--uninstall-service"});
        EXPECT_EQ(uninstall.Finish(), 0u) << uninstall.Err();
        EXPECT_EQ(uninstall.Out(),
                  "removed the service ykt7410-read and its URL reservation; "
                  "its files in " +
                      Narrow(data) + "\\ykt7410-read stay.\n");
    }
    EXPECT_EQ(OpenServiceW(manager, L"ykt7410-read", SERVICE_QUERY_STATUS), nullptr);
    EXPECT_EQ(GetLastError(), DWORD{ERROR_SERVICE_DOES_NOT_EXIST});
    EXPECT_FALSE(KeyExists(kEventSource));
    CloseServiceHandle(manager);
    DeleteFileW(path.c_str());
    {
        Reader again({"--uninstall-service"});
        EXPECT_EQ(again.Finish(), 1u);
        EXPECT_EQ(again.Err(), "ykt7410-read: no service ykt7410-read is installed.\n");
    }
}

}  // namespace
