#include "history_log_export.h"

#include <algorithm>
#include <utility>

#include "named_file.h"
#include "reading_lines.h"

namespace history {

LogLinesSave::LogLinesSave(std::shared_ptr<const LoadedLog> log, std::size_t port,
                           std::uint64_t from, std::uint64_t to, std::FILE* file)
    : log_(std::move(log)),
      port_(log_->ports.at(port)),
      record_(port_.history.Entries()),
      file_(file),
      next_(std::max(from, record_.Begin())),
      to_(std::min(to, record_.End())),
      chunk_(std::make_unique<char[]>(kSlice)) {
    SkipGaps();
    Source();
}

LogLinesSave::~LogLinesSave() {
    if (source_ != nullptr) std::fclose(source_);
    if (file_ != nullptr) std::fclose(file_);
}

void LogLinesSave::Fail(const char* why) {
    const std::string& path =
        sourceFile_ < log_->files.size() ? log_->files[sourceFile_].path : log_->path;
    if (ok_) problem_ = FileNameOf(path) + " " + why + "; the save stopped.";
    ok_ = false;
}

void LogLinesSave::SkipGaps() {
    while (next_ < to_ && record_[next_].IsGap()) ++next_;
}

bool LogLinesSave::Source() {
    if (!ok_ || next_ >= to_) return ok_;
    if (source_ != nullptr && next_ < runEnd_) return true;
    const std::uint32_t file = port_.FileOf(next_);
    const auto after =
        std::upper_bound(port_.runs.begin(), port_.runs.end(), next_,
                         [](std::uint64_t n, const FileRun& run) { return n < run.from; });
    runEnd_ = after == port_.runs.end() ? ~std::uint64_t{0} : after->from;
    if (source_ != nullptr && file == sourceFile_) return true;
    if (source_ != nullptr) std::fclose(source_);
    sourceFile_ = file;
    line_ = 0;
    pending_.clear();
    cut_ = false;
    source_ = file < log_->files.size() ? OpenNamedFile(log_->files[file].path, "rb") : nullptr;
    if (source_ == nullptr) Fail("could not be read again");
    return ok_;
}

void LogLinesSave::Line(std::string_view text, std::string& out) {
    ++line_;
    if (next_ >= to_ || record_[next_].line != line_) return;
    const Entry& entry = record_[next_];
    // The byte-order mark is the file's, not the line's: the save's first
    // line is its header.
    if (line_ == 1 && text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::string_view bare = text;
    if (!bare.empty() && bare.back() == '\n') bare.remove_suffix(1);
    if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
    // The line must still be the reading it was when the log was opened.
    const LogFormat format = log_->files[sourceFile_].format;
    if (ParseLogLine(format, bare, fields_, reading_) != nullptr ||
        reading_.wallMilliseconds != entry.wallMilliseconds || reading_.code != entry.Code()) {
        return Fail("has changed since it was opened");
    }
    if (format == LogFormat::Csv) {
        out.append(text);
    } else {
        out.append(LogLine(LogFormat::Csv, fields_));
    }
    ++lines_;
    ++next_;
    SkipGaps();
}

bool LogLinesSave::WriteSlice() {
    if (!ok_) return false;
    std::string out;
    if (!headerWritten_) {
        out = CsvHeader();
        headerWritten_ = true;
    }
    if (next_ < to_ && Source()) {
        const std::size_t got = std::fread(chunk_.get(), 1, kSlice, source_);
        std::string_view bytes(chunk_.get(), got);
        // The rest of the slice is the file's, not the next file's.
        while (!bytes.empty() && ok_ && next_ < to_ && next_ < runEnd_) {
            const std::size_t end = bytes.find('\n');
            const std::string_view piece =
                bytes.substr(0, end == std::string_view::npos ? end : end + 1);
            bytes.remove_prefix(piece.size());
            if (!cut_ && pending_.size() + piece.size() > kLongestLine + 2) {
                cut_ = true;
                pending_.clear();
            }
            if (end == std::string_view::npos) {
                if (!cut_) pending_.append(piece);
                break;
            }
            if (cut_) {
                ++line_;  // too long to be a reading
                if (next_ < to_ && record_[next_].line == line_)
                    Fail("has changed since it was opened");
                cut_ = false;
            } else if (!pending_.empty()) {
                pending_.append(piece);
                Line(pending_, out);
                pending_.clear();
            } else {
                Line(piece, out);
            }
        }
        if (got == 0 && next_ < to_ && next_ < runEnd_) {
            // The end of the file, or a failed read, before the last line saved.
            Fail(std::ferror(source_) ? "could not be read again"
                                      : "has changed since it was opened");
        }
    }
    if (std::fwrite(out.data(), 1, out.size(), file_) != out.size()) ok_ = false;
    return ok_ && next_ < to_;
}

bool LogLinesSave::Finish() {
    if (file_ == nullptr) return false;
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    return ok_ && closed;
}

}  // namespace history
