#include <io.h>
#include <windows.h>

#include "followed_file.h"
#include "win32_text.h"

namespace history {

namespace {

// Every sharing: the service writing the log goes on writing, renaming and
// deleting it while it is followed.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE AsHandle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::optional<FileAtName> AtHandle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION information{};
    if (handle == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(handle, &information) ||
        (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return std::nullopt;
    }
    return FileAtName{
        {information.dwVolumeSerialNumber,
         static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow},
        static_cast<std::uint64_t>(information.nFileSizeHigh) << 32 | information.nFileSizeLow};
}

HANDLE OpenShared(const std::string& path, DWORD access) {
    return CreateFileW(win32_text::Widen(path).c_str(), access, kShareAll, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

std::optional<FileIdentity> IdentityOf(std::FILE* file) {
    if (file == nullptr) return std::nullopt;
    const auto at = AtHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))));
    if (!at) return std::nullopt;
    return at->identity;
}

std::optional<FileAtName> LookAt(const std::string& path) {
    const HANDLE handle = OpenShared(path, FILE_READ_ATTRIBUTES);
    if (handle == INVALID_HANDLE_VALUE) return std::nullopt;
    const auto at = AtHandle(handle);
    CloseHandle(handle);
    return at;
}

FollowedFile::FollowedFile(const std::string& path)
    : handle_(reinterpret_cast<std::intptr_t>(OpenShared(path, GENERIC_READ))) {
    if (AsHandle(handle_) == INVALID_HANDLE_VALUE) {
        handle_ = kClosed;
    } else if (GetFileType(AsHandle(handle_)) != FILE_TYPE_DISK) {
        CloseHandle(AsHandle(handle_));
        handle_ = kClosed;
    }
}

FollowedFile::~FollowedFile() {
    if (handle_ != kClosed) CloseHandle(AsHandle(handle_));
}

bool FollowedFile::IsOpen() const { return handle_ != kClosed; }

std::optional<FileAtName> FollowedFile::Look() const {
    if (handle_ == kClosed) return std::nullopt;
    auto at = AtHandle(AsHandle(handle_));
    FILE_STANDARD_INFO standard{};
    if (at && GetFileInformationByHandleEx(AsHandle(handle_), FileStandardInfo, &standard,
                                           sizeof standard)) {
        at->deleted = standard.DeletePending != FALSE;
    }
    return at;
}

long long FollowedFile::ReadAt(std::uint64_t offset, char* into, std::size_t size) {
    if (handle_ == kClosed) return -1;
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    const DWORD most = static_cast<DWORD>(size < (1u << 30) ? size : (1u << 30));
    if (ReadFile(AsHandle(handle_), into, most, &got, &at)) return got;
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}

}  // namespace history
