// The console on Linux: stop signals are blocked and waited for, so that
// they end the run between two lines and never interrupt a transfer; a
// closed pipe shows as EPIPE on the next write.
#include <errno.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <cstring>

#include "console.h"

namespace cli {

LocalTime ToLocalTime(std::chrono::system_clock::time_point when) {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(when.time_since_epoch()).count();
    auto seconds = static_cast<time_t>(ms / 1000);
    int millisecond = static_cast<int>(ms % 1000);
    if (millisecond < 0) {
        millisecond += 1000;
        --seconds;
    }
    tm local{};
    localtime_r(&seconds, &local);
    return {local.tm_year + 1900, local.tm_mon + 1,
            local.tm_mday,        local.tm_hour,
            local.tm_min,         local.tm_sec,
            millisecond,          static_cast<int>(local.tm_gmtoff / 60)};
}

namespace console {

namespace {

sigset_t StopSignals() {
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    return set;
}

class DescriptorSink final : public LineSink {
  public:
    explicit DescriptorSink(int fd) : fd_(fd) {}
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
};

class SignalStop final : public StopRequest {
  public:
    bool Requested() override {
        if (requested_) return true;
        sigset_t pending;
        sigpending(&pending);
        const sigset_t stop = StopSignals();
        for (int sig : {SIGINT, SIGTERM}) {
            if (sigismember(&pending, sig) && sigismember(&stop, sig)) Take(sig);
        }
        return requested_;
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
            if (sig > 0) requested_ = true;
        }
        return false;
    }

  private:
    void Take(int sig) {
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        int taken = 0;
        if (sigwait(&one, &taken) == 0) requested_ = true;
    }
    bool requested_ = false;
};

DescriptorSink out{STDOUT_FILENO};
DescriptorSink err{STDERR_FILENO};
SignalStop stop;

}  // namespace

void Prepare() {
    const sigset_t set = StopSignals();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

std::vector<std::string> Arguments(int argc, char** argv) {
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

LineSink& Out() { return out; }
LineSink& Err() { return err; }
StopRequest& Stop() { return stop; }
void Finished() {}

}  // namespace console
}  // namespace cli
