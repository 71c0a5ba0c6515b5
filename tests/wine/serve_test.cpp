// ykt7410-read.exe --serve under Wine, through Wine's own HTTP server: the
// metrics while the board is read, what is not a scrape refused, idle and
// unfinished connections held while a scrape is answered, Ctrl+Break, and a
// real Prometheus server scraping three readers while one board is unplugged
// and plugged back. Loopback only (127.0.0.1).
#include <gtest/gtest.h>
// Before windows.h.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "http_client.h"
#include "output_lines.h"
#include "prometheus_queries.h"
#include "reader_process.h"
#include "replug.h"
#include "unix_process.h"
#include "wine_ports.h"

namespace {

using namespace std::chrono_literals;
using prometheus_queries::OnlyValue;
using prometheus_queries::ValueOf;
using Clock = std::chrono::steady_clock;
using http_client::Ask;
using http_client::Body;
using http_client::Connect;
using http_client::FreeTcpPort;
using http_client::Get;
using http_client::GetRequest;
using http_client::KeptConnection;
using http_client::PrometheusServer;
using http_client::StatusLine;
using http_client::UnixFolder;

// A request on a new connection that got no answer while its reader still
// runs: Wine's HTTP server no longer answers new connections (a kept one
// that falls silent is no such thing). The test says so in this line,
// by which tests/wine/wine-run.sh (which holds the same words) starts the
// failed test once more; it fails all the same.
constexpr char kWineHttpStall[] =
    "wine-http-stall: Wine's HTTP server answered no new connection while the reader ran";

// `answer`, and the line above when it is empty while `reader` runs.
const std::string& Answered(const std::string& answer, const Reader& reader) {
    if (answer.empty() && reader.Running()) {
        std::printf("%s\n", kWineHttpStall);
        std::fflush(stdout);
    }
    return answer;
}

std::size_t LineCount(const std::string& text) {
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// The temperature of the Sample 0x0A34 that the boards of the Wine stage give.
constexpr char kCelsius[] = "-4.5895";

TEST(WineServe, AnswersScrapesAndRefusesTheRestWhileReading) {
    const int port = FreeTcpPort();
    const std::string host = "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
    Reader reader({"--port", wine_ports::kBoard, "--serve", "127.0.0.1:" + std::to_string(port),
                   "-i", "50ms", "--format", "csv"});
    ASSERT_TRUE(reader.Started());
    ASSERT_GE(Lines(reader.ReadLines(3)).size(), 3u) << reader.Err();

    // The scrapes, and the refusals after which the server keeps the
    // connection, on one connection; its first request is on a new one.
    KeptConnection kept(port);
    const std::string metrics = Answered(kept.Get("/metrics"), reader);
    EXPECT_EQ(StatusLine(metrics), "HTTP/1.1 200 OK");
    EXPECT_NE(metrics.find("\r\nContent-Type: text/plain; version=0.0.4; charset=utf-8\r\n"),
              std::string::npos)
        << metrics;
    const std::string port4 = std::string("{port=\"") + wine_ports::kBoard + "\"}";
    EXPECT_NE(metrics.find("\nykt7410_up" + port4 + " 1\n"), std::string::npos) << metrics;
    EXPECT_NE(metrics.find("\nykt7410_temperature_celsius" + port4 + " " + kCelsius + "\n"),
              std::string::npos);
    EXPECT_NE(kept.Get("/").find("href=\"/metrics\""), std::string::npos);

    const struct {
        const char* name;
        std::string request;
        std::vector<std::string> statuses;  // any of these; "" for a closed connection
        bool keepsConnection;               // asked on the kept connection
    } cases[] = {
        {"another path", "GET /etc/passwd HTTP/1.1\r\n" + host + "\r\n", {"404"}, true},
        {"a path below", "GET /metrics/x HTTP/1.1\r\n" + host + "\r\n", {"404"}, true},
        {"a write",
         "POST /metrics HTTP/1.1\r\n" + host + "Content-Length: 3\r\n\r\nabc",
         {"405"},
         false},
        {"a delete", "DELETE / HTTP/1.1\r\n" + host + "\r\n", {"405"}, false},
        {"malformed", "\x01\x02 nonsense\r\n\r\n", {"400", ""}, false},
        {"oversized",
         "GET /metrics HTTP/1.1\r\n" + host + "X-Long: " + std::string(64 * 1024, 'a') + "\r\n\r\n",
         {"413", "400", ""},
         false},
    };
    const std::size_t before = LineCount(reader.ReadLines(0));
    for (const auto& c : cases) {
        const std::string answer = c.keepsConnection ? kept.Ask(c.request) : Ask(port, c.request);
        const bool mayClose =
            std::find(c.statuses.begin(), c.statuses.end(), "") != c.statuses.end();
        if (!c.keepsConnection && !mayClose) Answered(answer, reader);
        const std::string status = answer.size() > 12 ? answer.substr(9, 3) : "";
        EXPECT_NE(std::find(c.statuses.begin(), c.statuses.end(), status), c.statuses.end())
            << c.name << ": " << StatusLine(answer);
        EXPECT_EQ(answer.find("ykt7410_up"), std::string::npos) << c.name;
        if (status == "405") {
            EXPECT_NE(answer.find("\r\nAllow: GET, HEAD\r\n"), std::string::npos) << answer;
        }
    }
    // The readings went on meanwhile.
    EXPECT_GE(LineCount(reader.ReadLines(before + 5)), before + 5);

    // Clients that send nothing, and clients that never finish their
    // request, hold their connections while a scrape is answered (on the
    // kept connection: the server's workers are what the held ones could
    // take).
    std::vector<SOCKET> held;
    for (int i = 0; i < 16; ++i) held.push_back(Connect(port));
    for (int i = 0; i < 16; ++i) {
        const SOCKET s = Connect(port);
        const std::string half = "GET /metrics HTTP/1.1\r\n" + host + "X-Slow: ";
        send(s, half.data(), static_cast<int>(half.size()), 0);
        held.push_back(s);
    }
    EXPECT_EQ(std::count(held.begin(), held.end(), INVALID_SOCKET), 0);
    const auto start = Clock::now();
    const std::string scrape = kept.Get("/metrics");
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    EXPECT_NE(scrape.find("\nykt7410_up" + port4 + " 1\n"), std::string::npos) << scrape;
    RecordProperty("scrape_ms_with_32_connections_held", std::to_string(took.count()));
    std::printf("a scrape with 16 idle and 16 unfinished connections held: %lld ms\n",
                static_cast<long long>(took.count()));
    for (SOCKET s : held) closesocket(s);
}

// The page for people, its parts, script and health answer, through the
// system's HTTP server, with the headers it names by name (the policy).
TEST(WineServe, ThePageItsPartsAndTheHealthAnswerWithTheirHeaders) {
    const int port = FreeTcpPort();
    Reader reader({"--port", wine_ports::kBoard, "--serve", "127.0.0.1:" + std::to_string(port),
                   "-i", "50ms", "--format", "csv"});
    ASSERT_TRUE(reader.Started());
    ASSERT_GE(Lines(reader.ReadLines(3)).size(), 3u) << reader.Err();
    const std::string policy =
        "\r\nContent-Security-Policy: default-src 'none'; script-src 'self'; style-src 'self'; "
        "img-src 'self'; connect-src 'self'; base-uri 'none'; form-action 'none'; "
        "frame-ancestors 'none'\r\n";
    const struct {
        const char* path;
        const char* type;
        const char* holds;
    } cases[] = {
        {"/", "text/html; charset=utf-8", "<h2>"},
        {"/1d", "text/html; charset=utf-8", "<script src=\"/-/page.js\""},
        {"/-/boards/1h/narrow", "text/html; charset=utf-8", "<svg "},
        {"/-/page.js", "text/javascript; charset=utf-8", "fetch("},
        {"/-/healthy", "text/plain; charset=utf-8", "OK\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The pages are made after each slot: the board's once a slot is done.
        std::string answer;
        for (int i = 0; i < 100; ++i) {
            answer = Get(port, c.path);
            if (Body(answer).find(c.holds) != std::string::npos) break;
            std::this_thread::sleep_for(50ms);
        }
        EXPECT_EQ(StatusLine(answer), "HTTP/1.1 200 OK");
        EXPECT_NE(answer.find(std::string("\r\nContent-Type: ") + c.type + "\r\n"),
                  std::string::npos)
            << answer.substr(0, 400);
        EXPECT_NE(answer.find(policy), std::string::npos) << answer.substr(0, 400);
        EXPECT_NE(answer.find("\r\nX-Content-Type-Options: nosniff\r\n"), std::string::npos);
        EXPECT_NE(Body(answer).find(c.holds), std::string::npos) << Body(answer).substr(0, 400);
    }
    EXPECT_NE(Get(port, "/").find("<h2>" + std::string(wine_ports::kBoard) + "</h2>"),
              std::string::npos);
    const std::string write =
        Ask(port, "POST /-/healthy HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                      "\r\nContent-Length: 0\r\n\r\n");
    EXPECT_EQ(StatusLine(write), "HTTP/1.1 405 Method Not Allowed");
}

// A serving reader ends at its last reading with status 0, its server
// taking no time to stop. (Wine gives a test run by ctest no console for
// Ctrl+Break: GenerateConsoleCtrlEvent fails there. The stop request is the
// same event at the same check between lines.)
TEST(WineServe, AServingReaderEndsAtItsLastReading) {
    const int port = FreeTcpPort();
    Reader reader({"--port", wine_ports::kBoard, "--serve", "127.0.0.1:" + std::to_string(port),
                   "-n", "10", "-i", "20ms", "--format", "csv"});
    ASSERT_TRUE(reader.Started());
    ASSERT_GE(Lines(reader.ReadLines(11)).size(), 11u) << reader.Err();
    const auto start = Clock::now();
    EXPECT_EQ(reader.Finish(), 0u) << reader.Err();
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);
    RecordProperty("ms_from_the_last_line_to_exit", std::to_string(took.count()));
    std::printf("from a serving reader's last line to its end: %lld ms\n",
                static_cast<long long>(took.count()));
    const auto lines = Lines(reader.Out());
    ASSERT_EQ(lines.size(), 11u);
    for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(29, 7), ",0x0A34");
    EXPECT_EQ(reader.Err(), "ykt7410-read: serving metrics on http://127.0.0.1:" +
                                std::to_string(port) + "/metrics\n");
}

// The answer to an instant query, as the note on a run shows it.
void PrintQuery(PrometheusServer& prometheus, const char* query) {
    std::printf("query: %s\nanswer: %s\n", query, prometheus.Query(query).dump().c_str());
}

// Three readers on three simulated boards, scraped by a real Prometheus:
// the second board unplugged (its simulated board ended, its terminal and
// the port's device gone) shows up 0 and no temperature; plugged back, its
// temperature is there again and its reader counts one reconnect. The
// other two read on throughout.
TEST(WineServe, APrometheusServerScrapesThreeReadersWhileOneBoardIsUnpluggedAndBack) {
    UnixFolder folder;
    ASSERT_FALSE(folder.path.empty()) << "no YKT_WINE_UNIX_HELPERS folder";
    const char* boards[] = {wine_ports::kServed[0], wine_ports::kServed[1], wine_ports::kServed[2]};
    const char* replugged = boards[1];
    ASSERT_TRUE(replug::Plug(replugged));
    std::vector<int> ports;
    std::vector<std::unique_ptr<Reader>> readers;
    for (const char* board : boards) {
        ports.push_back(FreeTcpPort());
        readers.push_back(
            StartServing({"--port", board, "--serve", "127.0.0.1:" + std::to_string(ports.back()),
                          "-i", "200ms", "--format", "csv"}));
        ASSERT_TRUE(readers.back() && readers.back()->Running())
            << board << ": " << (readers.back() ? readers.back()->Err() : "not started");
    }
    PrometheusServer prometheus(folder.path, ports);
    ASSERT_TRUE(prometheus.Started());
    const auto of = [](const char* metric, const char* board) {
        return std::string(metric) + "{port=\"" + board + "\"}";
    };
    ASSERT_TRUE(prometheus.WaitFor("ykt7410_temperature_celsius", [](const nlohmann::json& r) {
        return r.size() == 3 && r[0]["value"][1] == kCelsius;
    })) << "three temperature series never came";

    ASSERT_TRUE(replug::Unplug(replugged));
    const std::string down = of("ykt7410_up", replugged) + " == 0 unless on(port) " +
                             of("ykt7410_temperature_celsius", replugged);
    EXPECT_TRUE(prometheus.WaitFor(down, [](const nlohmann::json& r) { return r.size() == 1; }))
        << readers[1]->Err();
    for (const char* query : {"ykt7410_up", "ykt7410_temperature_celsius"})
        PrintQuery(prometheus, query);

    ASSERT_TRUE(replug::Plug(replugged));
    // The board's series at one instant, taken once its temperature is back.
    const std::string series =
        std::string("{port=\"") + replugged +
        "\", __name__=~\"ykt7410_(up|temperature_celsius|reconnects_total)\"}";
    nlohmann::json back;
    EXPECT_TRUE(prometheus.WaitFor(series, [&](const nlohmann::json& r) {
        back = r;
        return !ValueOf(r, "ykt7410_temperature_celsius").empty();
    })) << readers[1]->Err();
    EXPECT_EQ(ValueOf(back, "ykt7410_temperature_celsius"), kCelsius);
    EXPECT_EQ(ValueOf(back, "ykt7410_up"), "1");
    EXPECT_EQ(ValueOf(back, "ykt7410_reconnects_total"), "1") << back.dump();
    for (const char* query :
         {"ykt7410_up", "ykt7410_temperature_celsius", "ykt7410_reconnects_total"})
        PrintQuery(prometheus, query);

    // The other two never went down, failed no reading and never had to
    // find their boards again (over all the server holds), and their last
    // scrapes still carry readings.
    for (const char* board : {boards[0], boards[2]}) {
        const auto over = [&](const char* function, const char* metric, const char* range) {
            return OnlyValue(prometheus.Query(std::string(function) + "(" + of(metric, board) +
                                              "[" + range + "])"));
        };
        EXPECT_EQ(over("min_over_time", "ykt7410_up", "1h"), "1") << board;
        EXPECT_EQ(over("max_over_time", "ykt7410_read_errors_total", "1h"), "0") << board;
        EXPECT_EQ(over("max_over_time", "ykt7410_reconnects_total", "1h"), "0") << board;
        EXPECT_EQ(over("last_over_time", "ykt7410_temperature_celsius", "2s"), kCelsius) << board;
    }
    replug::Unplug(replugged);
}

}  // namespace
