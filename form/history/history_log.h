// Opening a reading log: the csv and JSON Lines that the command-line
// reader writes (one or several ports, with or without a header, rotated
// files) and the History window's own csv, read into a record of its own per
// port. Plain C++, run on a thread of its own: the file is read a chunk at a
// time, its numbers with std::from_chars and its JSON through the parser's
// streaming interface, with progress and a flag that cancels.
//
// A file that is no reading log is refused with the reason and its line;
// a bad line in a log is skipped and counted. Nothing in a file makes the
// memory grow beyond the record's 32 bytes a reading: a line is cut off at
// kLongestLine, the ports at kMostPorts, and each port keeps its newest
// readings up to the record's capacity.
#pragma once

#include <atomic>
#include <cstdint>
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

// One port of an opened log.
struct LogPort {
    std::string name;
    std::uint64_t readings = 0;  // its good lines in the file, kept or not
    // Its newest readings, with gaps where a reading came later than 1.5
    // times the port's usual spacing (the median), and the whole in view.
    History history;
    // That usual spacing, in milliseconds; 0 for fewer than two readings.
    std::int64_t usualMilliseconds = 0;
};

// Where the reading of a log's file ended, so that following it goes on from
// there: nothing read twice, nothing lost.
struct LogEnd {
    std::uint64_t offset = 0;  // the byte after its last whole line
    std::uint64_t lines = 0;   // the whole lines before it
    // The file read; none where the system did not say.
    std::optional<FileIdentity> file;
    // A half line after `offset` was counted as skipped (the last of them).
    bool halfLine = false;
};

struct LoadedLog {
    std::string path;
    LogFormat format = LogFormat::Csv;
    // Why the file is no reading log, with its line; empty when it is one.
    std::string refusal;
    bool cancelled = false;
    std::uint64_t lines = 0;
    std::uint64_t skipped = 0;
    std::uint64_t firstSkipped = 0;  // its line number
    std::string firstSkippedReason;
    std::vector<LogPort> ports;  // in the order of their first line
    LogEnd end;

    // "3 lines skipped; the first, line 17: text in the celsius field."
    // Empty when none was.
    std::string SkippedText() const;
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
// The most ports one log may hold; the lines of any more are bad lines.
inline constexpr std::size_t kMostPorts = 32;

// The reader of one log: fed its bytes in any pieces, in order.
class LogParser {
  public:
    // `capacity`: the most readings kept of each port.
    LogParser(std::string path, std::size_t capacity = Record::kDefaultCapacity);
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

// How far the load has come: bytes read of the file's size.
using LoadProgress = std::function<void(std::uint64_t done, std::uint64_t total)>;

// Reads the log at `path` (UTF-8), a chunk at a time, calling `progress`
// after each chunk, until the end or until `cancel` is set.
LoadedLog LoadLog(const std::string& path, const std::atomic<bool>& cancel,
                  const LoadProgress& progress, std::size_t capacity = Record::kDefaultCapacity);

}  // namespace history
