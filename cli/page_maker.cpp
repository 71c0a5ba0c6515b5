/*
 * Keeps a history per board and turns all of them into a ready set of pages. Add files a slot's
 * results under the mutex and marks work as due; the thread in Run wakes, calls Make and passes
 * the set to the publish callback, which runs outside the mutex. The constructor publishes a first
 * set itself before that thread starts.
 */
#include "page_maker.h"

#include <algorithm>

#include "page.h"

namespace cli {

namespace {

std::int64_t Milliseconds(std::chrono::system_clock::time_point when) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(when.time_since_epoch()).count();
}

}  // namespace

// Rounds up: 2500 ms at 1000 ms gives 3 readings, and a length of 0 still gives 1. A day at 10 ms
// would need 8,640,000 and is cut to 1,048,576.
std::size_t RecordReadings(std::chrono::milliseconds interval, std::chrono::milliseconds length) {
    if (interval.count() <= 0) return kMostRecordReadings;
    const auto readings = static_cast<std::uint64_t>(
        std::max<std::int64_t>(1, (length.count() + interval.count() - 1) / interval.count()));
    return static_cast<std::size_t>(std::min<std::uint64_t>(readings, kMostRecordReadings));
}

PageMaker::PageMaker(std::size_t readings, std::string referenceText, std::string supplyText,
                     std::string version, Publish publish, bool threaded)
    : readings_(readings),
      reference_(std::move(referenceText)),
      supply_(std::move(supplyText)),
      version_(std::move(version)),
      publish_(std::move(publish)) {
    publish_(Make());
    if (threaded) thread_ = std::thread([this] { Run(); });
}

PageMaker::~PageMaker() {
    {
        // Set under the mutex so that Run cannot miss it between its test and its wait. The lock
        // must be released before the join, as Run needs it to see the flag.
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    due_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void PageMaker::Add(const std::vector<BoardStatus>& boards,
                    std::chrono::system_clock::time_point wall,
                    std::chrono::steady_clock::time_point steady) {
    const std::int64_t wallMilliseconds = Milliseconds(wall);
    {
        std::lock_guard lock(mutex_);
        lastWall_ = wallMilliseconds;
        for (const auto& status : boards) {
            auto found = std::find_if(boards_.begin(), boards_.end(), [&](const auto& board) {
                return board->port == status.port;
            });
            if (found == boards_.end()) {
                boards_.push_back(std::make_unique<Board>(readings_));
                boards_.back()->port = status.port;
                found = boards_.end() - 1;
            }
            Board& board = **found;
            if (status.up && status.reading) {
                board.history.Add(*status.reading, reference_, supply_, wall, steady);
                board.latest = status.reading;
                board.latestWall = wallMilliseconds;
                board.awaySince.reset();
            } else {
                board.history.AddGap(wall, steady);
                // board.up still tells of the slot before, so only the start of an absence is
                // noted: up at 1000, away at 2000 and 3000 keeps 2000.
                if (board.up || !board.awaySince) board.awaySince = wallMilliseconds;
            }
            board.up = status.up && status.reading.has_value();
            if (status.alarms) {
                board.limits = status.alarms->limits();
                board.aboveHigh = status.alarms->Holds(LimitSide::High);
                board.belowLow = status.alarms->Holds(LimitSide::Low);
            }
        }
        pending_ = true;
    }
    due_.notify_one();
}

std::shared_ptr<const endpoint::Pages> PageMaker::Make() {
    auto pages = std::make_shared<endpoint::Pages>();
    // Held to the end, since the views point into histories that Add changes.
    std::lock_guard lock(mutex_);
    std::vector<page::BoardView> views;
    for (const auto& board : boards_) {
        page::BoardView view;
        view.port = board->port;
        view.history = &board->history;
        view.latest = board->latest;
        view.latestWallMilliseconds = board->latestWall;
        view.up = board->up;
        view.awaySinceMilliseconds = board->awaySince;
        view.limits = board->limits;
        view.aboveHigh = board->aboveHigh;
        view.belowLow = board->belowLow;
        views.push_back(std::move(view));
    }
    for (const auto& span : page::kSpans) {
        for (const auto& layout : page::kLayouts) {
            std::string part = page::BoardsPart(views, span, layout, lastWall_);
            // Compares addresses, so the loop must go by reference. The page has to be made before
            // the part is moved away below.
            if (&layout == &page::kLayouts[1])
                pages->bodies[span.path] = page::PageOf(part, span, version_);
            pages->bodies[page::BoardsPath(span, layout)] = std::move(part);
        }
    }
    return pages;
}

void PageMaker::Run() {
    while (true) {
        {
            std::unique_lock lock(mutex_);
            due_.wait(lock, [this] { return pending_ || stopping_; });
            if (stopping_) return;
            // Cleared before Make, so an Add that comes later starts another round; several Adds
            // before a wake share one set.
            pending_ = false;
        }
        publish_(Make());
    }
}

}  // namespace cli
