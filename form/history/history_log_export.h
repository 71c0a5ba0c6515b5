// "Save as CSV…" of an opened log: the files' own lines of the readings
// saved, unchanged, each read again from its own file (the port's runs say
// which) a slice at a time, the lines of several ports merged in time order.
// A log holds no voltage texts from which to make its readings' lines anew;
// a JSON Lines file's readings go out as csv lines of the texts its fields
// hold.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "history_export.h"
#include "history_log.h"

namespace history {

// The entries [from, to) of port `port` of a log, to be saved.
struct PortStretch {
    std::size_t port;
    std::uint64_t from, to;
};

class LogLinesSave final : public SaveInSlices {
  public:
    // Bytes of the log read in one slice, over every port: well under a
    // millisecond.
    static constexpr std::size_t kSlice = 1 << 18;

    // The entries of each of `ports` of `log`, into `file` (open for
    // writing), which becomes this one's: closed by Finish, or when this
    // goes. The lines go out in the order of their times; of lines stamped
    // alike, the one earlier in the log first. Each port reads the log on a
    // stream of its own, so that its lines come in its own order however the
    // ports' lines lie in the file.
    LogLinesSave(std::shared_ptr<const LoadedLog> log, std::vector<PortStretch> ports,
                 std::FILE* file);
    ~LogLinesSave() override;
    LogLinesSave(const LogLinesSave&) = delete;
    LogLinesSave& operator=(const LogLinesSave&) = delete;

    bool WriteSlice() override;
    bool Finish() override;
    // Set where the log could not be read again, or no longer holds the
    // lines it held when it was opened.
    std::string Problem() const override { return problem_; }
    std::uint64_t LinesWritten() const { return lines_; }

  private:
    class PortLines;  // one port's lines, read on from the log
    // Stops the save: `name`, the file that could not give a line, `why`.
    void Fail(const std::string& name, const char* why);

    std::shared_ptr<const LoadedLog> log_;
    std::vector<std::unique_ptr<PortLines>> ports_;
    std::FILE* file_;
    bool headerWritten_ = false;
    bool ok_ = true;
    std::string problem_;
    std::uint64_t lines_ = 0;
};

}  // namespace history
