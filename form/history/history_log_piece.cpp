#include "history_log_piece.h"

#include <algorithm>
#include <limits>
#include <numeric>

#include "history_log.h"

namespace history::log_reading {

void HeldEntries::Push(const Entry& entry) {
    if (chunks_.empty() || chunks_.back().end == chunks_.back().room) {
        // Doubling from a small first chunk: a port with few readings in a
        // piece takes little, one with many a few large chunks.
        const std::uint32_t room =
            chunks_.empty() ? kFirstChunk : std::min(kChunk, chunks_.back().room * 2);
        Chunk chunk;
        chunk.entries = system_pages::Block<Entry>(room);
        chunk.room = room;
        // A port tagged earlier goes on growing under the same file and line offset.
        if (!chunks_.empty()) {
            chunk.file = chunks_.back().file;
            chunk.lineOffset = chunks_.back().lineOffset;
        }
        chunks_.push_back(std::move(chunk));
    }
    Chunk& last = chunks_.back();
    last.entries[last.end++] = entry;
    ++size_;
}

void HeldEntries::DropOldest(std::uint64_t count) {
    count = std::min(count, size_);
    size_ -= count;
    while (count > 0) {
        Chunk& oldest = chunks_.front();
        const std::uint64_t here = std::min<std::uint64_t>(count, oldest.end - oldest.begin);
        oldest.begin += static_cast<std::uint32_t>(here);
        count -= here;
        // A chunk is freed as soon as it is empty, even with room left at its end. No empty chunk
        // stays in the queue, which Oldest and Holds rely on.
        if (oldest.begin == oldest.end) chunks_.pop_front();
    }
}

void HeldEntries::Append(HeldEntries&& other) {
    for (Chunk& chunk : other.chunks_) {
        if (chunk.begin < chunk.end) chunks_.push_back(std::move(chunk));
    }
    size_ += other.size_;
    other.chunks_.clear();
    other.size_ = 0;
}

// Overwrites the tags of all chunks, so it must come before Append brings in chunks of another
// file.
void HeldEntries::Tag(std::uint32_t file, std::uint64_t lineOffset) {
    for (Chunk& chunk : chunks_) {
        chunk.file = file;
        chunk.lineOffset = lineOffset;
    }
}

// Two binary searches, which need times that never fall within a chunk or from one to the next.
// With chunks ending at 50 and 90, a search for 70 passes the first and looks in the second for
// the first entry not before 70.
bool HeldEntries::Holds(std::int64_t wall) const {
    // The first chunk whose newest entry is not earlier, then within it.
    const auto chunk = std::partition_point(chunks_.begin(), chunks_.end(), [wall](const Chunk& c) {
        return c.entries[c.end - 1].wallMilliseconds < wall;
    });
    if (chunk == chunks_.end()) return false;
    const Entry* begin = &chunk->entries[chunk->begin];
    const Entry* end = begin + (chunk->end - chunk->begin);
    const Entry* at = std::partition_point(
        begin, end, [wall](const Entry& e) { return e.wallMilliseconds < wall; });
    return at != end && at->wallMilliseconds == wall;
}

// Serves the smallest demands first. For wanted {10, 2, 9} and keep 15, the 2 is granted whole,
// leaving 13 for two; 9 each would need 18, so the level is 6 with 1 over, giving {7, 2, 6}.
std::vector<std::uint64_t> Levelled(const std::vector<std::uint64_t>& wanted, std::uint64_t keep) {
    if (std::accumulate(wanted.begin(), wanted.end(), std::uint64_t{0}) <= keep) return wanted;
    std::vector<std::size_t> order(wanted.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return wanted[a] < wanted[b]; });
    std::vector<std::uint64_t> shares(wanted.size());
    std::uint64_t left = keep;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::uint64_t rest = order.size() - i;
        // The smallest demand left is met whole only if all those left could have as much.
        if (wanted[order[i]] * rest <= left) {
            shares[order[i]] = wanted[order[i]];
            left -= wanted[order[i]];
            continue;
        }
        // The level for the rest, each wanting more than it.
        const std::uint64_t level = left / rest;
        std::uint64_t remainder = left % rest;
        for (std::size_t p = 0; p < wanted.size(); ++p) {
            // Walks in the caller's order, not by size, so the remainder goes to the earliest
            // ports. The demands passed over here already have their shares.
            if (std::find(order.begin() + i, order.end(), p) == order.end()) continue;
            shares[p] = level + (remainder > 0 ? 1 : 0);
            if (remainder > 0) --remainder;
        }
        break;
    }
    return shares;
}

void KeepAtMost(const std::vector<HeldEntries*>& ports, std::uint64_t keep) {
    std::vector<std::uint64_t> sizes;
    for (const HeldEntries* port : ports) sizes.push_back(port->Size());
    const std::vector<std::uint64_t> shares = Levelled(sizes, keep);
    // A share never exceeds its demand, even with the extra one, so the subtraction cannot wrap.
    for (std::size_t i = 0; i < ports.size(); ++i) ports[i]->DropOldest(sizes[i] - shares[i]);
}

// ---- A piece's lines ------------------------------------------------------------

PieceParser::PieceParser(std::string name, PieceStart start, std::uint64_t keep)
    : name_(std::move(name)),
      bound_(keep),
      decided_(!start.fileStart),
      line_(start.lines),
      before_(std::move(start.before)),
      holds_(std::move(start.holds)) {
    piece_.format = start.format;
    for (auto& [portName, lastWall] : start.ports) {
        PiecePort& port = piece_.ports.emplace_back();
        port.name = std::move(portName);
        port.firstWall = port.lastWall = lastWall;
        // overlap_ runs parallel to the ports: whatever adds a port must add here too.
        overlap_.push_back(before_ ? before_(port.name) : std::nullopt);
    }
    // The start's ports have had readings: the earlier-reading rule holds
    // for them from the first line.
    known_ = piece_.ports.size();
}

void PieceParser::Refuse(const std::string& why) {
    piece_.firstLine = FirstLine::Refused;
    piece_.refusal = FileNameOf(name_) + " is not a reading log: " + why + ".";
}

void PieceParser::Skip(const char* reason) {
    // Only the first skip keeps its line and reason. The pointer is stored, not the text, so the
    // reason must outlive the piece.
    if (piece_.skipped++ == 0) {
        piece_.firstSkipped = line_;
        piece_.firstSkippedReason = reason;
    }
}

void PieceParser::Line(std::string_view text, bool whole) {
    ++line_;
    ++piece_.lines;
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    if (!decided_) {
        if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        First(text, whole);
        return;
    }
    // Skipped even if it would parse, since a number cut short can still look like a number.
    if (!whole) return Skip("a half line at the end (no end of line)");
    if (text.empty()) return Skip("an empty line");
    if (piece_.format == LogFormat::Csv && IsCsvHeader(text)) return Skip("a second header");
    if (const char* problem = ParseLogLine(piece_.format, text, fields_, reading_)) {
        return Skip(problem);
    }
    Add();
}

// The first line says what the file is.
void PieceParser::First(std::string_view text, bool whole) {
    decided_ = true;
    if (IsCsvHeader(text)) {
        piece_.format = LogFormat::Csv;
        piece_.firstLine = FirstLine::Header;
        return;
    }
    piece_.format = !text.empty() && text.front() == '{' ? LogFormat::JsonLines : LogFormat::Csv;
    const char* problem =
        text.empty() ? "it is empty" : ParseLogLine(piece_.format, text, fields_, reading_);
    if (problem == nullptr) {
        piece_.firstLine =
            piece_.format == LogFormat::Csv ? FirstLine::CsvReading : FirstLine::JsonReading;
        // Such a line still settles the format, though its reading is not added.
        if (!whole) return Skip("a half line at the end (no end of line)");
        Add();
        return;
    }
    if (piece_.format == LogFormat::JsonLines) {
        Refuse("line 1 is no JSON reading (" + std::string(problem) + ")");
    } else if (text.size() >= 19 && text[4] == '-' && text[10] == ' ' && text[13] == ':') {
        // The shape tested is a date, a space and a time; the length test comes first to keep the
        // indexing in range.
        Refuse("line 1 is the reader's text output, not csv or JSON Lines");
    } else {
        Refuse("line 1 is neither the csv header nor a reading (" + std::string(problem) + ")");
    }
}

void PieceParser::Add() {
    // Entry lines are 32 bits wide, and the cast below would wrap.
    if (line_ > std::numeric_limits<std::uint32_t>::max()) {
        return Skip("beyond the 4294967295 lines a log may have");
    }
    std::vector<PiecePort>& ports = piece_.ports;
    // Tries the port of the previous reading first, so a run of lines from one port needs no
    // search.
    std::size_t at = lastPort_;
    if (at >= ports.size() || ports[at].name != fields_.port) {
        at = 0;
        while (at < ports.size() && ports[at].name != fields_.port) ++at;
        if (at == ports.size()) {
            if (ports.size() == kMostPorts) return Skip("more ports than a log may have");
            ports.emplace_back().name = fields_.port;
            overlap_.push_back(before_ ? before_(fields_.port) : std::nullopt);
        }
        lastPort_ = at;
    }
    // Taken only after the emplace_back above, which may move the ports.
    PiecePort& port = ports[at];
    // A new port's lastWall is just its initial zero, so it must not be compared. Equal times
    // pass: after 500, 499 is skipped and 500 is taken.
    const bool any = port.readings > 0 || at < known_;
    if (any && reading_.wallMilliseconds < port.lastWall) {
        return Skip("earlier than the line before it of the same port");
    }
    if (port.readings++ == 0) {
        port.firstLine = line_;
        port.firstWall = reading_.wallMilliseconds;
    }
    port.lastWall = reading_.wallMilliseconds;
    // A reading the earlier files hold too, once; one among theirs that
    // they do not, out of order.
    if (overlap_[at] && reading_.wallMilliseconds <= *overlap_[at]) {
        // With the earlier files' newest at 900, a reading at 850 that they hold counts as
        // repeated, and one they lack is skipped. holds_ must be set whenever before_ gives a
        // time.
        if (holds_(port.name, reading_.wallMilliseconds)) {
            ++port.repeated;
        } else {
            ++port.outOfOrder;
            Skip("earlier than the readings of the same port in the file before it");
        }
        return;
    }
    // Times of a port never fall from here on, so no later reading can overlap.
    overlap_[at].reset();
    Entry entry;
    entry.wallMilliseconds = reading_.wallMilliseconds;
    entry.steadyMicroseconds = reading_.wallMilliseconds * 1000;
    entry.celsius = reading_.celsius;
    entry.voltage = reading_.voltage;
    // Low byte first: code 0x1234 becomes {0x34, 0x12}.
    entry.sample = {static_cast<std::uint8_t>(reading_.code & 0xFF),
                    static_cast<std::uint8_t>(reading_.code >> 8)};
    entry.voltages = 0;  // a log holds no voltage texts
    entry.line = static_cast<std::uint32_t>(line_);
    port.held.Push(entry);
    piece_.mostHeld = std::max(piece_.mostHeld, ++held_);
    // For keep 3200 the margin is 101: at 3402 entries the oldest 101 go, leaving 3301. held_
    // rises by one at a time, so equality cannot be missed.
    if (held_ == bound_.Most()) {
        std::vector<HeldEntries*> held;
        for (PiecePort& p : ports) held.push_back(&p.held);
        KeepAtMost(held, bound_.After());
        held_ = bound_.After();
    }
}

void PieceParser::TooLong() {
    ++line_;
    ++piece_.lines;
    if (!decided_) {
        decided_ = true;
        Refuse("line 1 is longer than any reading");
    } else {
        Skip("a line longer than any reading");
    }
}

void PieceParser::Feed(std::string_view bytes) {
    lines_.Feed(
        bytes, [this](std::string_view text) { Line(text, true); }, [this] { TooLong(); },
        [this] { return Reading(); });
}

ReadPiece PieceParser::Finish() {
    if (Reading() && lines_.UnderWay()) {
        if (lines_.Cut()) {
            TooLong();
        } else {
            Line(lines_.Pending(), false);
        }
        lines_.Clear();
    }
    return std::move(piece_);
}

}  // namespace history::log_reading
