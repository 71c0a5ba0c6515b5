#include "endpoint.h"

#include "page.h"

namespace cli::endpoint {

namespace {

#ifndef YKT_VERSION
#define YKT_VERSION "unknown"
#endif

// What a path is answered with, beside the pages made.
struct Fixed {
    const char* path;
    const char* type;
    const char* body;
};
const Fixed kFixed[] = {
    {"/-/healthy", "text/plain; charset=utf-8", "OK\n"},
    {page::kScriptPath, "text/javascript; charset=utf-8", page::kScript},
    {page::kStylePath, "text/css; charset=utf-8", page::kStyle},
    {page::kIconPath, "image/svg+xml", page::kIcon},
};

// The page at `path` before any was made: its span, without boards.
std::optional<std::string> FirstPage(std::string_view path) {
    for (const auto& span : page::kSpans) {
        if (path == span.path)
            return page::PageOf(page::BoardsPart({}, span, page::kLayouts[1], 0), span,
                                YKT_VERSION);
        for (const auto& layout : page::kLayouts)
            if (path == page::BoardsPath(span, layout))
                return page::BoardsPart({}, span, layout, 0);
    }
    return std::nullopt;
}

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

Answer AnswerTo(std::string_view method, std::string_view path, const std::string& metrics,
                const Pages* pages) {
    for (const char c : path)
        if (ControlByte(c)) return BadRequest();
    const bool get = method == "GET";
    const bool head = method == "HEAD";
    Answer answer;
    answer.head = head;
    const Fixed* fixed = nullptr;
    for (const auto& each : kFixed)
        if (path == each.path) fixed = &each;
    std::optional<std::string> made;
    if (pages != nullptr) {
        const auto found = pages->bodies.find(path);
        if (found != pages->bodies.end()) made = found->second;
    } else {
        made = FirstPage(path);
    }
    if (path != "/metrics" && fixed == nullptr && !made) {
        answer.status = 404;
        answer.reason = "Not Found";
        answer.body = "Not found.\n";
    } else if (!get && !head) {
        answer.status = 405;
        answer.reason = "Method Not Allowed";
        answer.body = "Method not allowed.\n";
        answer.allow = true;
        answer.close = true;
    } else if (fixed != nullptr) {
        answer.type = fixed->type;
        answer.body = fixed->body;
    } else if (made) {
        answer.type = "text/html; charset=utf-8";
        answer.body = std::move(*made);
    } else {
        answer.type = "text/plain; version=0.0.4; charset=utf-8";
        answer.body = metrics;
    }
    return answer;
}

void Published::Text(std::string text) {
    std::lock_guard lock(mutex_);
    text_ = std::move(text);
}

void Published::Pages(std::shared_ptr<const endpoint::Pages> pages) {
    std::lock_guard lock(mutex_);
    pages_ = std::move(pages);
}

Answer Published::AnswerTo(std::string_view method, std::string_view path) {
    std::lock_guard lock(mutex_);
    return endpoint::AnswerTo(method, path, text_, pages_.get());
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
    std::vector<Header> headers{{"Content-Type", answer.type},
                                {"Cache-Control", "no-store"},
                                {"Content-Security-Policy", kContentSecurityPolicy},
                                {"X-Content-Type-Options", "nosniff"},
                                {"Referrer-Policy", "no-referrer"}};
    if (answer.allow) headers.push_back({"Allow", "GET, HEAD"});
    return headers;
}

}  // namespace cli::endpoint
