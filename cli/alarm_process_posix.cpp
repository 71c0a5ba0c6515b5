// --on-alarm's program on Linux: posix_spawnp (the PATH is searched, no
// shell reads the name), with /dev/null as its input, the reader's standard
// error as its output, and no other descriptor of the reader's.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string_view>

#include "alarms.h"

extern char** environ;

namespace cli {

namespace {

class SpawnedProcess final : public AlarmProcess {
  public:
    explicit SpawnedProcess(pid_t pid) : pid_(pid) {}
    ~SpawnedProcess() override {
        if (pid_ > 0) Kill();
    }
    bool Ended(std::string& failure) override {
        int status = 0;
        const pid_t reaped = waitpid(pid_, &status, WNOHANG);
        if (reaped == 0) return false;
        pid_ = -1;
        failure.clear();
        if (reaped < 0) {
            failure = std::string("could not be waited for: ") + std::strerror(errno);
        } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            failure = "ended with status " + std::to_string(WEXITSTATUS(status));
        } else if (WIFSIGNALED(status)) {
            failure = "was ended by signal " + std::to_string(WTERMSIG(status)) + " (" +
                      strsignal(WTERMSIG(status)) + ")";
        }
        return true;
    }
    void Kill() override {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid_ = -1;
    }

  private:
    pid_t pid_;
};

}  // namespace

std::unique_ptr<AlarmProcess> StartAlarmProcess(const std::string& program,
                                                const Environment& environment,
                                                std::string& error) {
    std::vector<std::string> entries;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text = *entry;
        bool replaced = false;
        for (const auto& [name, value] : environment)
            if (text.starts_with(name + "=")) replaced = true;
        if (!replaced) entries.emplace_back(text);
    }
    for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
    std::vector<char*> envp;
    for (auto& entry : entries) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string name = program;
    char* argv[] = {name.data(), nullptr};

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // Its words join the reader's on standard error; standard output is the
    // readings'.
    posix_spawn_file_actions_adddup2(&actions, STDERR_FILENO, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // The reader blocks its stop signals to wait for them; the program gets
    // them as any program does.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attributes, &none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    const int failed = posix_spawnp(&pid, name.c_str(), &actions, &attributes, argv, envp.data());
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        error = std::strerror(failed);
        return nullptr;
    }
    return std::make_unique<SpawnedProcess>(pid);
}

}  // namespace cli
