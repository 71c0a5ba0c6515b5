// --output: lines appended to a file whose name may follow the date. Plain
// C stdio without a buffer of its own, so each line reaches the system in
// one piece and at once; a line the system took only in part is cut off
// again, so the file ends on a whole line whatever happened.
#include <cerrno>
#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif
#include <cstdio>
#include <cstring>

#include "named_file.h"
#include "output_file.h"

namespace cli {

namespace {

std::FILE* AsFile(void* file) { return static_cast<std::FILE*>(file); }

std::string SystemWords(int error) { return std::strerror(error); }

// Takes back the part of a line that the file took.
void CutTo(std::FILE* file, long size) {
#ifdef _WIN32
    _chsize_s(_fileno(file), size);
#else
    if (ftruncate(fileno(file), size) != 0) {
        // Nothing more can be done; the message that follows says why.
    }
#endif
}

}  // namespace

FileOutput::FileOutput(std::string pattern, std::string header)
    : pattern_(std::move(pattern)), header_(std::move(header)) {}

FileOutput::~FileOutput() { Close(); }

void FileOutput::Close() {
    if (file_ != nullptr) std::fclose(AsFile(file_));
    file_ = nullptr;
}

bool FileOutput::Open(const LocalTime& time) { return OpenNamed(FileNameAt(pattern_, time)); }

bool FileOutput::OpenNamed(const std::optional<std::string>& expanded) {
    Close();
    name_ = expanded.value_or("");
    reopen_ = false;
    if (!expanded) {
        error_ = "cannot open the output file: its name pattern gives a name longer than " +
                 std::to_string(kLongestFileName) + " bytes";
        return false;
    }
    if (name_.empty()) {
        error_ = "cannot open the output file: its name pattern gives an empty name";
        return false;
    }
    errno = 0;
    std::FILE* file = OpenNamedFile(name_, "ab");
    if (file == nullptr) {
        error_ = "cannot open " + name_ + ": " + SystemWords(errno ? errno : EINVAL);
        return false;
    }
    std::setvbuf(file, nullptr, _IONBF, 0);
    file_ = file;
    return true;
}

WriteResult FileOutput::Write(const LocalTime& time, const std::string& line) {
    const std::optional<std::string> name = FileNameAt(pattern_, time);
    if (file_ == nullptr || reopen_ || name != name_) {
        if (!OpenNamed(name)) return WriteResult::Failed;
    }
    // The size of the file open, not of whatever now bears its name (a
    // rotation may have moved it away).
    std::FILE* file = AsFile(file_);
    const long size = std::fseek(file, 0, SEEK_END) == 0 ? std::ftell(file) : -1;
    // The header only where there is nothing yet: appending to a log of
    // yesterday's run must not put a second header in its middle.
    const std::string text = (size == 0 ? header_ : std::string{}) + line;
    errno = 0;
    const std::size_t written = std::fwrite(text.data(), 1, text.size(), file);
    if (written == text.size() && std::fflush(file) == 0) return WriteResult::Written;
    const int error = errno ? errno : EIO;
    if (size >= 0) CutTo(file, size);
    Close();
    error_ = "cannot write to " + name_ + ": " + SystemWords(error);
    return WriteResult::Failed;
}

}  // namespace cli
