#include "history_log.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "history_log_piece.h"
#include "history_log_set.h"
#include "processors.h"
#include "system_pages.h"

namespace history {

namespace {

std::string Plural(std::uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

}  // namespace

std::string FileNameOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return {};
    const bool root = slash == 0 || (slash == 2 && path[1] == ':');
    return path.substr(0, root ? slash + 1 : slash);
}

std::string LogFile::SkippedText() const {
    if (skipped == 0) return {};
    if (skipped == 1) {
        return "1 line skipped: line " + std::to_string(firstSkipped) + ", " + firstSkippedReason +
               ".";
    }
    return Plural(skipped, "line", "lines") + " skipped; the first, line " +
           std::to_string(firstSkipped) + ": " + firstSkippedReason + ".";
}

std::string KeptText(const LogPort& port) {
    std::uint64_t kept = 0;
    const Record& record = port.history.Entries();
    record.ForEach(record.Begin(), record.End(), [&kept](const Entry& entry) {
        if (!entry.IsGap()) ++kept;
    });
    if (kept >= port.readings) return {};
    return "Newest " + std::to_string(kept) + " of " + std::to_string(port.readings) +
           " readings kept.";
}

std::string LoadedLog::SkippedText() const {
    if (files.size() == 1) return files.front().SkippedText();
    std::string text;
    for (const LogFile& file : files) {
        std::string said = file.refusal;
        if (said.empty() && file.skipped > 0)
            said = FileNameOf(file.path) + ": " + file.SkippedText();
        if (said.empty()) continue;
        if (!text.empty()) text += ' ';
        text += said;
    }
    return text;
}

std::string LoadedLog::Name() const {
    std::size_t opened = 0;
    for (const LogFile& file : files) opened += file.refusal.empty();
    const std::string name = FileNameOf(path);
    return opened > 1 ? name + " and " + std::to_string(opened - 1) + " more" : name;
}

std::uint32_t LogPort::FileOf(std::uint64_t number) const {
    const auto after =
        std::upper_bound(runs.begin(), runs.end(), number,
                         [](std::uint64_t n, const FileRun& run) { return n < run.from; });
    return after == runs.begin() ? 0 : std::prev(after)->file;
}

// ---- One log fed in order -----------------------------------------------------

struct LogParser::State {
    State(std::string p, std::size_t c)
        : path(std::move(p)), capacity(c), parser(path, log_reading::PieceStart{}, c) {}
    std::string path;
    std::size_t capacity;
    log_reading::PieceParser parser;
    // The bytes fed, and the byte after the last whole line of them.
    std::uint64_t fed = 0, wholeEnd = 0;
};

LogParser::LogParser(std::string path, std::size_t capacity)
    : state_(std::make_unique<State>(std::move(path), capacity)) {}

LogParser::~LogParser() = default;

bool LogParser::Reading() const { return state_->parser.Reading(); }

void LogParser::Feed(std::string_view bytes) {
    State& s = *state_;
    if (const std::size_t end = bytes.rfind('\n'); end != std::string_view::npos) {
        s.wholeEnd = s.fed + end + 1;
    }
    s.fed += bytes.size();
    s.parser.Feed(bytes);
}

LoadedLog LogParser::Finish() {
    log_reading::ReadPiece piece = state_->parser.Finish();
    log_reading::LogSet set(state_->capacity);
    const std::uint32_t file = set.AddFile(state_->path, piece.format);
    set.Take(file, std::move(piece), true);
    set.EndFile(file);
    LoadedLog log = set.Finish(1);
    const bool tail = state_->fed > state_->wholeEnd;
    log.end.offset = state_->wholeEnd;
    log.end.halfLine = tail;
    if (!log.files.empty())
        log.end.lines = log.files.front().lines - (tail && log.files.front().lines > 0);
    return log;
}

// ---- Files read at once ---------------------------------------------------------

namespace {

using namespace log_reading;

std::filesystem::path PathOf(const std::string& utf8) {
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

std::string Utf8Of(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// The name of a folder named with a separator at its end too.
std::string FolderName(std::string path) {
    while (path.size() > 1 && (path.back() == '/' || path.back() == '\\')) path.pop_back();
    return FileNameOf(path);
}

// A file to read, named or in a folder named.
struct Named {
    std::string path;
    bool inFolder = false;
};

// The files `paths` name: a folder's own files (not those of its folders)
// by name; each once.
std::vector<Named> Files(const std::vector<std::string>& paths,
                         std::vector<std::pair<std::string, std::string>>& refused) {
    std::vector<Named> files;
    // A file named twice, or beside its folder, however written, once.
    std::set<std::filesystem::path> seen;
    const auto add = [&](std::string path, bool inFolder) {
        std::error_code error;
        std::filesystem::path same = std::filesystem::weakly_canonical(PathOf(path), error);
        if (error) same = PathOf(path).lexically_normal();
        if (!seen.insert(same.make_preferred()).second) return;
        files.push_back({std::move(path), inFolder});
    };
    for (const std::string& path : paths) {
        std::error_code error;
        if (!std::filesystem::is_directory(PathOf(path), error)) {
            add(path, false);
            continue;
        }
        std::vector<std::string> names;
        std::filesystem::directory_iterator entries(PathOf(path), error), end;
        for (; !error && entries != end; entries.increment(error)) {
            std::error_code kind;
            if (entries->is_regular_file(kind)) names.push_back(Utf8Of(entries->path()));
        }
        if (error) {
            refused.push_back({path, "Could not open the folder " + FolderName(path) + "."});
            continue;
        }
        if (names.empty()) {
            refused.push_back({path, "The folder " + FolderName(path) + " holds no files."});
            continue;
        }
        std::sort(names.begin(), names.end());
        for (std::string& name : names) add(std::move(name), true);
    }
    return files;
}

// The bytes read at the start of a file to see what it is and when its
// first reading is from.
constexpr std::size_t kScanned = 64 << 10;

// What a file's start says of it.
struct Scanned {
    std::string refusal;
    LogFormat format = LogFormat::Csv;
    std::optional<std::int64_t> firstWall;
    std::optional<std::uint64_t> size;  // where it is a file of a size
};

Scanned Scan(const Named& named) {
    Scanned scanned;
    const std::string name = FileNameOf(named.path);
    std::ifstream in(PathOf(named.path), std::ios::binary);
    if (!in) {
        scanned.refusal = "Could not open " + name + ".";
        return scanned;
    }
    std::error_code error;
    if (std::filesystem::is_regular_file(PathOf(named.path), error)) {
        const std::uint64_t size = std::filesystem::file_size(PathOf(named.path), error);
        if (!error) scanned.size = size;
    }
    std::string bytes(kScanned, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    bytes.resize(static_cast<std::size_t>(in.gcount()));
    PieceParser parser(named.path, PieceStart{}, kScanned);
    parser.Feed(bytes);
    // Its start only: a line it ends in the middle is whole further on.
    const ReadPiece start = parser.Finish();
    scanned.refusal = start.refusal;
    scanned.format = start.format;
    if (!start.ports.empty()) scanned.firstWall = start.ports.front().firstWall;
    // A folder's other files are no logs, whatever their first line.
    if (named.inFolder) {
        if (start.firstLine == FirstLine::Unread) {
            scanned.refusal = name + " is empty.";
        } else if (start.firstLine != FirstLine::Header &&
                   start.firstLine != FirstLine::JsonReading) {
            scanned.refusal =
                name +
                " is not a reading log: line 1 is neither the csv header nor a JSON reading.";
        }
    }
    return scanned;
}

// A piece of a file: the lines that begin in [from, to) of its bytes.
struct Piece {
    std::uint32_t file;
    std::uint64_t from, to;
    bool last;
};

constexpr std::uint64_t kToTheEnd = std::numeric_limits<std::uint64_t>::max();

struct PieceRead {
    ReadPiece piece;
    bool failed = false;
    bool cancelled = false;
    // The byte after the piece's last whole line, whether bytes of a line
    // without its end follow it, and, of a file's last piece, the file read.
    std::uint64_t wholeEnd = 0;
    bool tail = false;
    std::optional<FileIdentity> identity;
};

// Reads `piece` of the file at `path` from `start`, a block at a time into
// `block`, adding the bytes of its lines to `done` as they are read.
PieceRead ReadPieceOf(const std::string& path, const Piece& piece, PieceStart start,
                      std::uint64_t keep, const system_pages::Block<char>& block,
                      std::atomic<std::uint64_t>& done, const std::atomic<bool>& cancel) {
    PieceRead read;
    PieceParser parser(path, std::move(start), keep);
    // Taken before the reading: a file put in its place after it is then
    // another to a follower, read from its start.
    if (piece.last) {
        if (const std::optional<FileAtName> at = LookAt(path)) read.identity = at->identity;
    }
    std::ifstream in(PathOf(path), std::ios::binary);
    if (!in) {
        read.failed = true;
        return read;
    }
    // The next bytes from `at` on: up to the piece's end and a line beyond
    // it, or a line's worth where only the end of a line is looked for.
    std::uint64_t at = piece.from;
    const auto next = [&](bool toTheEnd) -> std::string_view {
        std::uint64_t wanted = kLongestLine;
        if (toTheEnd && at < piece.to)
            wanted =
                std::min<std::uint64_t>(piece.to - at, block.size() - kLongestLine) + kLongestLine;
        in.read(block.data(),
                static_cast<std::streamsize>(std::min<std::uint64_t>(wanted, block.size())));
        return {block.data(), static_cast<std::size_t>(in.gcount())};
    };
    std::string_view bytes;
    if (piece.from > 0) {
        // The piece's first line begins after the first end of line at or
        // after its first byte's neighbour: that line is the piece before's.
        in.seekg(static_cast<std::streamoff>(piece.from - 1));
        at = piece.from - 1;
        for (;;) {
            bytes = next(false);
            if (bytes.empty()) {
                read.failed = in.bad();
                read.piece = parser.Finish();
                return read;
            }
            const std::size_t end = bytes.find('\n');
            if (end != std::string_view::npos) {
                bytes.remove_prefix(end + 1);
                at += end + 1;
                break;
            }
            at += bytes.size();
        }
        read.wholeEnd = at;
        // A piece within one line holds none: the line is its first byte's.
        if (at >= piece.to) {
            read.piece = parser.Finish();
            return read;
        }
    } else {
        bytes = next(true);
    }
    while (!bytes.empty() && parser.Reading()) {
        if (cancel.load(std::memory_order_relaxed)) {
            read.cancelled = true;
            return read;
        }
        bool ends = false;
        if (piece.to != kToTheEnd && at + bytes.size() >= piece.to) {
            // Its last line ends at the first end of line from the byte
            // before the next piece's.
            const std::size_t from =
                piece.to - 1 > at ? static_cast<std::size_t>(piece.to - 1 - at) : 0;
            const std::size_t end = bytes.find('\n', from);
            if (end != std::string_view::npos) {
                bytes = bytes.substr(0, end + 1);
                ends = true;
            }
        }
        if (const std::size_t end = bytes.rfind('\n'); end != std::string_view::npos) {
            read.wholeEnd = at + end + 1;
        }
        parser.Feed(bytes);
        done.fetch_add(bytes.size(), std::memory_order_relaxed);
        at += bytes.size();
        if (ends) break;
        bytes = next(true);
    }
    read.failed = in.bad();
    read.tail = at > read.wholeEnd;
    read.piece = parser.Finish();
    return read;
}

// Where the reading of a file's last piece ended.
struct FileEnd {
    std::uint64_t wholeEnd = 0;
    bool tail = false;
    std::optional<FileIdentity> identity;
};

}  // namespace

LoadedLog LoadLogs(const std::vector<std::string>& paths, const std::atomic<bool>& cancel,
                   const LoadProgress& progress, const LoadOptions& options) {
    const unsigned threads =
        std::max(1u, options.threads > 0 ? options.threads : ProcessorsAvailable());
    std::vector<std::pair<std::string, std::string>> refused;
    const std::vector<Named> named = Files(paths, refused);
    std::vector<Scanned> scanned(named.size());
    RunOnThreads(threads, named.size(), [&](std::size_t i) { scanned[i] = Scan(named[i]); });

    // The files in the time of their first reading; those without one in
    // their start (a start of bad lines), after them.
    std::vector<std::size_t> order;
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (scanned[i].refusal.empty()) order.push_back(i);
    }
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        const auto key = [&](std::size_t i) {
            return std::pair(
                scanned[i].firstWall.value_or(std::numeric_limits<std::int64_t>::max()),
                named[i].path);
        };
        return key(a) < key(b);
    });
    LogSet set(options.capacity);
    std::vector<Piece> pieces;
    std::vector<std::string> filePaths;
    std::vector<LogFormat> formats;
    std::uint64_t total = 0;
    for (const std::size_t i : order) {
        const std::uint32_t file = set.AddFile(named[i].path, scanned[i].format);
        filePaths.push_back(named[i].path);
        formats.push_back(scanned[i].format);
        const std::uint64_t size = scanned[i].size.value_or(0);
        total += size;
        const std::uint64_t each = std::max<std::uint64_t>(1, options.pieceBytes);
        const std::uint64_t count =
            scanned[i].size ? std::max<std::uint64_t>(1, (size + each - 1) / each) : 1;
        for (std::uint64_t k = 0; k < count; ++k) {
            const bool last = k + 1 == count;
            pieces.push_back({file, k * each, last ? kToTheEnd : (k + 1) * each, last});
        }
    }
    for (std::size_t i = 0; i < named.size(); ++i) {
        if (!scanned[i].refusal.empty()) set.AddRefused(named[i].path, scanned[i].refusal);
    }
    for (auto& [path, refusal] : refused) set.AddRefused(path, refusal);

    // The readers take the pieces in order, a few ahead of the one taken
    // into the log, so that what waits to be taken stays bounded.
    const unsigned readers = static_cast<unsigned>(std::min<std::size_t>(threads, pieces.size()));
    const std::size_t ahead = 2 * static_cast<std::size_t>(readers);
    std::vector<std::optional<PieceRead>> reads(pieces.size());
    std::mutex mutex;
    std::condition_variable changed;
    std::size_t nextPiece = 0, taken = 0;
    bool stop = false;
    std::atomic<std::uint64_t> done{0};
    const auto reader = [&] {
        const system_pages::Block<char> block(1 << 20);
        for (;;) {
            std::size_t i;
            {
                std::unique_lock lock(mutex);
                changed.wait(lock, [&] {
                    return stop || nextPiece == pieces.size() || nextPiece < taken + ahead;
                });
                if (stop || nextPiece == pieces.size()) return;
                i = nextPiece++;
            }
            const Piece& piece = pieces[i];
            PieceStart start;
            start.fileStart = piece.from == 0;
            start.format = formats[piece.file];
            PieceRead read = ReadPieceOf(filePaths[piece.file], piece, std::move(start),
                                         options.capacity, block, done, cancel);
            std::lock_guard lock(mutex);
            reads[i] = std::move(read);
            changed.notify_all();
        }
    };
    std::vector<std::thread> running;
    for (unsigned t = 0; t < readers; ++t) running.emplace_back(reader);
    const auto stopReaders = [&] {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        changed.notify_all();
        for (std::thread& thread : running) thread.join();
    };
    std::uint64_t reported = ~std::uint64_t{0};
    const auto report = [&] {
        const std::uint64_t now = done.load(std::memory_order_relaxed);
        if (!progress || now == reported) return;
        reported = now;
        progress(now, std::max(total, now));
    };
    const system_pages::Block<char> block(1 << 20);
    std::vector<FileEnd> ends(filePaths.size());
    const auto ended = [&](const Piece& piece, const PieceRead& read) {
        if (piece.last) ends[piece.file] = {read.wholeEnd, read.tail, read.identity};
    };
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        PieceRead read;
        {
            std::unique_lock lock(mutex);
            while (!reads[i] && !cancel.load(std::memory_order_relaxed)) {
                changed.wait_for(lock, std::chrono::milliseconds(20));
                lock.unlock();
                report();
                lock.lock();
            }
            if (!reads[i]) break;  // cancelled
            read = std::move(*reads[i]);
            reads[i].reset();
            std::uint64_t waiting = 0;
            for (std::size_t j = i + 1; j < reads.size() && j < i + 1 + ahead; ++j) {
                if (!reads[j]) continue;
                for (const PiecePort& port : reads[j]->piece.ports) waiting += port.held.Size();
            }
            set.HoldingBeside(waiting);
        }
        if (read.cancelled) break;
        const Piece& piece = pieces[i];
        if (read.failed) {
            set.Unreadable(piece.file);
        } else if (!set.Refused(piece.file)) {
            if (set.TakesAsItIs(piece.file, read.piece)) {
                ended(piece, read);
                set.Take(piece.file, std::move(read.piece), true);
            } else {
                // Read again from where the file's reading stands.
                std::atomic<std::uint64_t> readAgain{0};  // its bytes are counted once
                PieceRead again = ReadPieceOf(filePaths[piece.file], piece, set.StartOf(piece.file),
                                              options.capacity, block, readAgain, cancel);
                if (again.cancelled) break;
                if (again.failed) {
                    set.Unreadable(piece.file);
                } else {
                    ended(piece, again);
                    set.Take(piece.file, std::move(again.piece), false);
                }
            }
        }
        if (piece.last) set.EndFile(piece.file);
        {
            std::lock_guard lock(mutex);
            taken = i + 1;
        }
        changed.notify_all();
        report();
    }
    stopReaders();
    if (cancel.load(std::memory_order_relaxed)) {
        LoadedLog log;
        log.path = paths.empty() ? std::string() : paths.front();
        log.cancelled = true;
        return log;
    }
    report();
    LoadedLog log = set.Finish(threads);
    if (log.path.empty() && !paths.empty()) log.path = paths.front();
    // The last file in time order that opened is the one a log that grows
    // is followed in.
    for (std::size_t k = std::min(ends.size(), log.files.size()); k-- > 0;) {
        if (!log.files[k].refusal.empty()) continue;
        const FileEnd& end = ends[k];
        log.end.index = static_cast<std::uint32_t>(k);
        log.end.offset = end.wholeEnd;
        log.end.lines = log.files[k].lines - (end.tail && log.files[k].lines > 0);
        log.end.file = end.identity;
        log.end.halfLine = end.tail;
        break;
    }
    if (log.refusal.empty() && log.ports.empty()) log.refusal = "Nothing to open.";
    return log;
}

LoadedLog LoadLog(const std::string& path, const std::atomic<bool>& cancel,
                  const LoadProgress& progress, std::size_t capacity) {
    LoadOptions options;
    options.capacity = capacity;
    return LoadLogs({path}, cancel, progress, options);
}

}  // namespace history
