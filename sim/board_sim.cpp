#include "board_sim.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <numbers>
#include <random>
#include <thread>
#include <utility>

namespace sim {

namespace {

constexpr std::uint8_t kStartByte = 0xAA;
constexpr std::uint8_t kEscapeByte = 0x80;

// The sensor's formula T = K3 * (sqrt(1 - K1 * V / S) - K2).
constexpr double kK1 = 0.65681691920849;
constexpr double kK2 = 0.93200676830069;
constexpr double kK3 = -3630.6705475746;
constexpr int kFullScale = 4096;

const std::vector<std::uint8_t> kIdentify{0x01};
const std::vector<std::uint8_t> kConvertRequest{0x02, 0x00};

// A pseudo-terminal master reports a hang-up, at once and again on every
// call, while nobody has the slave open. The board then checks back at this
// pace instead of spinning.
constexpr std::chrono::milliseconds kIdleRecheck{20};

// How long one reply may wait for room in the line's queue.
constexpr std::chrono::seconds kWriteDeadline{1};

// The room temperature the default model drifts through.
constexpr double kRoomMeanCelsius = 23.5;
constexpr double kRoomSwingCelsius = 1.5;
constexpr std::chrono::seconds kRoomPeriod{300};

int PollTimeout(std::chrono::steady_clock::duration d) {
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(d).count();
    if (ms < 0) return 0;
    return ms > 60'000 ? 60'000 : static_cast<int>(ms);
}

}  // namespace

// ---- FrameDecoder -----------------------------------------------------------

std::vector<std::vector<std::uint8_t>> FrameDecoder::Feed(const std::uint8_t* data,
                                                          std::size_t size) {
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t i = 0; i < size; ++i) {
        std::uint8_t byte = data[i];
        if (byte == kStartByte) {
            // Always begins a frame, also in the middle of a broken one.
            body_.clear();
            inFrame_ = true;
            escape_ = false;
            continue;
        }
        if (!inFrame_) continue;
        if (escape_) {
            escape_ = false;
            if (byte == 0x00) {
                byte = kStartByte;
            } else if (byte == 0x01) {
                byte = kEscapeByte;
            } else {
                inFrame_ = false;  // not an escape pair: the frame is broken
                continue;
            }
        } else if (byte == kEscapeByte) {
            escape_ = true;
            continue;
        }
        body_.push_back(byte);
        if (body_.size() < 2) continue;
        std::size_t length = (std::size_t{body_[0]} << 8) | body_[1];
        if (body_.size() < length + 3) continue;
        std::uint8_t sum = 0;
        for (std::uint8_t b : body_) sum = static_cast<std::uint8_t>(sum + b);
        if (sum == 0xFF) frames.emplace_back(body_.begin() + 2, body_.end() - 1);
        inFrame_ = false;
        body_.clear();
    }
    return frames;
}

// ---- Temperature model ------------------------------------------------------

std::array<std::uint8_t, 2> SampleForTemperature(double celsius, double supplyVolts,
                                                 double referenceVolts) {
    // The sensor's formula solved for V.
    double root = celsius / kK3 + kK2;
    double volts = supplyVolts * (1.0 - root * root) / kK1;
    double code = std::round(volts / referenceVolts * kFullScale);
    if (!(code >= 0.0)) code = 0.0;  // NaN too
    if (code > kFullScale - 1) code = kFullScale - 1;
    auto value = static_cast<unsigned>(code);
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

// ---- PseudoTerminal ---------------------------------------------------------

std::optional<PseudoTerminal> PseudoTerminal::Open() {
    int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) return std::nullopt;
    char name[128];
    termios settings{};
    if (grantpt(master) != 0 || unlockpt(master) != 0 ||
        ptsname_r(master, name, sizeof name) != 0 || tcgetattr(master, &settings) != 0) {
        close(master);
        return std::nullopt;
    }
    // Terminal settings set through the master apply to the slave: raw, so
    // that the line discipline neither echoes nor translates any byte before
    // the program has configured its side.
    cfmakeraw(&settings);
    if (tcsetattr(master, TCSANOW, &settings) != 0) {
        close(master);
        return std::nullopt;
    }
    return PseudoTerminal(master, name);
}

PseudoTerminal::PseudoTerminal(int master, std::string slavePath)
    : master_(master), slavePath_(std::move(slavePath)) {}

PseudoTerminal::PseudoTerminal(PseudoTerminal&& other) noexcept
    : master_(std::exchange(other.master_, -1)), slavePath_(std::move(other.slavePath_)) {}

PseudoTerminal& PseudoTerminal::operator=(PseudoTerminal&& other) noexcept {
    if (this != &other) {
        if (master_ >= 0) close(master_);
        master_ = std::exchange(other.master_, -1);
        slavePath_ = std::move(other.slavePath_);
    }
    return *this;
}

PseudoTerminal::~PseudoTerminal() {
    if (master_ >= 0) close(master_);
}

int PseudoTerminal::ReleaseMaster() { return std::exchange(master_, -1); }

// ---- SimulatedBoard ---------------------------------------------------------

struct SimulatedBoard::State {
    int fd = -1;
    int wakeFd = -1;
    BoardOptions options;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    FrameDecoder decoder;  // serving thread only
    std::atomic<bool> stopping{false};
    std::thread thread;

    mutable std::mutex mutex;
    mutable std::condition_variable changed;
    std::vector<std::uint8_t> received;
    std::vector<std::vector<std::uint8_t>> frames;
    std::size_t replies = 0;

    // Waits for Stop() at most `d`; true when stopping.
    bool Pause(std::chrono::steady_clock::duration d) const {
        auto deadline = std::chrono::steady_clock::now() + d;
        while (!stopping) {
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero()) return false;
            pollfd wake{wakeFd, POLLIN, 0};
            poll(&wake, 1, PollTimeout(left));
        }
        return true;
    }

    // Writes all of `bytes`; false when the line is gone or stopping.
    bool WriteAll(const std::uint8_t* bytes, std::size_t size) {
        auto deadline = std::chrono::steady_clock::now() + kWriteDeadline;
        while (size > 0) {
            ssize_t n = write(fd, bytes, size);
            if (n > 0) {
                bytes += n;
                size -= static_cast<std::size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN) return false;  // EIO: nobody holds the slave
            auto left = deadline - std::chrono::steady_clock::now();
            if (left <= left.zero() || stopping) return false;
            pollfd fds[2] = {{fd, POLLOUT, 0}, {wakeFd, POLLIN, 0}};
            poll(fds, 2, PollTimeout(left));
        }
        return true;
    }

    std::array<std::uint8_t, 2> CurrentSample() {
        if (options.fixedSample) return *options.fixedSample;
        double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::array<std::uint8_t, 2> sample;
        if (!options.profile.empty()) {
            sample = SampleForTemperature(ProfileCelsius(options.profile, seconds));
        } else {
            double phase =
                2.0 * std::numbers::pi * seconds / static_cast<double>(kRoomPeriod.count());
            sample = SampleForTemperature(kRoomMeanCelsius + kRoomSwingCelsius * std::sin(phase));
        }
        if (options.noiseCodes > 0) {
            const int code = (sample[1] << 8 | sample[0]) & 0x0FFF;
            const int noisy = std::clamp(
                code + static_cast<int>(std::lround(noise(random) * options.noiseCodes)), 0, 4095);
            sample = {static_cast<std::uint8_t>(noisy & 0xFF),
                      static_cast<std::uint8_t>(noisy >> 8)};
        }
        return sample;
    }
    std::mt19937 random{2950};
    std::normal_distribution<double> noise{0.0, 1.0};

    void HangUp() {
        close(fd);
        fd = -1;
    }

    // Answers one frame. False when the board has hung up or is stopping.
    bool Answer(const std::vector<std::uint8_t>& payload) {
        if (options.hangUpAfterReplies >= 0) {
            std::lock_guard lock(mutex);
            if (replies >= static_cast<std::size_t>(options.hangUpAfterReplies)) {
                HangUp();
                return false;
            }
        }
        std::vector<std::uint8_t> reply;
        if (payload == kIdentify) {
            reply.assign(options.identifyReply.begin(), options.identifyReply.end());
        } else if (payload == kConvertRequest) {
            auto sample = CurrentSample();
            reply.assign(sample.begin(), sample.end());
        } else {
            return true;  // not a command this board knows
        }
        if (options.silent) return true;
        if (options.muteAfterReplies >= 0) {
            std::lock_guard lock(mutex);
            if (replies >= static_cast<std::size_t>(options.muteAfterReplies)) return true;
        }
        if (options.replyDelay.count() > 0 && Pause(options.replyDelay)) return false;
        reply.insert(reply.end(), options.extraBytes.begin(), options.extraBytes.end());
        // A reply counts before its last bytes go out, so that a host that
        // has read a whole reply also finds it in RepliesSent().
        auto send = [&](const std::uint8_t* bytes, std::size_t size, bool last) {
            if (last) {
                std::lock_guard lock(mutex);
                ++replies;
            }
            bool written = WriteAll(bytes, size);
            if (last && !written) {
                std::lock_guard lock(mutex);
                --replies;
            }
            return written;
        };
        if (options.splitGap) {
            for (std::size_t i = 0; i < reply.size(); ++i) {
                if (i > 0 && Pause(*options.splitGap)) return false;
                if (!send(&reply[i], 1, i + 1 == reply.size())) break;
            }
        } else {
            send(reply.data(), reply.size(), true);
        }
        changed.notify_all();
        return true;
    }

    // Records and answers one chunk of the host's bytes.
    bool Take(const std::uint8_t* bytes, std::size_t size) {
        {
            std::lock_guard lock(mutex);
            received.insert(received.end(), bytes, bytes + size);
        }
        for (auto& payload : decoder.Feed(bytes, size)) {
            {
                std::lock_guard lock(mutex);
                frames.push_back(payload);
            }
            changed.notify_all();
            if (!Answer(payload)) return false;
        }
        return true;
    }

    void Serve() {
        std::uint8_t buffer[4096];
        while (!stopping && fd >= 0) {
            pollfd fds[2] = {{fd, POLLIN, 0}, {wakeFd, POLLIN, 0}};
            int ready = poll(fds, 2, -1);
            if (ready < 0) {
                if (errno == EINTR) continue;
                return;
            }
            if (stopping || (fds[0].revents & POLLNVAL)) return;
            if (fds[0].revents & POLLIN) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n > 0) {
                    if (!Take(buffer, static_cast<std::size_t>(n))) return;
                    continue;
                }
                if (n == 0) return;  // the peer of a pipe or socket has gone
                if (errno == EINTR || errno == EAGAIN) continue;
                if (errno != EIO) return;
                // EIO: the slave of the pseudo-terminal is closed; wait below.
            } else if (!(fds[0].revents & (POLLHUP | POLLERR))) {
                continue;
            }
            // Nobody has the slave open (yet, or again, e.g. between
            // detection probes): poll would report this at once forever.
            if (Pause(kIdleRecheck)) return;
        }
    }
};

SimulatedBoard::SimulatedBoard(int fd, BoardOptions options) : state_(std::make_unique<State>()) {
    state_->fd = fd;
    state_->options = std::move(options);
    state_->wakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    // Non-blocking, so that a full line never keeps the board from Stop().
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags | O_NONBLOCK);
}

SimulatedBoard::~SimulatedBoard() {
    Stop();
    if (state_->fd >= 0) close(state_->fd);
    if (state_->wakeFd >= 0) close(state_->wakeFd);
}

void SimulatedBoard::Start() {
    if (state_->thread.joinable()) return;
    std::uint64_t pending;
    if (read(state_->wakeFd, &pending, sizeof pending) < 0) {
        // Nothing to drain: no Stop() since the last start.
    }
    state_->stopping = false;
    state_->thread = std::thread([this] { state_->Serve(); });
}

void SimulatedBoard::Serve() { state_->Serve(); }

void SimulatedBoard::Stop() {
    state_->stopping = true;
    std::uint64_t one = 1;
    if (write(state_->wakeFd, &one, sizeof one) < 0) {
        // The counter is already non-zero: the loop is woken anyway.
    }
    if (state_->thread.joinable() && state_->thread.get_id() != std::this_thread::get_id()) {
        state_->thread.join();
    }
}

std::vector<std::uint8_t> SimulatedBoard::ReceivedBytes() const {
    std::lock_guard lock(state_->mutex);
    return state_->received;
}

std::vector<std::vector<std::uint8_t>> SimulatedBoard::ReceivedFrames() const {
    std::lock_guard lock(state_->mutex);
    return state_->frames;
}

std::size_t SimulatedBoard::RepliesSent() const {
    std::lock_guard lock(state_->mutex);
    return state_->replies;
}

bool SimulatedBoard::WaitForFrames(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->frames.size() >= count; });
}

bool SimulatedBoard::WaitForReplies(std::size_t count, std::chrono::milliseconds timeout) const {
    std::unique_lock lock(state_->mutex);
    return state_->changed.wait_for(lock, timeout, [&] { return state_->replies >= count; });
}

}  // namespace sim
