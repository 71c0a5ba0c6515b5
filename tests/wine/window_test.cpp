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

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "control_ids.h"
#include "form1.h"
#include "form1_design.h"
#include "layout_check.h"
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
        windowFound_ = Clock::now();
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
    // The next three readings come 2 s apart; the first gap after the choice
    // is cut short by the restart.
    void ExpectReadingsEveryTwoSeconds() {
        const std::size_t before = Conversions();
        ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, before + 3, 8s));
        const auto gaps = Gaps(tap_->Frames(kConvertRequestFrame));
        for (std::size_t i = before; i < gaps.size(); ++i) {
            EXPECT_GE(gaps[i], 1900) << "gap " << i;
            EXPECT_LE(gaps[i], 2300) << "gap " << i;
        }
    }

    // Members end in reverse: the program first, then its ports and the tap.
    std::unique_ptr<LineTap> tap_;
    std::unique_ptr<SeededPorts> ports_;
    std::unique_ptr<ReaderProcess> reader_;
    Clock::time_point windowFound_;
};

TEST_F(WindowTest, BoardFoundReadsEverySecondAndShowsTheSample) {
    ASSERT_NO_FATAL_FAILURE(StartWithBoard(wine_ports::kWindowBoard));
    const auto identify = tap_->Frames(kIdentifyFrame).front().time;
    const long startToIdentify = Milliseconds(identify - reader_->StartTime());
    RecordProperty("start_to_identify_ms", std::to_string(startToIdentify));
    std::printf("start to the first Identify frame: %ld ms (window found after %ld ms)\n",
                startToIdentify, Milliseconds(windowFound_ - reader_->StartTime()));

    ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, 1, 3s));
    ASSERT_TRUE(WaitUntil([&] { return ShowsReading(); }, 3s));
    // The first reading comes a period after the tick, with no click.
    const auto first = tap_->Frames(kConvertRequestFrame).front().time;
    EXPECT_GE(Milliseconds(first - identify), 900);
    EXPECT_LE(Milliseconds(first - identify), 1600);
    EXPECT_TRUE(ClientPixels(reader_->Window(), true).Save("window-after-reading.png"));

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
    ASSERT_NO_FATAL_FAILURE(ExpectReadingsEveryTwoSeconds());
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

// With no port listed (Wine lists none by itself), the message says to
// name the board's port; named on the command line, it is read.
TEST_F(WindowTest, NoPortListedSaysToNameItAndANamedPortIsRead) {
    ASSERT_NO_FATAL_FAILURE(StartWithPorts({}));
    const HWND box = reader_->MessageBox();
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(BoxText(box),
              Wide(std::string(form1::kNoBoardText) +
                   "       No COM port is listed by the system (Wine lists none): if the board is "
                   "plugged in, name its port, as in --port COM3.\n"));
    PressOk(box);
    reader_.reset();

    tap_ = std::make_unique<LineTap>(wine_ports::kBoardEnd, wine_ports::kWindowBoard);
    ASSERT_TRUE(tap_->IsOpen()) << "the COM ports come from scripts/wine-suite.sh";
    reader_ =
        std::make_unique<ReaderProcess>(Executable(), L"--port " + Wide(wine_ports::kHostEnd));
    ASSERT_TRUE(reader_->Started());
    ASSERT_TRUE(tap_->WaitForFrames(kIdentifyFrame, 1, 10s));
    ASSERT_TRUE(WaitUntil([&] { return Ticked(Control(ids::CheckBoxAutoConvert)); }));
    ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, 1, 3s));
    EXPECT_TRUE(WaitUntil([&] { return ShowsReading(); }, 3s));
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
    // The line under the message names the port the window reads from.
    EXPECT_EQ(BoxText(box), Wide(std::string(form1::kFailureText) + "       The board on " +
                                 wine_ports::kHostEnd + " did not answer within 1 s.\n"));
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

RECT ClientRectOf(HWND control, HWND window) {
    RECT rect{};
    GetWindowRect(control, &rect);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&rect), 2);
    return rect;
}

form1::Rect ToRect(const RECT& rect) {
    return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

// A label's text in the font the program makes for it: the system's dialog
// font at `pixels` high.
class LabelText {
  public:
    LabelText(const std::wstring& text, int pixels, bool bold) : text_(text), font_(pixels, bold) {}

    int Width() const {
        SIZE extent{};
        GetTextExtentPoint32W(font_.Dc(), text_.c_str(), static_cast<int>(text_.size()), &extent);
        return extent.cx;
    }
    // Where its glyphs are when the line's top is at `top`: the glyphs' own
    // boxes above and below the baseline.
    std::pair<int, int> InkRows(int top) const {
        TEXTMETRICW line{};
        GetTextMetricsW(font_.Dc(), &line);
        long above = 0;
        long below = 0;
        const MAT2 identity{{0, 1}, {0, 0}, {0, 0}, {0, 1}};
        for (wchar_t character : text_) {
            GLYPHMETRICS glyph{};
            if (character == L' ' || GetGlyphOutlineW(font_.Dc(), character, GGO_METRICS, &glyph, 0,
                                                      nullptr, &identity) == GDI_ERROR) {
                continue;
            }
            above = std::max<long>(above, glyph.gmptGlyphOrigin.y);
            below = std::max<long>(below,
                                   static_cast<long>(glyph.gmBlackBoxY) - glyph.gmptGlyphOrigin.y);
        }
        const int baseline = top + line.tmAscent;
        return {static_cast<int>(baseline - above), static_cast<int>(baseline + below)};
    }

  private:
    std::wstring text_;
    DialogFont font_;
};

// Where a label's glyphs are drawn within the window: its text placed as a
// static control places it (aligned within its box, the line's top at the
// top), in the design's font scaled to `dpi`, or in the largest smaller one
// whose text fits the label's box where the program had to choose one.
form1::Rect InkOf(const form1::ControlDesign& design, const form1::Rect& box,
                  const std::wstring& text, int dpi) {
    const int designed = form1::Scaled(design.fontHeight, dpi);
    int pixels = designed;
    auto measured = std::make_unique<LabelText>(text, pixels, design.bold);
    while (measured->Width() > box.width && pixels > form1::SmallestFontPixels(designed)) {
        measured = std::make_unique<LabelText>(text, --pixels, design.bold);
    }
    const int width = measured->Width();
    int left = box.left;
    if (design.align == form1::Align::Right) left = box.Right() - width;
    if (design.align == form1::Align::Centre) left = box.left + (box.width - width) / 2;
    const auto [top, bottom] = measured->InkRows(box.top);
    if (pixels != designed) {
        std::printf("%s: drawn %d pixels high instead of %d\n", design.name, pixels, designed);
    }
    return {left, top, width, bottom - top};
}

// At 100 %, 150 % and 200 %: the window against its design, every place and
// size scaled, and no text touching a neighbour or cut by its own box.
class LayoutTest : public WindowTest, public ::testing::WithParamInterface<int> {};

TEST_P(LayoutTest, ControlsSitAtTheirDesignPlacesWithTheirTextsClear) {
    const int dpi = GetParam();
    {
        ScreenDpi screen(static_cast<DWORD>(dpi));
        ASSERT_NO_FATAL_FAILURE(StartWithPorts({}));
    }
    const HWND window = reader_->Window();
    // Detection is over once the no-board message is up; the window is complete.
    ASSERT_NE(reader_->MessageBox(), nullptr);
    RECT client{};
    GetClientRect(window, &client);
    EXPECT_EQ(client.right, form1::Scaled(form1::kWindow.width, dpi));
    EXPECT_EQ(client.bottom, form1::Scaled(form1::kWindow.height, dpi));

    std::vector<layout_check::Measured> measured;
    for (const form1::ControlDesign& design : form1::kControls) {
        const HWND control = GetDlgItem(window, ids::IdOf(design.control));
        const form1::Rect box = ToRect(ClientRectOf(control, window));
        const form1::Rect expected = form1::ScaledPlace(form1::PlaceInWindow(design), dpi);
        const std::wstring text = TextOf(control);
        SCOPED_TRACE(std::string(design.name) + " at " + layout_check::Describe(box));
        EXPECT_EQ(text, Wide(design.text));
        layout_check::Measured control_{&design, box, {}};
        if (design.kind != form1::Kind::Label) {
            EXPECT_EQ(box, expected);
            measured.push_back(control_);
            continue;
        }
        // A label grows with its text, keeping the edge its text is aligned
        // to unless that would take it out of the room its neighbours leave,
        // and its top unless the control under it leaves too little room.
        const form1::Span room = form1::LabelRoom(design);
        const int roomLeft = form1::Scaled(room.left, dpi) + 1;
        const int roomRight = form1::Scaled(room.right, dpi) - 1;
        EXPECT_GE(box.left, roomLeft);
        EXPECT_LE(box.Right(), roomRight);
        if (box.left != roomLeft && box.Right() != roomRight) {
            if (design.align == form1::Align::Right) {
                EXPECT_EQ(box.Right(), expected.Right());
            } else {
                EXPECT_EQ(box.left, expected.left);
            }
        }
        if (form1::ControlBelow(design) == nullptr) {
            EXPECT_EQ(box.top, expected.top);
        } else {
            EXPECT_LE(box.top, expected.top);
        }
        EXPECT_GE(box.width, expected.width);
        EXPECT_GE(box.height, expected.height);
        if (!text.empty()) control_.ink = InkOf(design, box, text, dpi);
        measured.push_back(control_);
    }
    for (const std::string& clash :
         layout_check::TextClashes(measured, {0, 0, client.right, client.bottom})) {
        ADD_FAILURE() << clash;
    }
}

INSTANTIATE_TEST_SUITE_P(Window, LayoutTest, ::testing::Values(96, 144, 192),
                         [](const auto& info) { return std::to_string(info.param) + "Dpi"; });

TEST_F(WindowTest, ControlsShowTheirStartState) {
    ASSERT_NO_FATAL_FAILURE(StartWithPorts({}));
    const HWND window = reader_->Window();
    EXPECT_EQ(TextOf(window), L"YKT7410 Application Note Software");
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
    EXPECT_EQ(TextOf(GetDlgItem(window, ids::Label2)), L" Channel      Code     Voltage ");
    // Tooltips on Read Temp and Exit.
    HWND tooltips = nullptr;
    EnumThreadWindows(
        GetWindowThreadProcessId(window, nullptr),
        [](HWND candidate, LPARAM found) -> BOOL {
            if (ClassOf(candidate) == TOOLTIPS_CLASSW) *reinterpret_cast<HWND*>(found) = candidate;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&tooltips));
    ASSERT_NE(tooltips, nullptr);
    const auto hints = std::count_if(std::begin(form1::kControls), std::end(form1::kControls),
                                     [](const auto& design) { return *design.hint != '\0'; });
    EXPECT_EQ(SendMessageW(tooltips, TTM_GETTOOLCOUNT, 0, 0), hints);
}

// Tab visits the controls that take the focus in the designed order, and
// wraps around.
TEST_F(WindowTest, TabVisitsTheControlsInKeyboardOrder) {
    ASSERT_NO_FATAL_FAILURE(StartWithBoard(wine_ports::kWindowBoard));
    const HWND window = reader_->Window();
    const DWORD thread = GetWindowThreadProcessId(window, nullptr);
    const HWND intervals = Control(ids::ComboBoxTimer);
    // The focused control; the interval box's own edit stands for the box.
    const auto focus = [&]() -> HWND {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        if (!GetGUIThreadInfo(thread, &info)) return nullptr;
        return GetParent(info.hwndFocus) == intervals ? intervals : info.hwndFocus;
    };
    // Round once, back to the first.
    const form1::TabOrder keyboard = form1::KeyboardOrder();
    std::vector<int> order;
    for (std::size_t i = 0; i < keyboard.count; ++i) {
        order.push_back(ids::IdOf(keyboard.controls[i]->control));
    }
    order.push_back(order.front());
    ASSERT_TRUE(WaitUntil([&] { return focus() == Control(order[0]); }))
        << "focus at start: " << GetDlgCtrlID(focus());
    for (std::size_t i = 1; i < order.size(); ++i) {
        GUITHREADINFO info{};
        info.cbSize = sizeof info;
        GetGUIThreadInfo(thread, &info);
        PostMessageW(info.hwndFocus, WM_KEYDOWN, VK_TAB, 0);
        EXPECT_TRUE(WaitUntil([&] { return focus() == Control(order[i]); }, 3s))
            << "step " << i << ": focus on " << GetDlgCtrlID(focus());
    }
}

// Typed characters, pasted, cut and cleared text, an undo and the Delete key
// leave the interval as it is.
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
    SendMessageW(edit, WM_CUT, 0, 0);
    SendMessageW(edit, WM_CLEAR, 0, 0);
    SendMessageW(edit, WM_UNDO, 0, 0);
    SendMessageW(edit, WM_KEYDOWN, VK_DELETE, 0);
    EXPECT_EQ(TextOf(intervals), L"1s");
}

// The interval box still opens its list and picks from it with the keyboard,
// and a pick reaches the timer as a choice from the list does.
TEST_F(WindowTest, IntervalBoxPicksWithTheKeyboard) {
    ASSERT_NO_FATAL_FAILURE(StartWithBoard(wine_ports::kWindowBoard));
    const HWND intervals = Control(ids::ComboBoxTimer);
    const HWND edit = FindWindowExW(intervals, nullptr, L"Edit", nullptr);
    ASSERT_NE(edit, nullptr);
    const auto selected = [&] { return SendMessageW(intervals, CB_GETCURSEL, 0, 0); };
    SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
    EXPECT_EQ(selected(), 0);
    EXPECT_EQ(TextOf(intervals), L"0.5s");
    SendMessageW(edit, WM_KEYDOWN, VK_F4, 0);
    EXPECT_NE(SendMessageW(intervals, CB_GETDROPPEDSTATE, 0, 0), 0);
    SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(edit, WM_KEYDOWN, VK_DOWN, 0);
    SendMessageW(edit, WM_KEYDOWN, VK_F4, 0);
    EXPECT_EQ(SendMessageW(intervals, CB_GETDROPPEDSTATE, 0, 0), 0);
    EXPECT_EQ(selected(), 2);
    EXPECT_EQ(TextOf(intervals), L"2s");
    ASSERT_NO_FATAL_FAILURE(ExpectReadingsEveryTwoSeconds());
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

// How long the window takes to carry out a posted minimise and then a posted
// restore, in milliseconds; -1 when it does not within seconds. A thread that
// waits on the line carries out neither (Wine answers a sent message even
// then, so only a posted one shows the wait).
long MinimiseAndRestore(HWND window) {
    const auto start = Clock::now();
    PostMessageW(window, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    if (!WaitUntil([&] { return IsIconic(window) != FALSE; }, 5s)) return -1;
    PostMessageW(window, WM_SYSCOMMAND, SC_RESTORE, 0);
    if (!WaitUntil([&] { return IsIconic(window) == FALSE; }, 5s)) return -1;
    return Milliseconds(Clock::now() - start);
}

// Five silent ports before the board: detection waits about a second on
// each, and the window carries out posted messages all the while.
TEST_F(WindowTest, SlowDetectionKeepsTheWindowAnswering) {
    tap_ = std::make_unique<LineTap>(wine_ports::kBoardEnd, wine_ports::kWindowBoard);
    ASSERT_TRUE(tap_->IsOpen()) << "the COM ports come from scripts/wine-suite.sh";
    std::vector<std::string> ports(5, wine_ports::kSilent);
    ports.push_back(wine_ports::kHostEnd);
    ASSERT_NO_FATAL_FAILURE(StartWithPorts(ports));
    const HWND window = reader_->Window();

    long longest = 0;
    int rounds = 0;
    while (tap_->Frames(kIdentifyFrame).empty()) {
        const long took = MinimiseAndRestore(window);
        ASSERT_GE(took, 0) << "the window did not carry out a posted message";
        longest = std::max(longest, took);
        ++rounds;
        ASSERT_LT(rounds, 1000);
    }
    const long detection =
        Milliseconds(tap_->Frames(kIdentifyFrame).front().time - reader_->StartTime());
    std::printf(
        "detection behind 5 silent ports: %ld ms from start; %d minimise-and-restore rounds, "
        "the longest %ld ms\n",
        detection, rounds, longest);
    RecordProperty("detection_ms", std::to_string(detection));
    RecordProperty("longest_response_ms", std::to_string(longest));
    EXPECT_GE(detection, 4000);
    EXPECT_GE(rounds, 5);
    // A window thread that waited on a probe would hold a round for a whole
    // reply deadline (1 s); a round's own time, under Wine on a busy
    // machine, has reached 0.6 s.
    EXPECT_LT(longest, 900);

    // The board behind them is found, and Auto Read runs as ever.
    ASSERT_TRUE(WaitUntil([&] { return Ticked(Control(ids::CheckBoxAutoConvert)); }));
    ASSERT_TRUE(tap_->WaitForFrames(kConvertRequestFrame, 1, 3s));
    ASSERT_TRUE(WaitUntil([&] { return ShowsReading(); }, 3s));
    EXPECT_FALSE(reader_->HasMessageBox());
}

// Exit and the close box end the program at once during detection too; the
// worker waiting on the line does not hold the process.
class EndDuringDetectionTest : public WindowTest, public ::testing::WithParamInterface<EndCase> {};

TEST_P(EndDuringDetectionTest, EndsWithinASecond) {
    // The first port is the tapped one, behind which a board stays silent:
    // its Identify frame shows that detection is under way.
    tap_ = std::make_unique<LineTap>(wine_ports::kBoardEnd, wine_ports::kSilent);
    ASSERT_TRUE(tap_->IsOpen()) << "the COM ports come from scripts/wine-suite.sh";
    std::vector<std::string> ports{wine_ports::kHostEnd};
    ports.insert(ports.end(), 4, wine_ports::kSilent);
    ASSERT_NO_FATAL_FAILURE(StartWithPorts(ports));
    ASSERT_TRUE(tap_->WaitForFrames(kIdentifyFrame, 1, 10s));
    const auto identify = tap_->Frames(kIdentifyFrame).front().time;

    const auto asked = Clock::now();
    GetParam().end(*reader_);
    EXPECT_EQ(reader_->ExitCode(5s), 0);
    const long ended = Milliseconds(Clock::now() - asked);
    std::printf("%s during detection: the process ended %ld ms later, %ld ms into detection\n",
                GetParam().name, ended, Milliseconds(asked - identify));
    RecordProperty("end_ms", std::to_string(ended));
    EXPECT_LT(ended, 1000);
}

INSTANTIATE_TEST_SUITE_P(Window, EndDuringDetectionTest, ::testing::ValuesIn(kEndCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
