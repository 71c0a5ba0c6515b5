// A picture of the Windows program's History window, for people to look at,
// with the program on the board at PORT (in scripts/wine-suite.sh's prefix,
// a simulated board following a temperature profile):
//
//   wine_history_picture.exe PORT READINGS PNG [DPI]
//   wine_history_picture.exe PORT --log LOG FROM TO PNG [DPI]
//   wine_history_picture.exe PORT --follow LOG SECONDS PNG LATER_PNG [DPI]
//
// The first reads every 0.5 s with the History window showing the whole
// record; once READINGS readings are in it, a stretch is selected and the
// picture written. The second starts the program with LOG on its command
// line, as Explorer's "Open with" does; once the log is shown, every port of
// it, the stretch FROM to TO seconds after its first reading is selected by
// a Shift drag between the pixels the model gives those times (this process
// reads the log too, and computes the plot at the window's size), and the
// picture is written once the statistics are the model's for that stretch.
// The third starts the program with LOG as well, a log that grows while the
// window follows it (the reader appending to it): PNG once the window shows
// the log as the model shows the file then, LATER_PNG the same way once
// SECONDS have passed and the window shows more readings than at first.
//
// DPI is the screen's resolution for the program (96, 100 %, by default).
// YKT_WINDOW_OPTIONS, where set, goes first on the program's command line:
// "--low 24.5 --high 30" for a picture under limits.
#include <windows.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "control_ids.h"
#include "history_design.h"
#include "history_driver.h"
#include "history_log.h"
#include "history_log_model.h"
#include "history_model.h"
#include "history_view.h"
#include "history_window.h"
#include "window_driver.h"

using namespace window_driver;

namespace {

int Fail(const std::string& why) {
    std::fprintf(stderr, "wine_history_picture: %s\n", why.c_str());
    return 1;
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

HWND OpenedHistory(ReaderProcess& reader) {
    HWND history = nullptr;
    WaitUntil([&] {
        const auto found = TopLevelWindows(reader.Id(), history_ids::kWindowClass);
        history = found.empty() ? nullptr : found.front();
        return history != nullptr;
    });
    return history;
}

// The window's pixels once two looks a moment apart agree: the plot and the
// histogram are drawn in messages of their own after the statistics.
bool SaveSettled(HWND window, const char* path) {
    std::optional<ClientPixels> shown;
    const bool settled = WaitUntil([&] {
        ClientPixels now(window, true);
        const bool same = shown && now == *shown;
        shown.emplace(std::move(now));
        if (!same) std::this_thread::sleep_for(100ms);
        return same;
    });
    return settled && shown->Save(path);
}

int LivePicture(ReaderProcess& reader, HWND window, unsigned long readings, const char* png) {
    Choose(window, GetDlgItem(window, form1_ids::ComboBoxTimer), form1_ids::ComboBoxTimer, 0);
    PostMessageW(window, WM_SYSCOMMAND, form1_ids::CommandIdOf(form1::Control::History), 0);
    const HWND history = OpenedHistory(reader);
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
    if (!ClientPixels(history, true).Save(png)) return Fail("could not write the picture");
    return 0;
}

int LogPicture(ReaderProcess& reader, const std::string& path, double from, double to, int dpi,
               const char* png) {
    history_faces::LogModel model(path);
    if (!model.Log().refusal.empty()) return Fail(model.Log().refusal);
    if (!model.View().Times()) return Fail("the log holds no readings");

    const HWND history = OpenedHistory(reader);
    if (history == nullptr) return Fail("the History window did not open with the log");
    const HWND statistics = HistoryControl(history, "Statistics");
    const std::wstring shownAs = Wide(history::FileNameOf(path) + ", ");
    const std::wstring whole = AsEditText(history::StatisticsText(model.Statistics()));
    if (!WaitUntil(
            [&] {
                return TextOf(HistoryControl(history, "RecordStart")).rfind(shownAs, 0) == 0 &&
                       TextOf(statistics) == whole;
            },
            60s)) {
        return Fail("the log was not shown as the model shows it");
    }
    SetWindowPos(history, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);

    // The plot as the model draws it at the plot's size, and the stretch
    // the same drag selects there.
    const HWND plot = HistoryControl(history, "Plot");
    RECT client{};
    GetClientRect(plot, &client);
    const DesignFont font(dpi);
    const form1::Rect frame = model.Plot({0, 0, client.right, client.bottom}, font.Metrics()).frame;
    const int left = history_faces::PixelAt(model.View(), frame, from);
    const int right = history_faces::PixelAt(model.View(), frame, to);
    model.View().Press(frame, left, true);
    model.View().Drag(frame, (left + right) / 2);
    model.View().Release(frame, right);
    if (!model.View().Selection() || model.Readings() == 0) {
        return Fail("no reading in the stretch from " + std::to_string(from) + " s to " +
                    std::to_string(to) + " s");
    }
    const std::wstring selected = AsEditText(history::StatisticsText(model.Statistics()));

    const int y = frame.top + frame.height / 2;
    const auto post = [&](UINT message, WPARAM keys, int x) {
        PostMessageW(plot, message, keys, MAKELPARAM(x, y));
    };
    post(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, left);
    post(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, (left + right) / 2);
    post(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, right);
    post(WM_LBUTTONUP, MK_SHIFT, right);
    if (!WaitUntil([&] { return TextOf(statistics) == selected; })) {
        return Fail("the statistics are not the model's for the stretch: " +
                    win32_text::Narrow(TextOf(statistics)));
    }
    std::printf("%s: %zu ports, %s\n", path.c_str(), model.Log().ports.size(),
                win32_text::Narrow(selected.substr(0, selected.find(L'\r'))).c_str());
    if (!SaveSettled(history, png)) return Fail("could not write the picture");
    return 0;
}

// Writes the window's picture once it shows the log as the model shows the
// file at that moment (the log grows meanwhile: tried again until the two
// agree, and its pixels settled, with the statistics still the same); the
// readings shown then, or 0 where it does not within `allowed`.
std::uint64_t SaveAsTheFileIs(HWND history, const std::string& path, std::uint64_t moreThan,
                              std::chrono::milliseconds allowed, const char* png) {
    const HWND statistics = HistoryControl(history, "Statistics");
    const std::wstring shownAs = Wide(history::FileNameOf(path) + ", ");
    std::uint64_t readings = 0;
    const bool saved = WaitUntil(
        [&] {
            if (TextOf(HistoryControl(history, "RecordStart")).rfind(shownAs, 0) != 0) return false;
            const std::wstring before = TextOf(statistics);
            // The file as it is now, the whole of every port.
            const auto model = std::make_unique<history_faces::LogModel>(path);
            if (!model->Log().refusal.empty() || model->Readings() <= moreThan ||
                before != AsEditText(history::StatisticsText(model->Statistics()))) {
                return false;
            }
            std::optional<ClientPixels> shown;
            bool settled = false;
            for (int look = 0; look < 5 && !settled; ++look) {
                std::this_thread::sleep_for(100ms);
                ClientPixels now(history, true);
                settled = shown && now == *shown;
                shown.emplace(std::move(now));
            }
            if (!settled || TextOf(statistics) != before || !shown->Save(png)) return false;
            readings = model->Readings();
            std::printf("%s: %zu ports, %s\n", png, model->Log().ports.size(),
                        win32_text::Narrow(before.substr(0, before.find(L'\r'))).c_str());
            return true;
        },
        allowed);
    return saved ? readings : 0;
}

int FollowPicture(ReaderProcess& reader, const std::string& path, double seconds, const char* png,
                  const char* later) {
    const HWND history = OpenedHistory(reader);
    if (history == nullptr) return Fail("the History window did not open with the log");
    SetWindowPos(history, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
    const std::uint64_t first = SaveAsTheFileIs(history, path, 0, 60s, png);
    if (first == 0) return Fail("the log was not shown as the model shows it");
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    if (SaveAsTheFileIs(history, path, first, 60s, later) == 0) {
        return Fail("the log did not grow as the window followed it");
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const bool logMode = argc >= 3 && std::string(argv[2]) == "--log";
    const bool followMode = argc >= 3 && std::string(argv[2]) == "--follow";
    const int least = logMode || followMode ? 7 : 4;
    if (argc < least || argc > least + 1) {
        std::fprintf(stderr,
                     "usage: %s PORT READINGS PNG [DPI]\n"
                     "       %s PORT --log LOG FROM TO PNG [DPI]\n"
                     "       %s PORT --follow LOG SECONDS PNG LATER_PNG [DPI]\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    const char* png = argv[followMode ? 5 : least - 1];
    const int dpi = argc > least ? std::atoi(argv[least]) : 96;
    SeededPorts ports({argv[1]});
    // The program reads the resolution once, as it starts.
    ScreenDpi screen(static_cast<DWORD>(dpi));
    const char* options = std::getenv("YKT_WINDOW_OPTIONS");
    std::wstring arguments = options ? Wide(options) : std::wstring();
    if (logMode || followMode) {
        arguments += (arguments.empty() ? L"\"" : L" \"") + Wide(argv[3]) + L"\"";
    }
    ReaderProcess reader(Wide(YKT_READER_EXE), arguments);
    const HWND window = reader.Started() ? reader.Window() : nullptr;
    if (window == nullptr) return Fail("the program did not start");
    // Auto Read is ticked once the board is found: no message box comes then.
    const HWND autoRead = GetDlgItem(window, form1_ids::CheckBoxAutoConvert);
    if (!WaitUntil([&] { return SendMessageW(autoRead, BM_GETCHECK, 0, 0) == BST_CHECKED; }, 30s)) {
        return Fail("the program found no board");
    }
    char* end = nullptr;
    if (followMode) {
        const double seconds = std::strtod(argv[4], &end);
        if (*end != '\0' || !(seconds >= 0)) {
            std::fprintf(stderr, "SECONDS: a number of seconds, such as 60\n");
            return 2;
        }
        return FollowPicture(reader, argv[3], seconds, png, argv[6]);
    }
    if (!logMode) return LivePicture(reader, window, std::strtoul(argv[2], nullptr, 10), png);
    const double from = std::strtod(argv[4], &end);
    const bool fromOk = *end == '\0';
    const double to = std::strtod(argv[5], &end);
    if (!fromOk || *end != '\0' || !(from >= 0 && to > from)) {
        std::fprintf(stderr, "FROM and TO: seconds, FROM before TO\n");
        return 2;
    }
    return LogPicture(reader, argv[3], from, to, dpi, png);
}
