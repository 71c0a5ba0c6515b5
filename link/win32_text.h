// Windows only: text between the programs' UTF-8 and the system's UTF-16,
// and the system's own words for an error code. One place for every Windows
// part (the link, the measurement's lines, the console and the window).
#pragma once

#include <string>
#include <string_view>

namespace win32_text {

// UTF-8 to UTF-16. A text that is no UTF-8 gives an empty result unless
// `ansiFallback`, which then reads it in the ANSI code page instead.
std::wstring Widen(std::string_view text, bool ansiFallback = false);

// UTF-16 to UTF-8.
std::string Narrow(std::wstring_view text);

// The system's text for an error code (GetLastError's), without the full stop
// and line break it ends with: "The device does not recognize the command".
// "system error N" where the system has none.
std::string SystemErrorText(unsigned long code);

}  // namespace win32_text
