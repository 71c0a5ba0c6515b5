// The files of an opened log made one: each file's pieces taken in order,
// each port's readings across the files in time order, a reading that an
// earlier file holds too (the same port, the same time) once; the readings
// held in all kept within the log's capacity, each port's newest, as they
// come; then each port's record with its gaps, and the runs that say which
// file each entry's line is in.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "history_log.h"
#include "history_log_piece.h"

namespace history::log_reading {

// Runs `work(i)` for each i below `count`, on up to `threads` threads, this
// one among them.
template <typename Work>
void RunOnThreads(unsigned threads, std::size_t count, const Work& work) {
    std::atomic<std::size_t> next{0};
    const auto run = [&] {
        for (std::size_t i; (i = next.fetch_add(1)) < count;) work(i);
    };
    std::vector<std::thread> others;
    for (std::size_t t = 1; t < std::min<std::size_t>(threads, count); ++t)
        others.emplace_back(run);
    run();
    for (std::thread& thread : others) thread.join();
}

class LogSet {
  public:
    // `capacity`: the most entries kept in all the ports.
    explicit LogSet(std::uint64_t capacity);

    // A file of the log, in time order: its index in the log's files.
    std::uint32_t AddFile(std::string path, LogFormat format);
    // A file refused before it was read (not opened, not a log in a
    // folder), after the others.
    void AddRefused(std::string path, std::string refusal);

    // Whether `piece`, the next of `file`, read apart, is what a reading of
    // the file from StartOf would give.
    bool TakesAsItIs(std::uint32_t file, const ReadPiece& piece) const;
    // Where the file's reading stands, from which to read its next piece.
    PieceStart StartOf(std::uint32_t file) const;
    // The next piece of `file`: `apart` read apart (when TakesAsItIs), or
    // else from StartOf.
    void Take(std::uint32_t file, ReadPiece piece, bool apart);
    // After the last piece of `file`.
    void EndFile(std::uint32_t file);
    // Where a file could not be read to its end.
    void Unreadable(std::uint32_t file);
    bool Refused(std::uint32_t file) const { return !files_[file].file.refusal.empty(); }

    // The most entries held at once so far.
    std::uint64_t MostHeld() const { return mostHeld_; }
    // Notes that `entries` more are held elsewhere for a moment (a piece
    // read but not yet taken).
    void HoldingBeside(std::uint64_t entries);

    // The log, its records made on up to `threads` threads.
    LoadedLog Finish(unsigned threads);

  private:
    struct FilePort {
        std::string name;
        std::int64_t lastWall = 0;
        int setPort = -2;  // -2 until its first reading, -1 where the log has no room
        // The set port's newest reading from the files before, while this
        // file's readings of it come no later.
        std::int64_t before = 0;
        bool overlapping = false;
    };
    struct FileState {
        LogFile file;
        std::vector<FilePort> ports;
        std::uint64_t pieces = 0;
    };
    struct SetPort {
        std::string name;
        std::uint64_t readings = 0;
        std::int64_t lastWall = 0;
        bool any = false;
        HeldEntries held;
    };

    void SkippedAt(FileState& file, std::uint64_t line, const char* reason);
    int SetPortOf(const std::string& name);
    const SetPort* SetPortNamed(const std::string& name) const;
    // The earlier files' newest reading of the port `name`, while the
    // file's readings of it may come no later.
    std::optional<std::int64_t> Before(const FileState& file, const std::string& name) const;
    // Whether the earlier files hold a reading of port `name` at `wall`, or
    // held one before it went to make room.
    bool Holds(const std::string& name, std::int64_t wall) const;
    void KeepWithin();

    HeldBound bound_;
    std::vector<FileState> files_;
    std::vector<SetPort> ports_;
    std::uint64_t held_ = 0;
    std::uint64_t mostHeld_ = 0;
};

}  // namespace history::log_reading
