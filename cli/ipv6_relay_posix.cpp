// The IPv6 relay: one thread polls the listening socket and every relayed
// connection. Each direction of a connection holds one buffer, read into
// only when it is empty, so a side that does not read stops the other.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <list>
#include <thread>
#include <utility>
#include <vector>

#include "ipv6_relay.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// About as many connections at once as the server queues and serves; more
// wait in the listening backlog.
constexpr std::size_t kMostConnections = 64;
constexpr int kBacklog = 64;
// The server ends an idle connection sooner (its request and keep-alive
// timeouts); this only ends one whose client stopped reading.
constexpr std::chrono::seconds kIdle{15};
constexpr std::chrono::milliseconds kIdleCheck{1000};
constexpr std::size_t kBufferSize = 16 * 1024;

class Socket {
  public:
    explicit Socket(int fd = -1) : fd_(fd) {}
    ~Socket() { Close(); }
    Socket(Socket&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
    Socket& operator=(Socket&& other) noexcept {
        if (this != &other) {
            Close();
            fd_ = std::exchange(other.fd_, -1);
        }
        return *this;
    }
    int fd() const { return fd_; }
    void Close() {
        if (fd_ >= 0) close(fd_);
        fd_ = -1;
    }

  private:
    int fd_;
};

// One direction: bytes read from one side, not yet written to the other.
struct Flow {
    std::vector<char> buffer;  // allocated at the first read
    std::size_t begin = 0, end = 0;
    bool ended = false;     // the reading side sends no more
    bool passedOn = false;  // ... and the writing side was told so

    bool Pending() const { return begin < end; }
    bool Readable() const { return !ended && !Pending(); }

    // false when the connection failed.
    bool Read(int from) {
        if (buffer.empty()) buffer.resize(kBufferSize);
        const ssize_t n = recv(from, buffer.data(), buffer.size(), 0);
        if (n > 0) {
            begin = 0;
            end = static_cast<std::size_t>(n);
        } else if (n == 0) {
            ended = true;
        } else {
            return errno == EAGAIN || errno == EINTR;
        }
        return true;
    }
    bool Write(int to) {
        const ssize_t n = send(to, buffer.data() + begin, end - begin, MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EINTR;
        begin += static_cast<std::size_t>(n);
        return true;
    }
    // The writing side takes nothing more: what is left is dropped.
    void Drop() {
        begin = end = 0;
        ended = passedOn = true;
    }
    // Once all is written, the end of what was read is passed on.
    void PassOnEnd(int to) {
        if (ended && !Pending() && !passedOn) {
            shutdown(to, SHUT_WR);
            passedOn = true;
        }
    }
};

struct Connection {
    Socket client, server;
    bool connecting = true;
    Flow up;    // client to server
    Flow down;  // server to client
    Clock::time_point moved = Clock::now();

    // The server has said all it will (it closes a connection it is done
    // with), or both sides have.
    bool Done() const { return (down.ended && !down.Pending()) || (up.passedOn && down.passedOn); }
    short ClientEvents() const {
        if (connecting) return 0;
        return static_cast<short>((up.Readable() ? POLLIN : 0) | (down.Pending() ? POLLOUT : 0));
    }
    short ServerEvents() const {
        if (connecting) return POLLOUT;
        return static_cast<short>((down.Readable() ? POLLIN : 0) | (up.Pending() ? POLLOUT : 0));
    }
};

std::string SystemWords(int error) { return std::strerror(error); }

class PollingRelay final : public Ipv6Relay {
  public:
    PollingRelay(Socket listener, std::uint16_t target, Socket wakeRead, Socket wakeWrite)
        : listener_(std::move(listener)),
          wakeRead_(std::move(wakeRead)),
          wakeWrite_(std::move(wakeWrite)) {
        target_.sin_family = AF_INET;
        target_.sin_port = htons(target);
        target_.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        thread_ = std::thread([this] { Loop(); });
    }
    ~PollingRelay() override {
        const char stop = 0;
        while (write(wakeWrite_.fd(), &stop, 1) < 0 && errno == EINTR) {
        }
        thread_.join();
    }

  private:
    void Loop() {
        std::vector<pollfd> polled;
        for (;;) {
            polled.clear();
            polled.push_back({wakeRead_.fd(), POLLIN, 0});
            const bool room = connections_.size() < kMostConnections;
            polled.push_back({room ? listener_.fd() : -1, POLLIN, 0});
            for (const auto& c : connections_) {
                const short client = c.ClientEvents(), server = c.ServerEvents();
                polled.push_back({client ? c.client.fd() : -1, client, 0});
                polled.push_back({server ? c.server.fd() : -1, server, 0});
            }
            const int timeout = connections_.empty() ? -1 : static_cast<int>(kIdleCheck.count());
            if (poll(polled.data(), polled.size(), timeout) < 0 && errno != EINTR) return;
            if (polled[0].revents != 0) return;
            std::size_t i = 2;
            const auto now = Clock::now();
            for (auto c = connections_.begin(); c != connections_.end(); i += 2) {
                const bool alive = Serve(*c, polled[i].revents, polled[i + 1].revents, now);
                c = alive ? std::next(c) : connections_.erase(c);
            }
            if (polled[1].revents != 0) Accept();
        }
    }

    void Accept() {
        Socket client(accept4(listener_.fd(), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC));
        if (client.fd() < 0) return;
        Socket server(socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
        if (server.fd() < 0) return;
        const int connected =
            connect(server.fd(), reinterpret_cast<const sockaddr*>(&target_), sizeof target_);
        if (connected != 0 && errno != EINPROGRESS) return;
        Connection c;
        c.client = std::move(client);
        c.server = std::move(server);
        c.connecting = connected != 0;
        connections_.push_back(std::move(c));
    }

    // Moves what the two sides are ready for; false when the connection is
    // over.
    static bool Serve(Connection& c, short client, short server, Clock::time_point now) {
        if (c.connecting) {
            if (server == 0) return now - c.moved < kIdle;
            int error = 0;
            socklen_t length = sizeof error;
            if (getsockopt(c.server.fd(), SOL_SOCKET, SO_ERROR, &error, &length) != 0 || error)
                return false;
            c.connecting = false;
            c.moved = now;
            return true;
        }
        // A client gone can be told nothing more.
        if ((client & POLLERR) || ((client & POLLHUP) && !(client & POLLIN))) return false;
        if ((client & POLLIN) && !c.up.Read(c.client.fd())) return false;
        // The server closes a connection, even abortively, right after its
        // answer: what it sent is read before its end, and what the client
        // still had for it is dropped.
        if ((server & POLLIN) && !c.down.Read(c.server.fd())) return false;
        if ((server & (POLLERR | POLLHUP)) && !(server & POLLIN)) c.up.Drop();
        if ((server & POLLOUT) && c.up.Pending() && !c.up.Write(c.server.fd())) c.up.Drop();
        if ((client & POLLOUT) && c.down.Pending() && !c.down.Write(c.client.fd())) return false;
        c.up.PassOnEnd(c.server.fd());
        c.down.PassOnEnd(c.client.fd());
        if (client || server) c.moved = now;
        return !c.Done() && now - c.moved < kIdle;
    }

    Socket listener_;
    Socket wakeRead_, wakeWrite_;
    sockaddr_in target_{};
    std::list<Connection> connections_;
    std::thread thread_;
};

}  // namespace

RelayStart StartIpv6Relay(const std::string& address, std::uint16_t port, std::uint16_t target,
                          std::unique_ptr<Ipv6Relay>* relay, std::string* error) {
    const std::string shown =
        "[" + (address.empty() ? std::string("::") : address) + "]:" + std::to_string(port);
    Socket listener(socket(AF_INET6, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (listener.fd() < 0) {
        if (errno == EAFNOSUPPORT) return RelayStart::NoIpv6;
        *error = "cannot serve the metrics on " + shown + ": " + SystemWords(errno);
        return RelayStart::Failed;
    }
    sockaddr_in6 where{};
    where.sin6_family = AF_INET6;
    where.sin6_port = htons(port);
    if (inet_pton(AF_INET6, address.empty() ? "::" : address.c_str(), &where.sin6_addr) != 1) {
        *error = "cannot serve the metrics on " + shown + ": not an IPv6 address";
        return RelayStart::Failed;
    }
    // IPv6 alone: the IPv4 port of the same number is the server's own.
    const int on = 1;
    setsockopt(listener.fd(), IPPROTO_IPV6, IPV6_V6ONLY, &on, sizeof on);
    setsockopt(listener.fd(), SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (bind(listener.fd(), reinterpret_cast<const sockaddr*>(&where), sizeof where) != 0 ||
        listen(listener.fd(), kBacklog) != 0) {
        *error = "cannot serve the metrics on " + shown + ": " + SystemWords(errno);
        return RelayStart::Failed;
    }
    int wake[2];
    if (pipe2(wake, O_CLOEXEC) != 0) {
        *error = "cannot serve the metrics on " + shown + ": " + SystemWords(errno);
        return RelayStart::Failed;
    }
    *relay = std::make_unique<PollingRelay>(std::move(listener), target, Socket(wake[0]),
                                            Socket(wake[1]));
    return RelayStart::Started;
}

}  // namespace cli
