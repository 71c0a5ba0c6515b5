// --serve over CivetWeb: GET /metrics and a small page at /, nothing else.
// No document root, so no file is ever served; requests are bounded in
// size and time, and a fixed number of worker threads with a short queue
// bound how many are taken at once. Nothing a request says can change the
// reader. CivetWeb listens on IPv4; IPv6 comes through the relay
// (ipv6_relay.h).
#include <civetweb.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>

#include "ipv6_relay.h"
#include "metrics.h"

namespace cli {

namespace {

// CivetWeb gives each connection a worker of its own for as long as it is
// open, idle or not: a scrape is answered at once while fewer clients than
// this hold connections, and waits for the first of them to be closed
// otherwise. Twice the sixteen held connections the endpoint is made to
// stand; each worker costs a thread and its request buffer.
constexpr int kWorkers = 32;
// Accepted connections waiting for a worker; more wait in the backlog.
constexpr int kQueued = 32;
// A connection is closed when no whole request has come within this time,
// the first one or the next one on a kept-alive connection: an idle client
// holds a worker no longer.
constexpr std::chrono::milliseconds kRequestTime{5000};
constexpr std::size_t kMostRequestBytes = 8192;

constexpr const char* kPage =
    "<!DOCTYPE html>\n<html><head><title>ykt7410-read</title></head><body>\n"
    "<h1>ykt7410-read</h1>\n<p><a href=\"/metrics\">Metrics</a></p>\n</body></html>\n";

class CivetMetricsServer final : public MetricsServer {
  public:
    ~CivetMetricsServer() override {
        relay_.reset();
        if (context_ != nullptr) mg_stop(context_);
    }

    bool Start(const ServeAddressParts& address, std::string* error) {
        const std::string port = std::to_string(address.port);
        // An empty address: every IPv4 address here, and every IPv6 one
        // through the relay. An IPv6 address is the relay's alone, and the
        // server behind it takes a free port on the IPv4 loopback.
        const std::string listen = address.ipv6           ? "127.0.0.1:0"
                                   : address.host.empty() ? port
                                                          : address.host + ":" + port;
        const std::string shown = address.ipv6           ? "[" + address.host + "]:" + port
                                  : address.host.empty() ? "0.0.0.0:" + port
                                                         : address.host + ":" + port;
        const std::string workers = std::to_string(kWorkers);
        const std::string queued = std::to_string(kQueued);
        const std::string requestMs = std::to_string(kRequestTime.count());
        const std::string requestBytes = std::to_string(kMostRequestBytes);
        const char* options[] = {"listening_ports",
                                 listen.c_str(),
                                 "num_threads",
                                 workers.c_str(),
                                 "connection_queue",
                                 queued.c_str(),
                                 "listen_backlog",
                                 "64",
                                 "request_timeout_ms",
                                 requestMs.c_str(),
                                 "max_request_size",
                                 requestBytes.c_str(),
                                 "enable_keep_alive",
                                 "yes",
                                 "keep_alive_timeout_ms",
                                 requestMs.c_str(),
                                 "linger_timeout_ms",
                                 "0",
                                 nullptr};
        mg_callbacks callbacks{};
        // CivetWeb's own messages would reach standard error unasked.
        callbacks.log_message = [](const mg_connection*, const char*) { return 1; };
        mg_init_data init{};
        init.callbacks = &callbacks;
        init.user_data = this;
        init.configuration_options = options;
        mg_error_data failure{};
        char text[256] = {};
        failure.text = text;
        failure.text_buffer_size = sizeof text;
        context_ = mg_start2(&init, &failure);
        if (context_ == nullptr) {
            *error = "cannot serve the metrics on " + shown + ": " +
                     (text[0] ? std::string(text) : std::string("the server did not start"));
            return false;
        }
        mg_set_request_handler(context_, "**", &CivetMetricsServer::Handle, this);
        where_ = "http://" + shown + "/metrics";
        if (!address.ipv6 && !address.host.empty()) return true;

        mg_server_port bound{};
        if (mg_get_server_ports(context_, 1, &bound) != 1) {
            *error = "cannot serve the metrics on " + shown + ": the server has no port";
            return false;
        }
        switch (StartIpv6Relay(address.host, address.port, static_cast<std::uint16_t>(bound.port),
                               &relay_, error)) {
            case RelayStart::Started:
                where_ =
                    "http://[" + (address.ipv6 ? address.host : "::") + "]:" + port + "/metrics";
                return true;
            case RelayStart::NoIpv6:
                // A machine without IPv6 is served on IPv4 alone.
                if (!address.ipv6) return true;
                *error = "cannot serve the metrics on " + shown + ": this machine has no IPv6";
                return false;
            case RelayStart::Failed:
                break;
        }
        return false;
    }

    std::string Where() const override { return where_; }

    void Publish(std::string text) override {
        std::lock_guard lock(mutex_);
        text_ = std::move(text);
    }

  private:
    static int Handle(mg_connection* connection, void* self) {
        return static_cast<CivetMetricsServer*>(self)->Answer(connection);
    }

    int Answer(mg_connection* connection) {
        const mg_request_info* request = mg_get_request_info(connection);
        const std::string path = request->local_uri ? request->local_uri : "";
        const bool get = std::strcmp(request->request_method, "GET") == 0;
        const bool head = std::strcmp(request->request_method, "HEAD") == 0;
        if (path != "/metrics" && path != "/") {
            Reply(connection, 404, "Not Found", "text/plain; charset=utf-8", "Not found.\n", head);
        } else if (!get && !head) {
            mg_printf(connection,
                      "HTTP/1.1 405 Method Not Allowed\r\nAllow: GET, HEAD\r\n"
                      "Content-Type: text/plain; charset=utf-8\r\nContent-Length: 20\r\n"
                      "Connection: close\r\n\r\nMethod not allowed.\n");
            return 405;
        } else if (path == "/") {
            Reply(connection, 200, "OK", "text/html; charset=utf-8", kPage, head);
        } else {
            std::string text;
            {
                std::lock_guard lock(mutex_);
                text = text_;
            }
            Reply(connection, 200, "OK", "text/plain; version=0.0.4; charset=utf-8", text, head);
        }
        return 1;
    }

    static void Reply(mg_connection* connection, int status, const char* reason, const char* type,
                      const std::string& body, bool head) {
        // The head and the body in one write: as two small ones, the second
        // waits for the client's delayed acknowledgement of the first (about
        // 40 ms a scrape on a connection kept alive).
        std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                            "\r\nContent-Type: " + type +
                            "\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\nCache-Control: no-store\r\n\r\n";
        if (!head) reply += body;
        mg_write(connection, reply.data(), reply.size());
    }

    mg_context* context_ = nullptr;
    std::unique_ptr<Ipv6Relay> relay_;
    std::string where_;
    std::mutex mutex_;
    std::string text_;
};

}  // namespace

std::unique_ptr<MetricsServer> StartMetricsServer(const ServeAddressParts& address,
                                                  std::string* error) {
    static std::once_flag library;
    std::call_once(library, [] { mg_init_library(0); });
    auto server = std::make_unique<CivetMetricsServer>();
    if (!server->Start(address, error)) return nullptr;
    return server;
}

}  // namespace cli
