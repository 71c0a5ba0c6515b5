// The console on Linux: stop signals are blocked and waited for, so that
// they end the run between two lines and never interrupt a transfer; so is
// SIGHUP, the request to reopen the output file. A closed pipe shows as
// EPIPE on the next write.
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstring>
#include <string_view>
#include <utility>

#include "console.h"

#ifdef YKT_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

namespace cli {

namespace console {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    return set;
}

// Whether `fd` is the stream the journal gave the service: JOURNAL_STREAM
// names it by device and inode ("DEV:INODE"), so that a descriptor passed on
// to another program, which is no longer the journal, does not count.
bool IsJournalStream(int fd) {
    const char* named = getenv("JOURNAL_STREAM");
    if (named == nullptr) return false;
    const std::string_view text = named;
    const std::size_t colon = text.find(':');
    if (colon == std::string_view::npos) return false;
    unsigned long long device = 0, inode = 0;
    const auto whole = [](std::string_view part, unsigned long long& value) {
        const auto read = std::from_chars(part.data(), part.data() + part.size(), value);
        return read.ec == std::errc{} && read.ptr == part.data() + part.size();
    };
    if (!whole(text.substr(0, colon), device) || !whole(text.substr(colon + 1), inode))
        return false;
    struct stat status {};
    if (fstat(fd, &status) != 0) return false;
    return static_cast<unsigned long long>(status.st_dev) == device &&
           static_cast<unsigned long long>(status.st_ino) == inode;
}

class DescriptorSink final : public LineSink {
  public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
    // The journal reads a priority from a line's "<N>" prefix.
    void KnowJournal() { journal_ = IsJournalStream(fd_); }
    WriteResult WriteWeighed(Weight weight, const std::string& line) override {
        if (!journal_) return WriteLine(line);
        return WriteLine((weight == Weight::Warning ? "<4>" : "<5>") + line);
    }
    WriteResult WriteLine(const std::string& line) override {
        // One write for the whole line; the loop only finishes a write that
        // the system cut short.
        std::size_t done = 0;
        while (done < line.size()) {
            const ssize_t n = write(fd_, line.data() + done, line.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) {
                error_ = errno;
                return errno == EPIPE ? WriteResult::Closed : WriteResult::Failed;
            }
            done += static_cast<std::size_t>(n);
        }
        return WriteResult::Written;
    }
    std::string LastError() const override { return error_ ? std::strerror(error_) : ""; }

  private:
    int fd_;
    int error_ = 0;
    bool journal_ = false;
};

class SignalStop final : public StopRequest {
  public:
    bool Requested() override {
        if (requested_) return true;
        sigset_t pending;
        sigpending(&pending);
        const sigset_t stop = StopSignals();
        for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
            if (sigismember(&pending, sig) && sigismember(&stop, sig)) Take(sig);
        }
        return requested_;
    }
    bool TakeReopen() override {
        Requested();
        return std::exchange(reopen_, false);
    }

    bool WaitUntil(Schedule::Clock::time_point due) override {
        const sigset_t stop = StopSignals();
        while (!Requested()) {
            const auto left = due - Schedule::Clock::now();
            if (left <= Schedule::Clock::duration::zero()) return true;
            const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
            timespec timeout{static_cast<time_t>(ns / 1'000'000'000),
                             static_cast<long>(ns % 1'000'000'000)};
            const int sig = sigtimedwait(&stop, nullptr, &timeout);
            // Reopening is the run's business, at the next line.
            if (sig == SIGHUP) reopen_ = true;
            if (sig > 0 && sig != SIGHUP) requested_ = true;
        }
        return false;
    }

  private:
    void Take(int sig) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        int taken = 0;
        if (sigwait(&one, &taken) != 0) return;
        if (taken == SIGHUP) {
            reopen_ = true;
        } else {
            requested_ = true;
        }
    }
    bool requested_ = false;
    bool reopen_ = false;
};

DescriptorSink out{STDOUT_FILENO};
DescriptorSink err{STDERR_FILENO};
SignalStop stop;

}  // namespace

void Prepare() {
    const sigset_t set = StopSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
    err.KnowJournal();
}

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::function<void(bool ready)> ServiceNotifier() {
#ifdef YKT_HAVE_SYSTEMD
    if (getenv("NOTIFY_SOCKET") == nullptr) return nullptr;
    return [](bool ready) { sd_notify(0, ready ? "READY=1" : "WATCHDOG=1"); };
#else
    return nullptr;
#endif
}

LineSink& Out() { return out; }
LineSink& Err() { return err; }
StopRequest& Stop() { return stop; }
void Finished() {}

}  // namespace console
}  // namespace cli
