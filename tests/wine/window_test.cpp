// The Windows program's window under Wine, driven from this process: the real
// executable against the simulated board on a COM port. scripts/wine-suite.sh
// gives the prefix its ports, a display and a virtual desktop.
//
// The program opens the host end of the null-modem cable; a LineTap joins the
// board end to a simulated board and notes every frame the program sends.
#include <gtest/gtest.h>
#include <windows.h>
// After windows.h, which it builds on.
#include <commctrl.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "control_ids.h"
#include "form1.h"
#include "png_file.h"
#include "window_driver.h"
#include "wine_ports.h"

using namespace std::chrono_literals;
using namespace window_driver;
namespace ids = form1_ids;
using Bytes = std::vector<std::uint8_t>;

namespace {

const Bytes kIdentifyFrame{0xAA, 0x00, 0x01, 0x01, 0xFD};
const Bytes kConvertRequestFrame{0xAA, 0x00, 0x02, 0x02, 0x00, 0xFB};

// The texts of the Sample 0x0A63 at 1.54 V and 5.00 V.
const std::wstring kCodeText = L"0x0A63";
const std::wstring kVoltageText = L"0.9997";
const std::wstring kCelsiusText = L"-0.0712\u00B0C";
const std::wstring kFahrenheitText = L"31.8718\u00B0F";

std::wstring Executable() { return Wide(YKT_READER_EXE); }

long Milliseconds(Clock::duration d) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
}

bool Ticked(HWND checkBox) { return SendMessageW(checkBox, BM_GETCHECK, 0, 0) == BST_CHECKED; }

// The gaps between consecutive conversion requests, in milliseconds.
std::vector<long> Gaps(const std::vector<LineTap::Frame>& frames) {
    std::vector<long> gaps;
    for (std::size_t i = 1; i < frames.size(); ++i) {
        gaps.push_back(Milliseconds(frames[i].time - frames[i - 1].time));
    }
    return gaps;
}

// Saves the main window as it is on the screen.
bool SaveScreenshot(HWND window, const std::string& path) {
    RECT rect{};
    GetWindowRect(window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    const HDC screen = GetDC(nullptr);
    const HDC memory = CreateCompatibleDC(screen);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    const HGDIOBJ previous = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
    GdiFlush();
    std::vector<std::uint8_t> rgb;
    const auto* pixels = static_cast<const std::uint8_t*>(bits);
    for (int i = 0; i < width * height; ++i) {
        rgb.insert(rgb.end(), {pixels[4 * i + 2], pixels[4 * i + 1], pixels[4 * i]});
    }
    SelectObject(memory, previous);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return png_file::Write(path, width, height, rgb);
}

class WindowTest : public ::testing::Test {
  protected:
    // The program's window after it found the board behind the tap.
    void StartWithBoard(const char* board) {
        tap_ = std::make_unique<LineTap>(wine_ports::kBoardEnd, board);
        ASSERT_TRUE(tap_->IsOpen()) << "the COM ports come from scripts/wine-suite.sh";
        ports_ = std::make_unique<SeededPorts>(std::vector<std::string>{wine_ports::kHostEnd});
        reader_ = std::make_unique<ReaderProcess>(Executable());
        ASSERT_TRUE(reader_->Started());
        ASSERT_NE(reader_->Window(), nullptr);
        ASSERT_TRUE(tap_->WaitForFrames(kIdentifyFrame, 1, 10s));
        ASSERT_TRUE(WaitUntil([&] { return Ticked(Control(ids::CheckBoxAutoConvert)); }));
    }
    void StartWithPorts(const std::vector<std::string>& ports) {
        ports_ = std::make_unique<SeededPorts>(ports);
        reader_ = std::make_unique<ReaderProcess>(Executable());
        ASSERT_TRUE(reader_->Started());
        ASSERT_NE(reader_->Window(), nullptr);
    }
    HWND Control(int id) { return reader_->Control(id); }
    std::wstring Text(int id) { return TextOf(Control(id)); }
    bool ShowsReading() {
        return Text(ids::LabelCode1) == kCodeText && Text(ids::LabelVolt1) == kVoltageText &&
               Text(ids::LabelTemperature) == kCelsiusText &&
               Text(ids::LabelTemperatureF) == kFahrenheitText;
    }
    void ExpectStartTexts() {
        EXPECT_EQ(Text(ids::LabelTemperature), Wide(form1::kTemperatureAtStart));
        EXPECT_EQ(Text(ids::LabelTemperatureF), Wide(form1::kTemperatureFAtStart));
        EXPECT_EQ(Text(ids::LabelCode1), Wide(form1::kCodeAtStart));
        EXPECT_EQ(Text(ids::LabelVolt1), Wide(form1::kVoltageAtStart));
    }
    std::size_t Conversions() const { return tap_->Frames(kConvertRequestFrame).size(); }

    // Members end in reverse: the program first, then its ports and the tap.
    std::unique_ptr<LineTap> tap_;
    std::unique_ptr<SeededPorts> ports_;
    std::unique_ptr<ReaderProcess> reader_;
};

TEST_F(WindowTest, BoardFoundReadsEverySecondAndShowsTheSample) {
    ASSERT_NO_FATAL_FAILURE(StartWithBoard(wine_ports::kWindowBoard));
    const auto identify = tap_->Frames(kIdentifyFrame).front().time;
    const long startToIdentify = Milliseconds(identify - reader_->StartTime());
    RecordProperty("start_to_identify_ms", std::to_string(startToIdentify));
    std::printf("start to the first Identify frame: %ld ms\n", startToIdentify);

    ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, 1, 3s));
    ASSERT_TRUE(WaitUntil([&] { return ShowsReading(); }, 3s));
    // The first reading comes a period after the tick, with no click.
    const auto first = tap_->Frames(kConvertRequestFrame).front().time;
    EXPECT_GE(Milliseconds(first - identify), 900);
    EXPECT_LE(Milliseconds(first - identify), 1600);
    EXPECT_EQ(SaveScreenshot(reader_->Window(), "window-after-reading.png"), true);

    ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, 4, 5s));
    for (long gap : Gaps(tap_->Frames(kConvertRequestFrame))) {
        EXPECT_GE(gap, 900);
        EXPECT_LE(gap, 1300);
    }
    EXPECT_TRUE(ShowsReading());
    EXPECT_FALSE(reader_->HasMessageBox());
}

TEST_F(WindowTest, ChoosingTwoSecondsSlowsTheReadings) {
    ASSERT_NO_FATAL_FAILURE(StartWithBoard(wine_ports::kWindowBoard));
    ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, 1, 3s));
    // As the list does when "2s" is chosen: the selection, then the change.
    const HWND intervals = Control(ids::ComboBoxTimer);
    SendMessageW(intervals, CB_SETCURSEL, 2, 0);
    SendMessageW(reader_->Window(), WM_COMMAND, MAKEWPARAM(ids::ComboBoxTimer, CBN_SELCHANGE),
                 reinterpret_cast<LPARAM>(intervals));
    const std::size_t before = Conversions();
    ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, before + 3, 8s));
    const auto gaps = Gaps(tap_->Frames(kConvertRequestFrame));
    // The first gap after the choice is cut short by the restart.
    for (std::size_t i = before; i < gaps.size(); ++i) {
        EXPECT_GE(gaps[i], 1900) << "gap " << i;
        EXPECT_LE(gaps[i], 2300) << "gap " << i;
    }
    EXPECT_EQ(TextOf(intervals), L"2s");
}

TEST_F(WindowTest, ReadTempWithAutoReadOffTakesOneReading) {
    ASSERT_NO_FATAL_FAILURE(StartWithBoard(wine_ports::kWindowBoard));
    Click(Control(ids::CheckBoxAutoConvert));
    ASSERT_TRUE(WaitUntil([&] { return !Ticked(Control(ids::CheckBoxAutoConvert)); }));
    const std::size_t before = Conversions();
    Click(Control(ids::Read));
    ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, before + 1, 3s));
    ASSERT_TRUE(WaitUntil([&] { return ShowsReading(); }, 3s));
    // Two periods of the timer that must not run.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(Conversions(), before + 1);
}

TEST_F(WindowTest, NoBoardShowsTheMessageThenOnlyTheStartTexts) {
    // A device that is no serial line: detection tries it and finds nothing.
    ASSERT_NO_FATAL_FAILURE(StartWithPorts({wine_ports::kNotSerial}));
    const HWND box = reader_->MessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(box), Wide(form1::kNoBoardCaption));
    EXPECT_EQ(BoxText(box), Wide(form1::kNoBoardText));
    // Modal to the whole program: the window waits for OK.
    EXPECT_FALSE(IsWindowEnabled(reader_->Window()));
    PressOk(box);
    ASSERT_TRUE(WaitUntil([&] { return !IsWindowEnabled(Control(ids::Read)); }));
    EXPECT_FALSE(IsWindowEnabled(Control(ids::CheckBoxAutoConvert)));
    EXPECT_FALSE(Ticked(Control(ids::CheckBoxAutoConvert)));
    EXPECT_TRUE(IsWindowEnabled(reader_->Window()));
    ExpectStartTexts();
    EXPECT_FALSE(reader_->HasMessageBox());
}

TEST_F(WindowTest, PortHeldByAnotherProgramIsNamedUnderTheMessage) {
    // This process plays the other program.
    const HANDLE holder =
        CreateFileA((std::string("\\\\.\\") + wine_ports::kHeldPort).c_str(),
                    GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(holder, INVALID_HANDLE_VALUE);
    ASSERT_NO_FATAL_FAILURE(StartWithPorts({wine_ports::kHeldPort}));
    const HWND box = reader_->MessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(box), Wide(form1::kNoBoardCaption));
    EXPECT_EQ(BoxText(box),
              Wide(std::string(form1::kNoBoardText) + "       " + wine_ports::kHeldPort +
                   " is in use by another program: close the other program.\n"));
    PressOk(box);
    CloseHandle(holder);
}

TEST_F(WindowTest, BoardThatStopsAnsweringIsReportedOnce) {
    // This board answers Identify and two readings, then stays silent.
    ASSERT_NO_FATAL_FAILURE(StartWithBoard(wine_ports::kWindowBoardMuted));
    const HWND box = reader_->MessageBox(8s);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(TextOf(box), Wide(form1::kFailureCaption));
    EXPECT_EQ(BoxText(box), Wide(form1::kFailureText));
    const std::size_t frames = tap_->Frames().size();
    EXPECT_EQ(Conversions(), 3u);
    PressOk(box);
    ASSERT_TRUE(WaitUntil([&] { return !reader_->HasMessageBox(); }));
    // Two periods of the stopped timer: no frame, no second box.
    std::this_thread::sleep_for(2s);
    EXPECT_EQ(tap_->Frames().size(), frames);
    EXPECT_FALSE(reader_->HasMessageBox());
    // The last reading stays on show, and Auto Read stays ticked.
    EXPECT_TRUE(ShowsReading());
    EXPECT_TRUE(Ticked(Control(ids::CheckBoxAutoConvert)));
}

// Where a control sits in the main window's client area at 96 DPI, as
// designed: group boxes' children are placed relative to the group box.
struct Place {
    int id;
    RECT design;  // left, top, right, bottom
    bool grows;   // a label: as designed, or wider where its text needs room
};

const Place kPlaces[] = {
    {ids::Values, {8, 12, 409, 233}, false},
    {ids::LabelTemperature, {32, 28, 183, 65}, true},
    {ids::LabelTemperatureF, {32, 60, 180, 97}, true},
    {ids::Bevel2, {215, 20, 400, 101}, false},
    {ids::Label12, {264, 32, 353, 45}, true},
    {ids::Label2, {219, 50, 390, 63}, true},
    {ids::LabelCh1, {233, 74, 252, 87}, true},
    {ids::LabelCode1, {289, 74, 328, 87}, true},
    {ids::LabelVolt1, {350, 74, 388, 87}, true},
    {ids::GroupBox2, {16, 106, 401, 153}, false},
    {ids::CheckBoxAutoConvert, {36, 125, 126, 142}, false},
    {ids::Label1, {143, 126, 204, 139}, true},
    {ids::ComboBoxTimer, {213, 123, 262, 144}, false},
    {ids::Read, {304, 122, 379, 147}, false},
    {ids::GroupBox1, {16, 162, 401, 225}, false},
    {ids::Label3, {32, 182, 32, 195}, true},
    {ids::EditVref, {32, 198, 65, 219}, false},
    {ids::Label4, {72, 202, 72, 215}, true},
    {ids::Label5, {224, 182, 224, 195}, true},
    {ids::EditVsup, {224, 197, 257, 218}, false},
    {ids::Label6, {264, 201, 264, 214}, true},
    {ids::Image1, {8, 240, 213, 266}, false},
    {ids::Exit, {312, 242, 387, 267}, false},
};

RECT ClientRectOf(HWND control, HWND window) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

TEST_F(WindowTest, ControlsSitAtTheirDesignPlacesWithTheirStartState) {
    ASSERT_NO_FATAL_FAILURE(StartWithPorts({}));
    const HWND window = reader_->Window();
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, 429);
    EXPECT_EQ(client.bottom, 307);
    EXPECT_EQ(TextOf(window), L"YKT7410 Application Note Software");
    for (const Place& place : kPlaces) {
        const RECT rect = ClientRectOf(GetDlgItem(window, place.id), window);
        SCOPED_TRACE("control " + std::to_string(place.id) + " at " + std::to_string(rect.left) +
                     "," + std::to_string(rect.top) + " to " + std::to_string(rect.right) + "," +
                     std::to_string(rect.bottom));
        EXPECT_EQ(rect.left, place.design.left);
        EXPECT_EQ(rect.top, place.design.top);
        if (place.grows) {
            EXPECT_GE(rect.right, place.design.right);
            EXPECT_GE(rect.bottom, place.design.bottom);
            EXPECT_GT(rect.right, rect.left);
        } else {
            EXPECT_EQ(rect.right, place.design.right);
            EXPECT_EQ(rect.bottom, place.design.bottom);
        }
    }
    // The interval box shows the period in force with no item selected.
    const HWND intervals = GetDlgItem(window, ids::ComboBoxTimer);
    EXPECT_EQ(TextOf(intervals), L"1s");
    EXPECT_EQ(SendMessageW(intervals, CB_GETCURSEL, 0, 0), CB_ERR);
    ASSERT_EQ(SendMessageW(intervals, CB_GETCOUNT, 0, 0), 7);
    wchar_t item[16] = {};
    SendMessageW(intervals, CB_GETLBTEXT, 2, reinterpret_cast<LPARAM>(item));
    EXPECT_STREQ(item, L"2s");
    EXPECT_EQ(TextOf(GetDlgItem(window, ids::EditVref)), L"1.54");
    EXPECT_EQ(TextOf(GetDlgItem(window, ids::EditVsup)), L"5.00");
    // Tooltips on Read Temp and Exit.
    HWND tooltips = nullptr;
    for (HWND candidate : TopLevelWindows(reader_->Id(), TOOLTIPS_CLASSW)) tooltips = candidate;
    if (tooltips == nullptr) {
        EnumThreadWindows(
            GetWindowThreadProcessId(window, nullptr),
            [](HWND w, LPARAM found) -> BOOL {
                if (ClassOf(w) == TOOLTIPS_CLASSW) *reinterpret_cast<HWND*>(found) = w;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(&tooltips));
    }
    ASSERT_NE(tooltips, nullptr);
    EXPECT_EQ(SendMessageW(tooltips, TTM_GETTOOLCOUNT, 0, 0), 2);
}

// Typed characters, pasted text and the Delete key leave the interval as it is.
TEST_F(WindowTest, IntervalBoxTakesNoTypedText) {
    ASSERT_NO_FATAL_FAILURE(StartWithPorts({}));
    const HWND intervals = Control(ids::ComboBoxTimer);
    const HWND edit = FindWindowExW(intervals, nullptr, L"Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    SendMessageW(edit, EM_SETSEL, 0, -1);
    for (wchar_t key : {L'5', L'x', L'\b', wchar_t{0x16} /* Ctrl+V */}) {
        SendMessageW(edit, WM_CHAR, key, 0);
    }
    SendMessageW(edit, WM_PASTE, 0, 0);
    SendMessageW(edit, WM_CLEAR, 0, 0);
    SendMessageW(edit, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(TextOf(intervals), L"1s");
}

// Exit and the window's close box both end the program with exit code 0.
struct EndCase {
    const char* name;
    void (*end)(ReaderProcess& reader);
};

class EndTest : public WindowTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndTest, EndsWithExitCodeZero) {
    ASSERT_NO_FATAL_FAILURE(StartWithPorts({}));
    const HWND box = reader_->MessageBox();
    ASSERT_NE(box, nullptr);
    PressOk(box);
    ASSERT_TRUE(WaitUntil([&] { return !reader_->HasMessageBox(); }));
    GetParam().end(*reader_);
    EXPECT_EQ(reader_->ExitCode(), 0);
}

const EndCase kEndCases[] = {
    {"ExitButton", [](ReaderProcess& reader) { Click(reader.Control(ids::Exit)); }},
    {"CloseBox",
     [](ReaderProcess& reader) { PostMessageW(reader.Window(), WM_SYSCOMMAND, SC_CLOSE, 0); }},
};
INSTANTIATE_TEST_SUITE_P(Window, EndTest, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
