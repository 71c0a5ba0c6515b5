// The console on Windows: UTF-16 to a console window (so the degree sign and
// any port name print right whatever the code page), UTF-8 bytes into pipes
// and files; Ctrl+C, Ctrl+Break and closing the console set an event that
// the run checks between lines.
#include <windows.h>
// After windows.h.
#include <shellapi.h>

#include <atomic>
#include <ctime>

#include "console.h"
#include "win32_text.h"

namespace cli {

namespace console {

namespace {

class HandleSink final : public LineSink {
  public:
    explicit HandleSink(DWORD which) : which_(which) {}
    WriteResult WriteLine(const std::string& line) override {
        const HANDLE handle = GetStdHandle(which_);
        if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return WriteResult::Closed;
        DWORD mode = 0;
        if (GetConsoleMode(handle, &mode)) {
            const std::wstring wide = win32_text::Widen(line);
            DWORD written = 0;
            if (!WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written,
                               nullptr))
                return Failure();
            return WriteResult::Written;
        }
        // One WriteFile for the whole line; the loop only finishes a write
        // that came back short.
        std::size_t done = 0;
        while (done < line.size()) {
            DWORD written = 0;
            if (!WriteFile(handle, line.data() + done, static_cast<DWORD>(line.size() - done),
                           &written, nullptr))
                return Failure();
            done += written;
        }
        FlushFileBuffers(handle);
        return WriteResult::Written;
    }
    std::string LastError() const override {
        return error_ ? win32_text::SystemErrorText(error_) : "";
    }

  private:
    WriteResult Failure() {
        error_ = GetLastError();
        // A pipe whose reader has gone.
        if (error_ == ERROR_BROKEN_PIPE || error_ == ERROR_NO_DATA) return WriteResult::Closed;
        return WriteResult::Failed;
    }
    DWORD which_;
    DWORD error_ = 0;
};

HANDLE stopEvent = nullptr;
HANDLE finishedEvent = nullptr;
std::atomic<bool> stopRequested{false};

// A close of the console ends the process once this returns: wait (within
// the system's few seconds) for the line in progress to be written.
constexpr DWORD kCloseGraceMs = 4000;

BOOL WINAPI OnControl(DWORD event) {
    stopRequested = true;
    SetEvent(stopEvent);
    switch (event) {
        case CTRL_C_EVENT:
        case CTRL_BREAK_EVENT:
            return TRUE;
        case CTRL_CLOSE_EVENT:
        case CTRL_LOGOFF_EVENT:
        case CTRL_SHUTDOWN_EVENT:
            WaitForSingleObject(finishedEvent, kCloseGraceMs);
            return TRUE;
        default:
            return FALSE;
    }
}

class EventStop final : public StopRequest {
  public:
    bool Requested() override { return stopRequested; }
    bool WaitUntil(Schedule::Clock::time_point due) override {
        while (!stopRequested) {
            const auto left = due - Schedule::Clock::now();
            if (left <= Schedule::Clock::duration::zero()) return true;
            // Rounded up: a wait that wakes early only waits again.
            const auto ms = std::chrono::ceil<std::chrono::milliseconds>(left).count();
            if (WaitForSingleObject(stopEvent, static_cast<DWORD>(ms)) == WAIT_OBJECT_0) break;
        }
        return false;
    }
};

HandleSink out{STD_OUTPUT_HANDLE};
HandleSink err{STD_ERROR_HANDLE};
EventStop stop;

}  // namespace

void Prepare() {
    stopEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    finishedEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnControl, TRUE);
}

std::vector<std::string> Arguments(int, char**) {
    // The UTF-16 command line, not the ANSI argv: a port or value in any
    // script reaches the options as typed.
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; wide && i < count; ++i) args.push_back(win32_text::Narrow(wide[i]));
    if (wide) LocalFree(wide);
    return args;
}

std::function<void(bool ready)> ServiceNotifier() { return nullptr; }

LineSink& Out() { return out; }
LineSink& Err() { return err; }
StopRequest& Stop() { return stop; }

void Finished() {
    if (finishedEvent) SetEvent(finishedEvent);
}

}  // namespace console
}  // namespace cli
