#include "history_log_export.h"

#include <algorithm>
#include <string_view>
#include <utility>

#include "named_file.h"
#include "reading_lines.h"

namespace history {

// The lines of one port's entries, read from the log on a stream of their
// own, the line of each entry checked against the entry.
class LogLinesSave::PortLines {
  public:
    // Bytes read from the log at a time.
    static constexpr std::size_t kChunk = 1 << 16;

    PortLines(const LoadedLog& log, const PortStretch& stretch)
        : log_(log),
          port_(log.ports.at(stretch.port)),
          record_(port_.history.Entries()),
          next_(std::max(stretch.from, record_.Begin())),
          to_(std::min(stretch.to, record_.End())),
          chunk_(std::make_unique<char[]>(kChunk)) {
        SkipGaps();
    }
    ~PortLines() {
        if (source_ != nullptr) std::fclose(source_);
    }
    PortLines(const PortLines&) = delete;
    PortLines& operator=(const PortLines&) = delete;

    bool Done() const { return next_ >= to_; }
    // The name of the file its lines are read from now, for what a save says.
    std::string FileName() const {
        return FileNameOf(sourceFile_ < log_.files.size() ? log_.files[sourceFile_].path
                                                          : log_.path);
    }
    // The entry whose line comes next; only while not Done.
    const Entry& Next() const { return record_[next_]; }

    // Reads on to the next entry's line and appends it to `out`, adding the
    // bytes read to `read`; null, or why the log could not give it.
    const char* Take(std::string& out, std::size_t& read) {
        if (!Source()) return kUnread;
        for (;;) {
            while (at_ < got_) {
                std::string_view bytes(chunk_.get() + at_, got_ - at_);
                const std::size_t end = bytes.find('\n');
                const std::string_view piece =
                    bytes.substr(0, end == std::string_view::npos ? end : end + 1);
                at_ += piece.size();
                if (!cut_ && pending_.size() + piece.size() > kLongestLine + 2) {
                    cut_ = true;
                    pending_.clear();
                }
                if (end == std::string_view::npos) {
                    if (!cut_) pending_.append(piece);
                    break;
                }
                ++line_;
                if (cut_) {
                    // Too long to be a reading.
                    cut_ = false;
                    if (line_ == Next().line) return kChanged;
                    continue;
                }
                if (line_ != Next().line) {
                    pending_.clear();
                    continue;
                }
                const char* problem =
                    Copy(pending_.empty() ? piece : std::string_view(pending_.append(piece)), out);
                pending_.clear();
                return problem;
            }
            got_ = std::fread(chunk_.get(), 1, kChunk, source_);
            at_ = 0;
            read += got_;
            // The end of the file, or a failed read, before the line wanted.
            if (got_ == 0) return std::ferror(source_) ? kUnread : kChanged;
        }
    }

    static constexpr const char* kUnread = "could not be read again";
    static constexpr const char* kChanged = "has changed since it was opened";

  private:
    void SkipGaps() {
        while (next_ < to_ && record_[next_].IsGap()) ++next_;
    }

    // The file the next entry's line is in, open and read up to where the
    // lines before it end; false where it could not be opened.
    bool Source() {
        if (source_ != nullptr && next_ < runEnd_) return true;
        const std::uint32_t file = port_.FileOf(next_);
        const auto after =
            std::upper_bound(port_.runs.begin(), port_.runs.end(), next_,
                             [](std::uint64_t n, const FileRun& run) { return n < run.from; });
        runEnd_ = after == port_.runs.end() ? ~std::uint64_t{0} : after->from;
        if (source_ != nullptr && file == sourceFile_) return true;
        if (source_ != nullptr) std::fclose(source_);
        sourceFile_ = file;
        at_ = got_ = 0;
        line_ = 0;
        pending_.clear();
        cut_ = false;
        source_ = file < log_.files.size() ? OpenNamedFile(log_.files[file].path, "rb") : nullptr;
        return source_ != nullptr;
    }

    // The line of the next entry, `text` with its end of line.
    const char* Copy(std::string_view text, std::string& out) {
        const Entry& entry = Next();
        // The byte-order mark is the file's, not the line's: the save's
        // first line is its header.
        if (line_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
        std::string_view bare = text;
        if (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
        if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
        // The line must still be the reading it was when the log was opened.
        const LogFormat format = log_.files[sourceFile_].format;
        if (ParseLogLine(format, bare, fields_, reading_) != nullptr ||
            reading_.wallMilliseconds != entry.wallMilliseconds || reading_.code != entry.Code()) {
            return kChanged;
        }
        if (format == LogFormat::Csv) {
            out.append(text);
        } else {
            out.append(LogLine(LogFormat::Csv, fields_));
        }
        ++next_;
        SkipGaps();
        return nullptr;
    }

    const LoadedLog& log_;
    const LogPort& port_;
    const Record& record_;
    std::uint64_t next_, to_;
    // The file its lines are read from, the log's `sourceFile_`th, up to
    // entry `runEnd_`, where the next file's lines begin.
    std::FILE* source_ = nullptr;
    std::uint32_t sourceFile_ = 0;
    std::uint64_t runEnd_ = 0;
    std::unique_ptr<char[]> chunk_;
    std::size_t at_ = 0, got_ = 0;  // what of the chunk is read, and its bytes
    std::uint64_t line_ = 0;        // the lines of the log read so far
    std::string pending_;           // a line not yet ended in what was read
    bool cut_ = false;              // the line under way is too long to be wanted
    LogFields fields_;
    LogReading reading_;
};

LogLinesSave::LogLinesSave(std::shared_ptr<const LoadedLog> log, std::vector<PortStretch> ports,
                           std::FILE* file)
    : log_(std::move(log)), file_(file) {
    for (const PortStretch& stretch : ports) {
        ports_.push_back(std::make_unique<PortLines>(*log_, stretch));
    }
}

LogLinesSave::~LogLinesSave() {
    if (file_ != nullptr) std::fclose(file_);
}

void LogLinesSave::Fail(const std::string& name, const char* why) {
    if (ok_) problem_ = name + " " + why + "; the save stopped.";
    ok_ = false;
}

bool LogLinesSave::WriteSlice() {
    if (!ok_) return false;
    std::string out;
    if (!headerWritten_) {
        out = CsvHeader();
        headerWritten_ = true;
    }
    // The port whose next line is the earliest, one line at a time.
    PortLines* next = nullptr;
    for (std::size_t read = 0; read < kSlice && ok_;) {
        next = nullptr;
        for (const auto& port : ports_) {
            if (port->Done()) continue;
            const Entry& entry = port->Next();
            if (next == nullptr || entry.wallMilliseconds < next->Next().wallMilliseconds ||
                (entry.wallMilliseconds == next->Next().wallMilliseconds &&
                 entry.line < next->Next().line)) {
                next = port.get();
            }
        }
        if (next == nullptr) break;
        if (const char* problem = next->Take(out, read)) {
            Fail(next->FileName(), problem);
        } else {
            ++lines_;
        }
    }
    if (std::fwrite(out.data(), 1, out.size(), file_) != out.size()) ok_ = false;
    if (!ok_) return false;
    for (const auto& port : ports_) {
        if (!port->Done()) return true;
    }
    return false;
}

bool LogLinesSave::Finish() {
    if (file_ == nullptr) return false;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok_ && closed;
}

}  // namespace history
