// Opening reading logs: the csv and JSON Lines that the command-line
// reader writes (one or several ports, with or without a header, rotated
// files) and the History window's own csv, one file or several at once (a
// folder's logs, a month of daily files), read into one record per port:
// the files in time order, a reading repeated across them once. Plain C++,
// run on a thread of its own, which reads the files, and large files in
// pieces, on threads of their own: their numbers with std::from_chars and
// their JSON by the reader's own shape or the parser's streaming interface,
// with progress and a flag that cancels.
//
// A file that is no reading log is refused with the reason and its line
// while the others open; a bad line in a log is skipped and counted, per
// file. Nothing in the files makes the memory grow beyond one bound: a line
// is cut off at kLongestLine, the ports at kMostPorts, and the readings held
// in all at the load's capacity (kMostHeld), each port keeping its newest.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "followed_file.h"
#include "history_record.h"
#include "reading_lines.h"

namespace history {

// The log's format, its fields and the reading of a line are the
// measurement's (reading_lines.h).
using ::LogFields;
using ::LogFormat;
using ::LogReading;
using ::ParseLogLine;

// One file of an opened log.
struct LogFile {
    std::string path;
    LogFormat format = LogFormat::Csv;
    // Why the file is no reading log, with its line; empty when it is one.
    std::string refusal;
    std::uint64_t lines = 0;
    std::uint64_t skipped = 0;
    std::uint64_t firstSkipped = 0;  // its line number
    std::string firstSkippedReason;
    // Its readings that an earlier file of the log holds too: the same
    // port at the same time, counted once.
    std::uint64_t repeated = 0;

    // "3 lines skipped; the first, line 17: text in the celsius field."
    // Empty when none was.
    std::string SkippedText() const;
};

// From entry `from` of a port's record on (up to the next run's), the
// entries' lines are those of file `file` of the log.
struct FileRun {
    std::uint64_t from = 0;
    std::uint32_t file = 0;
};

// One port of an opened log.
struct LogPort {
    std::string name;
    // Its readings in the files, kept or not, each counted once.
    std::uint64_t readings = 0;
    // Its newest readings, with gaps where a reading came later than 1.5
    // times the port's usual spacing (the median), and the whole in view.
    History history;
    // Which file the lines of its entries are in, in entry order: one run
    // per file that holds its readings.
    std::vector<FileRun> runs;
    // That usual spacing, in milliseconds; 0 for fewer than two readings.
    std::int64_t usualMilliseconds = 0;

    // The file entry `number` of the record is from.
    std::uint32_t FileOf(std::uint64_t number) const;
};

// Where the reading of a log's last file ended, so that following it goes
// on from there: nothing read twice, nothing lost.
struct LogEnd {
    std::uint32_t index = 0;   // the file's place in the log's files
    std::uint64_t offset = 0;  // the byte after its last whole line
    std::uint64_t lines = 0;   // the whole lines before it
    // The file read; none where the system did not say.
    std::optional<FileIdentity> file;
    // A half line after `offset` was counted as skipped (the last of them).
    bool halfLine = false;
};

// An opened log: one file, or several read as one.
struct LoadedLog {
    // The first file opened (in time order), or the first named where none
    // opened; its format.
    std::string path;
    LogFormat format = LogFormat::Csv;
    // Why no file opened, each file's reason; empty when one did.
    std::string refusal;
    bool cancelled = false;
    // Over all the files: their lines, the lines skipped, and the first
    // skipped of the first file that skipped any.
    std::uint64_t lines = 0;
    std::uint64_t skipped = 0;
    std::uint64_t firstSkipped = 0;
    std::string firstSkippedReason;
    // The files opened in time order (the time of their first reading),
    // then those refused.
    std::vector<LogFile> files;
    // In the order of their first line, the files in time order; adding one
    // moves none.
    std::deque<LogPort> ports;
    // The most readings the load held at once, in memory of 32 bytes each.
    std::uint64_t mostHeld = 0;
    // Of the last file in time order, which a log that grows is followed in.
    LogEnd end;

    // What the load left out: for one file, its SkippedText; for several,
    // each refused file's reason and each other's skipped lines, after its
    // name. Empty when nothing was.
    std::string SkippedText() const;
    // "night.csv", or "lab-2026-12-01.csv and 29 more" for several files.
    std::string Name() const;
};

// The file's name without its folders, for the window's texts.
std::string FileNameOf(const std::string& path);
// The folder `path` is in, without a separator at its end but where it is
// the root ("/", "C:\"); empty for a bare name.
std::string FolderOf(const std::string& path);

// "Newest 1209600 of 1500000 readings kept." where a port had more readings
// than its record holds; empty otherwise.
std::string KeptText(const LogPort& port);

// The longest line read whole; a longer one is a bad line.
inline constexpr std::size_t kLongestLine = 4096;
// The most ports one log may hold, of one file or several; the lines of any
// more are bad lines.
inline constexpr std::size_t kMostPorts = 32;
// The most entries (readings and gaps) an opened log keeps in all its
// ports: 268 MB of 32-byte entries, a month of one board at 0.5 s and more.
// Beyond it each port keeps its newest, the ports levelled: one with fewer
// keeps all of its own.
inline constexpr std::size_t kMostHeld = std::size_t{1} << 23;

// The reader of one log: fed its bytes in any pieces, in order.
class LogParser {
  public:
    // `capacity`: the most entries kept in all the ports.
    LogParser(std::string path, std::size_t capacity = kMostHeld);
    ~LogParser();
    LogParser(const LogParser&) = delete;
    LogParser& operator=(const LogParser&) = delete;

    void Feed(std::string_view bytes);
    // False once the file has been refused: nothing more need be fed.
    bool Reading() const;
    // The log, after the last bytes.
    LoadedLog Finish();

  private:
    struct State;
    std::unique_ptr<State> state_;
};

// How far the load has come: bytes read of the files' sizes.
using LoadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

struct LoadOptions {
    // The most entries kept in all the ports.
    std::size_t capacity = kMostHeld;
    // A file larger than this is read in pieces of about it, at once.
    std::uint64_t pieceBytes = std::uint64_t{8} << 20;
    // The threads that read; 0 for as many as the processors the process may run on.
    unsigned threads = 0;
};

// Reads the logs at `paths` (UTF-8) as one log: a folder as its reading
// logs, the files whose first line is the csv header or a JSON reading
// (the others refused, and said so); the files in time order, each port
// one record across them. It calls `progress` on its own thread as the
// reading goes, until the end or until `cancel` is set.
LoadedLog LoadLogs(const std::vector<std::string>& paths, const std::atomic<bool>& cancel,
                   const LoadProgress& progress, const LoadOptions& options = {});

// The log at `path` alone.
LoadedLog LoadLog(const std::string& path, const std::atomic<bool>& cancel,
                  const LoadProgress& progress, std::size_t capacity = kMostHeld);

}  // namespace history
