// ykt-mock-run: runs a program (by default the reader next to this launcher in
// the build tree) against a mock device tree whose one USB serial port,
// /dev/ttyACM0, is served by the simulated board. The program itself is not
// changed: the umockdev preload shows it the testbed's /sys and /dev.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "board_sim.h"
#include "frame_log.h"
#include "mock_testbed.h"

extern char** environ;

namespace {

constexpr const char* kName = "ykt-mock-run";
constexpr const char* kPreload = "libumockdev-preload.so.0";
constexpr std::chrono::milliseconds kLogPoll{100};

volatile sig_atomic_t childPid = 0;

void Forward(int sig) {
    if (childPid > 0) kill(childPid, sig);
}

void Usage(std::FILE* out) {
    std::fprintf(out,
                 "usage: %s [--silent] [--hang-up-after N] [--mute-after N]\n"
                 "          [--record FILE] [--quiet] [--] [PROGRAM [ARGS...]]\n"
                 "Runs PROGRAM (default: the ykt7410-reader built next to this launcher)\n"
                 "with a simulated board on a mock /dev/ttyACM0.\n"
                 "  --silent           the board never answers\n"
                 "  --hang-up-after N  the board hangs up after N replies\n"
                 "  --mute-after N     the board stops answering after N replies but\n"
                 "                     keeps reading (and recording) what arrives\n"
                 "  --record FILE      log each frame the board receives, one line per\n"
                 "                     frame: <milliseconds since start> <hex bytes>\n"
                 "  --quiet            say nothing on the terminal\n",
                 kName);
}

struct Options {
    sim::BoardOptions board;
    std::string record;
    bool quiet = false;
    std::vector<std::string> command;
};

// Returns false with a message on stderr for a bad command line.
bool Parse(int argc, char** argv, Options& o) {
    int i = 1;
    for (; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            ++i;
            break;
        } else if (a == "--silent") {
            o.board.silent = true;
        } else if (a == "--quiet") {
            o.quiet = true;
        } else if (a == "--hang-up-after" || a == "--mute-after" || a == "--record") {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s: %s needs a value\n", kName, a.c_str());
                return false;
            }
            const std::string v = argv[++i];
            if (a == "--record") {
                o.record = v;
            } else {
                char* end = nullptr;
                const long n = std::strtol(v.c_str(), &end, 10);
                if (v.empty() || *end != '\0' || n < 0 || n > 1000000) {
                    std::fprintf(stderr, "%s: bad reply count '%s'\n", kName, v.c_str());
                    return false;
                }
                (a == "--mute-after" ? o.board.muteAfterReplies : o.board.hangUpAfterReplies) =
                    static_cast<int>(n);
            }
        } else if (a == "-h" || a == "--help") {
            Usage(stdout);
            std::exit(0);
        } else if (a.size() > 1 && a[0] == '-') {
            std::fprintf(stderr, "%s: unknown option '%s'\n", kName, a.c_str());
            return false;
        } else {
            break;
        }
    }
    for (; i < argc; ++i) o.command.emplace_back(argv[i]);
    return true;
}

std::string DefaultProgram() {
    std::error_code ec;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto built = self.parent_path().parent_path() / "ui" / "ykt7410-reader";
        if (std::filesystem::exists(built, ec)) return built.string();
    }
    return "ykt7410-reader";  // from PATH
}

// The program's environment: ours (which holds UMOCKDEV_DIR) with the
// preload in front. An address-sanitised program refuses to start when the
// preload comes before its runtime unless told not to check.
std::vector<std::string> ChildEnvironment() {
    std::vector<std::string> env;
    std::string preload = kPreload;
    std::string asan = "verify_asan_link_order=0";
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        if (entry.rfind("LD_PRELOAD=", 0) == 0) {
            if (entry.size() > 11) preload += ":" + entry.substr(11);
        } else if (entry.rfind("ASAN_OPTIONS=", 0) == 0) {
            if (entry.size() > 13) asan = entry.substr(13) + ":" + asan;
        } else {
            env.push_back(entry);
        }
    }
    env.push_back("LD_PRELOAD=" + preload);
    env.push_back("ASAN_OPTIONS=" + asan);
    return env;
}

std::vector<char*> Pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!Parse(argc, argv, options)) {
        Usage(stderr);
        return 2;
    }
    if (options.command.empty()) options.command.push_back(DefaultProgram());
    const auto start = std::chrono::steady_clock::now();

    std::FILE* record = nullptr;
    if (!options.record.empty()) {
        record = std::fopen(options.record.c_str(), "w");
        if (!record) {
            std::fprintf(stderr, "%s: cannot write %s: %s\n", kName, options.record.c_str(),
                         std::strerror(errno));
            return 1;
        }
    }

    // Signals wait until the program runs and are then passed on to it; the
    // threads started below inherit the block, so only this thread takes them.
    sigset_t forwarded, previous;
    sigemptyset(&forwarded);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&forwarded, sig);
    pthread_sigmask(SIG_BLOCK, &forwarded, &previous);
    struct sigaction action {};
    action.sa_handler = Forward;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &action, nullptr);

    std::string error;
    auto testbed = mock::MockTestbed::Create({}, &error);
    if (!testbed) {
        std::fprintf(stderr, "%s: %s\n", kName, error.c_str());
        return 1;
    }
    const int master = testbed->ReleaseMaster();
    if (master < 0) {
        std::fprintf(stderr, "%s: cannot take the pseudo-terminal's master\n", kName);
        return 1;
    }
    if (!options.quiet) {
        const auto& d = testbed->Device();
        std::fprintf(stderr, "%s: simulated board on %s (USB %s:%s), mock device tree in %s\n",
                     kName, testbed->DevNode().c_str(), d.vendorId.c_str(), d.productId.c_str(),
                     testbed->RootDir().c_str());
    }

    sim::SimulatedBoard board(master, options.board);
    board.Start();

    std::atomic<bool> logging{true};
    std::thread logger;
    if (record) {
        logger = std::thread([&] {
            mock::FrameLog log(record, start);
            std::size_t frames = 0;
            while (logging) {
                if (board.WaitForFrames(frames + 1, kLogPoll))
                    frames = board.ReceivedFrames().size();
                log.Update(board.ReceivedBytes(), false);
            }
            log.Update(board.ReceivedBytes(), true);
        });
    }

    auto env = ChildEnvironment();
    auto envp = Pointers(env);
    auto args = Pointers(options.command);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        // The program must not outlive the launcher: the testbed goes with it.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(127);
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &standard, nullptr);
        sigprocmask(SIG_SETMASK, &previous, nullptr);
        execvpe(args[0], args.data(), envp.data());
        const char* why = std::strerror(errno);
        dprintf(STDERR_FILENO, "%s: cannot run %s: %s\n", kName, args[0], why);
        _exit(127);
    }
    int status = 0;
    int result = 1;
    if (pid < 0) {
        std::fprintf(stderr, "%s: fork: %s\n", kName, std::strerror(errno));
    } else {
        childPid = pid;
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        childPid = 0;
        if (WIFEXITED(status)) result = WEXITSTATUS(status);
        if (WIFSIGNALED(status)) result = 128 + WTERMSIG(status);
    }

    board.Stop();
    if (logger.joinable()) {
        logging = false;
        logger.join();
    }
    if (record) std::fclose(record);
    testbed->Remove();
    return result;
}
