// A program of the build machine started from a test under Wine (a real
// Prometheus server; `kill` for a simulated board). Wine starts a Unix
// program from CreateProcess but keeps no handle to it, so the program
// writes its process id into a file in the folder scripts/wine-suite.sh
// names (YKT_WINE_UNIX_HELPERS), whose end stops whatever a test left
// running; the test stops it itself through that id, and sees it gone when
// /proc (the Z: drive maps the root) no longer has it.
#pragma once

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace unix_process {

// A Unix path as Wine opens it.
inline std::string WinePath(const std::string& unixPath) { return "Z:" + unixPath; }

// The folder for the helpers' process ids; empty outside the Wine stage.
inline std::string HelperFolder() {
    const char* folder = std::getenv("YKT_WINE_UNIX_HELPERS");
    return folder ? folder : "";
}

// Runs `args` (a Unix program and its arguments, none with a blank or a
// double quote outside what Wine's split of a command line takes) without
// waiting for it.
inline bool Launch(const std::vector<std::string>& args) {
    std::string command;
    for (const auto& a : args) command += (command.empty() ? "" : " ") + a;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    const std::string program = WinePath(args.front());
    if (!CreateProcessA(program.c_str(), command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process))
        return false;
    // Not the Unix program's: Wine's stand-in, which ends at once.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

// Waits (a while at most) for a file that another side writes whole (under
// a temporary name first), and returns its first word; "" when none came.
inline std::string WaitForWord(const std::string& unixPath) {
    using namespace std::chrono_literals;
    std::string word;
    for (int i = 0; i < 1000 && word.empty(); ++i) {
        std::ifstream file(WinePath(unixPath));
        if (!(file >> word)) std::this_thread::sleep_for(10ms);
    }
    return word;
}

// Runs `args` to its end; whether it ended with status 0. Its status comes
// back in a file among the helpers'.
inline bool Run(const std::vector<std::string>& args) {
    const std::string folder = HelperFolder();
    if (folder.empty()) return false;
    static int runs = 0;
    const std::string status = folder + "/run-" + std::to_string(GetCurrentProcessId()) + "-" +
                               std::to_string(++runs) + ".status";
    // Quoted for Wine's split of the command line into the Unix one.
    std::vector<std::string> wrapped{"/bin/sh", "-c",
                                     "\"\\\"$@\\\"; echo $? >$0.new; mv $0.new $0\"", status};
    wrapped.insert(wrapped.end(), args.begin(), args.end());
    if (!Launch(wrapped)) return false;
    const std::string word = WaitForWord(status);
    DeleteFileA(WinePath(status).c_str());
    return word == "0";
}

inline bool Alive(long pid) {
    return GetFileAttributesA(WinePath("/proc/" + std::to_string(pid)).c_str()) !=
           INVALID_FILE_ATTRIBUTES;
}

// Sends SIGTERM to `pid` and waits (a while at most) until it has ended.
inline bool Stop(long pid) {
    if (pid <= 0 || !Run({"/bin/kill", std::to_string(pid)})) return false;
    using namespace std::chrono_literals;
    for (int i = 0; i < 300 && Alive(pid); ++i) std::this_thread::sleep_for(20ms);
    return !Alive(pid);
}

// A Unix program that runs until the object goes.
class Program {
  public:
    // `name` names its process-id file among the helpers'.
    Program(const std::string& name, const std::vector<std::string>& args) {
        const std::string folder = HelperFolder();
        if (folder.empty()) return;
        pidFile_ = folder + "/" + name + "." + std::to_string(GetCurrentProcessId()) + ".pid";
        DeleteFileA(WinePath(pidFile_).c_str());
        // Quoted for Wine's split of the command line into the Unix one.
        std::vector<std::string> wrapped{
            "/bin/sh", "-c", "\"echo $$ >$0.new; mv $0.new $0; exec \\\"$@\\\"\"", pidFile_};
        wrapped.insert(wrapped.end(), args.begin(), args.end());
        if (!Launch(wrapped)) return;
        pid_ = std::atol(WaitForWord(pidFile_).c_str());
    }
    ~Program() {
        Stop(pid_);
        if (!pidFile_.empty()) DeleteFileA(WinePath(pidFile_).c_str());
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;
    bool Started() const { return pid_ > 0; }

  private:
    std::string pidFile_;
    long pid_ = 0;
};

}  // namespace unix_process
