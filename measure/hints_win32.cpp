// Windows: a COM port that another program holds is refused with an access
// or sharing error, so both mean the same to the user.
#include <windows.h>

#include <string>

#include "hints.h"

std::string hints_platform::PortDisplayName(const std::string& name) { return name; }

std::string hints_platform::SystemErrorText(int code) {
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string result;
    if (length > 0) {
        const int size = WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0,
                                             nullptr, nullptr);
        result.resize(static_cast<std::size_t>(size));
        WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), result.data(), size,
                            nullptr, nullptr);
    }
    if (text) LocalFree(text);
    // The system's texts end with a full stop and a line break.
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' ||
                               result.back() == ' ' || result.back() == '.')) {
        result.pop_back();
    }
    return result.empty() ? "system error " + std::to_string(code) : result;
}

std::string NoBoardHint(const std::vector<PortProbe>& probes) {
    for (const PortProbe& probe : probes) {
        if (probe.outcome != ProbeOutcome::OpenFailed) continue;
        if (probe.openError == PortOpenError::AccessDenied ||
            probe.openError == PortOpenError::Busy) {
            return "       " + probe.name +
                   " is in use by another program: close the other program.\n";
        }
    }
    return {};
}
