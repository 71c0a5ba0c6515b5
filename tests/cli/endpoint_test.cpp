// The metrics endpoint as both servers answer it: a request's method and
// target, decoded as the Linux server decodes it, to the status, headers and
// body. Run on Linux and, built for Windows, under Wine.
#include "endpoint.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using cli::endpoint::Answer;

// The answer to `target` (a path as sent, without its query) as the Linux
// server gives it.
Answer Ask(const std::string& method, const std::string& target, const std::string& metrics) {
    // DecodePath gives no path for a target it can't accept, such as the cut-off escape in
    // "/metrics%2". Otherwise the escapes are already undone: "/%6Detrics" becomes "/metrics",
    // since 6D is the code of "m".
    const auto path = cli::endpoint::DecodePath(target);
    // The method is not looked at until the target has decoded, so POST to "/%00" is a 400, not a
    // 405.
    return path ? cli::endpoint::AnswerTo(method, *path, metrics) : cli::endpoint::BadRequest();
}

// Keyed by name for lookup, which loses the order of the headers. If a name came twice the later
// value would win, so a duplicate header goes unnoticed here.
std::map<std::string, std::string> Headers(const Answer& answer) {
    std::map<std::string, std::string> headers;
    for (const auto& header : cli::endpoint::HeadersOf(answer)) headers[header.name] = header.value;
    return headers;
}

// The rows also fix the order of the refusals: an undecodable target is 400 whatever the method,
// then an unknown path is 404 (PUT "/x"), and a method other than GET or HEAD gets 405 only on a
// path that exists (POST "/metrics").
TEST(MetricsEndpoint, AnswersScrapesAndRefusesTheRest) {
    const std::string metrics = "ykt7410_up{port=\"/dev/ttyACM0\"} 1\n";
    const std::string plain = "text/plain; charset=utf-8";
    const std::string exposition = "text/plain; version=0.0.4; charset=utf-8";
    const std::string html = "text/html; charset=utf-8";
    const struct {
        const char* name;
        std::string method;
        // A std::string rather than a char pointer, so that the bare NUL row can give its length,
        // 2, and keep the byte after the slash.
        std::string target;
        int status;
        std::string type;
        std::string body;  // "" for any
        bool allow;        // Allow: GET, HEAD
        bool close;
    } cases[] = {
        {"a scrape", "GET", "/metrics", 200, exposition, metrics, false, false},
        {"its head", "HEAD", "/metrics", 200, exposition, metrics, false, false},
        {"an escaped scrape", "GET", "/%6Detrics", 200, exposition, metrics, false, false},
        {"the page", "GET", "/", 200, html, "", false, false},
        {"an hour's page", "GET", "/1h", 200, html, "", false, false},
        {"a day's page", "HEAD", "/1d", 200, html, "", false, false},
        {"the part a phone fetches", "GET", "/-/boards/10m/narrow", 200, html, "", false, false},
        {"the part a desk fetches", "GET", "/-/boards/1d/wide", 200, html, "", false, false},
        {"a span not offered", "GET", "/2h", 404, plain, "Not found.\n", false, false},
        {"a part of no width", "GET", "/-/boards/1h", 404, plain, "Not found.\n", false, false},
        {"the page's script", "GET", "/-/page.js", 200, "text/javascript; charset=utf-8", "", false,
         false},
        {"its style", "GET", "/-/page.css", 200, "text/css; charset=utf-8", "", false, false},
        {"its icon", "GET", "/-/icon.svg", 200, "image/svg+xml", "", false, false},
        {"the health answer", "GET", "/-/healthy", 200, plain, "OK\n", false, false},
        {"its head", "HEAD", "/-/healthy", 200, plain, "OK\n", false, false},
        {"a write to it", "POST", "/-/healthy", 405, plain, "Method not allowed.\n", true, true},
        {"a write to a page", "PUT", "/1h", 405, plain, "Method not allowed.\n", true, true},
        {"a path below", "GET", "/metrics/x", 404, plain, "Not found.\n", false, false},
        {"another path", "GET", "/etc/passwd", 404, plain, "Not found.\n", false, false},
        {"a trailing slash", "GET", "/metrics/", 404, plain, "Not found.\n", false, false},
        {"an escaped slash", "GET", "/metrics%2F", 404, plain, "Not found.\n", false, false},
        {"a write", "POST", "/metrics", 405, plain, "Method not allowed.\n", true, true},
        {"a delete", "DELETE", "/", 405, plain, "Method not allowed.\n", true, true},
        {"a write elsewhere", "PUT", "/x", 404, plain, "Not found.\n", false, false},
        {"an escaped NUL", "GET", "/metrics%00.html", 400, plain, "Bad request.\n", false, true},
        {"a NUL alone", "GET", "/%00", 400, plain, "Bad request.\n", false, true},
        {"a NUL in a write", "POST", "/%00", 400, plain, "Bad request.\n", false, true},
        {"an escaped line end", "GET", "/metrics%0D%0AX:%20y", 400, plain, "", false, true},
        {"an escaped delete", "GET", "/%7F", 400, plain, "", false, true},
        {"a space", "GET", "/metrics x", 400, plain, "", false, true},
        {"a backslash", "GET", "/..\\metrics", 400, plain, "", false, true},
        {"a bare NUL", "GET", std::string("/\0", 2), 400, plain, "", false, true},
        {"a broken escape", "GET", "/metrics%2", 400, plain, "", false, true},
        {"an escape of no digits", "GET", "/%zz", 400, plain, "", false, true},
        {"a byte beyond ASCII", "GET", "/m\xC3\xA9trics", 400, plain, "", false, true},
        {"an escaped byte beyond ASCII", "GET", "/m%C3%A9trics", 404, plain, "", false, false},
    };
    // The name is streamed into each check, since the line number of a failure is the same for
    // every row.
    for (const auto& c : cases) {
        const Answer answer = Ask(c.method, c.target, metrics);
        EXPECT_EQ(answer.status, c.status) << c.name;
        // An empty body in a row switches this check off, so it can't be used to expect an empty
        // answer.
        if (!c.body.empty()) {
            EXPECT_EQ(answer.body, c.body) << c.name;
        }
        // The 400 and 405 rows expect the connection to be closed after the answer; the 200 and
        // 404 rows leave it open.
        EXPECT_EQ(answer.close, c.close) << c.name;
        // A HEAD answer still carries the full body, as the "/metrics" row shows, and only this
        // flag sets it apart from GET's. BadRequest() is not told the method, so no row pairs HEAD
        // with a target that fails to decode.
        EXPECT_EQ(answer.head, c.method == "HEAD") << c.name;
        // Every answer, refusals too, is kept by no cache.
        const auto headers = Headers(answer);
        // at() throws when the header is missing, which ends the whole test at that row instead of
        // going on to the next.
        EXPECT_EQ(headers.at("Content-Type"), c.type) << c.name;
        EXPECT_EQ(headers.at("Cache-Control"), "no-store") << c.name;
        EXPECT_EQ(headers.contains("Allow"), c.allow) << c.name;
        // Nothing a page loads or runs comes from elsewhere.
        EXPECT_EQ(headers.at("Content-Security-Policy"),
                  "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; "
                  "connect-src 'self'; base-uri 'none'; form-action 'none'; frame-ancestors "
                  "'none'")
            << c.name;
        EXPECT_EQ(headers.at("X-Content-Type-Options"), "nosniff") << c.name;
        // Guarded because at() would throw on the rows that rightly have no Allow header.
        if (c.allow) {
            EXPECT_EQ(headers.at("Allow"), "GET, HEAD") << c.name;
        }
    }
    EXPECT_NE(Ask("GET", "/", metrics).body.find("href=\"/metrics\""), std::string::npos);
}

// The pages made last are what each path answers; none made yet is a page
// without boards.
TEST(MetricsEndpoint, AnswersThePagesMadeLast) {
    cli::endpoint::Pages pages;
    pages.bodies["/"] = "the page";
    pages.bodies["/-/boards/10m/narrow"] = "its part";
    // Goes straight to AnswerTo without DecodePath, so the paths given here must be in decoded
    // form.
    const auto get = [&](const char* path) {
        return cli::endpoint::AnswerTo("GET", path, "", &pages);
    };
    EXPECT_EQ(get("/").body, "the page");
    EXPECT_EQ(get("/-/boards/10m/narrow").body, "its part");
    // The same path is a 200 in the table above, where no pages are passed. Once pages are passed,
    // a page missing from them is not found.
    EXPECT_EQ(get("/1h").status, 404) << "a page not made";
    // Answered although pages has no entry for it.
    EXPECT_EQ(get("/-/healthy").body, "OK\n");
    // Ask passes no pages, which stands for none made yet.
    EXPECT_NE(Ask("GET", "/", "").body.find("No board found yet."), std::string::npos);
}

TEST(MetricsEndpoint, ARequestTooLarge) {
    const Answer answer = cli::endpoint::TooLarge();
    EXPECT_EQ(answer.status, 413);
    // On a connection kept open, what is left of the oversized request could be read as the start
    // of the next one.
    EXPECT_TRUE(answer.close);
    EXPECT_EQ(Headers(answer).at("Cache-Control"), "no-store");
}

}  // namespace
