#include "history_follow.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <limits>
#include <mutex>
#include <thread>
#include <utility>

namespace history {

namespace {

constexpr const char* kHalfLine = "a half line at the end (no end of line)";
constexpr const char* kTooLong = "a line longer than any reading";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

// A port's usual spacing, while it has none from the loader, is the median
// of its first spacings.
constexpr std::size_t kSpacingsForUsual = 15;

// The file a log is followed in, the last of its files in time order, and
// its format.
std::string FollowedPath(const LoadedLog& log) {
    return log.end.index < log.files.size() ? log.files[log.end.index].path : log.path;
}
LogFormat FollowedFormat(const LoadedLog& log) {
    return log.end.index < log.files.size() ? log.files[log.end.index].format : log.format;
}

}  // namespace

bool IsNextDateNamed(std::string_view followed, std::string_view name) {
    if (name.size() != followed.size() || name <= followed) return false;
    bool digits = false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (IsDigit(name[i]) && IsDigit(followed[i])) {
            digits = true;
        } else if (name[i] != followed[i]) {
            return false;
        }
    }
    return digits;
}

// ---- Reading ---------------------------------------------------------------------

LogTail::LogTail(FollowStart start)
    : path_(std::move(start.path)),
      format_(start.format),
      chunk_(std::make_unique<char[]>(kBatchBytes)) {
    auto file = std::make_unique<FollowedFile>(path_);
    const auto at = file->IsOpen() ? file->Look() : std::nullopt;
    if (at && (!start.end.file || at->identity == *start.end.file) &&
        at->size >= start.end.offset) {
        // The file the loader read, from where it ended.
        read_ = start.end.offset;
        line_ = start.end.lines;
        identity_ = at->identity;
        file_ = std::move(file);
    } else if (at) {
        // Another since, or cut shorter: taken from its start.
        generation_ = 1;
        identity_ = at->identity;
        file_ = std::move(file);
    }
    newest_ = !NextDateNamed();
}

LogTail::~LogTail() = default;

std::optional<std::string> LogTail::NextDateNamed() const {
    const std::string name = FileNameOf(path_);
    if (std::none_of(name.begin(), name.end(), IsDigit)) return std::nullopt;
    const std::string folder = path_.substr(0, path_.size() - name.size());
    std::error_code error;
    std::filesystem::directory_iterator entry(PathOf(folder.empty() ? "." : folder), error), end;
    std::optional<std::string> next;
    for (; !error && entry != end; entry.increment(error)) {
        const std::u8string found = entry->path().filename().u8string();
        const std::string candidate(found.begin(), found.end());
        if (IsNextDateNamed(name, candidate) && (!next || candidate < *next)) next = candidate;
    }
    if (!next) return std::nullopt;
    return folder + *next;
}

void LogTail::Look(const Hand& hand) {
    if (!file_) {
        // Nothing followed: the name again, or the next file.
        std::optional<std::string> path;
        if (LookAt(path_)) {
            path = path_;
        } else if (newest_) {
            path = NextDateNamed();
        }
        if (!path) return;
        auto file = std::make_unique<FollowedFile>(*path);
        if (!file->IsOpen() || !TakeAgain(*path, std::move(file), hand)) return;
    }
    // Cut shorter than what was read: written again from its start.
    if (const auto now = file_->Look(); now && now->size < read_) {
        if (!TakeAgain(path_, std::move(file_), hand)) return;
    }
    bool gained = false;
    if (!ReadNew(hand, gained)) return;
    // Deleted, and read to its end: let go, so that its name may be made
    // again where the system keeps it while the file is open.
    if (const auto now = file_->Look(); now && now->deleted) {
        Leave(hand);
        return;
    }

    // A new file under its name, once the reader writes there: the old one
    // is read to its end first, since the reader writes on into it until
    // it reopens (a rotation's SIGHUP).
    const auto atName = LookAt(path_);
    if (atName && atName->identity != identity_) {
        if (atName->size == 0) return;
        auto file = std::make_unique<FollowedFile>(path_);
        if (file->IsOpen() && TakeAgain(path_, std::move(file), hand)) ReadNew(hand, gained);
        return;
    }
    // The reader's next file, once the old one has nothing more.
    if (gained || !newest_) return;
    if (const auto next = NextDateNamed()) {
        auto file = std::make_unique<FollowedFile>(*next);
        if (file->IsOpen() && TakeAgain(*next, std::move(file), hand)) ReadNew(hand, gained);
    }
}

bool LogTail::Leave(const Hand& hand) {
    bool going = true;
    if (lines_.UnderWay()) {
        FollowedBatch batch;
        batch.path = path_;
        batch.generation = generation_;
        batch.skipped = 1;
        batch.firstSkipped = line_ + 1;
        batch.firstSkippedReason = lines_.Cut() ? kTooLong : kHalfLine;
        going = hand(std::move(batch));
    }
    lines_.Clear();
    file_.reset();
    return going;
}

bool LogTail::TakeAgain(const std::string& path, std::unique_ptr<FollowedFile> file,
                        const Hand& hand) {
    const bool going = Leave(hand);
    path_ = path;
    file_ = std::move(file);
    const auto at = file_->Look();
    identity_ = at ? std::optional(at->identity) : std::nullopt;
    read_ = 0;
    line_ = 0;
    ++generation_;
    return going;
}

bool LogTail::ReadNew(const Hand& hand, bool& gained) {
    for (;;) {
        const long long got = file_->ReadAt(read_, chunk_.get(), kBatchBytes);
        // At the end, or a read that failed: tried again at the next look.
        if (got <= 0) return true;
        read_ += static_cast<std::uint64_t>(got);
        gained = true;
        FollowedBatch batch;
        batch.path = path_;
        batch.generation = generation_;
        Lines({chunk_.get(), static_cast<std::size_t>(got)}, batch);
        if (!hand(std::move(batch))) return false;
    }
}

void LogTail::Lines(std::string_view bytes, FollowedBatch& batch) {
    // A line under way goes on in what the file gains next.
    lines_.Feed(
        bytes, [&](std::string_view text) { Line(text, batch); },
        [&] {
            ++line_;
            Skip(batch, kTooLong);
        },
        [] { return true; });
}

void LogTail::Skip(FollowedBatch& batch, const char* reason) const {
    if (batch.skipped++ == 0) {
        batch.firstSkipped = line_;
        batch.firstSkippedReason = reason;
    }
}

void LogTail::Line(std::string_view text, FollowedBatch& batch) {
    ++line_;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (line_ == 1) {
        // A new file's start, as the reader writes it.
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        if (format_ == LogFormat::Csv && IsCsvHeader(text)) return;
    }
    if (text.empty()) return Skip(batch, "an empty line");
    if (format_ == LogFormat::Csv && IsCsvHeader(text)) return Skip(batch, "a second header");
    if (line_ > std::numeric_limits<std::uint32_t>::max()) {
        return Skip(batch, "beyond the 4294967295 lines a log may have");
    }
    FollowedLine line;
    if (const char* problem = ParseLogLine(format_, text, fields_, line.reading)) {
        return Skip(batch, problem);
    }
    line.line = line_;
    line.port = fields_.port;
    batch.lines.push_back(std::move(line));
}

// ---- Adding on the window thread ----------------------------------------------

FollowedReadings::FollowedReadings(LoadedLog& log) : log_(log) {
    if (log_.end.halfLine) {
        log_.end.halfLine = false;
        // The log's counts and its followed file's.
        const auto takeBack = [](auto& counts) {
            --counts.lines;
            if (--counts.skipped == 0) {
                counts.firstSkipped = 0;
                counts.firstSkippedReason.clear();
            }
        };
        takeBack(log_);
        if (log_.end.index < log_.files.size()) takeBack(log_.files[log_.end.index]);
    }
    for (const LogPort& port : log_.ports) {
        Port state;
        const Record& record = port.history.Entries();
        state.any = record.Size() > 0;
        if (state.any) state.lastWall = record[record.End() - 1].wallMilliseconds;
        state.usual = port.usualMilliseconds;
        state.usualKnown = port.readings >= 2;
        ports_.push_back(std::move(state));
    }
}

FollowedChange FollowedReadings::Add(const FollowedBatch& batch) {
    change_ = FollowedChange{};
    change_.grown.assign(log_.ports.size(), false);
    if (log_.end.index >= log_.files.size()) {
        // A log made without its files (fed in pieces): its one file.
        LogFile file;
        file.path = log_.path;
        file.format = log_.format;
        log_.files.push_back(std::move(file));
        log_.end.index = static_cast<std::uint32_t>(log_.files.size() - 1);
    }
    if (batch.path != log_.files[log_.end.index].path) {
        // The next date-named file: a file of the log of its own, whose
        // lines a save reads from it.
        LogFile next;
        next.path = batch.path;
        next.format = log_.files[log_.end.index].format;
        log_.files.push_back(std::move(next));
        log_.end.index = static_cast<std::uint32_t>(log_.files.size() - 1);
        change_.renamed = true;
    }
    if (batch.generation != generation_) {
        generation_ = batch.generation;
        for (Port& port : ports_) port.caughtUp = false;
    }
    skipped_ = 0;
    for (const FollowedLine& line : batch.lines) {
        const std::size_t at = PortOf(line);
        if (at < ports_.size()) Append(at, line);
    }
    // The first of the lines skipped, in the file's order.
    // The log's counts and its followed file's.
    const auto count = [&](auto& counts) {
        if (counts.skipped == 0 && skipped_ + batch.skipped > 0) {
            const bool here =
                skipped_ > 0 && (batch.skipped == 0 || firstSkipped_ < batch.firstSkipped);
            counts.firstSkipped = here ? firstSkipped_ : batch.firstSkipped;
            counts.firstSkippedReason = here ? firstSkippedReason_ : batch.firstSkippedReason;
        }
        counts.skipped += skipped_ + batch.skipped;
        counts.lines += batch.lines.size() + batch.skipped;
    };
    count(log_);
    count(log_.files[log_.end.index]);
    change_.skipped = skipped_ + batch.skipped > 0;
    return std::move(change_);
}

void FollowedReadings::Skip(const FollowedLine& line, const char* reason) {
    if (skipped_++ == 0) {
        firstSkipped_ = line.line;
        firstSkippedReason_ = reason;
    }
}

std::size_t FollowedReadings::PortOf(const FollowedLine& line) {
    if (lastPort_ < log_.ports.size() && log_.ports[lastPort_].name == line.port) return lastPort_;
    for (std::size_t at = 0; at < log_.ports.size(); ++at) {
        if (log_.ports[at].name == line.port) return lastPort_ = at;
    }
    if (log_.ports.size() == kMostPorts) {
        Skip(line, "more ports than a log may have");
        return ports_.size();
    }
    // A share of what the ports' records leave of the log's capacity, up to
    // a week of readings, as the loader gives each port room to grow, and
    // at least a block.
    std::uint64_t held = 0;
    for (const LogPort& each : log_.ports) held += each.history.Entries().Capacity();
    const std::uint64_t left = held < kMostHeld ? kMostHeld - held : 0;
    const std::size_t capacity = static_cast<std::size_t>(std::max<std::uint64_t>(
        Record::kBlock, std::min<std::uint64_t>(Record::kDefaultCapacity,
                                                left / (kMostPorts - log_.ports.size()))));
    LogPort port{line.port, 0, History(capacity), {}, 0};
    log_.ports.push_back(std::move(port));
    ports_.emplace_back();
    change_.grown.push_back(false);
    change_.portsAdded = true;
    return lastPort_ = log_.ports.size() - 1;
}

void FollowedReadings::Append(std::size_t at, const FollowedLine& line) {
    Port& state = ports_[at];
    LogPort& port = log_.ports[at];
    const std::int64_t wall = line.reading.wallMilliseconds;
    if (!state.caughtUp) {
        // Read before, in the file taken again.
        if (state.any && wall <= state.lastWall) return;
        state.caughtUp = true;
    } else if (state.any && wall < state.lastWall) {
        return Skip(line, "earlier than the line before it of the same port");
    }
    // Its lines from here on are the followed file's.
    if (port.runs.empty() || port.runs.back().file != log_.end.index) {
        port.runs.push_back({port.history.Entries().End(), log_.end.index});
    }
    if (state.any) {
        const std::int64_t spacing = wall - state.lastWall;
        if (state.usual > 0 && spacing > state.usual + state.usual / 2) {
            Entry gap{};
            gap.voltages = Entry::kGap;
            gap.celsius = std::nanf("");
            gap.wallMilliseconds = state.lastWall + state.usual;
            gap.steadyMicroseconds = gap.wallMilliseconds * 1000;
            port.history.Append(gap);
        }
        if (!state.usualKnown) {
            state.spacings.push_back(spacing);
            std::vector<std::int64_t> sorted = state.spacings;
            const auto middle =
                sorted.begin() + static_cast<std::ptrdiff_t>((sorted.size() - 1) / 2);
            std::nth_element(sorted.begin(), middle, sorted.end());
            state.usual = *middle;
            if (state.spacings.size() == kSpacingsForUsual) {
                state.usualKnown = true;
                state.spacings = {};
            }
        }
    }
    Entry entry{};
    entry.wallMilliseconds = wall;
    entry.steadyMicroseconds = wall * 1000;
    entry.celsius = line.reading.celsius;
    entry.voltage = line.reading.voltage;
    entry.sample = {static_cast<std::uint8_t>(line.reading.code & 0xFF),
                    static_cast<std::uint8_t>(line.reading.code >> 8)};
    entry.voltages = 0;  // a log holds no voltage texts
    entry.line = static_cast<std::uint32_t>(line.line);
    port.history.Append(entry);
    ++port.readings;
    state.lastWall = wall;
    state.any = true;
    change_.grown[at] = true;
}

// ---- The thread ---------------------------------------------------------------

// What the window's side and the thread share: the thread holds it until it
// ends, the window's side until it goes.
struct LogFollow::Shared {
    explicit Shared(WindowThread& window) : link(window) {}

    std::mutex mutex;
    std::condition_variable wake;
    bool stop = false;  // under the mutex
    int underWay = 0;   // batches posted, not yet added; under the mutex
    WindowLink link;
    // The window thread's own: null once the follow has gone.
    LogFollow* follow = nullptr;

    static void Run(const std::shared_ptr<Shared>& shared, FollowStart start);
};

void LogFollow::Shared::Run(const std::shared_ptr<Shared>& shared, FollowStart start) {
    LogTail tail(std::move(start));
    const LogTail::Hand hand = [&shared](FollowedBatch&& batch) {
        std::unique_lock lock(shared->mutex);
        // So many batches and no more wait for the window, however fast the
        // file grows.
        shared->wake.wait(lock,
                          [&] { return shared->stop || shared->underWay < kBatchesUnderWay; });
        if (shared->stop) return false;
        if (batch.lines.empty() && batch.skipped == 0) return true;
        ++shared->underWay;
        lock.unlock();
        shared->link.Post([shared, batch = std::move(batch)] {
            {
                const std::lock_guard done(shared->mutex);
                --shared->underWay;
            }
            shared->wake.notify_all();
            if (shared->follow != nullptr) shared->follow->Add(batch);
        });
        return true;
    };
    std::unique_lock lock(shared->mutex);
    while (!shared->stop) {
        lock.unlock();
        tail.Look(hand);
        lock.lock();
        shared->wake.wait_for(lock, kFollowEvery, [&] { return shared->stop; });
    }
}

LogFollow::LogFollow(WindowThread& window, std::shared_ptr<LoadedLog> log,
                     std::function<void(const FollowedChange&)> changed)
    : log_(std::move(log)),
      readings_(*log_),
      changed_(std::move(changed)),
      shared_(std::make_shared<Shared>(window)) {
    shared_->follow = this;
    // The thread holds only what it shares and its own file; it ends by
    // itself once told to.
    std::thread(Shared::Run, shared_,
                FollowStart{FollowedPath(*log_), FollowedFormat(*log_), log_->end})
        .detach();
}

LogFollow::~LogFollow() {
    shared_->follow = nullptr;
    {
        const std::lock_guard lock(shared_->mutex);
        shared_->stop = true;
    }
    shared_->wake.notify_all();
    shared_->link.Cut();
}

void LogFollow::Add(const FollowedBatch& batch) {
    const FollowedChange change = readings_.Add(batch);
    if (changed_) changed_(change);
}

}  // namespace history
