// A null-modem cable between two pseudo-terminals, for the Windows tests
// under Wine: what one side writes, the other side reads. Wine exposes the two
// ends as COM ports, so a test can drive the link on one and play the board,
// byte by byte and with its own timing, on the other.
//
//   null_modem LINK_A LINK_B
//
// Makes LINK_A and LINK_B symbolic links to the two slave devices, prints
// "ready" once both exist, and relays until SIGTERM, SIGINT or SIGHUP; then
// removes the links. It keeps each slave open itself, so that the ends stay
// usable while no COM port has them open. (A Linux program; the suite script
// builds it with the host compiler.)
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

volatile sig_atomic_t stopRequested = 0;

void RequestStop(int) { stopRequested = 1; }

struct End {
    int master = -1;
    int slave = -1;
};

bool OpenEnd(const char* link, End* end) {
    end->master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (end->master < 0 || grantpt(end->master) != 0 || unlockpt(end->master) != 0) return false;
    const char* slavePath = ptsname(end->master);
    if (slavePath == nullptr) return false;
    end->slave = open(slavePath, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (end->slave < 0) return false;
    termios raw{};
    if (tcgetattr(end->slave, &raw) != 0) return false;
    cfmakeraw(&raw);
    if (tcsetattr(end->slave, TCSANOW, &raw) != 0) return false;
    unlink(link);
    return symlink(slavePath, link) == 0;
}

// Copies what is readable on `from` to `to`; false when `from` is gone.
bool Relay(int from, int to) {
    unsigned char buffer[4096];
    const ssize_t got = read(from, buffer, sizeof buffer);
    if (got < 0) return errno == EINTR || errno == EAGAIN;
    if (got == 0) return false;
    for (ssize_t done = 0; done < got;) {
        const ssize_t put = write(to, buffer + done, static_cast<size_t>(got - done));
        if (put < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += put;
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s LINK_A LINK_B\n", argv[0]);
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = RequestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGHUP, &action, nullptr);

    End a;
    End b;
    if (!OpenEnd(argv[1], &a) || !OpenEnd(argv[2], &b)) {
        std::perror("null_modem");
        unlink(argv[1]);
        unlink(argv[2]);
        return 1;
    }
    std::printf("ready\n");
    std::fflush(stdout);

    int status = 0;
    while (!stopRequested) {
        pollfd fds[2] = {{a.master, POLLIN, 0}, {b.master, POLLIN, 0}};
        if (poll(fds, 2, -1) < 0) {
            if (errno == EINTR) continue;
            status = 1;
            break;
        }
        if ((fds[0].revents & POLLIN) && !Relay(a.master, b.master)) status = 1;
        if ((fds[1].revents & POLLIN) && !Relay(b.master, a.master)) status = 1;
        if (status != 0) break;
    }
    unlink(argv[1]);
    unlink(argv[2]);
    return status;
}
