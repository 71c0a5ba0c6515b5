// Writes the pages of three boards (one in alarm, one named as markup, one
// away since a known time) into a folder, one file a path, for page_well_formed.py to
// parse: the page as the reader serves it, whatever the browser.
#include <cstdio>
#include <fstream>
#include <string>

#include "page_samples.h"

// The first board's limit, which its readings (about 0 °C) are above.
const Limits kInAlarm{std::nullopt, Celsius4{-50000}};

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: page_pages FOLDER\n");
        return 2;
    }
    cli::PageMaker maker(
        cli::RecordReadings(std::chrono::seconds{1}, std::chrono::hours{24}), "1.54", "5.00",
        "1.0 <beta> & \"x\"", [](auto) {}, false);
    // 2027-01-14 10:00:00 UTC, a reading a second for an hour and a half;
    // the last board away for the last five minutes.
    const std::chrono::system_clock::time_point start{std::chrono::seconds{1'799'920'800}};
    page_samples::Feed(maker, {"/dev/ttyACM0", page_samples::kHostileName, "COM7"}, 5400, start,
                       std::chrono::seconds{1}, page_samples::Sawtooth,
                       [](std::size_t board, long slot) { return board == 2 && slot >= 5100; },
                       {kInAlarm});
    const auto pages = maker.Make();
    for (const auto& [path, body] : pages->bodies) {
        std::string name = path == "/" ? "index" : path.substr(1);
        for (char& c : name)
            if (c == '/') c = '_';
        std::ofstream file(std::string(argv[1]) + "/" + name + ".html", std::ios::binary);
        file << body;
        if (!file) return 1;
    }
    return 0;
}
