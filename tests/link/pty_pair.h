// A pseudo-terminal pair that a test drives from the master side while the
// code under test opens the slave by its path. A second descriptor on the
// slave, opened first, lets the test look at the slave's settings and input
// queue without reading from it.
#pragma once

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace pty_test {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

class PtyPair {
  public:
    PtyPair() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) {
            throw std::runtime_error("no pseudo-terminal");
        }
        char name[128];
        if (ptsname_r(master_, name, sizeof name) != 0) throw std::runtime_error("ptsname");
        slavePath_ = name;
        fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
        observer_ = open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        if (observer_ < 0) throw std::runtime_error("slave");
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    ~PtyPair() {
        CloseMaster();
        if (observer_ >= 0) close(observer_);
    }

    const std::string& SlavePath() const { return slavePath_; }
    int Master() const { return master_; }
    // A descriptor of the slave for reading its settings; never read from.
    int Observer() const { return observer_; }

    // The board hangs up.
    void CloseMaster() {
        if (master_ >= 0) close(master_);
        master_ = -1;
    }

    void Write(const Bytes& bytes) const {
        if (write(master_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) {
            throw std::runtime_error("master write");
        }
    }

    // What the host sent: `count` bytes, or fewer when `timeout` passes first.
    Bytes Read(std::size_t count, milliseconds timeout) const {
        Bytes got;
        const auto until = Clock::now() + timeout;
        while (got.size() < count) {
            const auto left =
                std::chrono::duration_cast<milliseconds>(until - Clock::now()).count();
            if (left <= 0) break;
            pollfd waiter{master_, POLLIN, 0};
            if (poll(&waiter, 1, static_cast<int>(left)) <= 0) continue;
            std::uint8_t buffer[4096];
            const ssize_t n = read(master_, buffer, std::min(sizeof buffer, count - got.size()));
            if (n <= 0) break;
            got.insert(got.end(), buffer, buffer + n);
        }
        return got;
    }

    // Bytes waiting in the slave's input queue, not yet read by the host.
    int Queued() const {
        int count = 0;
        ioctl(observer_, FIONREAD, &count);
        return count;
    }

    // Waits until at least `count` bytes written by the board are queued on
    // the slave (the terminal layer hands them over asynchronously).
    bool WaitQueued(int count, milliseconds timeout = milliseconds(2000)) const {
        return WaitFor([&] { return Queued() >= count; }, timeout);
    }

    // Waits until the host has read everything queued on the slave.
    bool WaitDrained(milliseconds timeout = milliseconds(2000)) const {
        return WaitFor([&] { return Queued() == 0; }, timeout);
    }

  private:
    template <typename Condition>
    static bool WaitFor(Condition condition, milliseconds timeout) {
        const auto until = Clock::now() + timeout;
        while (!condition()) {
            if (Clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        return true;
    }

    int master_ = -1;
    int observer_ = -1;
    std::string slavePath_;
};

// Descriptors this process holds on device nodes (ports, terminals,
// /dev/null). Pipes, sockets and files that a runtime such as a sanitizer
// opens behind the test's back are not counted.
inline int OpenDeviceDescriptorCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/fd")) {
        while (const dirent* entry = readdir(dir)) {
            const std::string link = std::string("/proc/self/fd/") + entry->d_name;
            char target[256];
            const ssize_t n = readlink(link.c_str(), target, sizeof target - 1);
            if (n > 0 && std::string(target, n).starts_with("/dev/")) ++count;
        }
        closedir(dir);
    }
    return count;
}

}  // namespace pty_test
