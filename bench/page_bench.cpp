// ykt-page-bench: the serving reader's page. Prints figures; the machine's
// load shows in them.
//
// `--write FILE` keeps the day's page at 1280 px in FILE.
//
// 1. Making the pages: four boards with a day of readings each (172,800 at
//    0.5 s), every span at both widths and the three pages, made 50 times;
//    median and longest, and the weight of each page at a desk's width
//    (1280 px, the wide layout) and of each part at a phone's: for a day as
//    a room's sensor reads it, and for codes that cross 80 codes in every
//    column of the day, the most a trace weighs.
// 2. Scrapes beside the page: the reader's own server and page maker in
//    this process over those records, a slot every 0.5 s (its metrics
//    published, its readings recorded and the pages made again), and 1,000
//    scrapes of /metrics 10 ms apart on one connection kept alive, in rounds
//    of 100 by turns without a page fetched and with the day's page fetched
//    every second on a connection of its own. Median and 99th percentile of
//    each.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "metrics.h"
#include "page.h"
#include "page_maker.h"
#include "page_samples.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr long kDay = 172'800;
constexpr auto kInterval = 500ms;
const std::vector<std::string> kPorts = {"/dev/ttyACM0", "/dev/ttyACM1", "/dev/ttyACM2",
                                         "/dev/ttyACM3"};
const std::chrono::system_clock::time_point kStart{std::chrono::seconds{1'799'920'800}};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

std::pair<double, double> MedianAndAt(std::vector<double> ms, double part) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2],
            ms[std::min(ms.size() - 1,
                        static_cast<std::size_t>(static_cast<double>(ms.size()) * part))]};
}

// A day as a sensor in a room reads it: a swing of 80 codes over the day and
// a noise of a few codes (a fixed sequence, the same at every run).
int ADay(std::size_t board, long slot) {
    const double swing = 40 * std::sin(2 * 3.14159265358979 * static_cast<double>(slot) / kDay);
    const auto noise =
        static_cast<int>((static_cast<unsigned long>(slot) * 2654435761u + board * 40503u) >> 7 &
                         7) -
        3;
    return 2650 + static_cast<int>(board) * 150 + static_cast<int>(std::lround(swing)) + noise;
}

template <typename Code>
void Fill(cli::PageMaker& maker, Code code) {
    page_samples::Feed(maker, kPorts, kDay, kStart, kInterval, code,
                       [](std::size_t, long) { return false; });
}

// The pages of four boards reading `code`, called `what`.
template <typename Code>
int Making(const char* what, Code code, const char* write) {
    cli::PageMaker maker(
        cli::RecordReadings(kInterval, 24h), "1.54", "5.00", "bench", [](auto) {}, false);
    Fill(maker, code);
    std::vector<double> ms;
    std::shared_ptr<const cli::endpoint::Pages> pages;
    for (int i = 0; i < 50; ++i) {
        const auto start = Clock::now();
        pages = maker.Make();
        ms.push_back(Ms(Clock::now() - start));
    }
    const auto [median, longest] = MedianAndAt(ms, 1.0);
    std::printf(
        "pages of 4 boards with %ld readings each, %s (every span, both widths, the 3 pages, %zu "
        "bodies): median %.2f ms, longest %.2f ms, 50 times\n",
        kDay, what, pages->bodies.size(), median, longest);
    if (write != nullptr) {
        if (std::FILE* file = std::fopen(write, "wb")) {
            const std::string& day = pages->bodies.at("/1d");
            std::fwrite(day.data(), 1, day.size(), file);
            std::fclose(file);
        }
    }
    for (const auto& span : cli::page::kSpans) {
        const std::size_t page = pages->bodies.at(span.path).size();
        const std::size_t narrow =
            pages->bodies.at(cli::page::BoardsPath(span, cli::page::kLayouts[0])).size();
        std::printf("  %s: the page at 1280 px %.1f KB, the part at 390 px %.1f KB\n", span.name,
                    static_cast<double>(page) / 1000, static_cast<double>(narrow) / 1000);
    }
    std::fflush(stdout);
    return 0;
}

int ConnectTo(int port) {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// One GET of `path` on the kept-alive connection `s`; its body's length, or
// -1 when no whole 200 answer came.
long Get(int s, int port, const char* path) {
    const std::string request = std::string("GET ") + path +
                                " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\n\r\n";
    if (send(s, request.data(), request.size(), MSG_NOSIGNAL) <= 0) return -1;
    std::string answer;
    char buffer[65536];
    ssize_t n;
    while ((n = recv(s, buffer, sizeof buffer, 0)) > 0) {
        answer.append(buffer, static_cast<std::size_t>(n));
        const std::size_t end = answer.find("\r\n\r\n");
        const std::size_t length = answer.find("Content-Length: ");
        if (end == std::string::npos || length == std::string::npos || length > end) continue;
        const std::size_t body = std::stoul(answer.substr(length + 16));
        if (answer.size() >= end + 4 + body)
            return answer.starts_with("HTTP/1.1 200") ? static_cast<long>(body) : -1;
    }
    return -1;
}

int FreePort() {
    const int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
    close(s);
    return ntohs(address.sin_port);
}

int ScrapesBesideThePage() {
    const int port = FreePort();
    std::string error;
    const auto server = cli::StartMetricsServer(
        {"127.0.0.1", static_cast<std::uint16_t>(port), false}, nullptr, &error);
    if (!server) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    cli::PageMaker maker(cli::RecordReadings(kInterval, 24h), "1.54", "5.00", "bench",
                         [&](auto pages) { server->PublishPages(std::move(pages)); });
    Fill(maker, ADay);
    // The slots go on, as the reader's would.
    std::atomic<bool> done{false};
    std::thread slots([&] {
        long slot = kDay;
        while (!done) {
            std::vector<cli::BoardStatus> boards;
            for (const auto& port : kPorts)
                boards.push_back(page_samples::Status(port, true, 2650));
            server->Publish(cli::MetricsText(boards, "bench"));
            const auto at = page_samples::TimesOf(kStart, kInterval, slot++);
            maker.Add(boards, at.wall, at.steady);
            std::this_thread::sleep_for(kInterval);
        }
    });
    // Rounds of 100 scrapes, 10 ms apart, with and without the page by turns,
    // so that the machine's other work weighs on both alike.
    std::vector<double> ms[2];
    int failed[2] = {0, 0};
    int fetched = 0, failedPages = 0;
    const int s = ConnectTo(port);
    for (int round = 0; round < 20; ++round) {
        const bool withPage = round % 2 == 1;
        std::atomic<bool> scraping{true};
        std::thread pages;
        if (withPage) {
            pages = std::thread([&] {
                const int fetcher = ConnectTo(port);
                while (scraping) {
                    if (Get(fetcher, port, "/1d") > 0)
                        ++fetched;
                    else
                        ++failedPages;
                    for (int i = 0; i < 100 && scraping; ++i) std::this_thread::sleep_for(10ms);
                }
                close(fetcher);
            });
        }
        for (int i = 0; i < 100; ++i) {
            const auto start = Clock::now();
            if (Get(s, port, "/metrics") <= 0) ++failed[withPage];
            ms[withPage].push_back(Ms(Clock::now() - start));
            std::this_thread::sleep_for(10ms);
        }
        scraping = false;
        if (pages.joinable()) pages.join();
    }
    close(s);
    std::printf(
        "scrapes of /metrics beside the page, 4 boards with a day of readings, a slot "
        "every 0.5 s, 1000 each way in rounds of 100 by turns:\n");
    const auto [without, p99Without] = MedianAndAt(ms[0], 0.99);
    const auto [with, p99With] = MedianAndAt(ms[1], 0.99);
    std::printf("  without the page: median %.3f ms, p99 %.3f ms, %d failed\n", without, p99Without,
                failed[0]);
    std::printf(
        "  with the day's page fetched every second: median %.3f ms, p99 %.3f ms, %d failed (%d "
        "pages fetched, %d failed)\n",
        with, p99With, failed[1], fetched, failedPages);
    std::printf("  the median with the page: %+.1f %% of the median without\n",
                (with - without) / without * 100);
    done = true;
    slots.join();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // --write FILE keeps the day's page, to look at.
    const char* write = argc == 3 && std::string(argv[1]) == "--write" ? argv[2] : nullptr;
    if (Making("a day's swing with noise", ADay, write) != 0) return 1;
    if (Making("every column across 80 codes", page_samples::Sawtooth, nullptr) != 0) return 1;
    return ScrapesBesideThePage();
}
