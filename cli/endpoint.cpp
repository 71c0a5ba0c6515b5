#include "endpoint.h"

namespace cli::endpoint {

namespace {

constexpr const char* kPage =
    "<!DOCTYPE html>\n<html><head><title>ykt7410-read</title></head><body>\n"
    "<h1>ykt7410-read</h1>\n<p><a href=\"/metrics\">Metrics</a></p>\n</body></html>\n";

// A character a path may hold as it is: unreserved, a sub-delimiter, ':',
// '@' and '/' (RFC 3986's pchar and the separator).
bool PathCharacter(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
    for (const char allowed : std::string_view("-._~!$&'()*+,;=:@/"))
        if (c == allowed) return true;
    return false;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A decoded byte that no path names: the control characters, NUL among
// them, which would end or split the path in a C string or a log line.
bool ControlByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
}

}  // namespace

Answer AnswerTo(std::string_view method, std::string_view path, const std::string& metrics) {
    for (const char c : path)
        if (ControlByte(c)) return BadRequest();
    const bool get = method == "GET";
    const bool head = method == "HEAD";
    Answer answer;
    if (path != "/metrics" && path != "/") {
        answer.status = 404;
        answer.reason = "Not Found";
        answer.body = "Not found.\n";
    } else if (!get && !head) {
        answer.status = 405;
        answer.reason = "Method Not Allowed";
        answer.body = "Method not allowed.\n";
        answer.allow = true;
        answer.close = true;
    } else if (path == "/") {
        answer.type = "text/html; charset=utf-8";
        answer.body = kPage;
    } else {
        answer.type = "text/plain; version=0.0.4; charset=utf-8";
        answer.body = metrics;
    }
    answer.head = head;
    return answer;
}

Answer TooLarge() {
    Answer answer;
    answer.status = 413;
    answer.reason = "Content Too Large";
    answer.body = "Request too large.\n";
    answer.close = true;
    return answer;
}

Answer BadRequest() {
    Answer answer;
    answer.status = 400;
    answer.reason = "Bad Request";
    answer.body = "Bad request.\n";
    answer.close = true;
    return answer;
}

std::optional<std::string> DecodePath(std::string_view raw) {
    std::string path;
    path.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            if (!PathCharacter(raw[i])) return std::nullopt;
            path += raw[i];
            continue;
        }
        if (raw.size() - i < 3) return std::nullopt;
        const int high = HexDigit(raw[i + 1]);
        const int low = HexDigit(raw[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        path += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return path;
}

std::vector<Header> HeadersOf(const Answer& answer) {
    std::vector<Header> headers{{"Content-Type", answer.type}, {"Cache-Control", "no-store"}};
    if (answer.allow) headers.push_back({"Allow", "GET, HEAD"});
    return headers;
}

}  // namespace cli::endpoint
