// A program of the project's run as a process by the board's tests: the
// simulated board's program by default, or another (the reader), with its
// standard output and error on pipes. Killed if still running at the end of
// the test.
#pragma once

#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "emulator.h"
#include "line_io.h"

extern char** environ;

namespace test_programs {

class Program {
  public:
    static constexpr line_io::milliseconds kGenerous{3000};

    explicit Program(std::vector<std::string> args, const char* path = YKT_BOARD_SIM_PATH) {
        int out[2], err[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        if (pipe2(err, O_CLOEXEC) != 0) {
            close(out[0]);
            close(out[1]);
            return;
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
        args.insert(args.begin(), path);
        // A cross-built program runs through the same emulator as this test
        // (the system cannot start it by itself).
        const char* const program = kEmulator[0] != '\0' ? kEmulator : path;
        if (kEmulator[0] != '\0') args.insert(args.begin(), kEmulator);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid_, program, &actions, nullptr, argv.data(), environ) != 0) {
            pid_ = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(out[1]);
        close(err[1]);
        stdout_ = line_io::Fd(out[0]);
        stderr_ = line_io::Fd(err[0]);
        // Straight through the system call: the C library's wrapper is not
        // declared the same way in every Debian 12 point release.
        if (pid_ > 0) pidfd_ = line_io::Fd(static_cast<int>(syscall(SYS_pidfd_open, pid_, 0)));
    }
    ~Program() {
        if (pid_ > 0 && !exitStatus_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }

    bool Started() const { return pid_ > 0 && pidfd_.Get() >= 0; }
    pid_t Pid() const { return pid_; }

    // The next line of its stdout, without the line break.
    std::optional<std::string> Line() {
        const auto deadline = line_io::Clock::now() + kGenerous;
        for (;;) {
            // A read may bring more than one line (the reader's header and
            // its first row at once): what follows the line waits here for
            // the next call.
            if (const auto end = out_.find('\n'); end != std::string::npos) {
                std::string line = out_.substr(0, end);
                out_.erase(0, end + 1);
                return line;
            }
            if (line_io::Clock::now() >= deadline) return std::nullopt;
            const auto left =
                std::chrono::duration_cast<line_io::milliseconds>(deadline - line_io::Clock::now());
            const auto result = line_io::ReadUpTo(stdout_.Get(), 1, left);
            for (auto b : result.All()) out_.push_back(static_cast<char>(b));
            if (result.hungUp && out_.find('\n') == std::string::npos) return std::nullopt;
        }
    }

    // The line the program printed, opened as the host; invalid when it
    // printed none or the line does not open.
    line_io::Fd OpenLine() {
        const std::optional<std::string> path = Line();
        return path ? line_io::OpenSlave(*path) : line_io::Fd();
    }

    // Reads its stderr until what it said holds `text` `times` times, within
    // `timeout`; false when it did not.
    bool WaitForErr(const std::string& text, int times = 1,
                    line_io::milliseconds timeout = kGenerous) {
        const auto deadline = line_io::Clock::now() + timeout;
        while (Count(text) < times && line_io::Clock::now() < deadline) {
            const auto left =
                std::chrono::duration_cast<line_io::milliseconds>(deadline - line_io::Clock::now());
            const auto result = line_io::ReadUpTo(stderr_.Get(), 1, left);
            for (auto b : result.All()) err_.push_back(static_cast<char>(b));
            if (result.hungUp) break;
        }
        return Count(text) >= times;
    }
    const std::string& Err() const { return err_; }

    // The exit status once it has ended by itself within `timeout`.
    std::optional<int> WaitForExit(line_io::milliseconds timeout) {
        if (exitStatus_) return exitStatus_;
        pollfd p{pidfd_.Get(), POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(timeout.count())) != 1) return std::nullopt;
        int status = 0;
        if (waitpid(pid_, &status, 0) != pid_) return std::nullopt;
        exitStatus_ = status;
        return status;
    }

  private:
    int Count(const std::string& text) const {
        int n = 0;
        for (auto at = err_.find(text); at != std::string::npos; at = err_.find(text, at + 1)) ++n;
        return n;
    }

    pid_t pid_ = -1;
    line_io::Fd stdout_;
    line_io::Fd stderr_;
    line_io::Fd pidfd_;
    std::string out_;
    std::string err_;
    std::optional<int> exitStatus_;
};

// A folder of the test's own, removed with everything in it.
struct TempFolder {
    TempFolder() {
        char name[] = "/tmp/ykt-sim-XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~TempFolder() {
        if (!path.empty()) std::filesystem::remove_all(path);
    }
    std::string path;
};

// Where `link` points; empty when it is no symbolic link (or not there).
inline std::string LinkTarget(const std::string& link) {
    std::error_code error;
    const auto target = std::filesystem::read_symlink(link, error);
    return error ? std::string() : target.string();
}

inline bool ExitedWith(std::optional<int> status, int code) {
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

}  // namespace test_programs
