// The metrics endpoint, stated once for both systems' servers: its paths,
// the page at /, the methods it takes, its statuses, headers and content
// types, and the bounds of a request. Each server only carries a request to
// these answers and an answer back to its client
// (metrics_http_posix.cpp, metrics_http_win32.cpp).
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace cli::endpoint {

// The largest request answered: its request line and headers (a body is
// never read). A larger one gets 413, up to the server's own limit, beyond
// which the server answers with a status of its own.
inline constexpr std::size_t kMostRequestBytes = 8192;
// A connection is closed when no whole request has come within this time,
// the first one or the next one on a kept-alive connection.
inline constexpr std::chrono::seconds kRequestTime{5};

struct Header {
    const char* name;
    std::string value;
};

// What the endpoint answers to one request.
struct Answer {
    int status = 200;
    const char* reason = "OK";
    const char* type = "text/plain; charset=utf-8";
    std::string body;
    bool allow = false;  // says which methods are taken
    bool close = false;  // ends the connection after the answer
    bool head = false;   // the body's length without the body
};

// The pages for people (page.h) as made last: the body of each path.
struct Pages {
    std::map<std::string, std::string, std::less<>> bodies;
};

// The answer to `method` on `path`, the path without its query and with its
// escapes decoded (the system's HTTP server decodes it on Windows;
// DecodePath does on Linux). `metrics` is the text served at /metrics,
// `pages` the pages at / and the parts their script fetches (none before
// any were made: a page without boards). /-/healthy answers while the
// reader runs, whatever its boards do. A path with a byte that is no part
// of a path (a control character, NUL among them) is refused as a bad
// request, whatever its method.
Answer AnswerTo(std::string_view method, std::string_view path, const std::string& metrics,
                const Pages* pages = nullptr);

// What a server serves, published by the run and read by the server's own
// threads: the metrics' text and the pages, each replaced whole.
class Published {
  public:
    void Text(std::string text);
    void Pages(std::shared_ptr<const endpoint::Pages> pages);
    // AnswerTo over what is published now.
    Answer AnswerTo(std::string_view method, std::string_view path);

  private:
    std::mutex mutex_;
    std::string text_;
    std::shared_ptr<const endpoint::Pages> pages_;
};

// A request over kMostRequestBytes.
Answer TooLarge();

// A request whose target is not a path.
Answer BadRequest();

// The path of a request target as sent (without its query), its escapes
// decoded; none when it holds a character a path may not, or an escape
// that is not two hexadecimal digits.
std::optional<std::string> DecodePath(std::string_view raw);

// What every answer allows a browser to load and run: only the reader's
// own script, style and pictures, and fetches of its own.
inline constexpr const char* kContentSecurityPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors 'none'";

// The headers of `answer`, beside its length (each server states that
// itself, and ends the connection its own way when `close`).
std::vector<Header> HeadersOf(const Answer& answer);

}  // namespace cli::endpoint
