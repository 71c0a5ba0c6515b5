// Clients that hold connections to a metrics endpoint on 127.0.0.1 without
// asking anything more of it: connected and silent, kept alive after one
// request, or in the middle of a request that never ends. For the tests and
// the benchmark that check a scrape is still answered meanwhile, on Linux
// and (built with mingw-w64, run under Wine) on Windows. Header-only, with
// the two systems' sockets side by side in the first lines.
#pragma once

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace held {

#ifdef _WIN32
using Socket = SOCKET;
inline constexpr Socket kNoSocket = INVALID_SOCKET;
inline constexpr int kStream = SOCK_STREAM;
inline constexpr int kNoSignal = 0;
inline void CloseSocket(Socket s) { closesocket(s); }
inline int PollSockets(pollfd* sockets, std::size_t count, int ms) {
    return WSAPoll(sockets, static_cast<ULONG>(count), ms);
}
// Winsock is started for as long as one of these lives.
struct SocketLibrary {
    SocketLibrary() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~SocketLibrary() { WSACleanup(); }
    SocketLibrary(const SocketLibrary&) = delete;
    SocketLibrary& operator=(const SocketLibrary&) = delete;
};
#else
using Socket = int;
inline constexpr Socket kNoSocket = -1;
// Not inherited by a program the test starts while it holds them.
inline constexpr int kStream = SOCK_STREAM | SOCK_CLOEXEC;
inline constexpr int kNoSignal = MSG_NOSIGNAL;
inline void CloseSocket(Socket s) { close(s); }
inline int PollSockets(pollfd* sockets, std::size_t count, int ms) {
    return poll(sockets, static_cast<nfds_t>(count), ms);
}
struct SocketLibrary {};
#endif

using Clock = std::chrono::steady_clock;

// A connection to 127.0.0.1:port; kNoSocket when none.
inline Socket ConnectLoopback(int port) {
    const Socket s = socket(AF_INET, kStream, IPPROTO_TCP);
    if (s == kNoSocket) return kNoSocket;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        CloseSocket(s);
        return kNoSocket;
    }
    return s;
}

inline bool SendAll(Socket s, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const auto n = send(s, text.data() + done, static_cast<int>(text.size() - done), kNoSignal);
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Reads what has come on `s`; false once the other side has closed it (or
// reset it).
inline bool ReadAvailable(Socket s, std::string* into) {
    char buffer[4096];
    const auto n = recv(s, buffer, sizeof buffer, 0);
    if (n <= 0) return false;
    if (into != nullptr) into->append(buffer, static_cast<std::size_t>(n));
    return true;
}

enum class Holding {
    Silent,       // connected, nothing sent
    KeptAlive,    // one whole keep-alive request sent, then nothing; its answer left unread
    HalfWritten,  // the first lines of a request whose end never comes
};

inline const char* HoldingName(Holding how) {
    switch (how) {
        case Holding::Silent:
            return "silent";
        case Holding::KeptAlive:
            return "kept alive after one request";
        case Holding::HalfWritten:
            return "a request never finished";
    }
    return "?";
}

// `count` connections opened to 127.0.0.1:port at once, each held as `how`
// says, until the server closes it or this object goes.
class HeldConnections {
  public:
    HeldConnections(int port, std::size_t count, Holding how) {
        for (std::size_t i = 0; i < count; ++i) {
            const Socket s = ConnectLoopback(port);
            if (s == kNoSocket) continue;
            bool sent = true;
            if (how == Holding::KeptAlive)
                sent = SendAll(s, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
            if (how == Holding::HalfWritten)
                sent = SendAll(s, "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nAccept: text/plain");
            if (!sent) {
                CloseSocket(s);
                continue;
            }
            sockets_.push_back(s);
        }
        open_.assign(sockets_.size(), true);
    }
    ~HeldConnections() {
        for (const Socket s : sockets_) CloseSocket(s);
    }
    HeldConnections(const HeldConnections&) = delete;
    HeldConnections& operator=(const HeldConnections&) = delete;

    // How many were opened (and their first words, if any, sent).
    std::size_t Opened() const { return sockets_.size(); }

    // Waits until the server has closed every connection, or `patience` has
    // passed; whether it has closed them all.
    bool WaitUntilAllClosed(std::chrono::milliseconds patience) {
        const auto until = Clock::now() + patience;
        for (;;) {
            std::vector<pollfd> polled;
            std::vector<std::size_t> which;
            for (std::size_t i = 0; i < sockets_.size(); ++i) {
                if (!open_[i]) continue;
                polled.push_back({sockets_[i], POLLIN, 0});
                which.push_back(i);
            }
            if (polled.empty()) return true;
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left <= std::chrono::milliseconds::zero()) return false;
            if (PollSockets(polled.data(), polled.size(), static_cast<int>(left.count())) < 0)
                return false;
            for (std::size_t k = 0; k < polled.size(); ++k) {
                // An answer to the kept-alive request is read and dropped.
                if (polled[k].revents != 0 && !ReadAvailable(sockets_[which[k]], nullptr))
                    open_[which[k]] = false;
            }
        }
    }

  private:
    // Nothing to call on it: it holds the socket library while the sockets live.
    [[maybe_unused]] SocketLibrary library_;
    std::vector<Socket> sockets_;
    std::vector<bool> open_;
};

// One scrape, GET /metrics on a connection of its own: the whole answer
// (read until the server closes), or what came within `patience`.
inline std::string ScrapeOnce(int port, std::chrono::milliseconds patience) {
    [[maybe_unused]] const SocketLibrary library;
    const Socket s = ConnectLoopback(port);
    if (s == kNoSocket) return "";
    std::string answer;
    if (SendAll(s, "GET /metrics HTTP/1.0\r\nHost: 127.0.0.1\r\n\r\n")) {
        const auto until = Clock::now() + patience;
        for (;;) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now());
            if (left <= std::chrono::milliseconds::zero()) break;
            pollfd waiter{s, POLLIN, 0};
            if (PollSockets(&waiter, 1, static_cast<int>(left.count())) <= 0) break;
            if (!ReadAvailable(s, &answer)) break;
        }
    }
    CloseSocket(s);
    return answer;
}

}  // namespace held
