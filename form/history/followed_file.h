// A log file as the History window follows it, one file per system
// (followed_file_posix.cpp, followed_file_win32.cpp): opened for reading so
// that the program writing it may go on writing, renaming and deleting it,
// read at an offset, and known by its identity, which another file under
// the same name does not share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace history {

// Which file it is: st_dev and st_ino on POSIX, the volume's serial number
// and the file index on Windows.
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t file = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// The identity of the file open as `file`; none where the system does not say.
std::optional<FileIdentity> IdentityOf(std::FILE* file);

// What bears the name now: its identity and its size.
struct FileAtName {
    FileIdentity identity;
    std::uint64_t size = 0;
    // Of an open file: deleted, or its deletion pending until the last
    // handle on it is closed (Windows keeps its name until then).
    bool deleted = false;
};
// None where nothing does, or it cannot be asked about.
std::optional<FileAtName> LookAt(const std::string& path);

class FollowedFile {
  public:
    // Opens `path` (UTF-8); IsOpen says whether it opened.
    explicit FollowedFile(const std::string& path);
    ~FollowedFile();
    FollowedFile(const FollowedFile&) = delete;
    FollowedFile& operator=(const FollowedFile&) = delete;

    bool IsOpen() const;
    // The open file's identity and size now, whatever bears its name.
    std::optional<FileAtName> Look() const;
    // Up to `size` bytes from `offset` into `into`: how many, 0 at the end,
    // -1 where the read failed.
    long long ReadAt(std::uint64_t offset, char* into, std::size_t size);

  private:
    std::intptr_t handle_;  // a descriptor, or a HANDLE; kClosed when none
    static constexpr std::intptr_t kClosed = -1;
};

}  // namespace history
