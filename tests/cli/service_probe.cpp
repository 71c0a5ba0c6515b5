// What the service test needs of the system that a shell has not:
//   service_probe free-port     prints a TCP port free on 127.0.0.1
//   service_probe notify PATH   listens on a datagram socket at PATH as the
//                               service manager does, prints "listening",
//                               then one line per message: the sender's
//                               process id and the message, its lines
//                               joined by blanks
// It ends on SIGTERM, or when nobody reads what it prints.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int Fail(const char* what) {
    std::fprintf(stderr, "service_probe: %s: %s\n", what, std::strerror(errno));
    return 1;
}

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return Fail("no free port");
    close(s);
    std::printf("%d\n", ntohs(address.sin_port));
    return 0;
}

int Notify(const std::string& path) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) {
        std::fprintf(stderr, "service_probe: socket path too long: %s\n", path.c_str());
        return 1;
    }
    std::memcpy(address.sun_path, path.c_str(), path.size());
    const int s = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The kernel tells each sender's process, as systemd checks it for
    // NotifyAccess=main.
    const int on = 1;
    if (s < 0 || setsockopt(s, SOL_SOCKET, SO_PASSCRED, &on, sizeof on) != 0 ||
        bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return Fail(("cannot listen on " + path).c_str());
    std::printf("listening\n");
    std::fflush(stdout);
    for (;;) {
        char text[4096];
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(ucred))];
        iovec part{text, sizeof text};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t n = recvmsg(s, &message, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Fail("receiving");
        }
        long pid = 0;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c)) {
            if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_CREDENTIALS) {
                ucred credentials;
                std::memcpy(&credentials, CMSG_DATA(c), sizeof credentials);
                pid = credentials.pid;
            }
        }
        std::string line(text, static_cast<std::size_t>(n));
        std::replace(line.begin(), line.end(), '\n', ' ');
        if (std::printf("%ld %s\n", pid, line.c_str()) < 0 || std::fflush(stdout) != 0) return 0;
    }
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "free-port" && argc == 2) return FreePort();
    if (what == "notify" && argc == 3) return Notify(argv[2]);
    std::fprintf(stderr, "usage: service_probe free-port | notify PATH\n");
    return 2;
}
