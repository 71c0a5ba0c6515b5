// --on-alarm's program on Windows: CreateProcessW on the program itself (no
// cmd.exe reads its name), without a console window, with the event added to
// the reader's environment. It shares none of the reader's handles.
#include <windows.h>

#include <cwctype>

#include "alarms.h"
#include "service.h"
#include "win32_text.h"

namespace cli {

namespace {

// Holds the process handle until the end is taken in or forced; a null process_ marks that, and
// makes Kill and the destructor do nothing. Ended has no such check, so it may be called only
// while the handle is held.
class CreatedProcess final : public AlarmProcess {
  public:
    explicit CreatedProcess(HANDLE process) : process_(process) {}
    ~CreatedProcess() override {
        if (process_) Kill();
    }
    bool Ended(std::string& failure) override {
        // A zero timeout only looks, so a running program never holds up the caller.
        if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) return false;
        DWORD code = 0;
        failure.clear();
        if (!GetExitCodeProcess(process_, &code))
            failure = "could not be waited for: " + win32_text::SystemErrorText(GetLastError());
        else if (code != 0)
            failure = "ended with status " + std::to_string(code);
        CloseHandle(process_);
        process_ = nullptr;
        return true;
    }
    void Kill() override {
        if (!process_) return;
        TerminateProcess(process_, 1);
        // TerminateProcess only sets the ending going; this wait lasts until the process is gone.
        WaitForSingleObject(process_, INFINITE);
        CloseHandle(process_);
        process_ = nullptr;
    }

  private:
    HANDLE process_;
};

// Whether the block's entry sets `name` (names are alike whatever the case).
bool Sets(const wchar_t* entry, const std::wstring& name) {
    // A shorter entry fails at its closing null, so nothing past it is read. The last test wants
    // the whole name: "PATHEXT=x" does not set "PATH", as 'E' stands where '=' must.
    for (std::size_t i = 0; i < name.size(); ++i)
        if (std::towupper(entry[i]) != std::towupper(name[i])) return false;
    return entry[name.size()] == L'=';
}

}  // namespace

std::unique_ptr<AlarmProcess> StartAlarmProcess(const std::string& program,
                                                const Environment& environment,
                                                std::string& error) {
    std::wstring block;
    if (wchar_t* own = GetEnvironmentStringsW()) {
        // Entries lie back to back, each closed by a null, and an empty one ends the block.
        for (const wchar_t* entry = own; *entry; entry += wcslen(entry) + 1) {
            bool replaced = false;
            for (const auto& [name, value] : environment)
                if (Sets(entry, win32_text::Widen(name))) replaced = true;
            if (!replaced) block.append(entry).push_back(L'\0');
        }
        FreeEnvironmentStringsW(own);
    }
    for (const auto& [name, value] : environment)
        block.append(win32_text::Widen(name + "=" + value)).push_back(L'\0');
    block.push_back(L'\0');
    // Given no application name, CreateProcessW takes the program from the first token here, so a
    // path with spaces must be quoted. It may write into this text, which therefore has to be a
    // modifiable buffer.
    std::wstring command = win32_text::Widen(QuoteArgument(program));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION created{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, block.data(), nullptr,
                        &startup, &created)) {
        error = win32_text::SystemErrorText(GetLastError());
        return nullptr;
    }
    // Closing the thread's handle does not end the thread; the process handle passes to
    // CreatedProcess.
    CloseHandle(created.hThread);
    return std::make_unique<CreatedProcess>(created.hProcess);
}

}  // namespace cli
