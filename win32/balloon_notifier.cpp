/*
 * Shows notifications as warning balloons on a notification area icon. The first Notify adds the
 * icon, every balloon is then a change to that icon, and the destructor deletes it; added_ tells
 * all three whether the shell has it.
 */
#include "balloon_notifier.h"

#include <cwchar>
#include <utility>

#include "win32_text.h"

namespace {

constexpr UINT kIconId = 1;

// Copies as much of `text` as `field` holds, ended.
template <std::size_t N>
void Fill(wchar_t (&field)[N], const std::string& text) {
    const std::wstring wide = win32_text::Widen(text);
    // N counts the closing null: a field of 64 takes at most 63 characters, with the null at index
    // 63.
    const std::size_t count = wide.size() < N - 1 ? wide.size() : N - 1;
    wmemcpy(field, wide.data(), count);
    field[count] = L'\0';
}

}  // namespace

BalloonNotifier::BalloonNotifier(HWND window, HICON icon, ShellNotify shell)
    : window_(window), icon_(icon), shell_(std::move(shell)) {}

BalloonNotifier::~BalloonNotifier() {
    if (!added_) return;
    NOTIFYICONDATAW data = Data();
    shell_(NIM_DELETE, &data);
}

NOTIFYICONDATAW BalloonNotifier::Data() const {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window_;
    // The shell knows the icon by hWnd and uID together, so adding, changing and deleting must all
    // send this same pair.
    data.uID = kIconId;
    return data;
}

void BalloonNotifier::Notify(const std::string& summary, const std::string& body) {
    if (!added_) {
        NOTIFYICONDATAW data = Data();
        data.uFlags = NIF_ICON | NIF_TIP;
        data.hIcon = icon_;
        Fill(data.szTip, "ykt7410-reader");
        // No notification area (a session without a shell): no balloon, and
        // the window's own look still says it.
        added_ = shell_(NIM_ADD, &data) != FALSE;
        // added_ stays false after a failed add, so the next call tries again.
        if (!added_) return;
    }
    NOTIFYICONDATAW data = Data();
    data.uFlags = NIF_INFO;
    data.dwInfoFlags = NIIF_WARNING;
    Fill(data.szInfoTitle, summary);
    Fill(data.szInfo, body);
    shell_(NIM_MODIFY, &data);
}
