// The lines of a reading log read into each port's entries: the rules of a
// line (what is a reading, what is skipped and why, what refuses the file)
// over the bytes of a whole log, or of a piece of one that begins where a
// line does. A piece read apart knows nothing of the lines before it; where
// those would have decided something about it (a port's earlier reading, the
// ports the file already has, the file's count of lines), LogSet
// (history_log_set.h) reads it again from where the file's reading stood,
// so that a log read in pieces is read exactly as a log read whole.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "history_log.h"
#include "history_record.h"
#include "log_lines.h"
#include "reading_lines.h"
#include "system_pages.h"

namespace history::log_reading {

// A run of one port's entries from one piece of one file.
struct Chunk {
    system_pages::Block<Entry> entries;  // taken as they fill, left uninitialised
    std::uint32_t begin = 0, end = 0, room = 0;
    std::uint32_t file = 0;        // the file its lines are in, in the set's order
    std::uint64_t lineOffset = 0;  // added to its entries' lines: the file's lines before them
};

// One port's entries in time order, in chunks that grow to kChunk entries:
// the oldest are let go a chunk's memory at a time.
class HeldEntries {
  public:
    static constexpr std::uint32_t kFirstChunk = 256, kChunk = 1 << 16;

    HeldEntries() = default;
    HeldEntries(const HeldEntries&) = delete;
    HeldEntries& operator=(const HeldEntries&) = delete;
    // Moved, not copied, as the ports' vectors grow.
    HeldEntries(HeldEntries&&) noexcept = default;
    HeldEntries& operator=(HeldEntries&&) noexcept = default;

    std::uint64_t Size() const { return size_; }
    void Push(const Entry& entry);
    // Lets the `count` oldest go.
    void DropOldest(std::uint64_t count);
    // `other`'s entries after these, none of them earlier.
    void Append(HeldEntries&& other);
    // Every chunk's file and line offset.
    void Tag(std::uint32_t file, std::uint64_t lineOffset);
    const Entry& Oldest() const { return chunks_.front().entries[chunks_.front().begin]; }
    // Whether an entry stamped `wallMilliseconds` is held.
    bool Holds(std::int64_t wallMilliseconds) const;
    // Calls `visit(entry)` for each entry, oldest first, until it returns false.
    template <typename Visit>
    void ForEach(Visit visit) const {
        for (const Chunk& chunk : chunks_) {
            for (std::uint32_t i = chunk.begin; i < chunk.end; ++i) {
                if (!visit(chunk.entries[i])) return;
            }
        }
    }
    // Takes the chunks, oldest first, letting each go once `visit` is done with it.
    template <typename Visit>
    void Drain(Visit visit) {
        while (!chunks_.empty()) {
            visit(const_cast<const Chunk&>(chunks_.front()));
            size_ -= chunks_.front().end - chunks_.front().begin;
            chunks_.pop_front();
        }
    }

  private:
    std::deque<Chunk> chunks_;
    std::uint64_t size_ = 0;
};

// Lets the oldest entries go from the ports that hold the most, each down
// to one level, until they hold `keep` in all.
void KeepAtMost(const std::vector<HeldEntries*>& ports, std::uint64_t keep);

// Shares of `keep` for demands `wanted`: each demand whole up to one level,
// the rest the level, a remainder one more each to the first of those; the
// demands themselves where they fit.
std::vector<std::uint64_t> Levelled(const std::vector<std::uint64_t>& wanted, std::uint64_t keep);

// The entries held at once before the oldest go: `keep` and a margin, so
// that they go in batches, never fewer than a share of `keep` would keep.
struct HeldBound {
    explicit HeldBound(std::uint64_t keep) : keep(keep), margin(keep / 32 + 1) {}
    std::uint64_t keep, margin;
    std::uint64_t Most() const { return keep + 2 * margin; }
    std::uint64_t After() const { return keep + margin; }
};

// What the lines before a piece decided.
struct PieceStart {
    bool fileStart = true;              // the piece begins with the file's first line
    LogFormat format = LogFormat::Csv;  // line 1's, where it does not
    std::uint64_t lines = 0;            // the file's lines before it
    // The file's ports so far and the time of their last reading.
    std::vector<std::pair<std::string, std::int64_t>> ports;
    // What the log's earlier files hold, where the piece is read from the
    // log's state: for a port, their newest reading while this file's may
    // come no later; and whether they hold (or held, before it went to make
    // room) a reading at a time.
    std::function<std::optional<std::int64_t>(const std::string& port)> before;
    std::function<bool(const std::string& port, std::int64_t wall)> holds;
};

// What line 1 is.
enum class FirstLine { Unread, Header, CsvReading, JsonReading, Refused };

struct PiecePort {
    std::string name;
    std::uint64_t readings = 0;   // in the piece, held or not
    std::uint64_t firstLine = 0;  // the line of its first reading in the piece
    std::int64_t firstWall = 0, lastWall = 0;
    // Of its readings, where the start knows the earlier files: those they
    // hold too, and those skipped as earlier than theirs.
    std::uint64_t repeated = 0, outOfOrder = 0;
    HeldEntries held;

    // Whether some of its readings went to make room.
    bool LetGo() const { return readings - repeated - outOfOrder > held.Size(); }
};

struct ReadPiece {
    LogFormat format = LogFormat::Csv;
    FirstLine firstLine = FirstLine::Unread;
    std::string refusal;      // why line 1 makes the file no reading log
    std::uint64_t lines = 0;  // the lines begun in the piece
    std::uint64_t skipped = 0;
    std::uint64_t firstSkipped = 0;  // its line, the start's lines counted
    const char* firstSkippedReason = nullptr;
    // The start's ports, then the piece's new ones in the order of their first line.
    std::vector<PiecePort> ports;
    std::uint64_t mostHeld = 0;  // the most entries held at once
};

// The reader of a piece: fed its bytes in any pieces, in order.
class PieceParser {
  public:
    // `name`, the file's, for its refusal; `keep`, the most entries it need
    // keep in all, its ports' newest.
    PieceParser(std::string name, PieceStart start, std::uint64_t keep);
    void Feed(std::string_view bytes);
    // False once line 1 has refused the file.
    bool Reading() const { return piece_.refusal.empty(); }
    // The piece, after its last bytes: a line without its end is a half line.
    ReadPiece Finish();

  private:
    void Refuse(const std::string& why);
    void Skip(const char* reason);
    // A line longer than any reading: line 1 refuses the file.
    void TooLong();
    void Line(std::string_view text, bool whole);
    void First(std::string_view text, bool whole);
    void Add();

    std::string name_;
    ReadPiece piece_;
    HeldBound bound_;
    std::uint64_t held_ = 0;
    bool decided_;
    LineSplitter lines_{kLongestLine};
    std::uint64_t line_;  // the file's lines so far
    std::size_t lastPort_ = 0;
    std::size_t known_ = 0;  // the start's ports
    std::function<std::optional<std::int64_t>(const std::string&)> before_;
    std::function<bool(const std::string&, std::int64_t)> holds_;
    // Per port, the earlier files' newest reading while this file's come no later.
    std::vector<std::optional<std::int64_t>> overlap_;
    LogFields fields_;
    LogReading reading_;
};

}  // namespace history::log_reading
