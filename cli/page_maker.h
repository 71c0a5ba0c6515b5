// The record the serving reader keeps of each board, fed by the slots'
// readings as the other outputs are, and the pages made from it: once per
// slot, on a thread of their own, so that a page is never made while a
// scrape or a reading waits. The server only hands out what was made last.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "endpoint.h"
#include "history_record.h"
#include "metrics.h"

namespace cli {

// The most readings the record of one board keeps, 32 bytes each (32 MiB):
// a day at 0.1 s fits; a longer --record at a short interval is cut to it.
inline constexpr std::size_t kMostRecordReadings = std::size_t{1} << 20;
// How far back the record reaches when --record does not say.
inline constexpr std::chrono::milliseconds kDefaultRecordLength = std::chrono::hours{24};

// The readings a board's record keeps: `length` at `interval`, at least one
// and at most kMostRecordReadings.
std::size_t RecordReadings(std::chrono::milliseconds interval, std::chrono::milliseconds length);

class PageMaker {
  public:
    using Publish = std::function<void(std::shared_ptr<const endpoint::Pages>)>;
    // Records of `readings` each, their readings made with the voltage texts
    // given; `publish` is handed each set of pages made on the maker's own
    // thread after each Add. The first set, without boards, is published
    // before the constructor returns. Without `threaded`, nothing is made
    // but what the caller asks Make for (the tests, the benchmark).
    PageMaker(std::size_t readings, std::string referenceText, std::string supplyText,
              std::string version, Publish publish, bool threaded = true);
    PageMaker(const PageMaker&) = delete;
    PageMaker& operator=(const PageMaker&) = delete;
    ~PageMaker();

    // What each board did in the slot that ended at `wall` and `steady`: its
    // reading, or a gap while it is away. Asks for new pages.
    void Add(const std::vector<BoardStatus>& boards, std::chrono::system_clock::time_point wall,
             std::chrono::steady_clock::time_point steady);

    // The pages of the records as they are now, every span at every width.
    std::shared_ptr<const endpoint::Pages> Make();

  private:
    struct Board {
        std::string port;
        history::History history;
        std::optional<Reading> latest;
        std::int64_t latestWall = 0;
        bool up = false;
        std::optional<std::int64_t> awaySince;
        std::optional<Limits> limits;
        bool aboveHigh = false, belowLow = false;
        explicit Board(std::size_t readings) : history(readings) {}
    };
    void Run();

    const std::size_t readings_;
    const std::string reference_, supply_, version_;
    Publish publish_;
    std::mutex mutex_;  // the boards, and what is due
    std::condition_variable due_;
    bool pending_ = false;
    bool stopping_ = false;
    std::int64_t lastWall_ = 0;
    std::vector<std::unique_ptr<Board>> boards_;
    std::thread thread_;  // last, so that it starts once the rest is made
};

}  // namespace cli
