// The output file (--output).
#pragma once

#include <optional>
#include <string>

#include "lines.h"
#include "streams.h"

namespace cli {

// Appends lines to a file named by a strftime pattern: a csv header only
// into a new or empty file, each line whole (a line cut short by a full disk
// is taken back), a new file when the name changes, and a reopen on request.
class FileOutput {
  public:
    FileOutput(std::string pattern, std::string header);
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;
    // Opens the file named for `time`; false with LastError() when it
    // cannot be opened.
    bool Open(const LocalTime& time);
    // Writes the line into the file named for `time`, opening it first
    // when the name changed or a reopen is due.
    WriteResult Write(const LocalTime& time, const std::string& line);
    void RequestReopen() { reopen_ = true; }
    // "cannot write to PATH: No space left on device"
    const std::string& LastError() const { return error_; }

  private:
    // The name a pattern gave; none when it would be too long.
    bool OpenNamed(const std::optional<std::string>& expanded);
    void Close();
    std::string pattern_;
    std::string header_;
    std::string name_;
    void* file_ = nullptr;  // std::FILE*, kept out of this header
    bool reopen_ = false;
    std::string error_;
};

}  // namespace cli
