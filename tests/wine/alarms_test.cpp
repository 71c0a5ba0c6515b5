// The Windows window's limits under Wine: the Limits dialog from the system
// menu and Ctrl+L, its refusals, the caption and the labels' colour while an
// alarm holds, the command line's refusals; and the balloon seam, whose
// calls to the shell a recorder takes.
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "balloon_notifier.h"
#include "control_ids.h"
#include "form1_design.h"
#include "history_driver.h"
#include "limits_dialog.h"
#include "win32_text.h"
#include "window_alarms.h"
#include "window_driver.h"
#include "wine_ports.h"

using namespace std::chrono_literals;
using namespace window_driver;
namespace ids = form1_ids;
using win32_text::Narrow;

namespace {

std::wstring Executable() { return Wide(YKT_READER_EXE); }

// The program's Limits dialog, once shown.
HWND LimitsDialog(ReaderProcess& reader) {
    HWND dialog = nullptr;
    WaitUntil([&] {
        for (HWND found : TopLevelWindows(reader.Id(), L"#32770"))
            if (TextOf(found) == Wide(form1::kLimitsCaption)) dialog = found;
        return dialog != nullptr;
    });
    return dialog;
}

void Type(HWND dialog, int id, const wchar_t* text) {
    SendMessageTimeoutW(GetDlgItem(dialog, id), WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text),
                        SMTO_ABORTIFHUNG, 5000, nullptr);
}

// Whether any pixel of the control is drawn in `colour`.
bool Shows(HWND control, const form1::Colour& colour) {
    const ClientPixels pixels(control);
    const std::uint32_t wanted = (std::uint32_t(colour.red) << 16) |
                                 (std::uint32_t(colour.green) << 8) | std::uint32_t(colour.blue);
    for (int y = 0; y < pixels.Height(); ++y)
        for (int x = 0; x < pixels.Width(); ++x)
            if (pixels.At(x, y) == wanted) return true;
    return false;
}

TEST(WindowAlarms, DialogRefusesThenTakesAndTheAlarmShows) {
    LineTap tap(wine_ports::kBoardEnd, wine_ports::kWindowBoard);
    ASSERT_TRUE(tap.IsOpen()) << "the COM ports come from scripts/wine-suite.sh";
    SeededPorts ports({wine_ports::kHostEnd});
    ReaderProcess reader(Executable());
    ASSERT_TRUE(reader.Started());
    const HWND window = reader.Window();
    ASSERT_NE(window, nullptr);
    const HWND autoRead = reader.Control(ids::CheckBoxAutoConvert);
    ASSERT_TRUE(
        WaitUntil([&] { return SendMessageW(autoRead, BM_GETCHECK, 0, 0) == BST_CHECKED; }));
    EXPECT_TRUE(Shows(reader.Control(ids::LabelTemperature), form1::kGreen));

    // From the system menu; the entry's low limit is at its high one.
    PostMessageW(window, WM_SYSCOMMAND, form1_ids::CommandIdOf(form1::Control::Limits), 0);
    HWND dialog = LimitsDialog(reader);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(TextOf(GetDlgItem(dialog, limits_ids::kHysteresis)), L"0.5000");
    Type(dialog, limits_ids::kLow, L"0");
    Type(dialog, limits_ids::kHigh, L"-1");
    PressOk(dialog);
    ASSERT_TRUE(WaitUntil([&] {
        dialog = LimitsDialog(reader);
        return dialog != nullptr && !TextOf(GetDlgItem(dialog, limits_ids::kProblem)).empty();
    }));
    EXPECT_EQ(TextOf(GetDlgItem(dialog, limits_ids::kProblem)),
              L"The low limit 0.0000 \u00B0C is not below the high limit -1.0000 \u00B0C.");
    EXPECT_EQ(TextOf(GetDlgItem(dialog, limits_ids::kLow)), L"0");
    Type(dialog, limits_ids::kLow, L"-10");
    PressOk(dialog);

    // The board's 0x0A63 is -0.0712 °C, above the high limit.
    const std::wstring above = Wide(form1::kWindow.caption) + L" \u2013 above -1.0000 \u00B0C";
    ASSERT_TRUE(WaitUntil([&] { return TextOf(window) == above; }, 5s)) << Narrow(TextOf(window));
    ASSERT_TRUE(WaitUntil(
        [&] { return Shows(reader.Control(ids::LabelTemperature), form1::kAboveColour); }, 3s));
    EXPECT_TRUE(Shows(reader.Control(ids::LabelTemperatureF), form1::kAboveColour));
    EXPECT_FALSE(Shows(reader.Control(ids::LabelTemperature), form1::kGreen));
    // For people to look at: the window in alarm, caption and all.
    EXPECT_TRUE(ClientPixels(window, true).Save("window-in-alarm.png"));

    // The History plot draws the limit and shades the alarm.
    PostMessageW(window, WM_SYSCOMMAND, form1_ids::CommandIdOf(form1::Control::History), 0);
    HWND history = nullptr;
    ASSERT_TRUE(WaitUntil([&] {
        const auto found = TopLevelWindows(reader.Id(), history_ids::kWindowClass);
        history = found.empty() ? nullptr : found.front();
        return history != nullptr;
    }));
    const HWND plot = HistoryControl(history, "Plot");
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Shows(plot, history::ColourOf(history::Ink::Limit)) &&
                   Shows(plot, history::ColourOf(history::Ink::AboveShade));
        },
        5s));
    EXPECT_FALSE(Shows(plot, history::ColourOf(history::Ink::BelowShade)));
}

// The program run to its end with its standard error in a pipe: its status
// and what it said there. The pipe is read once the program has ended, as a
// program of Wine's that the first window starts (its desktop) may hold the
// pipe open after it; what a usage error says fits the pipe's buffer.
struct Ended {
    DWORD status = 999;
    std::string err;
};
Ended RunToTheEnd(const std::wstring& arguments) {
    Ended ended;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, &inherit, 1 << 16)) return ended;
    SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = write;
    startup.hStdError = write;
    std::wstring command = L"\"" + Executable() + L"\" " + arguments;
    PROCESS_INFORMATION process{};
    const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        nullptr, &startup, &process);
    CloseHandle(write);
    if (started) {
        CloseHandle(process.hThread);
        // The limit only keeps a hung program from hanging the suite.
        if (WaitForSingleObject(process.hProcess, 30000) == WAIT_OBJECT_0)
            GetExitCodeProcess(process.hProcess, &ended.status);
        else
            TerminateProcess(process.hProcess, 999);
        CloseHandle(process.hProcess);
        DWORD available = 0;
        while (PeekNamedPipe(read, nullptr, 0, nullptr, &available, nullptr) && available > 0) {
            std::string some(available, '\0');
            DWORD got = 0;
            if (!ReadFile(read, some.data(), available, &got, nullptr)) break;
            ended.err.append(some, 0, got);
        }
    }
    CloseHandle(read);
    return ended;
}

// Refused limits on the command line: said on standard error, where the
// program was given one, and the program ends with status 2 before any
// window.
TEST(WindowAlarms, CommandLineRefusalIsSaidAndEndsWithStatusTwo) {
    const Ended ended = RunToTheEnd(L"--low 25 --high 20");
    EXPECT_EQ(ended.status, 2u);
    EXPECT_EQ(ended.err,
              "ykt7410-reader: the low limit 25.0000 \xC2\xB0"
              "C is not below the high limit 20.0000 \xC2\xB0"
              "C.\n");
}

// ---- The balloon seam.

struct ShellCall {
    DWORD message;
    UINT flags;
    std::wstring title, text;
};

TEST(Balloon, IconAddedOnceABalloonPerNotificationRemovedAtTheEnd) {
    std::vector<ShellCall> calls;
    bool accept = false;
    {
        BalloonNotifier notifier(nullptr, nullptr, [&](DWORD message, NOTIFYICONDATAW* data) {
            calls.push_back({message, data->uFlags, data->szInfoTitle, data->szInfo});
            return accept || message != NIM_ADD ? TRUE : FALSE;
        });
        // No notification area yet: no balloon, and it is tried again.
        notifier.Notify(
            "Temperature above 25.0000 \xC2\xB0"
            "C",
            "COM3: 25.1000 \xC2\xB0"
            "C");
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].message, DWORD(NIM_ADD));
        accept = true;
        notifier.Notify(
            "Temperature above 25.0000 \xC2\xB0"
            "C",
            "COM3: 25.1000 \xC2\xB0"
            "C");
        notifier.Notify(
            "Temperature no longer above 25.0000 \xC2\xB0"
            "C",
            std::string(300, 'x'));
    }
    ASSERT_EQ(calls.size(), 5u);
    EXPECT_EQ(calls[1].message, DWORD(NIM_ADD));
    EXPECT_EQ(calls[2].message, DWORD(NIM_MODIFY));
    EXPECT_EQ(calls[2].flags, UINT(NIF_INFO));
    EXPECT_EQ(calls[2].title, L"Temperature above 25.0000 \u00B0C");
    EXPECT_EQ(calls[2].text, L"COM3: 25.1000 \u00B0C");
    EXPECT_EQ(calls[3].message, DWORD(NIM_MODIFY));
    EXPECT_EQ(calls[3].title, L"Temperature no longer above 25.0000 \u00B0C");
    // Cut to what the balloon holds, and ended.
    EXPECT_EQ(calls[3].text, std::wstring(255, L'x'));
    EXPECT_EQ(calls[4].message, DWORD(NIM_DELETE));
}

}  // namespace
