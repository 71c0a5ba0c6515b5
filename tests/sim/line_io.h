// The host's end of a pseudo-terminal in the board's tests: plain
// descriptors, poll and read, no link code and no change to the slave's
// settings (the board's own raw setup is under test).
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace line_io {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

inline const Bytes kIdentifyFrame{0xAA, 0x00, 0x01, 0x01, 0xFD};
inline const Bytes kConvertFrame{0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB};

// A descriptor closed when it goes out of scope.
class Fd {
  public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(Fd&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    Fd& operator=(Fd&& other) noexcept {
        if (this != &other) {
            Reset();
            fd_ = other.fd_;
            other.fd_ = -1;
        }
        return *this;
    }
    ~Fd() { Reset(); }
    int Get() const { return fd_; }
    void Reset() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

inline Fd OpenSlave(const std::string& path) {
    return Fd(open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC));
}

inline bool WriteAll(int fd, const Bytes& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// What one read of the line gave.
struct Chunk {
    Bytes bytes;
    Clock::time_point at;
};

struct ReadResult {
    std::vector<Chunk> chunks;
    bool hungUp = false;  // POLLHUP, EIO or end of file

    Bytes All() const {
        Bytes all;
        for (const auto& c : chunks) all.insert(all.end(), c.bytes.begin(), c.bytes.end());
        return all;
    }
};

// Reads until `count` bytes have arrived, the line hangs up, or `timeout`.
inline ReadResult ReadUpTo(int fd, std::size_t count, milliseconds timeout) {
    ReadResult result;
    std::size_t total = 0;
    auto deadline = Clock::now() + timeout;
    while (total < count) {
        auto left = std::chrono::duration_cast<milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        pollfd p{fd, POLLIN, 0};
        int ready = poll(&p, 1, static_cast<int>(left) + 1);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) break;
        std::uint8_t buffer[256];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
            result.chunks.push_back({Bytes(buffer, buffer + n), Clock::now()});
            total += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        result.hungUp = true;
        break;
    }
    return result;
}

}  // namespace line_io
