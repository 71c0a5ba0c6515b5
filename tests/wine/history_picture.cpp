// A picture of the Windows program's History window, for people to look at:
// the program on the board at PORT (in scripts/wine-suite.sh's prefix, a
// simulated board following a temperature profile), reading every 0.5 s,
// with the History window showing the whole record; once READINGS readings
// are in it, a stretch is selected and the picture written.
//
//   wine_history_picture.exe PORT READINGS PNG [DPI]
//
// DPI is the screen's resolution for the program (96, 100 %, by default).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "control_ids.h"
#include "history_design.h"
#include "history_window.h"
#include "window_driver.h"

using namespace window_driver;

namespace {

int Fail(const char* why) {
    std::fprintf(stderr, "wine_history_picture: %s\n", why);
    return 1;
}

HWND HistoryControl(HWND history, const char* name) {
    return GetDlgItem(history, history_ids::kFirstId + history::IndexOf(name));
}

// As a list does when an item is chosen: the selection, then the change.
void Choose(HWND parent, HWND list, int id, int index) {
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
    PostMessageW(parent, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE), reinterpret_cast<LPARAM>(list));
}

// The count at the head of the statistics: "Readings in view: N".
unsigned long InView(HWND statistics) {
    const std::wstring text = TextOf(statistics);
    const std::wstring head = L"Readings in view: ";
    return text.rfind(head, 0) == 0 ? std::wcstoul(text.c_str() + head.size(), nullptr, 10) : 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4 || argc > 5) {
        std::fprintf(stderr, "usage: %s PORT READINGS PNG [DPI]\n", argv[0]);
        return 2;
    }
    const unsigned long readings = std::strtoul(argv[2], nullptr, 10);
    SeededPorts ports({argv[1]});
    // The program reads the resolution once, as it starts.
    ScreenDpi screen(argc == 5 ? std::strtoul(argv[4], nullptr, 10) : 96);
    ReaderProcess reader(Wide(YKT_READER_EXE));
    const HWND window = reader.Started() ? reader.Window() : nullptr;
    if (window == nullptr) return Fail("the program did not start");
    // Auto Read is ticked once the board is found.
    const HWND autoRead = GetDlgItem(window, form1_ids::CheckBoxAutoConvert);
    if (!WaitUntil([&] { return SendMessageW(autoRead, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 30s)) {
        return Fail("the program found no board");
    }
    Choose(window, GetDlgItem(window, form1_ids::ComboBoxTimer), form1_ids::ComboBoxTimer, 0);

    PostMessageW(window, WM_SYSCOMMAND, history_ids::kOpenCommand, 0);
    HWND history = nullptr;
    WaitUntil([&] {
        const auto found = TopLevelWindows(reader.Id(), history_ids::kWindowClass);
        history = found.empty() ? nullptr : found.front();
        return history != nullptr;
    });
    if (history == nullptr) return Fail("the History window did not open");
    // Wholly on the screen, whose pixels the picture is.
    SetWindowPos(history, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
    Choose(history, HistoryControl(history, "SpanBox"),
           history_ids::kFirstId + history::IndexOf("SpanBox"),
           static_cast<int>(history::Span::Whole));
    const HWND statistics = HistoryControl(history, "Statistics");
    const auto allowed = std::chrono::milliseconds(700 * readings) + 60s;
    if (!WaitUntil([&] { return InView(statistics) >= readings; }, allowed)) {
        return Fail("too few readings in time");
    }
    // A stretch selected by a Shift drag over the plot's middle third.
    const HWND plot = HistoryControl(history, "Plot");
    RECT plotRect{};
    GetClientRect(plot, &plotRect);
    const auto drag = [&](UINT message, WPARAM keys, double part) {
        PostMessageW(plot, message, keys,
                     MAKELPARAM(static_cast<int>(plotRect.right * part), plotRect.bottom / 2));
    };
    drag(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, 0.4);
    drag(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, 0.55);
    drag(WM_LBUTTONUP, MK_SHIFT, 0.7);
    if (!WaitUntil([&] { return TextOf(statistics).rfind(L"Readings selected: ", 0) == 0; })) {
        return Fail("the stretch was not selected");
    }
    // The last reading and the selection drawn.
    std::this_thread::sleep_for(300ms);
    if (!ClientPixels(history, true).Save(argv[3])) return Fail("could not write the picture");
    return 0;
}
