// The metrics of each slot: their text, the file they are written to
// (--textfile) and the HTTP server (--serve).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "endpoint.h"
#include "options.h"
#include "reading.h"
#include "temperature_limits.h"

namespace cli {

// What one board did in the last slot, for the metrics.
struct BoardStatus {
    std::string port;
    std::string serial;  // the USB serial number, or empty
    bool up = false;
    // The slot's reading; none when the board is down.
    std::optional<Reading> reading;
    std::uint64_t readErrors = 0;
    std::uint64_t reconnects = 0;
    // The limits and their alarms; none without limits.
    std::optional<BoardAlarms> alarms;
    // When the board was read last; none before its first reading.
    std::optional<std::chrono::system_clock::time_point> lastReading;
};

// The port --serve listens on when none is given: outside the exporters'
// default allocations (9100-9999, all taken) and unused by common services.
inline constexpr std::uint16_t kDefaultMetricsPort = 47410;

// The boards' last slot in the text exposition format.
std::string MetricsText(const std::vector<BoardStatus>& boards, const std::string& version);

// Writes `text` into FOLDER/ykt7410.prom under a temporary name first and
// renames it into place; false with the reason in `error`.
bool WriteTextfile(const std::string& folder, const std::string& text, std::string* error);

// Serves the endpoint (endpoint.h) until destroyed; per system
// (metrics_http_posix.cpp, metrics_http_win32.cpp).
class MetricsServer {
  public:
    virtual ~MetricsServer() = default;
    // The text served from now on.
    virtual void Publish(std::string text) = 0;
    // The pages for people served from now on.
    virtual void PublishPages(std::shared_ptr<const endpoint::Pages> pages) = 0;
    // Where the metrics are: http://[::]:47410/metrics, or with the address
    // it listens on (0.0.0.0 where a machine has no IPv6).
    virtual std::string Where() const = 0;
};
// What the server says while it serves (a client it turned away, by its
// address), a line without the program's name; called on the server's own
// thread.
using ServerMessage = std::function<void(const std::string&)>;
// The server listening on `address`; nullptr with the reason in `error`.
std::unique_ptr<MetricsServer> StartMetricsServer(const ServeAddressParts& address,
                                                  ServerMessage say, std::string* error);

}  // namespace cli
