// What the Wine tests that serve ask over HTTP on 127.0.0.1, through
// Winsock: a free port, a GET and the parts of its answer; and a Prometheus
// server of the build machine's scraping readers, with its folder.
#pragma once

// Before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "prometheus_queries.h"
#include "unix_process.h"

namespace http_client {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Winsock, for the whole test program.
inline const struct Winsock {
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
} winsock;

inline sockaddr_in Loopback(int port) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return address;
}

inline int FreeTcpPort() {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(0);
    int length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    closesocket(s);
    return ntohs(address.sin_port);
}

inline SOCKET Connect(int port) {
    const SOCKET s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address = Loopback(port);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closesocket(s);
        return INVALID_SOCKET;
    }
    return s;
}

// Sends `request` on `s` and reads the answer: all of it up to its
// Content-Length, or until the server closes. "" when nothing came.
inline std::string Exchange(SOCKET s, const std::string& request) {
    // A server may refuse before reading all; its answer still counts.
    send(s, request.data(), static_cast<int>(request.size()), 0);
    std::string answer;
    const auto until = Clock::now() + 30s;
    char buffer[4096];
    while (Clock::now() < until) {
        const std::size_t end = answer.find("\r\n\r\n");
        if (end != std::string::npos) {
            const std::size_t at = answer.find("Content-Length: ");
            if (at != std::string::npos && at < end &&
                answer.size() >= end + 4 + std::stoul(answer.substr(at + 16)))
                break;
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(s, &readable);
        timeval wait{1, 0};
        if (select(0, &readable, nullptr, nullptr, &wait) <= 0) continue;
        const int n = recv(s, buffer, sizeof buffer, 0);
        if (n <= 0) break;
        answer.append(buffer, static_cast<std::size_t>(n));
    }
    return answer;
}

// `request` on a connection of its own.
inline std::string Ask(int port, const std::string& request) {
    const SOCKET s = Connect(port);
    if (s == INVALID_SOCKET) return "";
    std::string answer = Exchange(s, request);
    closesocket(s);
    return answer;
}

inline std::string GetRequest(int port, const std::string& path) {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
}

inline std::string Get(int port, const std::string& path) {
    return Ask(port, GetRequest(port, path));
}

// One connection kept alive for request after request, as Prometheus keeps
// its own: Wine's HTTP server now and then stops answering new connections
// (seen after 11 to 100 of them), and every new one a test spares it
// lessens the chance.
class KeptConnection {
  public:
    explicit KeptConnection(int port) : port_(port), socket_(Connect(port)) {}
    ~KeptConnection() {
        if (socket_ != INVALID_SOCKET) closesocket(socket_);
    }
    KeptConnection(const KeptConnection&) = delete;
    KeptConnection& operator=(const KeptConnection&) = delete;
    std::string Ask(const std::string& request) {
        return socket_ == INVALID_SOCKET ? "" : Exchange(socket_, request);
    }
    std::string Get(const std::string& path) { return Ask(GetRequest(port_, path)); }

  private:
    int port_;
    SOCKET socket_;
};

inline std::string StatusLine(const std::string& answer) {
    return answer.substr(0, answer.find("\r\n"));
}

inline std::string Body(const std::string& answer) {
    const std::size_t end = answer.find("\r\n\r\n");
    return end == std::string::npos ? "" : answer.substr(end + 4);
}

// A Prometheus server of the build machine on 127.0.0.1, scraping the given
// targets five times a second (a reader answers in a few milliseconds), its
// configuration and data in a folder of its own. (It starts scraping some
// 5 s after it starts, a delay of its own that no setting shortens.)
class PrometheusServer : public prometheus_queries::Queries {
  public:
    PrometheusServer(const std::string& folder, const std::vector<int>& targets)
        : Queries([this](const std::string& path) { return Body(Get(port_, path)); }),
          port_(FreeTcpPort()) {
        const std::string config = folder + "/prometheus.yml";
        std::ofstream file(unix_process::WinePath(config), std::ios::binary);
        file << prometheus_queries::Configuration(targets, "200ms", "200ms");
        file.close();
        server_.emplace("prometheus", std::vector<std::string>{
                                          "/usr/bin/prometheus", "--config.file=" + config,
                                          "--storage.tsdb.path=" + folder + "/data",
                                          "--web.listen-address=127.0.0.1:" + std::to_string(port_),
                                          "--log.level=error"});
    }
    bool Started() const { return server_ && server_->Started(); }

  private:
    int port_;
    std::optional<unix_process::Program> server_;
};

// A folder of the build machine's for the test, removed with it.
struct UnixFolder {
    UnixFolder() {
        const std::string helpers = unix_process::HelperFolder();
        if (helpers.empty()) return;
        path = helpers + "/prometheus-" + std::to_string(GetCurrentProcessId());
        if (!CreateDirectoryA(unix_process::WinePath(path).c_str(), nullptr)) path.clear();
    }
    ~UnixFolder() {
        // Prometheus's data: removed by the shell, whose rm knows Unix trees.
        if (!path.empty()) unix_process::Launch({"/bin/rm", "-rf", path});
    }
    std::string path;
};

}  // namespace http_client
