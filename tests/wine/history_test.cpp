// The Windows program's History window under Wine, driven from this process
// as a user drives it: opened by Ctrl+H, the main window's context menu and
// its system menu; the readings of the simulated board drawn where the model
// (computed here for the same readings) puts them; saved as csv; its
// statistics copied. scripts/wine-suite.sh gives the prefix its ports, a
// display and a virtual desktop.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control_ids.h"
#include "form1.h"
#include "form1_design.h"
#include "history_design.h"
#include "history_driver.h"
#include "history_log_model.h"
#include "history_model.h"
#include "history_record.h"
#include "history_window.h"
#include "win32_text.h"
#include "window_driver.h"
#include "wine_ports.h"

using namespace std::chrono_literals;
using namespace window_driver;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kConvertRequestFrame{0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB};

std::wstring Executable() { return Wide(YKT_READER_EXE); }

std::uint32_t Rgb(const form1::Colour& c) {
    return static_cast<std::uint32_t>(c.red << 16 | c.green << 8 | c.blue);
}

std::wstring ClipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (const HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        text = static_cast<const wchar_t*>(GlobalLock(data));
        GlobalUnlock(data);
    }
    CloseClipboard();
    return text;
}

// Empties the clipboard, so that a test waits for its own copy, not for
// what an earlier test left there.
void EmptyTheClipboard() {
    if (!OpenClipboard(nullptr)) return;
    EmptyClipboard();
    CloseClipboard();
}

bool Touch(const form1::Rect& a, const form1::Rect& b) {
    return a.left <= b.Right() && b.left <= a.Right() && a.top <= b.Bottom() && b.top <= a.Bottom();
}

class HistoryTest : public ::testing::Test {
  protected:
    void SetUp() override { ASSERT_NO_FATAL_FAILURE(Start()); }
    // The program on the board behind the tap, at the screen resolution
    // `dpi` (scripts/wine-suite.sh's prefix is at 96).
    // `arguments`: the program's command line after its name.
    void Start(DWORD dpi = 96, const std::wstring& arguments = L"") {
        ScreenDpi screen(dpi);
        reader_.reset();
        tap_.reset();
        ports_.reset();
        tap_ = std::make_unique<LineTap>(wine_ports::kBoardEnd, wine_ports::kWindowBoard);
        ASSERT_TRUE(tap_->IsOpen()) << "the COM ports come from scripts/wine-suite.sh";
        ports_ = std::make_unique<SeededPorts>(std::vector<std::string>{wine_ports::kHostEnd});
        reader_ = std::make_unique<ReaderProcess>(Executable(), arguments);
        ASSERT_TRUE(reader_->Started());
        ASSERT_NE(reader_->Window(), nullptr);
        // The program has read the resolution once its window is up.
    }
    // The History window, once it is shown within `timeout`.
    HWND History(std::chrono::milliseconds timeout = 10s) {
        HWND found = nullptr;
        WaitUntil(
            [&] {
                const auto windows = TopLevelWindows(reader_->Id(), history_ids::kWindowClass);
                found = windows.empty() ? nullptr : windows.front();
                return found != nullptr;
            },
            timeout);
        return found;
    }
    // The History window opened from `window`'s menu with the whole record
    // in view, chosen as a user chooses it; nullptr when it does not show.
    HWND OpenWithWholeSpan(HWND window) {
        PostMessageW(window, WM_SYSCOMMAND, form1_ids::CommandIdOf(form1::Control::History), 0);
        const HWND history = History();
        if (history == nullptr) return nullptr;
        const HWND spans = HistoryControl(history, "SpanBox");
        SendMessageW(spans, CB_SETCURSEL, static_cast<WPARAM>(history::Span::Whole), 0);
        PostMessageW(history, WM_COMMAND,
                     MAKEWPARAM(history_ids::kFirstId + history::IndexOf("SpanBox"), CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(spans));
        return history;
    }
    void CloseHistory(HWND history) {
        PostMessageW(history, WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitUntil([&] { return !IsWindowVisible(history); }));
        ASSERT_TRUE(IsWindow(history)) << "closing only hides it";
    }
    void Focus(HWND window) {
        SetForegroundWindow(window);
        WaitUntil([&] { return GetForegroundWindow() == window; }, 2s);
    }
    // Presses keys once a menu of the program is up.
    void ChooseFromMenu(std::initializer_list<WORD> keys) {
        ASSERT_TRUE(WaitUntil([&] { return !TopLevelWindows(reader_->Id(), L"#32768").empty(); }))
            << "no menu";
        Press(keys);
    }

    std::unique_ptr<LineTap> tap_;
    std::unique_ptr<SeededPorts> ports_;
    std::unique_ptr<ReaderProcess> reader_;
};

// A log the command-line reader writes on the simulated board, named on the
// program's command line as Explorer's "Open with" names it: the History
// window opens with it, its port in the legend, ticked, and shown with the
// file's name and its first and last time; back to the live record in one
// click, and to the log in another.
TEST_F(HistoryTest, OpensALogTheReaderWroteNamedOnTheCommandLine) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    const std::string path = win32_text::Narrow(folder) + "ykt-history-open.csv";
    DeleteFileW(Wide(path).c_str());
    {
        std::wstring command = L"\"" + Wide(YKT_READ_EXE) + L"\" --port " +
                               Wide(wine_ports::kBoard) +
                               L" -n 5 -i 20ms --format csv --output \"" + Wide(path) + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE,
                                   CREATE_NO_WINDOW, nullptr, nullptr, &startup, &process));
        CloseHandle(process.hThread);
        ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        ASSERT_EQ(code, 0u);
    }
    // The file's readings, and its first and last time as the window shows them.
    std::ifstream file(path);
    std::vector<std::string> readings;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.rfind("time,", 0) != 0) readings.push_back(line);
    }
    file.close();
    ASSERT_EQ(readings.size(), 5u);
    const std::string port = readings[0].substr(readings[0].rfind(',') + 1);
    // A tenth of a second of readings: to the millisecond.
    const auto shownAs = [](std::string time) { return time.substr(0, 23).replace(10, 1, " "); };

    ASSERT_NO_FATAL_FAILURE(Start(96, L"\"" + Wide(path) + L"\""));
    const HWND history = History();
    ASSERT_NE(history, nullptr) << "the History window opens with the log";
    const HWND legend = HistoryControl(history, "Legend");
    ASSERT_TRUE(WaitUntil([&] { return ListItemText(legend, 0) == Wide(port); }))
        << win32_text::Narrow(ListItemText(legend, 0));
    EXPECT_EQ(ListItemCount(legend), 1);
    EXPECT_TRUE(ListItemChecked(legend, 0));
    EXPECT_TRUE(IsWindowEnabled(HistoryControl(history, "BackToLive")));
    EXPECT_FALSE(IsWindowEnabled(HistoryControl(history, "ShowLog")));
    EXPECT_EQ(TextOf(HistoryControl(history, "RecordStart")),
              Wide("ykt-history-open.csv, " + port + ": " + shownAs(readings.front()) + " to " +
                   shownAs(readings.back())));
    // The statistics follow in a message of their own: every reading, and
    // a gap after them where the reader missed a slot on a busy machine.
    std::wstring statistics;
    EXPECT_TRUE(WaitUntil([&] {
        statistics = TextOf(HistoryControl(history, "Statistics"));
        return statistics.rfind(L"Readings in view: 5\r\n", 0) == 0 ||
               statistics.rfind(L"Readings in view: 5, gaps: ", 0) == 0;
    })) << win32_text::Narrow(statistics);
    // Its check box cleared, its readings leave the statistics; ticked, they
    // are back.
    SetListItemChecked(legend, 0, false);
    EXPECT_TRUE(WaitUntil([&] {
        return TextOf(HistoryControl(history, "Statistics")).rfind(L"Readings in view: 0\r\n", 0) ==
               0;
    })) << win32_text::Narrow(TextOf(HistoryControl(history, "Statistics")));
    EXPECT_FALSE(ListItemChecked(legend, 0));
    SetListItemChecked(legend, 0, true);
    EXPECT_TRUE(WaitUntil([&] {
        return TextOf(HistoryControl(history, "Statistics")).rfind(L"Readings in view: 5", 0) == 0;
    }));

    PostMessageW(HistoryControl(history, "BackToLive"), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil(
        [&] { return TextOf(HistoryControl(history, "RecordStart")).rfind(L"Record ", 0) == 0; }));
    EXPECT_FALSE(IsWindowEnabled(HistoryControl(history, "BackToLive")));
    EXPECT_TRUE(IsWindowEnabled(HistoryControl(history, "ShowLog")));
    PostMessageW(HistoryControl(history, "ShowLog"), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitUntil([&] {
        return TextOf(HistoryControl(history, "RecordStart")).rfind(L"ykt-history-open.csv", 0) ==
               0;
    }));
    EXPECT_EQ(ListItemText(legend, 0), Wide(port));
    DeleteFileW(Wide(path).c_str());
}

// Started with a log and no board to be found: the log in the History
// window with no message box over it, the caption saying there is no board;
// its port, a long path, shortened in its middle in the legend.
TEST_F(HistoryTest, ALogWithNoBoardOpensWithNoMessageAndItsLongPortIsShortened) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    const std::string path = win32_text::Narrow(folder) + "ykt-history-no-board.csv";
    const std::string port = "/home/lab/boards/" + std::string(60, 'x') + "-if00-port0";
    {
        std::ofstream file(path, std::ios::binary);
        file << "time,code,voltage,celsius,fahrenheit,port\n";
        for (int i = 0; i < 3; ++i) {
            file << "2026-12-15T12:00:0" << i << ".000+00:00,0x0A63,0.9997,-0.0712,31.8718," << port
                 << "\n";
        }
    }
    // A device that is no serial line: detection finds nothing.
    ASSERT_NO_FATAL_FAILURE(
        Start(96, L"--port " + Wide(wine_ports::kNotSerial) + L" \"" + Wide(path) + L"\""));
    const HWND history = History();
    ASSERT_NE(history, nullptr) << "the History window opens with the log";
    const HWND legend = HistoryControl(history, "Legend");
    ASSERT_TRUE(WaitUntil([&] { return ListItemCount(legend) == 1; }));
    const std::wstring caption =
        Wide(std::string(form1::kWindow.caption) + form1::kNoBoardInCaption);
    EXPECT_TRUE(WaitUntil([&] { return TextOf(reader_->Window()) == caption; }))
        << win32_text::Narrow(TextOf(reader_->Window()));
    EXPECT_FALSE(reader_->HasMessageBox());
    EXPECT_TRUE(IsWindowEnabled(reader_->Window())) << "no modal box holds the window";

    const std::wstring item = ListItemText(legend, 0);
    EXPECT_EQ(item.rfind(L"/home/", 0), 0u) << win32_text::Narrow(item);
    const std::wstring end = L"-port0";
    EXPECT_TRUE(item.size() > end.size() &&
                item.compare(item.size() - end.size(), end.size(), end) == 0)
        << win32_text::Narrow(item);
    EXPECT_NE(item.find(L'\u2026'), std::wstring::npos) << win32_text::Narrow(item);
    // Within the list, its check box and colour beside it, in the list's font.
    RECT box{};
    GetClientRect(legend, &box);
    const HDC dc = GetDC(legend);
    const HGDIOBJ previous =
        SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(legend, WM_GETFONT, 0, 0)));
    SIZE size{};
    GetTextExtentPoint32W(dc, item.c_str(), static_cast<int>(item.size()), &size);
    SelectObject(dc, previous);
    ReleaseDC(legend, dc);
    EXPECT_LT(size.cx, box.right - 2 * GetSystemMetrics(SM_CXSMICON));
    DeleteFileW(Wide(path).c_str());
}

// A log the window shows while it grows, as the service appends to it: its
// lines come into the record shown as they are written, a half line once
// it is whole, with the last time; the file stays the
// writer's to write, rename and delete while the window follows it.
TEST_F(HistoryTest, FollowsALogThatGrowsWhileItIsShown) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    const std::string path = win32_text::Narrow(folder) + "ykt-history-follow.csv";
    const auto line = [](int second) {
        return "2026-12-15T12:00:0" + std::to_string(second) +
               ".000+00:00,0x0A63,0.9997,-0.0712,31.8718,COM3\n";
    };
    const auto append = [&](const std::string& text) {
        std::ofstream(path, std::ios::binary | std::ios::app) << text;
    };
    DeleteFileW(Wide(path).c_str());
    append("time,code,voltage,celsius,fahrenheit,port\n" + line(0) + line(1));

    ASSERT_NO_FATAL_FAILURE(Start(96, L"\"" + Wide(path) + L"\""));
    const HWND history = History();
    ASSERT_NE(history, nullptr) << "the History window opens with the log";
    const HWND legend = HistoryControl(history, "Legend");
    const HWND statistics = HistoryControl(history, "Statistics");
    ASSERT_TRUE(WaitUntil([&] { return ListItemText(legend, 0) == L"COM3"; }))
        << win32_text::Narrow(ListItemText(legend, 0));
    const auto inView = [&](int readings) {
        return WaitUntil([&] {
            return TextOf(statistics)
                       .rfind(L"Readings in view: " + std::to_wstring(readings) + L"\r\n", 0) == 0;
        });
    };
    EXPECT_TRUE(inView(2)) << win32_text::Narrow(TextOf(statistics));

    append(line(2) + line(3).substr(0, 20));
    EXPECT_TRUE(inView(3)) << win32_text::Narrow(TextOf(statistics));
    append(line(3).substr(20) + line(4));
    EXPECT_TRUE(inView(5)) << win32_text::Narrow(TextOf(statistics));
    EXPECT_EQ(ListItemCount(legend), 1);
    const std::wstring shown = TextOf(HistoryControl(history, "RecordStart"));
    EXPECT_EQ(shown.substr(shown.size() - 7), L":04.000") << win32_text::Narrow(shown);

    // The writer may move the file away and delete it while it is followed.
    const std::wstring moved = Wide(path + ".1");
    EXPECT_TRUE(MoveFileExW(Wide(path).c_str(), moved.c_str(), MOVEFILE_REPLACE_EXISTING))
        << GetLastError();
    EXPECT_TRUE(DeleteFileW(moved.c_str())) << GetLastError();
}

// A log of three ports named on the command line: each port's trace drawn
// in its own colour where the model of the same file puts it at the plot's
// size, and nowhere else; a port's box cleared, its trace leaves the plot
// and the others are drawn as the model draws them without it; the
// statistics of a stretch selected by a Shift drag are the model's table of
// the ports shown, as text, and Copy gives it tab-separated.
TEST_F(HistoryTest, DrawsEveryPortOfALogInItsColourWithTheStatisticsOfThoseShown) {
    wchar_t folder[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, folder), 0u);
    const std::string path = win32_text::Narrow(folder) + "ykt-history-three-ports.csv";
    std::ofstream(path, std::ios::binary) << history_faces::ThreePortLog();
    history_faces::LogModel model(path);
    ASSERT_EQ(model.Log().ports.size(), std::size_t{history_faces::kLogPorts});

    ASSERT_NO_FATAL_FAILURE(Start(96, L"\"" + Wide(path) + L"\""));
    const HWND history = History();
    ASSERT_NE(history, nullptr) << "the History window opens with the log";
    const HWND legend = HistoryControl(history, "Legend");
    const HWND statistics = HistoryControl(history, "Statistics");
    const auto showsTheModelsStatistics = [&] {
        const std::wstring expected = AsEditText(history::StatisticsText(model.Statistics()));
        return WaitUntil([&] { return TextOf(statistics) == expected; });
    };
    ASSERT_TRUE(showsTheModelsStatistics()) << win32_text::Narrow(TextOf(statistics));
    EXPECT_EQ(ListItemCount(legend), history_faces::kLogPorts);
    SetWindowPos(history, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE);
    Focus(history);

    const HWND plot = HistoryControl(history, "Plot");
    const DesignFont font;
    RECT client{};
    GetClientRect(plot, &client);
    const form1::Rect area{0, 0, client.right, client.bottom};
    // What is wrong with the plot on the screen against the model's picture:
    // a column of a trace shown not in its colour, a pixel of a trace's
    // colour outside the rows the model gives its trace, a trace shown
    // wholly (none where every series is hidden), each counted by its ink.
    const auto drawnAsTheModel = [&](std::string& wrong) {
        const history::Picture expected = model.Plot(area, font.Metrics());
        const ClientPixels pixels(plot);
        std::map<history::Ink, std::pair<int, int>> rows;  // a trace's top and bottom
        for (const history::Line& line : expected.lines) {
            if (!history::IsTrace(line.ink)) continue;
            auto [top, bottom] = rows.try_emplace(line.ink, line.y0, line.y0).first->second;
            rows[line.ink] = {std::min({top, line.y0, line.y1}),
                              std::max({bottom, line.y0, line.y1})};
            if (line.x0 != line.x1) continue;
            const int y = (line.y0 + line.y1) / 2;
            if (pixels.At(line.x0, y) != Rgb(history::ColourOf(line.ink))) {
                wrong = "column " + std::to_string(line.x0) + "," + std::to_string(y);
                return false;
            }
        }
        for (std::size_t i = 0; i < history_faces::kLogPorts; ++i) {
            const history::Ink ink = history::TraceInk(i);
            const auto found = rows.find(ink);
            int seen = 0;
            for (int y = 0; y < pixels.Height(); ++y) {
                for (int x = 0; x < pixels.Width(); ++x) {
                    if (pixels.At(x, y) != Rgb(history::ColourOf(ink))) continue;
                    ++seen;
                    if (found == rows.end() || y < found->second.first - 1 ||
                        y > found->second.second + 1) {
                        wrong = "series " + std::to_string(i) + " at " + std::to_string(x) + "," +
                                std::to_string(y);
                        return false;
                    }
                }
            }
            if (found != rows.end() && seen < history_faces::kLogReadings) {
                wrong = "series " + std::to_string(i) + ": " + std::to_string(seen) + " pixels";
                return false;
            }
        }
        return true;
    };
    std::string wrong;
    EXPECT_TRUE(WaitUntil([&] { return drawnAsTheModel(wrong); })) << wrong;
    const history::Picture all = model.Plot(area, font.Metrics());
    for (std::size_t i = 0; i < history_faces::kLogPorts; ++i) {
        EXPECT_EQ(std::count_if(all.lines.begin(), all.lines.end(),
                                [&](const history::Line& line) {
                                    return line.ink == history::TraceInk(i) && line.x0 == line.x1;
                                }),
                  history_faces::kLogReadings)
            << "a column per reading, series " << i;
    }

    // The second port's box cleared: out of the plot, the axis fitted to
    // the others, and out of the statistics.
    SetListItemChecked(legend, 1, false);
    ASSERT_TRUE(model.View().SetShown(1, false));
    EXPECT_TRUE(showsTheModelsStatistics()) << win32_text::Narrow(TextOf(statistics));
    EXPECT_TRUE(WaitUntil([&] { return drawnAsTheModel(wrong); })) << wrong;

    // A stretch selected by a Shift drag, 10 s to 25 s after the first reading.
    const form1::Rect frame = model.Plot(area, font.Metrics()).frame;
    const int left = history_faces::PixelAt(model.View(), frame, 10);
    const int right = history_faces::PixelAt(model.View(), frame, 25);
    const int y = frame.top + frame.height / 2;
    PostMessageW(plot, WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, MAKELPARAM(left, y));
    PostMessageW(plot, WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, MAKELPARAM(right, y));
    PostMessageW(plot, WM_LBUTTONUP, MK_SHIFT, MAKELPARAM(right, y));
    model.View().Press(frame, left, true);
    model.View().Drag(frame, right);
    model.View().Release(frame, right);
    const history::StatisticsTable table = model.Statistics();
    ASSERT_EQ(table.rows.size(), 2u);
    EXPECT_EQ(table.rows[0].name, history_faces::LogPortName(0));
    EXPECT_EQ(table.rows[1].name, history_faces::LogPortName(2));
    EXPECT_TRUE(showsTheModelsStatistics()) << win32_text::Narrow(TextOf(statistics));
    EXPECT_EQ(TextOf(statistics)
                  .rfind(L"Readings selected: " + std::to_wstring(model.Readings()) + L"\r\n", 0),
              0u)
        << win32_text::Narrow(TextOf(statistics));

    const std::wstring tabSeparated = AsEditText(history::TabSeparated(table));
    EmptyTheClipboard();
    Click(HistoryControl(history, "CopyStatistics"));
    EXPECT_TRUE(WaitUntil([&] { return ClipboardText() == tabSeparated; }))
        << win32_text::Narrow(ClipboardText());
    DeleteFileW(Wide(path).c_str());
}

TEST_F(HistoryTest, OpensByCtrlHTheContextMenuAndTheSystemMenu) {
    HWND window = reader_->Window();
    Focus(window);
    Press({VK_CONTROL, 'H'});
    HWND history = History();
    ASSERT_NE(history, nullptr) << "Ctrl+H";
    EXPECT_EQ(TextOf(history), L"History");
    ASSERT_NO_FATAL_FAILURE(CloseHistory(history));

    RECT rect{};
    GetWindowRect(window, &rect);
    Focus(window);
    PostMessageW(window, WM_CONTEXTMENU, reinterpret_cast<WPARAM>(window),
                 MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2));
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu({VK_DOWN}));
    Press({VK_RETURN});
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(history); })) << "context menu";
    ASSERT_NO_FATAL_FAILURE(CloseHistory(history));

    // The system menu's last item but one (Limits… is last).
    Focus(window);
    PostMessageW(window, WM_SYSCOMMAND, SC_KEYMENU, ' ');
    ASSERT_NO_FATAL_FAILURE(ChooseFromMenu({VK_END}));
    Press({VK_UP});
    Press({VK_RETURN});
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(history); })) << "system menu";
    ASSERT_NO_FATAL_FAILURE(CloseHistory(history));
    // Closed and opened again, the window keeps its place.
    RECT before{};
    GetWindowRect(history, &before);
    Focus(window);
    Press({VK_CONTROL, 'H'});
    ASSERT_TRUE(WaitUntil([&] { return IsWindowVisible(history); }));
    RECT after{};
    GetWindowRect(history, &after);
    EXPECT_EQ(before.left, after.left);
    EXPECT_EQ(before.right - before.left, after.right - after.left);
    // The main window is as it was.
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(reader_->HasMessageBox());
}

// Ctrl+H opens the History window wherever the focus is in the main
// window: after a click on its background, with a board and in demo mode,
// where the control that had the focus (Auto Read) is disabled after the
// no-board message and hands it on.
TEST_F(HistoryTest, CtrlHOpensItAfterAClickOnTheMainWindowsBackground) {
    for (const bool demo : {false, true}) {
        if (demo) {
            reader_.reset();
            ports_ =
                std::make_unique<SeededPorts>(std::vector<std::string>{wine_ports::kNotSerial});
            reader_ = std::make_unique<ReaderProcess>(Executable());
            const HWND box = reader_->MessageBox();
            ASSERT_NE(box, nullptr) << "the no-board message";
            PressOk(box);
            const HWND autoRead = GetDlgItem(reader_->Window(), form1_ids::CheckBoxAutoConvert);
            ASSERT_TRUE(WaitUntil([&] { return !IsWindowEnabled(autoRead); }));
            GUITHREADINFO thread{};
            thread.cbSize = sizeof thread;
            ASSERT_TRUE(
                GetGUIThreadInfo(GetWindowThreadProcessId(reader_->Window(), nullptr), &thread));
            EXPECT_TRUE(IsChild(reader_->Window(), thread.hwndFocus)) << "the focus on no control";
        }
        const HWND window = reader_->Window();
        const POINT background = BackgroundPoint(window);
        ASSERT_GE(background.x, 0);
        Focus(window);
        ClickAt(window, background);
        Press({VK_CONTROL, 'H'});
        const HWND history = History();
        ASSERT_NE(history, nullptr) << (demo ? "in demo mode" : "with a board");
        ASSERT_NO_FATAL_FAILURE(CloseHistory(history));
    }
}

TEST_F(HistoryTest, DrawsSavesAndCopiesTheBoardsReadings) {
    HWND window = reader_->Window();
    ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, 3, 10s));
    // Auto Read off: the record stays put once the last reading is in.
    Click(GetDlgItem(window, form1_ids::CheckBoxAutoConvert));
    std::size_t readings = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::size_t now = tap_->Frames(kConvertRequestFrame).size();
            const bool settled = now == readings;
            readings = now;
            return settled && TextOf(GetDlgItem(window, form1_ids::LabelCode1)) == L"0x0A63";
        },
        10s));
    std::this_thread::sleep_for(1500ms);
    readings = tap_->Frames(kConvertRequestFrame).size();

    HWND history = OpenWithWholeSpan(window);
    ASSERT_NE(history, nullptr);
    const HWND statistics = HistoryControl(history, "Statistics");
    const std::wstring inView = L"Readings in view: " + std::to_wstring(readings) + L"\r\n";
    ASSERT_TRUE(WaitUntil([&] { return TextOf(statistics).rfind(inView, 0) == 0; }))
        << win32_text::Narrow(TextOf(statistics));
    // One code throughout: 12 noise-free bits.
    EXPECT_NE(TextOf(statistics).find(L" 12.00\r\n"), std::wstring::npos)
        << win32_text::Narrow(TextOf(statistics));

    // The same readings here, for the model's picture: every code 0x0A63.
    history::History model;
    const Reading reading = MakeReading({0x63, 0x0A}, "1.54", "5.00");
    for (std::size_t i = 0; i < readings; ++i) {
        const auto at = std::chrono::seconds(static_cast<long>(i));
        model.Add(reading, "1.54", "5.00", history::WallClock::time_point(at),
                  history::SteadyClock::time_point(at));
    }
    Focus(history);
    std::this_thread::sleep_for(500ms);
    const DesignFont font;
    {
        const HWND plot = HistoryControl(history, "Plot");
        const ClientPixels pixels(plot);
        const history::Picture picture =
            WholePlot(model, {0, 0, pixels.Width(), pixels.Height()}, font.Metrics(), 0);
        // One value throughout: a line across the whole frame at its height.
        const std::uint32_t trace = Rgb(history::ColourOf(history::Ink::Trace));
        int y = -1;
        for (const history::Line& line : picture.lines) {
            if (line.ink == history::Ink::Trace) y = line.y0;
        }
        ASSERT_GE(y, picture.frame.top);
        for (int x = picture.frame.left; x < picture.frame.Right(); x += 7) {
            EXPECT_EQ(pixels.At(x, y), trace) << x << "," << y;
        }
        EXPECT_NE(pixels.At(picture.frame.left + 5, y - 3), trace);
    }
    {
        const HWND bars = HistoryControl(history, "Histogram");
        const ClientPixels pixels(bars);
        const history::Picture picture =
            WholeHistogram(model, {0, 0, pixels.Width(), pixels.Height()}, font.Metrics());
        ASSERT_EQ(picture.boxes.size(), 1u);
        const form1::Rect& bar = picture.boxes.front().place;
        const std::uint32_t green = Rgb(history::ColourOf(history::Ink::Bar));
        EXPECT_EQ(pixels.At(bar.left + 1, bar.top + 1), green);
        EXPECT_EQ(pixels.At(bar.left + bar.width / 2, bar.top + bar.height / 2), green);
        EXPECT_EQ(pixels.At(bar.Right() - 2, bar.Bottom() - 2), green);
        EXPECT_NE(pixels.At(bar.left + bar.width / 2, bar.top - 2), green);
    }

    // A picture for people to look at: <build-win>/tests/wine/history-window.png.
    EXPECT_TRUE(ClientPixels(history).Save("history-window.png"));

    // Copied as a table: its header and the board's row.
    EmptyTheClipboard();
    Click(HistoryControl(history, "CopyStatistics"));
    ASSERT_TRUE(WaitUntil([&] { return ClipboardText().rfind(L"Series\tCount\t", 0) == 0; }));
    const std::wstring copied = ClipboardText();
    const std::wstring row =
        Wide(std::string(wine_ports::kHostEnd) + "\t") + std::to_wstring(readings) + L"\t";
    EXPECT_NE(copied.find(L"\n" + row), std::wstring::npos) << win32_text::Narrow(copied);
    // The text shown, changed in place reading by reading, is the model's
    // statistics of as many readings, but for the times, which are the board's.
    history::RecordView view(history::Span::Whole);
    view.AddSeries(model, wine_ports::kHostEnd);
    const std::wstring expected = AsEditText(ModelStatistics(view));
    const std::wstring shown = TextOf(statistics);
    const auto without = [](const std::wstring& text) {
        std::wstring kept;
        for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
            end = std::min(text.find(L'\n', start), text.size());
            const std::wstring line = text.substr(start, end - start);
            if (line.rfind(L"From ", 0) != 0 && line.rfind(L"Record from ", 0) != 0) {
                kept += line + L"\n";
            }
        }
        return kept;
    };
    EXPECT_EQ(win32_text::Narrow(without(shown)), win32_text::Narrow(without(expected)));

    wchar_t folder[MAX_PATH];
    GetTempPathW(MAX_PATH, folder);
    const std::wstring path = std::wstring(folder) + L"ykt-history-test.csv";
    DeleteFileW(path.c_str());
    Click(HistoryControl(history, "SaveCsv"));
    HWND dialog = reader_->MessageBox();
    ASSERT_NE(dialog, nullptr) << "no save dialog";
    HWND name = GetDlgItem(dialog, 0x47C);  // the file name box
    if (name == nullptr) name = GetDlgItem(dialog, 0x480);
    ASSERT_NE(name, nullptr);
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    Click(GetDlgItem(dialog, IDOK));
    std::vector<std::string> lines;
    ASSERT_TRUE(WaitUntil(
        [&] {
            std::ifstream file(win32_text::Narrow(path));
            lines.clear();
            for (std::string line; std::getline(file, line);) lines.push_back(line);
            return lines.size() == readings + 1;
        },
        10s))
        << lines.size() << " lines";
    EXPECT_EQ(lines.front(), "time,code,voltage,celsius,fahrenheit,port");
    const std::regex line(
        R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d,0x0A63,0\.9997,-0\.0712,31\.8718,)" +
        std::string(wine_ports::kHostEnd) + "$");
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
    }
    DeleteFileW(path.c_str());
}

// Two days' logs chosen together in Open…'s dialog, the later named first
// as the dialog takes several (its folder, then the names in it): one port
// across both, named after the earlier.
TEST_F(HistoryTest, OpensTwoLogsChosenTogetherInTheOpenDialog) {
    wchar_t temp[MAX_PATH] = {};
    ASSERT_NE(GetTempPathW(MAX_PATH, temp), 0u);
    const std::wstring folder = std::wstring(temp) + L"ykt-history-two\\";
    CreateDirectoryW(folder.c_str(), nullptr);
    for (const int day : {15, 16}) {
        std::ofstream file(win32_text::Narrow(folder) + "lab-" + std::to_string(day) + ".csv",
                           std::ios::binary);
        file << "time,code,voltage,celsius,fahrenheit,port\n";
        for (int i = 0; i < 3; ++i) {
            file << "2026-12-" << day << "T12:00:0" << i
                 << ".000+00:00,0x0A63,0.9997,-0.0712,31.8718,COM3\n";
        }
    }
    const HWND history = OpenWithWholeSpan(reader_->Window());
    ASSERT_NE(history, nullptr);
    Click(HistoryControl(history, "OpenLog"));
    const HWND dialog = reader_->MessageBox();
    ASSERT_NE(dialog, nullptr) << "no open dialog";
    HWND name = GetDlgItem(dialog, 0x47C);  // the file name box
    if (name == nullptr) name = GetDlgItem(dialog, 0x480);
    ASSERT_NE(name, nullptr);
    // The folder first, which the dialog goes into, then the names in it.
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(folder.c_str()));
    Click(GetDlgItem(dialog, IDOK));
    ASSERT_TRUE(WaitUntil([&] { return TextOf(name).empty(); }))
        << "the dialog stays in its folder";
    const std::wstring names = L"\"lab-16.csv\" \"lab-15.csv\"";
    SendMessageW(name, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(names.c_str()));
    Click(GetDlgItem(dialog, IDOK));

    const HWND legend = HistoryControl(history, "Legend");
    // The live record's one board gives way to the log's one port.
    ASSERT_TRUE(WaitUntil([&] { return ListItemText(legend, 0) == L"COM3"; }))
        << win32_text::Narrow(ListItemText(legend, 0));
    EXPECT_EQ(ListItemCount(legend), 1);
    // The port's readings of both days, in one record.
    EXPECT_TRUE(WaitUntil([&] {
        return TextOf(HistoryControl(history, "Statistics")).rfind(L"Readings in view: 6", 0) == 0;
    })) << win32_text::Narrow(TextOf(HistoryControl(history, "Statistics")));
    const std::wstring shown = TextOf(HistoryControl(history, "RecordStart"));
    EXPECT_EQ(shown.rfind(L"lab-15.csv and 1 more, COM3: 2026-12-15 ", 0), 0u)
        << win32_text::Narrow(shown);
    for (const wchar_t* file : {L"lab-15.csv", L"lab-16.csv"}) DeleteFileW((folder + file).c_str());
    RemoveDirectoryW(folder.c_str());
}

// At 100 %, 150 % and 200 %: the controls where the design's layout puts
// them, the buttons' texts inside them, and the pictures' texts (in the
// program's font at that size) apart and inside their drawings.
class HistoryLayoutTest : public HistoryTest, public ::testing::WithParamInterface<int> {};

TEST_P(HistoryLayoutTest, ControlsInPlaceAndTextsApart) {
    const int dpi = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(static_cast<DWORD>(dpi)));
    ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, 2, 10s));
    PostMessageW(reader_->Window(), WM_SYSCOMMAND, form1_ids::CommandIdOf(form1::Control::History),
                 0);
    const HWND history = History();
    ASSERT_NE(history, nullptr);
    RECT client{};
    GetClientRect(history, &client);
    // The design's size where the desktop (1280 by 1024) has room for it;
    // never less than the least size.
    if (dpi == 96) {
        EXPECT_EQ(client.right, history::kWindow.width);
        EXPECT_EQ(client.bottom, history::kWindow.height);
    }
    EXPECT_GE(client.right, form1::Scaled(history::kWindow.minWidth, dpi));
    EXPECT_GE(client.bottom, form1::Scaled(history::kWindow.minHeight, dpi));
    // The statistics' room is the program's own measure of its fixed-pitch
    // font; every other place follows from it.
    RECT statisticsRect{};
    GetWindowRect(HistoryControl(history, "Statistics"), &statisticsRect);
    const history::Places places = history::Layout(
        client.right, client.bottom, dpi,
        {statisticsRect.right - statisticsRect.left, statisticsRect.bottom - statisticsRect.top});
    const DesignFont font(dpi);
    const history::TextMetrics metrics = font.Metrics();
    for (std::size_t i = 0; i < history::kControlCount; ++i) {
        const history::ControlDesign& design = history::kControls[i];
        SCOPED_TRACE(design.name);
        const HWND control = HistoryControl(history, design.name);
        RECT rect{};
        GetWindowRect(control, &rect);
        MapWindowPoints(nullptr, history, reinterpret_cast<POINT*>(&rect), 2);
        EXPECT_EQ(rect.left, places[i].left);
        EXPECT_EQ(rect.top, places[i].top);
        EXPECT_EQ(rect.right - rect.left, places[i].width);
        if (design.kind != history::Kind::Choice) {
            EXPECT_EQ(rect.bottom - rect.top, places[i].height);
        }
        if (design.kind == history::Kind::Button) {
            // The text with a few pixels either side, inside the button's edges.
            EXPECT_LE(metrics.width(design.text) + form1::Scaled(8, dpi), places[i].width);
        }
    }
    history::History model;
    for (int i = 0; i < 600; ++i) {
        const int code = 2600 + (i * 7919) % 23;
        const auto at = std::chrono::milliseconds(500 * i);
        model.Add(MakeReading({static_cast<std::uint8_t>(code & 0xFF),
                               static_cast<std::uint8_t>(code >> 8)},
                              "1.54", "5.00"),
                  "1.54", "5.00", history::WallClock::time_point(at),
                  history::SteadyClock::time_point(at));
    }
    for (const char* name : {"Plot", "Histogram"}) {
        const form1::Rect area{0, 0, places[history::IndexOf(name)].width,
                               places[history::IndexOf(name)].height};
        const history::Picture picture = std::string(name) == "Plot"
                                             ? WholePlot(model, area, metrics, 0)
                                             : WholeHistogram(model, area, metrics);
        EXPECT_GE(picture.texts.size(), 4u) << name;
        for (std::size_t i = 0; i < picture.texts.size(); ++i) {
            EXPECT_TRUE(area.Contains(picture.texts[i].place)) << picture.texts[i].text;
            for (std::size_t j = i + 1; j < picture.texts.size(); ++j) {
                EXPECT_FALSE(Touch(picture.texts[i].place, picture.texts[j].place))
                    << picture.texts[i].text << " / " << picture.texts[j].text;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(History, HistoryLayoutTest, ::testing::Values(96, 144, 192),
                         [](const auto& info) { return std::to_string(info.param) + "Dpi"; });

// The statistics' fixed-pitch font at `dpi`, as the program makes it, in a
// memory device context for measuring text.
class FixedFont {
  public:
    explicit FixedFont(int dpi) {
        LOGFONTW font{};
        font.lfHeight = -form1::Scaled(history::kWindow.fontHeight, dpi);
        font.lfWeight = FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
        font.lfQuality = CLEARTYPE_QUALITY;
        font.lfPitchAndFamily = FIXED_PITCH | FF_MODERN;
        lstrcpynW(font.lfFaceName, L"Courier New", LF_FACESIZE);
        font_ = CreateFontIndirectW(&font);
        dc_ = CreateCompatibleDC(nullptr);
        previous_ = SelectObject(dc_, font_);
    }
    ~FixedFont() {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
        DeleteObject(font_);
    }
    FixedFont(const FixedFont&) = delete;
    FixedFont& operator=(const FixedFont&) = delete;
    int Width(const std::wstring& text) const {
        SIZE size{};
        GetTextExtentPoint32W(dc_, text.c_str(), static_cast<int>(text.size()), &size);
        return static_cast<int>(size.cx);
    }
    int LineHeight() const {
        TEXTMETRICW line{};
        GetTextMetricsW(dc_, &line);
        return static_cast<int>(line.tmHeight);
    }

  private:
    HFONT font_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

// The lines of a text, ending in LF or, in an edit, CR LF.
std::vector<std::wstring> LinesOf(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find(L'\n', start)) != std::wstring::npos; start = end + 1) {
        const bool crlf = end > start && text[end - 1] == L'\r';
        lines.push_back(text.substr(start, end - start - crlf));
    }
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// The count at the head of the statistics, and whether it is of a selection.
std::pair<unsigned long, bool> CountOf(const std::wstring& statistics) {
    for (const auto& [head, selected] : {std::pair{std::wstring(L"Readings in view: "), false},
                                         std::pair{std::wstring(L"Readings selected: "), true}}) {
        if (statistics.rfind(head, 0) == 0) {
            return {std::wcstoul(statistics.c_str() + head.size(), nullptr, 10), selected};
        }
    }
    return {0, false};
}

// The window that has the keyboard focus in the program's window thread.
HWND FocusOf(HWND window) {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
    return info.hwndFocus;
}

// At 100 % and 200 %, on the board's readings: the plot in the Tab order
// with its keys its own; Esc, the wheel, + and Home change what is in view
// as the statistics say; a Shift drag selects, its statistics those the
// model gives for as many readings and its box drawn where the model says;
// every column and line of the statistics inside their box.
class HistoryViewTest : public HistoryTest, public ::testing::WithParamInterface<int> {};

TEST_P(HistoryViewTest, ZoomsPansAndSelectsByMouseAndKeys) {
    const int dpi = GetParam();
    ASSERT_NO_FATAL_FAILURE(Start(static_cast<DWORD>(dpi)));
    HWND window = reader_->Window();
    ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, 12, 20s));
    Click(GetDlgItem(window, form1_ids::CheckBoxAutoConvert));  // the record stays put
    HWND history = OpenWithWholeSpan(window);
    ASSERT_NE(history, nullptr);
    const HWND spans = HistoryControl(history, "SpanBox");
    const HWND statistics = HistoryControl(history, "Statistics");
    const HWND plot = HistoryControl(history, "Plot");
    // Settled: the same count a while after Auto Read went off.
    unsigned long readings = 0;
    ASSERT_TRUE(WaitUntil(
        [&] {
            const unsigned long before = CountOf(TextOf(statistics)).first;
            std::this_thread::sleep_for(700ms);
            readings = CountOf(TextOf(statistics)).first;
            return readings >= 10 && readings == before;
        },
        20s));

    // The model's picture of as many readings of 0x0A63: the same frame.
    history::History model;
    const Reading reading = MakeReading({0x63, 0x0A}, "1.54", "5.00");
    for (unsigned long i = 0; i < readings; ++i) {
        const auto at = std::chrono::milliseconds(500 * i);
        model.Add(reading, "1.54", "5.00", history::WallClock::time_point(at),
                  history::SteadyClock::time_point(at));
    }
    RECT client{};
    GetClientRect(plot, &client);
    const DesignFont font(dpi);
    const form1::Rect frame =
        WholePlot(model, {0, 0, client.right, client.bottom}, font.Metrics(), 0).frame;
    const auto at = [&](double part) { return frame.left + static_cast<int>(frame.width * part); };
    const int y = frame.top + frame.height / 4;
    const auto post = [&](UINT message, WPARAM keys, int x) {
        PostMessageW(plot, message, keys, MAKELPARAM(x, y));
    };

    // A click gives the plot the focus; Tab goes round to it again, and its
    // arrow keys stay with it.
    Focus(history);
    post(WM_LBUTTONDOWN, MK_LBUTTON, at(0.5));
    post(WM_LBUTTONUP, 0, at(0.5));
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(history) == plot; }, 5s));
    Press({VK_SHIFT, VK_TAB});
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(history) != plot; }, 5s));
    Press({VK_TAB});
    ASSERT_TRUE(WaitUntil([&] { return FocusOf(history) == plot; }, 5s));
    Press({VK_DOWN});
    Press({VK_UP});

    // The wheel a notch in at a quarter of the plot, then +: a quarter of
    // the readings; Home: from the first of them.
    POINT screen{at(0.25), y};
    ClientToScreen(plot, &screen);
    PostMessageW(plot, WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    const auto about = [](unsigned long count, double expected) {
        return std::abs(static_cast<double>(count) - expected) <= 2.0;
    };
    EXPECT_TRUE(WaitUntil([&] { return about(CountOf(TextOf(statistics)).first, readings / 2.0); }))
        << win32_text::Narrow(TextOf(statistics));
    PostMessageW(plot, WM_CHAR, L'+', 0);
    EXPECT_TRUE(WaitUntil([&] { return about(CountOf(TextOf(statistics)).first, readings / 4.0); }))
        << win32_text::Narrow(TextOf(statistics));
    PostMessageW(plot, WM_KEYDOWN, VK_HOME, 0);
    // The stretch starts where the record does (its times to the
    // millisecond where it is shorter than a minute).
    ASSERT_TRUE(WaitUntil([&] {
        const auto lines = LinesOf(TextOf(statistics));
        const std::wstring start = lines.empty() ? L"" : lines.back();
        return lines.size() > 2 && start.rfind(L"Record from ", 0) == 0 &&
               lines[1].rfind(L"From " + start.substr(12), 0) == 0;
    })) << win32_text::Narrow(TextOf(statistics));
    EXPECT_EQ(SendMessageW(spans, CB_GETCURSEL, 0, 0), static_cast<LRESULT>(history::Span::Whole));

    // Esc, then a Shift drag over the plot's second fifth (at 200 % the
    // window is wider than the screen, whose pixels the test reads).
    PostMessageW(plot, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(WaitUntil([&] { return CountOf(TextOf(statistics)).first == readings; }));
    SetWindowPos(history, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    post(WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT, at(0.2));
    post(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, at(0.3));
    post(WM_MOUSEMOVE, MK_LBUTTON | MK_SHIFT, at(0.4));
    post(WM_LBUTTONUP, MK_SHIFT, at(0.4));
    std::pair<unsigned long, bool> selected;
    ASSERT_TRUE(WaitUntil([&] {
        selected = CountOf(TextOf(statistics));
        return selected.second;
    })) << win32_text::Narrow(TextOf(statistics));
    EXPECT_TRUE(about(selected.first, readings / 5.0)) << selected.first << " of " << readings;
    // Line by line the model's, but for the times, which are the board's.
    history::Stretch stretch;
    stretch.selected = true;
    const auto expected = LinesOf(Wide(history::StatisticsText(
        history::StatisticsOf({{wine_ports::kHostEnd, &model, 0, selected.first}}, stretch))));
    const auto shown = LinesOf(TextOf(statistics));
    ASSERT_EQ(shown.size(), expected.size());
    for (std::size_t i = 0; i < shown.size(); ++i) {
        if (shown[i].rfind(L"From ", 0) == 0 || shown[i].rfind(L"Record from ", 0) == 0) continue;
        EXPECT_EQ(win32_text::Narrow(shown[i]), win32_text::Narrow(expected[i]));
    }
    // The shaded box: inside from the press to the let-go, not beside it.
    std::this_thread::sleep_for(300ms);
    // Read from the screen point by point: at 200 % the window reaches past
    // the screen's edge, and a copy of the whole of it comes out black.
    const HDC screenDc = GetDC(nullptr);
    const auto pixel = [&](int x, int y) {
        POINT point{x, y};
        ClientToScreen(plot, &point);
        const COLORREF c = GetPixel(screenDc, point.x, point.y);
        return static_cast<std::uint32_t>(GetRValue(c) << 16 | GetGValue(c) << 8 | GetBValue(c));
    };
    const std::uint32_t shade = Rgb(history::ColourOf(history::Ink::Selection));
    const int low = frame.Bottom() - form1::Scaled(4, dpi);
    for (const int x : {at(0.2) + 2, at(0.3), at(0.4) - 2}) EXPECT_EQ(pixel(x, low), shade) << x;
    for (const int x : {at(0.2) - 3, at(0.4) + 3}) EXPECT_NE(pixel(x, low), shade) << x;
    ReleaseDC(nullptr, screenDc);
    if (dpi == 96) {
        EXPECT_TRUE(ClientPixels(history).Save("history-selection.png"));
    }

    // Every column and line of the statistics inside their box.
    RECT room{};
    GetClientRect(statistics, &room);
    const DWORD margins = static_cast<DWORD>(SendMessageW(statistics, EM_GETMARGINS, 0, 0));
    const FixedFont fixed(dpi);
    for (const std::wstring& line : shown) {
        EXPECT_LE(fixed.Width(line), room.right - LOWORD(margins) - HIWORD(margins))
            << win32_text::Narrow(line);
    }
    EXPECT_LE(fixed.LineHeight() * static_cast<int>(shown.size()), room.bottom);

    // A double click goes back to the span.
    post(WM_LBUTTONDBLCLK, MK_LBUTTON, at(0.5));
    post(WM_LBUTTONUP, 0, at(0.5));
    EXPECT_TRUE(WaitUntil([&] {
        const auto count = CountOf(TextOf(statistics));
        return !count.second && count.first == readings;
    }));
}

INSTANTIATE_TEST_SUITE_P(History, HistoryViewTest, ::testing::Values(96, 192),
                         [](const auto& info) { return std::to_string(info.param) + "Dpi"; });

}  // namespace
