// Notifications on Windows: a balloon from the program's icon in the
// notification area, the icon added with the first one and removed with the
// notifier. The shell's call is a seam, so that a test sees what is asked.
#pragma once

#include <windows.h>
// After windows.h, which it builds on.
#include <shellapi.h>

#include <functional>
#include <string>

#include "notifier.h"

class BalloonNotifier final : public Notifier {
  public:
    using ShellNotify = std::function<BOOL(DWORD message, NOTIFYICONDATAW* data)>;

    // `window` owns the icon; `icon` is shown in the notification area.
    BalloonNotifier(HWND window, HICON icon, ShellNotify shell = &Shell_NotifyIconW);
    ~BalloonNotifier() override;
    BalloonNotifier(const BalloonNotifier&) = delete;
    BalloonNotifier& operator=(const BalloonNotifier&) = delete;

    void Notify(const std::string& summary, const std::string& body) override;

  private:
    NOTIFYICONDATAW Data() const;

    HWND window_;
    HICON icon_;
    ShellNotify shell_;
    bool added_ = false;
};
