// ykt-board-sim: serves the simulated evaluation board on a new
// pseudo-terminal (or on a descriptor it is given) until SIGINT or SIGTERM.
// Prints the path the program should open as one line on stdout, and again
// each time the board is plugged back in. SIGUSR1 unplugs the board, SIGUSR2
// plugs it in again on a new terminal; --link keeps one name for it.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "board_sim.h"
#include "port_link.h"

namespace {

constexpr const char* kUsage =
    "usage: ykt-board-sim [options]\n"
    "  --fd N                 serve the already open descriptor N (a pseudo-terminal master)\n"
    "  --silent               never answer\n"
    "  --identify-reply 0xHHLL  answer Identify with the bytes HH LL (default 0x0068)\n"
    "  --fixed-sample 0xHLLL  answer every ConvertRequest with this value, low byte first\n"
    "  --temperature C        answer with the Sample for C degrees Celsius\n"
    "  --profile S:C,S:C,...  follow these (seconds, degrees Celsius) points, linear between\n"
    "  --noise CODES          add noise of this standard deviation, in codes, to each Sample\n"
    "  --reply-delay MS       wait MS milliseconds before each reply\n"
    "  --split-gap MS         send reply bytes one at a time, MS milliseconds apart\n"
    "  --extra-bytes HEX      append these bytes (e.g. 55aa) after each reply\n"
    "  --hang-up-after N      close the line when a frame arrives after N replies\n"
    "  --mute-after N         stop answering after N replies; later frames are still read\n"
    "  --link PATH            keep PATH a symbolic link to the board's terminal, moved when\n"
    "                         it is plugged back in and removed at the end\n"
    "SIGUSR1 unplugs the board (its terminal closes, the link goes); SIGUSR2 plugs it\n"
    "in again on a new terminal (at once, when it was not unplugged). Each plug starts\n"
    "the board afresh: its profile, and the replies --hang-up-after and --mute-after count.\n";

std::optional<long> ParseNumber(const char* text, long low, long high) {
    errno = 0;
    char* end = nullptr;
    long value = std::strtol(text, &end, 0);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high) {
        return std::nullopt;
    }
    return value;
}

std::optional<std::vector<std::uint8_t>> ParseHexBytes(std::string_view text) {
    if (text.starts_with("0x") || text.starts_with("0X")) text.remove_prefix(2);
    if (text.empty() || text.size() % 2 != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        std::string pair(text.substr(i, 2));
        auto value = ParseNumber(("0x" + pair).c_str(), 0, 0xFF);
        if (!value) return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(*value));
    }
    return bytes;
}

std::array<std::uint8_t, 2> LowFirst(long value) {
    return {static_cast<std::uint8_t>(value & 0xFF), static_cast<std::uint8_t>(value >> 8)};
}

int Fail(const std::string& message) {
    std::fprintf(stderr, "ykt-board-sim: %s (see --help)\n", message.c_str());
    return 2;
}

// What a signal asks of the board.
enum class Request { None, Unplug, Plug, End };

// Hands the signals' requests to the board being served: a request stops
// it, and the main thread carries the request out.
class Control {
  public:
    void Ask(Request request) {
        std::lock_guard lock(mutex_);
        if (pending_ != Request::End) pending_ = request;
        if (serving_ != nullptr) serving_->Stop();
        changed_.notify_all();
    }
    // Serves `board` until a request comes; End when the board hung up
    // by itself.
    Request Serve(sim::SimulatedBoard& board) {
        {
            std::lock_guard lock(mutex_);
            if (pending_ != Request::None) return std::exchange(pending_, Request::None);
            serving_ = &board;
        }
        board.Serve();
        std::lock_guard lock(mutex_);
        serving_ = nullptr;
        return pending_ == Request::None ? Request::End : std::exchange(pending_, Request::None);
    }
    // Waits, unplugged, for the board to be plugged in or the end.
    Request WaitForPlug() {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] {
            if (pending_ == Request::Unplug) pending_ = Request::None;  // unplugged already
            return pending_ != Request::None;
        });
        return std::exchange(pending_, Request::None);
    }

  private:
    std::mutex mutex_;
    std::condition_variable changed_;
    Request pending_ = Request::None;
    sim::SimulatedBoard* serving_ = nullptr;
};

std::optional<sim::PseudoTerminal> NewTerminal() {
    auto pty = sim::PseudoTerminal::Open();
    if (!pty) {
        std::fprintf(stderr, "ykt-board-sim: cannot open a pseudo-terminal: %s\n",
                     std::strerror(errno));
    }
    return pty;
}

// The name the program should open, as one line.
void SayWhere(const std::string& name) {
    std::printf("%s\n", name.c_str());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    sim::BoardOptions options;
    std::optional<int> givenFd;
    std::string link;

    for (int i = 1; i < argc; ++i) {
        std::string_view option = argv[i];
        if (option == "--help" || option == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (option == "--silent") {
            options.silent = true;
            continue;
        }
        if (i + 1 >= argc) return Fail("unknown option or missing value: " + std::string(option));
        const char* value = argv[++i];
        auto bad = [&] { return Fail("bad value for " + std::string(option) + ": " + value); };
        if (option == "--fd") {
            auto n = ParseNumber(value, 0, 1 << 20);
            if (!n) return bad();
            givenFd = static_cast<int>(*n);
        } else if (option == "--link") {
            if (*value == '\0') return bad();
            link = value;
        } else if (option == "--identify-reply") {
            auto n = ParseNumber(value, 0, 0xFFFF);
            if (!n) return bad();
            options.identifyReply = {static_cast<std::uint8_t>(*n >> 8),
                                     static_cast<std::uint8_t>(*n & 0xFF)};
        } else if (option == "--fixed-sample") {
            auto n = ParseNumber(value, 0, 0xFFFF);
            if (!n) return bad();
            options.fixedSample = LowFirst(*n);
        } else if (option == "--temperature") {
            char* end = nullptr;
            double celsius = std::strtod(value, &end);
            if (end == value || *end != '\0') return bad();
            options.fixedSample = sim::SampleForTemperature(celsius);
        } else if (option == "--profile") {
            auto profile = sim::ParseProfile(value);
            if (!profile) return bad();
            options.profile = std::move(*profile);
        } else if (option == "--noise") {
            char* end = nullptr;
            const double codes = std::strtod(value, &end);
            if (end == value || *end != '\0' || !(codes >= 0 && codes <= 1000)) return bad();
            options.noiseCodes = codes;
        } else if (option == "--reply-delay") {
            auto n = ParseNumber(value, 0, 600'000);
            if (!n) return bad();
            options.replyDelay = std::chrono::milliseconds(*n);
        } else if (option == "--split-gap") {
            auto n = ParseNumber(value, 0, 600'000);
            if (!n) return bad();
            options.splitGap = std::chrono::milliseconds(*n);
        } else if (option == "--extra-bytes") {
            auto bytes = ParseHexBytes(value);
            if (!bytes) return bad();
            options.extraBytes = *bytes;
        } else if (option == "--hang-up-after") {
            auto n = ParseNumber(value, 0, 1 << 30);
            if (!n) return bad();
            options.hangUpAfterReplies = static_cast<int>(*n);
        } else if (option == "--mute-after") {
            auto n = ParseNumber(value, 0, 1 << 30);
            if (!n) return bad();
            options.muteAfterReplies = static_cast<int>(*n);
        } else {
            return Fail("unknown option: " + std::string(option));
        }
    }

    // The signals are taken by a thread of their own, which passes them on
    // to the board; every thread blocks them so that none is interrupted by
    // them, and none that comes early ends the program before it has
    // removed its link. A reader of the path lines that went away ends
    // nothing.
    signal(SIGPIPE, SIG_IGN);
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGUSR1, SIGUSR2}) sigaddset(&signals, s);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);

    int fd = -1;
    std::string path;
    if (givenFd) {
        if (fcntl(*givenFd, F_GETFD) < 0)
            return Fail("descriptor not open: " + std::to_string(*givenFd));
        fd = *givenFd;
        char name[128];
        if (ptsname_r(fd, name, sizeof name) == 0) path = name;
    } else {
        auto pty = NewTerminal();
        if (!pty) return 1;
        path = pty->SlavePath();
        fd = pty->ReleaseMaster();
    }
    auto board = std::make_unique<sim::SimulatedBoard>(fd, options);
    if (!link.empty() && !sim::PlaceLink(link, path)) {
        std::fprintf(stderr, "ykt-board-sim: cannot make %s a link to %s: %s\n", link.c_str(),
                     path.c_str(),
                     errno == EEXIST ? "it is there and no symbolic link" : std::strerror(errno));
        return 1;
    }

    SayWhere(link.empty() ? path : link);

    Control control;
    std::thread waiter([&] {
        for (;;) {
            int signal = 0;
            sigwait(&signals, &signal);
            const Request request = signal == SIGUSR1   ? Request::Unplug
                                    : signal == SIGUSR2 ? Request::Plug
                                                        : Request::End;
            control.Ask(request);
            if (request == Request::End) return;
        }
    });
    int status = 0;
    for (;;) {
        Request request = control.Serve(*board);
        if (request == Request::End) break;
        // The board's next terminal is opened before its last one closes, so
        // that the kernel gives it a new number: whoever watches the name
        // finds a new device, as after a real board's return.
        auto next = NewTerminal();
        if (!next) {
            status = 1;
            break;
        }
        if (request == Request::Unplug) {
            if (!link.empty()) sim::RemoveLink(link, path);
            board.reset();
            if (control.WaitForPlug() == Request::End) break;
        }
        const std::string nextPath = next->SlavePath();
        if (!link.empty() && !sim::PlaceLink(link, nextPath)) {
            std::fprintf(stderr, "ykt-board-sim: cannot move %s to %s: %s\n", link.c_str(),
                         nextPath.c_str(), std::strerror(errno));
            status = 1;
            break;
        }
        // The link points at the new terminal before the old one closes.
        board = std::make_unique<sim::SimulatedBoard>(next->ReleaseMaster(), options);
        path = nextPath;
        SayWhere(link.empty() ? path : link);
    }
    if (!link.empty()) sim::RemoveLink(link, path);
    board.reset();
    // The board also ends when it hangs up; release the waiter then.
    pthread_kill(waiter.native_handle(), SIGTERM);
    waiter.join();
    return status;
}
