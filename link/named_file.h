// Opening a file named in the programs' UTF-8, with fopen's modes: on
// Windows through the wide interface, so that a name in any script opens as
// given. The History window's csv and the reader's --output use it.
#pragma once

#include <cstdio>
#include <string>

#ifdef _WIN32
#include "win32_text.h"
#endif

inline std::FILE* OpenNamedFile(const std::string& name, const char* mode) {
#ifdef _WIN32
    return _wfopen(win32_text::Widen(name).c_str(), win32_text::Widen(mode).c_str());
#else
    return std::fopen(name.c_str(), mode);
#endif
}
