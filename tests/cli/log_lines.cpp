// Writes a short csv log and the same readings as JSON Lines, night.csv and
// night.jsonl in the folder given, by the reader's own line functions at
// fixed times: 00:30 and 01:30 UTC on 2026-10-25, the night summer time ends
// in central Europe, and a reading with no temperature after them. The local
// times are the zone's that TZ names, as the reader's are.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>

#include "calendar.h"
#include "lines.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: log_lines FOLDER\n");
        return 2;
    }
    using namespace std::chrono;
    const sys_days night = DayOfDate(2026, 10, 25);
    const struct {
        system_clock::time_point at;
        Sample sample;
        const char* supply;
    } readings[] = {
        {night + 30min + 125ms, {0x63, 0x0A}, "5.00"},
        {night + 90min + 125ms, {0x57, 0x0B}, "5.00"},
        // A supply of 0: no real temperature.
        {night + 105min + 250ms, {0xFF, 0x0F}, "0"},
    };
    const std::string folder = argv[1];
    for (const auto& [format, name] : {std::pair{cli::Format::Csv, "/night.csv"},
                                       std::pair{cli::Format::Json, "/night.jsonl"}}) {
        std::ofstream file(folder + name, std::ios::binary);
        file << cli::HeaderLine(format);
        for (const auto& reading : readings) {
            file << cli::ReadingLine(format, cli::ToLocalTime(reading.at),
                                     MakeReading(reading.sample, "1.54", reading.supply),
                                     "/dev/ttyACM0");
        }
        if (!file.flush()) {
            std::perror((folder + name).c_str());
            return 1;
        }
    }
    return 0;
}
