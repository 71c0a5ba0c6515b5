// Runs a test program as the unprivileged user `nobody`, so that a test run
// as root meets a port the way a normal user does: the system refuses a port
// the user may not open, and a port that another program holds for exclusive
// use (TIOCEXCL binds everybody but root).
#pragma once

#include <errno.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace unprivileged {

struct Account {
    uid_t uid = 0;
    gid_t gid = 0;
};

// Why no test program can run as nobody here; empty when one can.
inline std::string WhyNotAvailable(Account* account) {
    if (geteuid() != 0) {
        return "needs root, to run a test program as the unprivileged user nobody";
    }
    const passwd* user = getpwnam("nobody");
    if (user == nullptr) return "this system has no user nobody";
    account->uid = user->pw_uid;
    account->gid = user->pw_gid;
    return {};
}

struct ChildRun {
    bool started = false;
    int exitCode = -1;   // -1 when the program did not exit normally
    std::string output;  // what it printed on its standard output
};

// Runs `program` with `arguments` as `account`, with no supplementary
// groups, and waits for it. The program is executed from a descriptor opened
// here, so a build tree that nobody may enter (under /root) does not matter.
// `environment` entries are added to the inherited environment.
inline ChildRun RunAs(const Account& account, const std::string& program,
                      const std::vector<std::string>& arguments,
                      const std::vector<std::string>& environment = {}) {
    ChildRun run;
    const int executable = open(program.c_str(), O_RDONLY | O_CLOEXEC);
    if (executable < 0) return run;
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        close(executable);
        return run;
    }
    // Everything the child needs is made before fork: after it, only calls
    // that are safe in a child of a threaded process.
    std::vector<std::string> argvStrings{program};
    argvStrings.insert(argvStrings.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& s : argvStrings) argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<std::string> envStrings;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry(*e);
        // The root user's runtime folder is not the child's.
        if (!entry.starts_with("XDG_RUNTIME_DIR=")) envStrings.push_back(entry);
    }
    envStrings.insert(envStrings.end(), environment.begin(), environment.end());
    std::vector<char*> envp;
    for (std::string& s : envStrings) envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        if (setgroups(0, nullptr) != 0 || setresgid(account.gid, account.gid, account.gid) != 0 ||
            setresuid(account.uid, account.uid, account.uid) != 0) {
            _exit(126);
        }
        fexecve(executable, argv.data(), envp.data());
        _exit(127);
    }
    close(out[1]);
    close(executable);
    if (child < 0) {
        close(out[0]);
        return run;
    }
    run.started = true;
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(out[0], buffer, sizeof buffer);
        if (n > 0) {
            run.output.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            break;
        }
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    return run;
}

}  // namespace unprivileged
