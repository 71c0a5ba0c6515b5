// Boards plugged into and unplugged from COM ports of the Wine prefix by
// tests/wine/replug.sh, which scripts/wine-suite.sh names (YKT_REPLUG, with
// its folder YKT_REPLUG_DIR); the ports are those of wine_ports.h that the
// stage maps into that folder.
#pragma once

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "win32_text.h"

namespace replug {

// replug.sh with `args` (plug or unplug, the port, the board's options),
// run as the Unix program it is, to its end.
inline ::testing::AssertionResult Run(const std::vector<std::string>& args) {
    using namespace std::chrono_literals;
    const char* script = std::getenv("YKT_REPLUG");
    const char* dir = std::getenv("YKT_REPLUG_DIR");
    if (script == nullptr || dir == nullptr)
        return ::testing::AssertionFailure() << "YKT_REPLUG and YKT_REPLUG_DIR are not set";
    std::wstring command = L"Z:\\bin\\sh " + win32_text::Widen(script) + L" " +
                           win32_text::Widen(args[0]) + L" " + win32_text::Widen(dir);
    for (std::size_t i = 1; i < args.size(); ++i) command += L" " + win32_text::Widen(args[i]);
    // The mark of the port's last step of the same kind goes first: the
    // script removes it too, but only once it runs, which may be after the
    // wait below has seen it.
    const std::string done = "Z:" + std::string(dir) + "/" + args[1] + "." + args[0];
    DeleteFileA(done.c_str());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return ::testing::AssertionFailure() << "cannot start replug.sh: " << GetLastError();
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // The handle Wine gives for a Unix program ends at once: the step's own
    // mark says when it has finished. The limit only keeps a broken run
    // from hanging the suite.
    const auto until = std::chrono::steady_clock::now() + 30s;
    while (GetFileAttributesA(done.c_str()) == INVALID_FILE_ATTRIBUTES) {
        if (std::chrono::steady_clock::now() > until)
            return ::testing::AssertionFailure()
                   << "replug.sh " << args[0] << " " << args[1] << " did not finish";
        std::this_thread::sleep_for(20ms);
    }
    return ::testing::AssertionSuccess();
}

// A simulated board whose every reading is the Sample 0x0A34, on `port`.
inline ::testing::AssertionResult Plug(const char* port) {
    return Run({"plug", port, "--fixed-sample", "0x0A34"});
}
// The board's program ended, its terminal closed and the port's device gone.
inline ::testing::AssertionResult Unplug(const char* port) { return Run({"unplug", port}); }

}  // namespace replug
