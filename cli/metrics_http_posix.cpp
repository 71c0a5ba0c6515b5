// --serve on Linux over libmicrohttpd: the endpoint's answers (endpoint.h)
// from one thread of the reader's own, which runs the library's event loop
// over its epoll descriptor. One socket takes both IPv4 and IPv6 where the
// reader listens on every address. Connections are bounded in all and per
// client address, a request in size, and a connection in time both idle (the
// library's timeout) and whole (the deadline here, which a client sending a
// byte now and then cannot put off). Idle or half-sent connections cost a
// descriptor and a little memory each, never a thread. Nothing a request
// says can change the reader.
#include <arpa/inet.h>
#include <microhttpd.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>

#include "endpoint.h"
#include "metrics.h"

namespace cli {

namespace {

using Clock = std::chrono::steady_clock;

// Connections held at once, in all and from one client address: far more
// than scrapers and browsers open, well inside the descriptors a process
// has by default (1024). YKT7410_SERVE_LIMITS=ALL,PER_ADDRESS sets others,
// for the tests that hold a thousand.
struct Limits {
    unsigned connections = 512;
    unsigned perAddress = 128;
};

Limits LimitsFromEnvironment() {
    Limits limits;
    const char* given = std::getenv("YKT7410_SERVE_LIMITS");
    if (given == nullptr) return limits;
    unsigned all = 0;
    unsigned each = 0;
    char end = 0;
    if (std::sscanf(given, "%u,%u%c", &all, &each, &end) == 2 && all > 0 && each > 0) {
        limits.connections = all;
        limits.perAddress = each;
    }
    return limits;
}

// Memory the library may take for one connection, its read buffer within:
// room for a request well over the endpoint's limit, so that one up to
// about 64 KiB is answered 413 by the endpoint itself. The pages are taken
// only as a client fills them.
constexpr std::size_t kConnectionMemory = 128 * 1024;
// The library closes a connection idle this long.
constexpr unsigned kIdleSeconds = 5;
constexpr unsigned kBacklog = 128;

// An address as messages show it: 192.0.2.1:5000 or [2001:db8::1]:5000 (an
// IPv4 client on the dual-stack socket as IPv4); `withPort` false for the
// address alone.
std::string AddressText(const sockaddr* address, bool withPort) {
    char text[INET6_ADDRSTRLEN] = {};
    if (address->sa_family == AF_INET6) {
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(address);
        const std::string port = std::to_string(ntohs(in6->sin6_port));
        if (IN6_IS_ADDR_V4MAPPED(&in6->sin6_addr)) {
            inet_ntop(AF_INET, &in6->sin6_addr.s6_addr[12], text, sizeof text);
            return withPort ? std::string(text) + ":" + port : text;
        }
        inet_ntop(AF_INET6, &in6->sin6_addr, text, sizeof text);
        return withPort ? "[" + std::string(text) + "]:" + port : text;
    }
    if (address->sa_family == AF_INET) {
        const auto* in4 = reinterpret_cast<const sockaddr_in*>(address);
        inet_ntop(AF_INET, &in4->sin_addr, text, sizeof text);
        return withPort ? std::string(text) + ":" + std::to_string(ntohs(in4->sin_port)) : text;
    }
    return "an address of another family";
}

// The library's unescape step leaves the path as sent: the endpoint decodes
// it, and refuses what no path holds, which a decoded NUL in the library's
// C string would hide.
std::size_t KeepEscapes(void*, MHD_Connection*, char* text) { return std::strlen(text); }

class PosixMetricsServer final : public MetricsServer {
  public:
    PosixMetricsServer(ServerMessage say, Limits limits)
        : say_(std::move(say)), limits_(limits), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    PosixMetricsServer(const PosixMetricsServer&) = delete;
    PosixMetricsServer& operator=(const PosixMetricsServer&) = delete;

    ~PosixMetricsServer() override {
        stopping_ = true;
        const std::uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
            // Full only when woken already.
        }
        if (thread_.joinable()) thread_.join();
        if (daemon_ != nullptr) MHD_stop_daemon(daemon_);
        if (wake_ >= 0) close(wake_);
    }

    bool Start(const ServeAddressParts& address, std::string* error) {
        const std::string port = std::to_string(address.port);
        const std::string shown = address.ipv6           ? "[" + address.host + "]:" + port
                                  : address.host.empty() ? "[::]:" + port
                                                         : address.host + ":" + port;
        const std::string failed = "cannot serve the metrics on " + shown + ": ";
        if (wake_ < 0) {
            *error = failed + std::strerror(errno);
            return false;
        }
        unsigned flags = MHD_USE_EPOLL;
        sockaddr_storage bound{};
        if (address.host.empty()) {
            flags |= MHD_USE_DUAL_STACK;
        } else {
            addrinfo hints{};
            hints.ai_family = address.ipv6 ? AF_INET6 : AF_UNSPEC;
            hints.ai_socktype = SOCK_STREAM;
            hints.ai_flags = AI_NUMERICSERV | (address.ipv6 ? AI_NUMERICHOST : 0);
            addrinfo* found = nullptr;
            const int code = getaddrinfo(address.host.c_str(), port.c_str(), &hints, &found);
            if (code != 0 || found == nullptr) {
                *error = failed + gai_strerror(code);
                return false;
            }
            std::memcpy(&bound, found->ai_addr, found->ai_addrlen);
            if (found->ai_family == AF_INET6) flags |= MHD_USE_IPv6;
            freeaddrinfo(found);
        }
        where_ = "http://" + shown + "/metrics";
        errno = 0;
        daemon_ = StartDaemon(flags, address.port, address.host.empty() ? nullptr : &bound);
        if (daemon_ == nullptr && address.host.empty()) {
            // A machine without IPv6 is served on IPv4 alone.
            const int s = socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (s >= 0) {
                close(s);
            } else {
                where_ = "http://0.0.0.0:" + port + "/metrics";
                errno = 0;
                daemon_ = StartDaemon(MHD_USE_EPOLL, address.port, nullptr);
            }
        }
        if (daemon_ == nullptr) {
            *error = failed + (errno != 0 ? std::strerror(errno) : "the server did not start");
            return false;
        }
        const MHD_DaemonInfo* epoll = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_EPOLL_FD);
        if (epoll == nullptr) {
            *error = failed + "the server has no event descriptor";
            return false;
        }
        thread_ = std::thread([this, events = epoll->epoll_fd] { Run(events); });
        return true;
    }

    std::string Where() const override { return where_; }

    void Publish(std::string text) override { published_.Text(std::move(text)); }

    void PublishPages(std::shared_ptr<const endpoint::Pages> pages) override {
        published_.Pages(std::move(pages));
    }

  private:
    // What the server keeps of one connection, on its own thread.
    struct Held {
        int fd = -1;
        std::string client;  // the address alone, for its limit
        // When it is closed unless a whole request has come; none while a
        // request is answered.
        std::optional<Clock::time_point> due;
        // The request's so far: its head, and what came of its body.
        std::size_t requestBytes = 0;
    };

    MHD_Daemon* StartDaemon(unsigned flags, std::uint16_t port, const sockaddr_storage* address) {
        // The library's own ceiling lies above the reader's, which the
        // accept policy keeps and says: the library would refuse silently.
        return MHD_start_daemon(
            flags, port, &PosixMetricsServer::Accept, this, &PosixMetricsServer::Handle, this,
            MHD_OPTION_CONNECTION_LIMIT, limits_.connections + 1, MHD_OPTION_CONNECTION_TIMEOUT,
            kIdleSeconds, MHD_OPTION_CONNECTION_MEMORY_LIMIT, kConnectionMemory,
            MHD_OPTION_LISTEN_BACKLOG_SIZE, kBacklog, MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes,
            nullptr, MHD_OPTION_NOTIFY_CONNECTION, &PosixMetricsServer::Notify, this,
            MHD_OPTION_NOTIFY_COMPLETED, &PosixMetricsServer::Completed, this,
            // The address last: without one the list ends here.
            address != nullptr ? MHD_OPTION_SOCK_ADDR : MHD_OPTION_END, address, MHD_OPTION_END);
    }

    // The library's loop, and the whole-request deadline beside it: both on
    // this thread, so that a connection is shut while the library still
    // holds its descriptor.
    void Run(int events) {
        while (!stopping_) {
            int wait = -1;
            MHD_UNSIGNED_LONG_LONG libraryWait = 0;
            if (MHD_get_timeout(daemon_, &libraryWait) == MHD_YES)
                wait = static_cast<int>(std::min<MHD_UNSIGNED_LONG_LONG>(libraryWait, INT_MAX));
            const auto now = Clock::now();
            for (const auto& [connection, held] : held_) {
                if (!held.due) continue;
                const auto left = std::chrono::ceil<std::chrono::milliseconds>(*held.due - now);
                const int ms = static_cast<int>(std::max<std::int64_t>(left.count(), 0));
                wait = wait < 0 ? ms : std::min(wait, ms);
            }
            pollfd ready[] = {{events, POLLIN, 0}, {wake_, POLLIN, 0}};
            poll(ready, 2, wait);
            if (stopping_) return;
            MHD_run(daemon_);
            ShutOverdue();
        }
    }

    void ShutOverdue() {
        const auto now = Clock::now();
        for (auto& [connection, held] : held_) {
            if (!held.due || *held.due > now) continue;
            // The library sees the end at its next round and closes it.
            shutdown(held.fd, SHUT_RDWR);
            held.due.reset();
        }
    }

    static MHD_Result Accept(void* self, const sockaddr* address, socklen_t) {
        return static_cast<PosixMetricsServer*>(self)->Take(address) ? MHD_YES : MHD_NO;
    }

    // Whether a new connection from `address` is taken; said once while
    // the reader turns them away, with the client's address.
    bool Take(const sockaddr* address) {
        const std::string client = AddressText(address, false);
        if (held_.size() >= limits_.connections) {
            if (!refusingAll_)
                Say("turned away a connection from " + AddressText(address, true) + ": " +
                    std::to_string(held_.size()) +
                    " connections are open, the most the server takes");
            refusingAll_ = true;
            return false;
        }
        const auto open = perClient_.find(client);
        if (open != perClient_.end() && open->second >= limits_.perAddress) {
            if (refusing_.insert(client).second)
                Say("turned away a connection from " + AddressText(address, true) + ": " +
                    std::to_string(open->second) +
                    " connections from that address are open, the most the server takes from "
                    "one");
            return false;
        }
        return true;
    }

    void Say(const std::string& text) {
        if (say_) say_(text);
    }

    static void Notify(void* self, MHD_Connection* connection, void**,
                       MHD_ConnectionNotificationCode code) {
        auto& server = *static_cast<PosixMetricsServer*>(self);
        if (code == MHD_CONNECTION_NOTIFY_STARTED)
            server.Opened(connection);
        else
            server.Closed(connection);
    }

    void Opened(MHD_Connection* connection) {
        Held held;
        const MHD_ConnectionInfo* fd =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
        const MHD_ConnectionInfo* client =
            MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CLIENT_ADDRESS);
        if (fd != nullptr) held.fd = fd->connect_fd;
        if (client != nullptr) held.client = AddressText(client->client_addr, false);
        held.due = Clock::now() + endpoint::kRequestTime;
        ++perClient_[held.client];
        held_[connection] = std::move(held);
    }

    void Closed(MHD_Connection* connection) {
        const auto found = held_.find(connection);
        if (found == held_.end()) return;
        const auto open = perClient_.find(found->second.client);
        if (open != perClient_.end() && --open->second < limits_.perAddress) {
            refusing_.erase(open->first);
            if (open->second == 0) perClient_.erase(open);
        }
        held_.erase(found);
        if (held_.size() < limits_.connections) refusingAll_ = false;
    }

    static void Completed(void* self, MHD_Connection* connection, void**,
                          MHD_RequestTerminationCode) {
        auto& held = static_cast<PosixMetricsServer*>(self)->held_;
        const auto found = held.find(connection);
        if (found == held.end()) return;
        // The next request on a kept-alive connection has the same time.
        found->second.due = Clock::now() + endpoint::kRequestTime;
        // A client that said the request was its last (its end came with
        // the request) is not waited for: the library saw the end with the
        // request's bytes and would not see it again until its timeout.
        char next = 0;
        if (recv(found->second.fd, &next, 1, MSG_PEEK | MSG_DONTWAIT) == 0)
            shutdown(found->second.fd, SHUT_RDWR);
    }

    static MHD_Result Handle(void* self, MHD_Connection* connection, const char* url,
                             const char* method, const char*, const char*, std::size_t* uploadSize,
                             void** request) {
        return static_cast<PosixMetricsServer*>(self)->Answer(connection, url, method, uploadSize,
                                                              request);
    }

    // Called once a request's headers are in, then for each piece of its
    // body, if any, and once more at its end. A refusal, which ends the
    // connection, is answered at once, its body unread; anything else at
    // the request's end, which lets the library keep the connection alive.
    MHD_Result Answer(MHD_Connection* connection, const char* url, const char* method,
                      std::size_t* uploadSize, void** request) {
        auto& held = held_[connection];
        const bool first = *request == nullptr;
        if (first) {
            *request = &held;
            held.due.reset();
            const MHD_ConnectionInfo* size =
                MHD_get_connection_info(connection, MHD_CONNECTION_INFO_REQUEST_HEADER_SIZE);
            held.requestBytes = size != nullptr ? size->header_size : 0;
        }
        const bool body = *uploadSize != 0;
        held.requestBytes += *uploadSize;
        *uploadSize = 0;
        endpoint::Answer answer;
        if (held.requestBytes > endpoint::kMostRequestBytes) {
            answer = endpoint::TooLarge();
        } else if (const auto path = endpoint::DecodePath(url)) {
            answer = published_.AnswerTo(method, *path);
        } else {
            answer = endpoint::BadRequest();
        }
        if ((first || body) && !answer.close) return MHD_YES;
        // The library answers HEAD with the body's length and no body.
        MHD_Response* response = MHD_create_response_from_buffer(
            answer.body.size(), answer.body.data(), MHD_RESPMEM_MUST_COPY);
        if (response == nullptr) return MHD_NO;
        for (const auto& header : endpoint::HeadersOf(answer))
            MHD_add_response_header(response, header.name, header.value.c_str());
        if (answer.close) MHD_add_response_header(response, "Connection", "close");
        const MHD_Result queued =
            MHD_queue_response(connection, static_cast<unsigned>(answer.status), response);
        MHD_destroy_response(response);
        return queued;
    }

    ServerMessage say_;
    Limits limits_;
    int wake_;
    std::atomic<bool> stopping_{false};
    MHD_Daemon* daemon_ = nullptr;
    std::thread thread_;
    std::string where_;
    // The server thread's own.
    std::unordered_map<MHD_Connection*, Held> held_;
    std::map<std::string, unsigned> perClient_;
    std::set<std::string> refusing_;
    bool refusingAll_ = false;
    endpoint::Published published_;
};

}  // namespace

std::unique_ptr<MetricsServer> StartMetricsServer(const ServeAddressParts& address,
                                                  ServerMessage say, std::string* error) {
    auto server = std::make_unique<PosixMetricsServer>(std::move(say), LimitsFromEnvironment());
    if (!server->Start(address, error)) return nullptr;
    return server;
}

}  // namespace cli
