// "Save as CSV…" of an opened log: the files' own lines of the readings
// saved, unchanged, each read again from its own file (the port's runs say
// which) a slice at a time. A log holds no voltage texts from which to make
// its readings' lines anew; a JSON Lines file's readings go out as csv
// lines of the texts its fields hold.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "history_export.h"
#include "history_log.h"

namespace history {

class LogLinesSave final : public SaveInSlices {
  public:
    // Bytes of the log read in one slice: well under a millisecond.
    static constexpr std::size_t kSlice = 1 << 18;

    // The entries [from, to) of `port` of `log`, into `file` (open for
    // writing), which becomes this one's: closed by Finish, or when this goes.
    LogLinesSave(std::shared_ptr<const LoadedLog> log, std::size_t port, std::uint64_t from,
                 std::uint64_t to, std::FILE* file);
    ~LogLinesSave() override;
    LogLinesSave(const LogLinesSave&) = delete;
    LogLinesSave& operator=(const LogLinesSave&) = delete;

    bool WriteSlice() override;
    bool Finish() override;
    // Set where a file of the log could not be read again, or no longer
    // holds the lines it held when it was opened.
    std::string Problem() const override { return problem_; }
    std::uint64_t LinesWritten() const { return lines_; }

  private:
    // The next entry to save that is a reading.
    void SkipGaps();
    // The file the next entry's line is in, open and read from its start
    // where it is not the one read so far; false where it cannot be.
    bool Source();
    // One line of the log, `text` with its end of line.
    void Line(std::string_view text, std::string& out);
    void Fail(const char* why);

    std::shared_ptr<const LoadedLog> log_;
    const LogPort& port_;
    const Record& record_;
    std::FILE* file_;
    std::FILE* source_ = nullptr;
    std::uint32_t sourceFile_ = 0;  // the file of the log source_ reads
    std::uint64_t runEnd_ = 0;      // the entry at which the next file's lines begin
    std::uint64_t next_, to_;
    std::uint64_t line_ = 0;  // the lines of the file read so far
    std::string pending_;     // a line not yet ended in what was read
    bool cut_ = false;        // the line under way is too long to be wanted
    bool headerWritten_ = false;
    bool ok_ = true;
    std::string problem_;
    std::uint64_t lines_ = 0;
    std::unique_ptr<char[]> chunk_;
    LogFields fields_;
    LogReading reading_;
};

}  // namespace history
