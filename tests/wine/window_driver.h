// Drives the Windows program from outside, the way a user would: starts the
// real executable, finds its window, controls and message boxes, reads their
// texts and clicks them. Also seeds the devices the program lists as COM
// ports, and taps the line between the program and the simulated board.
#pragma once

#include <windows.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "board_end.h"
#include "png_file.h"
#include "win32_text.h"

namespace window_driver {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Polls `condition` until it holds or `timeout` passes; the other process
// gives no event this one could wait on.
inline bool WaitUntil(const std::function<bool()>& condition,
                      std::chrono::milliseconds timeout = 10s) {
    const auto deadline = Clock::now() + timeout;
    while (!condition()) {
        if (Clock::now() >= deadline) return false;
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

// The text of any control of another process (GetWindowText does not reach
// edits and combo boxes there).
inline std::wstring TextOf(HWND window) {
    DWORD_PTR length = 0;
    if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 5000, &length)) {
        return L"<no answer>";
    }
    std::wstring text(length + 1, L'\0');
    DWORD_PTR copied = 0;
    SendMessageTimeoutW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()),
                        SMTO_ABORTIFHUNG, 5000, &copied);
    text.resize(copied);
    return text;
}

inline std::wstring Wide(const std::string& utf8) { return win32_text::Widen(utf8); }

inline std::wstring ClassOf(HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, 64);
    return name;
}

// The visible top-level windows of a process with the given class.
inline std::vector<HWND> TopLevelWindows(DWORD process, const std::wstring& className) {
    struct Search {
        DWORD process;
        std::wstring className;
        std::vector<HWND> found;
    } search{process, className, {}};
    EnumWindows(
        [](HWND window, LPARAM data) -> BOOL {
            auto& s = *reinterpret_cast<Search*>(data);
            DWORD owner = 0;
            GetWindowThreadProcessId(window, &owner);
            if (owner == s.process && IsWindowVisible(window) && ClassOf(window) == s.className) {
                s.found.push_back(window);
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The program under test, started from its executable; ended when this goes.
class ReaderProcess {
  public:
    // `arguments`: the rest of the command line, quoted as it needs.
    explicit ReaderProcess(const std::wstring& executable, std::wstring_view arguments = {}) {
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        std::wstring commandLine = L"\"" + executable + L"\"";
        if (!arguments.empty()) commandLine.append(1, L' ').append(arguments);
        started_ = Clock::now();
        if (CreateProcessW(executable.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                           nullptr, nullptr, &startup, &info_)) {
            CloseHandle(info_.hThread);
        }
    }
    ~ReaderProcess() {
        if (info_.hProcess == nullptr) return;
        if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) {
            TerminateProcess(info_.hProcess, 99);
            WaitForSingleObject(info_.hProcess, 5000);
        }
        CloseHandle(info_.hProcess);
    }
    ReaderProcess(const ReaderProcess&) = delete;
    ReaderProcess& operator=(const ReaderProcess&) = delete;

    bool Started() const { return info_.hProcess != nullptr; }
    Clock::time_point StartTime() const { return started_; }
    DWORD Id() const { return info_.dwProcessId; }

    // The main window, once it is visible.
    HWND Window(std::chrono::milliseconds timeout = 10s) {
        if (window_ == nullptr) {
            WaitUntil(
                [&] {
                    const auto found = TopLevelWindows(Id(), L"TForm1");
                    if (!found.empty()) window_ = found.front();
                    return window_ != nullptr;
                },
                timeout);
        }
        return window_;
    }
    HWND Control(int id) { return GetDlgItem(Window(), id); }

    // The program's message box, when one is shown within `timeout`.
    HWND MessageBox(std::chrono::milliseconds timeout = 10s) {
        HWND box = nullptr;
        WaitUntil(
            [&] {
                const auto found = TopLevelWindows(Id(), L"#32770");
                box = found.empty() ? nullptr : found.front();
                return box != nullptr;
            },
            timeout);
        return box;
    }
    bool HasMessageBox() { return !TopLevelWindows(Id(), L"#32770").empty(); }

    // The exit code once the process has ended within `timeout`; -1 if not.
    long ExitCode(std::chrono::milliseconds timeout = 10s) {
        if (WaitForSingleObject(info_.hProcess, static_cast<DWORD>(timeout.count())) !=
            WAIT_OBJECT_0) {
            return -1;
        }
        DWORD code = 0;
        GetExitCodeProcess(info_.hProcess, &code);
        return static_cast<long>(code);
    }

  private:
    PROCESS_INFORMATION info_{};
    Clock::time_point started_;
    HWND window_ = nullptr;
};

inline std::wstring BoxText(HWND box) { return TextOf(GetDlgItem(box, 0xFFFF)); }

// Presses OK the way a click does: posted, so this process does not wait in
// the program's handler.
inline void PressOk(HWND box) { PostMessageW(GetDlgItem(box, IDOK), BM_CLICK, 0, 0); }
inline void Click(HWND button) { PostMessageW(button, BM_CLICK, 0, 0); }

// Presses keys as the keyboard does, to whichever window has the focus.
inline void Press(std::initializer_list<WORD> keys) {
    std::vector<INPUT> inputs;
    for (WORD key : keys) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = key;
        inputs.push_back(input);
    }
    for (auto key = keys.end(); key != keys.begin();) {
        INPUT input{};
        input.type = INPUT_KEYBOARD;
        input.ki.wVk = *--key;
        input.ki.dwFlags = KEYEVENTF_KEYUP;
        inputs.push_back(input);
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

// Clicks the left mouse button at `at` in `window`'s client area, as the
// mouse does: moved there, pressed and let go.
inline void ClickAt(HWND window, POINT at) {
    ClientToScreen(window, &at);
    const auto absolute = [](LONG value, int metric) {
        return static_cast<LONG>((value * 65535 + GetSystemMetrics(metric) / 2) /
                                 (GetSystemMetrics(metric) - 1));
    };
    INPUT inputs[3] = {};
    for (INPUT& input : inputs) {
        input.type = INPUT_MOUSE;
        input.mi.dx = absolute(at.x, SM_CXSCREEN);
        input.mi.dy = absolute(at.y, SM_CYSCREEN);
        input.mi.dwFlags = MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE;
    }
    inputs[1].mi.dwFlags |= MOUSEEVENTF_LEFTDOWN;
    inputs[2].mi.dwFlags |= MOUSEEVENTF_LEFTUP;
    SendInput(3, inputs, sizeof(INPUT));
}

// A point of `window`'s client area where no control lies (frames
// included), from the top left; {-1, -1} where there is none.
inline POINT BackgroundPoint(HWND window) {
    RECT client{};
    GetClientRect(window, &client);
    for (LONG y = 2; y < client.bottom; y += 4) {
        for (LONG x = 2; x < client.right; x += 4) {
            if (ChildWindowFromPointEx(window, {x, y}, CWP_SKIPINVISIBLE) == window) return {x, y};
        }
    }
    return {-1, -1};
}

// The screen's pixels of a window's client area (or of the whole window,
// frame and caption too), as 0x00RRGGBB.
class ClientPixels {
  public:
    explicit ClientPixels(HWND window, bool wholeWindow = false) {
        RECT client{};
        GetClientRect(window, &client);
        POINT origin{0, 0};
        ClientToScreen(window, &origin);
        if (wholeWindow) {
            GetWindowRect(window, &client);
            origin = {client.left, client.top};
            OffsetRect(&client, -client.left, -client.top);
        }
        width_ = client.right;
        height_ = client.bottom;
        const HDC screen = GetDC(nullptr);
        const HDC memory = CreateCompatibleDC(screen);
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof info.bmiHeader;
        info.bmiHeader.biWidth = width_;
        info.bmiHeader.biHeight = -height_;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        const HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        const HGDIOBJ previous = SelectObject(memory, bitmap);
        BitBlt(memory, 0, 0, width_, height_, screen, origin.x, origin.y, SRCCOPY);
        GdiFlush();
        const auto* p = static_cast<const std::uint32_t*>(bits);
        pixels_.assign(p, p + static_cast<std::size_t>(width_) * height_);
        SelectObject(memory, previous);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }
    std::uint32_t At(int x, int y) const {
        if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0xFFFFFFFF;
        return pixels_[static_cast<std::size_t>(y) * width_ + x] & 0xFFFFFF;
    }
    int Width() const { return width_; }
    int Height() const { return height_; }
    friend bool operator==(const ClientPixels&, const ClientPixels&) = default;
    bool Save(const std::string& path) const {
        std::vector<std::uint8_t> rgb;
        for (const std::uint32_t pixel : pixels_) {
            rgb.insert(rgb.end(),
                       {static_cast<std::uint8_t>(pixel >> 16),
                        static_cast<std::uint8_t>(pixel >> 8), static_cast<std::uint8_t>(pixel)});
        }
        return png_file::Write(path, width_, height_, rgb);
    }

  private:
    int width_ = 0, height_ = 0;
    std::vector<std::uint32_t> pixels_;
};

// The prefix's screen resolution for the programs started while this lives.
class ScreenDpi {
  public:
    explicit ScreenDpi(DWORD dpi) {
        RegCreateKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, nullptr, 0, KEY_ALL_ACCESS,
                        nullptr, &key_, nullptr);
        DWORD size = sizeof previous_;
        hadValue_ = RegQueryValueExW(key_, L"LogPixels", nullptr, nullptr,
                                     reinterpret_cast<BYTE*>(&previous_), &size) == ERROR_SUCCESS;
        RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi),
                       sizeof dpi);
    }
    ~ScreenDpi() {
        if (hadValue_) {
            RegSetValueExW(key_, L"LogPixels", 0, REG_DWORD,
                           reinterpret_cast<const BYTE*>(&previous_), sizeof previous_);
        } else {
            RegDeleteValueW(key_, L"LogPixels");
        }
        RegCloseKey(key_);
    }
    ScreenDpi(const ScreenDpi&) = delete;
    ScreenDpi& operator=(const ScreenDpi&) = delete;

  private:
    HKEY key_ = nullptr;
    DWORD previous_ = 96;
    bool hadValue_ = false;
};

// The system's dialog font at `pixels` high, made as the program makes its
// fonts, in a memory device context for measuring text.
class DialogFont {
  public:
    DialogFont(int pixels, bool bold) {
        NONCLIENTMETRICSW metrics{};
        metrics.cbSize = sizeof metrics;
        SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0);
        LOGFONTW font{};
        font.lfHeight = -pixels;
        font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
        font.lfCharSet = DEFAULT_CHARSET;
        font.lfQuality = CLEARTYPE_QUALITY;
        lstrcpynW(font.lfFaceName, metrics.lfMessageFont.lfFaceName, LF_FACESIZE);
        font_ = CreateFontIndirectW(&font);
        dc_ = CreateCompatibleDC(nullptr);
        previous_ = SelectObject(dc_, font_);
    }
    ~DialogFont() {
        SelectObject(dc_, previous_);
        DeleteDC(dc_);
        DeleteObject(font_);
    }
    DialogFont(const DialogFont&) = delete;
    DialogFont& operator=(const DialogFont&) = delete;

    HDC Dc() const { return dc_; }

  private:
    HFONT font_ = nullptr;
    HDC dc_ = nullptr;
    HGDIOBJ previous_ = nullptr;
};

// USB serial devices in the prefix's device registry, which the program
// lists as its candidate COM ports; removed again when this goes.
class SeededPorts {
  public:
    explicit SeededPorts(const std::vector<std::string>& portNames) {
        for (std::size_t i = 0; i < portNames.size(); ++i) Seed(i, portNames[i]);
        count_ = portNames.size();
    }
    ~SeededPorts() {
        for (std::size_t i = 0; i < count_; ++i) {
            RegDeleteTreeA(HKEY_LOCAL_MACHINE, DeviceKey(i).c_str());
        }
    }
    SeededPorts(const SeededPorts&) = delete;
    SeededPorts& operator=(const SeededPorts&) = delete;

  private:
    static constexpr char kEnumUsb[] = "System\\CurrentControlSet\\Enum\\USB";

    // Paths are made by appending: GCC 12 warns of an overflow that is none
    // in a chain of std::string sums.
    static std::string DeviceKey(std::size_t index) {
        std::string key = kEnumUsb;
        key.append("\\VID_F1F2&PID_").append(std::to_string(1000 + index));
        return key;
    }
    static void SetString(HKEY key, const char* name, const std::string& value) {
        RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       static_cast<DWORD>(value.size() + 1));
    }
    static void Seed(std::size_t index, const std::string& portName) {
        const std::string path = DeviceKey(index).append("\\SN1");
        HKEY instance = nullptr;
        if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &instance, nullptr) != ERROR_SUCCESS) {
            return;
        }
        SetString(instance, "ClassGUID", "{4d36e978-e325-11ce-bfc1-08002be10318}");
        SetString(instance, "Class", "Ports");
        HKEY parameters = nullptr;
        if (RegCreateKeyExA(instance, "Device Parameters", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                            &parameters, nullptr) == ERROR_SUCCESS) {
            SetString(parameters, "PortName", portName);
            RegCloseKey(parameters);
        }
        RegCloseKey(instance);
    }
    std::size_t count_ = 0;
};

// Joins the program's line (one end of the null-modem cable) to the
// simulated board, and notes each frame the program sends, with its time.
class LineTap {
  public:
    struct Frame {
        Clock::time_point time;
        std::vector<std::uint8_t> bytes;
    };

    LineTap(const std::string& programSide, const std::string& boardSide)
        : program_(programSide.c_str()), board_(boardSide.c_str()) {
        if (!program_.IsOpen() || !board_.IsOpen()) return;
        toBoard_ = std::thread([this] {
            while (!stop_) {
                const auto bytes = program_.ReadSome();
                if (bytes.empty()) continue;
                Note(bytes);
                board_.Write(bytes);
            }
        });
        toProgram_ = std::thread([this] {
            while (!stop_) {
                const auto bytes = board_.ReadSome();
                if (!bytes.empty()) program_.Write(bytes);
            }
        });
    }
    ~LineTap() {
        stop_ = true;
        if (toBoard_.joinable()) toBoard_.join();
        if (toProgram_.joinable()) toProgram_.join();
    }
    LineTap(const LineTap&) = delete;
    LineTap& operator=(const LineTap&) = delete;

    bool IsOpen() const { return program_.IsOpen() && board_.IsOpen(); }

    std::vector<Frame> Frames() const {
        std::lock_guard lock(mutex_);
        return frames_;
    }
    // The frames sent so far whose bytes are `bytes`.
    std::vector<Frame> Frames(const std::vector<std::uint8_t>& bytes) const {
        std::vector<Frame> matching;
        for (const Frame& frame : Frames()) {
            if (frame.bytes == bytes) matching.push_back(frame);
        }
        return matching;
    }
    bool WaitForFrames(const std::vector<std::uint8_t>& bytes, std::size_t count,
                       std::chrono::milliseconds timeout) const {
        std::unique_lock lock(mutex_);
        return arrived_.wait_for(lock, timeout, [&] {
            std::size_t n = 0;
            for (const Frame& frame : frames_) n += frame.bytes == bytes;
            return n >= count;
        });
    }

  private:
    // A frame starts at 0xAA, the only place that byte appears on the line.
    void Note(const std::vector<std::uint8_t>& bytes) {
        std::lock_guard lock(mutex_);
        for (std::uint8_t byte : bytes) {
            if (byte == 0xAA) frames_.push_back({Clock::now(), {}});
            if (!frames_.empty()) frames_.back().bytes.push_back(byte);
        }
        arrived_.notify_all();
    }

    BoardEnd program_;
    BoardEnd board_;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    mutable std::condition_variable arrived_;
    std::vector<Frame> frames_;
    std::thread toBoard_;
    std::thread toProgram_;
};

}  // namespace window_driver
