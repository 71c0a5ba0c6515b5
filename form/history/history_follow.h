// Following an opened log as it grows: the lines the reader appends are
// read on a thread of its own (never the window's, never the board's
// worker), a few times a second, and added on the window thread to their
// port's record, as a live record grows.
//
// The file is followed through its rotations: moved away and made again
// under its name (logrotate's create, or a move and SIGHUP to the reader),
// truncated or replaced under its name (read again from its start, what was
// read before not added twice), and the reader's date-named next file in
// the same folder. A half line at the end is read once it is whole. Nothing
// a file holds, nor a file changing or vanishing under it, grows the memory
// beyond the ports' records: a line is cut off at kLongestLine, the ports
// at kMostPorts, the batches under way at kBatchesUnderWay of kBatchBytes.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "followed_file.h"
#include "history_log.h"
#include "log_lines.h"
#include "worker.h"

namespace history {

// How often the file is looked at while nothing wakes the follower.
inline constexpr std::chrono::milliseconds kFollowEvery{200};
// The bytes read into one batch, and the batches the window has yet to add
// before reading waits for it.
inline constexpr std::size_t kBatchBytes = 1 << 16;
inline constexpr int kBatchesUnderWay = 4;

// One reading read while following.
struct FollowedLine {
    std::uint64_t line = 0;  // in its file, from 1
    std::string port;
    LogReading reading;
};

// What one read of the file found: its readings in the order of their
// lines, and how many lines it skipped, the first named.
struct FollowedBatch {
    // The file followed; another name once the date-named next is.
    std::string path;
    // Counts the times the file was taken from its start again: a new file
    // under its name or the next one, or the file truncated. The lines of
    // a file taken again that are no later than their port's last reading
    // were read before.
    std::uint64_t generation = 0;
    std::vector<FollowedLine> lines;
    std::uint64_t skipped = 0;
    std::uint64_t firstSkipped = 0;
    const char* firstSkippedReason = "";
};

// Whether `name` is the reader's date-named next file after `followed`
// (names without folders): the same but for its digits, and later.
bool IsNextDateNamed(std::string_view followed, std::string_view name);

// Where following a log starts: the loader's end of its file.
struct FollowStart {
    std::string path;
    LogFormat format = LogFormat::Csv;
    LogEnd end;
};

// The reading side of following, on the thread that follows: each Look
// reads what the file has gained since the last and hands it over in
// batches, then looks at what bears the file's name and at its folder.
class LogTail {
  public:
    // What takes each batch, one for each read of the file (empty where
    // the read ended no line); false stops the Look.
    using Hand = std::function<bool(FollowedBatch&&)>;

    explicit LogTail(FollowStart start);
    ~LogTail();
    LogTail(const LogTail&) = delete;
    LogTail& operator=(const LogTail&) = delete;

    void Look(const Hand& hand);
    const std::string& Path() const { return path_; }

  private:
    // Reads from `read_` to the end, a batch at a time; false when stopped.
    bool ReadNew(const Hand& hand, bool& gained);
    void Lines(std::string_view bytes, FollowedBatch& batch);
    void Line(std::string_view text, FollowedBatch& batch);
    void Skip(FollowedBatch& batch, const char* reason) const;
    // Lets the file followed go, its half line skipped; false when `hand` stopped.
    bool Leave(const Hand& hand);
    // Leaves the file followed for `file` (named `path`) from its start.
    bool TakeAgain(const std::string& path, std::unique_ptr<FollowedFile> file, const Hand& hand);
    std::optional<std::string> NextDateNamed() const;

    std::string path_;
    LogFormat format_;
    std::unique_ptr<FollowedFile> file_;
    std::optional<FileIdentity> identity_;
    std::uint64_t read_ = 0;  // the next byte to read
    std::uint64_t line_ = 0;  // the lines ended so far
    std::uint64_t generation_ = 0;
    LineSplitter lines_{kLongestLine};
    // Whether a later date-named file would be the reader's next: none was
    // in the folder when following began.
    bool newest_ = true;
    LogFields fields_;
    std::unique_ptr<char[]> chunk_;
};

// What adding a batch changed, for the window.
struct FollowedChange {
    std::vector<bool> grown;  // by port: it gained readings
    bool portsAdded = false;
    bool skipped = false;  // more lines skipped
    bool renamed = false;  // the log's path is the next file's
    bool Grew(std::size_t port) const { return port < grown.size() && grown[port]; }
};

// The window's side of following: adds each batch to the log's ports, on
// the window thread, as the loader made them: a gap where a reading comes
// later than 1.5 times the port's usual spacing, a line earlier than its
// port's last skipped and counted, a new port in the file a new port of the
// log (up to kMostPorts), each port's newest readings kept up to its
// record's capacity.
class FollowedReadings {
  public:
    // A half line the loader counted as skipped is taken back: it is read
    // once it is whole.
    explicit FollowedReadings(LoadedLog& log);
    FollowedChange Add(const FollowedBatch& batch);

  private:
    struct Port {
        bool any = false;  // a reading yet
        std::int64_t lastWall = 0;
        std::int64_t usual = 0;
        bool usualKnown = false;
        // The first spacings of a port that came without a usual one.
        std::vector<std::int64_t> spacings;
        bool caughtUp = true;  // a reading later than its last in this generation
    };
    void Skip(const FollowedLine& line, const char* reason);
    // The port of `line`, made where it is new; none (ports_.size()) beyond
    // the most a log may have.
    std::size_t PortOf(const FollowedLine& line);
    void Append(std::size_t at, const FollowedLine& line);

    LoadedLog& log_;
    std::vector<Port> ports_;
    std::uint64_t generation_ = 0;
    std::size_t lastPort_ = 0;
    // The batch being added: what it changed, and what it skipped here.
    FollowedChange change_;
    std::uint64_t skipped_ = 0;
    std::uint64_t firstSkipped_ = 0;
    const char* firstSkippedReason_ = "";
};

// An opened log followed: a LogTail on a thread of its own that looks a
// few times a second, its batches posted to `window` and added there to
// `log` by FollowedReadings, `changed` called after each. Gone, it posts
// nothing more, and its thread ends at once, without the window waiting for
// it.
class LogFollow {
  public:
    LogFollow(WindowThread& window, std::shared_ptr<LoadedLog> log,
              std::function<void(const FollowedChange&)> changed);
    ~LogFollow();
    LogFollow(const LogFollow&) = delete;
    LogFollow& operator=(const LogFollow&) = delete;

  private:
    struct Shared;  // with the thread
    void Add(const FollowedBatch& batch);

    std::shared_ptr<LoadedLog> log_;
    FollowedReadings readings_;
    std::function<void(const FollowedChange&)> changed_;
    std::shared_ptr<Shared> shared_;
};

}  // namespace history
