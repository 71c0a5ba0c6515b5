#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "followed_file.h"

namespace history {

namespace {

FileAtName AtName(const struct stat& status) {
    return {{static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino)},
            static_cast<std::uint64_t>(status.st_size),
            status.st_nlink == 0};
}

}  // namespace

std::optional<FileIdentity> IdentityOf(std::FILE* file) {
    struct stat status {};
    if (file == nullptr || fstat(fileno(file), &status) != 0) return std::nullopt;
    return AtName(status).identity;
}

std::optional<FileAtName> LookAt(const std::string& path) {
    struct stat status {};
    if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;
    return AtName(status);
}

FollowedFile::FollowedFile(const std::string& path)
    : handle_(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)) {
    // Only a plain file: a fifo or a device under the name would never end.
    struct stat status {};
    if (handle_ != kClosed &&
        (fstat(static_cast<int>(handle_), &status) != 0 || !S_ISREG(status.st_mode))) {
        close(static_cast<int>(handle_));
        handle_ = kClosed;
    }
}

FollowedFile::~FollowedFile() {
    if (handle_ != kClosed) close(static_cast<int>(handle_));
}

bool FollowedFile::IsOpen() const { return handle_ != kClosed; }

std::optional<FileAtName> FollowedFile::Look() const {
    struct stat status {};
    if (handle_ == kClosed || fstat(static_cast<int>(handle_), &status) != 0) return std::nullopt;
    return AtName(status);
}

long long FollowedFile::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
    if (handle_ == kClosed) return -1;
    for (;;) {
        const ssize_t got =
            pread(static_cast<int>(handle_), into, size, static_cast<off_t>(offset));
        if (got >= 0) return got;
        if (errno != EINTR) return -1;
    }
}

}  // namespace history
