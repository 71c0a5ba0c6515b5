// The boards the reader keeps: found at the start, watched for while one is
// away (or, searching with --all, for a port new to the search) and read
// again when one comes back.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "metrics.h"
#include "options.h"
#include "run.h"
#include "temperature_limits.h"

namespace cli {

// One board being read, and what became of it.
struct Station {
    // The name in every line and metric: the port given, the stable name of
    // a port found, or the port found.
    std::string label;
    // The names that bring the board back when they come back.
    std::vector<std::string> watched;
    Board* board = nullptr;
    std::unique_ptr<Board> owned;
    bool up = false;
    bool everUp = false;
    std::string port;  // where it answered last
    std::string serial;
    std::uint64_t readErrors = 0;
    std::uint64_t reconnects = 0;
    std::optional<Reading> reading;
    // Its limits' alarms; none without limits.
    std::optional<BoardAlarms> alarms;
    std::optional<std::chrono::system_clock::time_point> lastReading;
};

class Stations {
  public:
    // Uses the context's boards, ports, stop request and standard error.
    Stations(const Options& options, RunContext& context);
    Stations(const Stations&) = delete;
    Stations& operator=(const Stations&) = delete;

    // Finds the boards at the start, saying what is missing; false when the
    // run cannot go on (no board, and no --reconnect to wait for one).
    bool Find();

    std::vector<Station>& All() { return stations_; }
    const std::vector<Station>& All() const { return stations_; }

    // A reading on `station` failed: says so and waits for the board to
    // come back.
    void Lost(Station& station, const Conversion& conversion);

    // Whether there is anything to look for at the ports.
    bool Watching() const;
    // Looks at the ports: a board lost is probed where a port of its came
    // back, and a port new to the search where one is wanted.
    void Watch();

    // What every board did in the last slot.
    std::vector<BoardStatus> Statuses() const;

    // Lets go of the boards that are up.
    void ReleaseAll();

  private:
    PortNameList Discover();
    void SayOnce(const std::string& name, const std::string& text);
    bool NoBoardYet(const Detection& detection, const std::string& given = {});
    Board* SpareBoard();
    std::unique_ptr<Board> TakeSpare(Board* board);
    Station& AddStation(Board* board, std::unique_ptr<Board> owned, const std::string& name,
                        const std::string& port);
    bool AnyUp() const;
    void Probed(const std::string& name);
    bool Changed(const std::string& name);
    bool Belongs(const std::string& name) const;
    bool Probe(Station& station, const std::string& name);

    const Options& options_;
    RunContext& context_;
    const bool searching_;
    std::vector<Station> stations_;
    bool usedOwn_ = false;
    std::unique_ptr<Board> spare_;
    std::map<std::string, PortIdentity> probedAs_;
    // The names found that the lines cannot carry, said once each.
    std::set<std::string> said_;
};

}  // namespace cli
