// The main window on the Win32 API: a face on the shared window behaviour
// (form1.h). It builds the controls at their design positions scaled to the
// monitor's DPI, routes their notifications to the handlers and carries out
// what the handlers ask.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "face.h"
#include "form1.h"
#include "form1_design.h"
#include "program_start.h"
#include "serial_board.h"
#include "window_alarms.h"
#include "worker.h"

class BalloonNotifier;
class HistoryWindow;

// Detection and the readings run on the window's worker, which owns the
// board; their results come back to this window's thread as a posted message.
class TForm1 final : public form1::ProgramWindow,
                     public Form1Face,
                     private AlarmFace,
                     private Notifier {
  public:
    // The window's worker owns `board`; a job the window leaves running
    // holds it until the job ends (form1::EndProgram). Detection tries the
    // ports `ports` gives. Show shows it as `showCommand` says (WinMain's).
    TForm1(HINSTANCE instance, int showCommand, std::shared_ptr<Board> board,
           Form1Behaviour::PortSource ports);
    ~TForm1() override;
    TForm1(const TForm1&) = delete;
    TForm1& operator=(const TForm1&) = delete;

    // ProgramWindow: the program's start. FormShow follows Show once the
    // window has been painted.
    void SetLimitsAtStart(const Limits& limits) override;
    void Show() override;
    void OpenLogAtStart(std::vector<std::string> paths) override;
    // The message loop, with the dialog keys and the commands' keys.
    int RunLoop() override;

    // Lets Tab, the arrow keys and the mnemonics move between the controls;
    // true when the message has been dealt with. The commands' keys (Ctrl+H,
    // Ctrl+L) raise their commands.
    bool TranslateDialogKeys(MSG& message);

    // The History window (Ctrl+H, History… in the context and system menus);
    // it records from the start, open or not.
    HistoryWindow* History() const { return history_.get(); }

    // The limits and their alarms (Ctrl+L, Limits… in the context and
    // system menus).
    WindowAlarms& Alarms() { return alarms_; }

    void SetLabelText(Label label, const std::string& text) override;
    bool AutoReadTicked() const override;
    void SetAutoReadTicked(bool ticked) override;
    void SetAutoReadEnabled(bool enabled) override;
    void SetReadEnabled(bool enabled) override;
    int SelectedIntervalIndex() const override;
    std::string ReferenceText() const override;
    std::string SupplyText() const override;
    void ArmTimer(std::chrono::milliseconds period) override;
    void DisarmTimer() override;
    void ShowMessage(const std::string& caption, const std::string& text) override;
    void SetBusy(bool busy) override;
    void SetCaption(const std::string& text) override;
    void ShowHistory() override;
    void Terminate() override;

  private:
    // AlarmFace: the Limits dialog and the look of an alarm.
    std::optional<LimitsEntry> AskLimits(const LimitsEntry& entry,
                                         const std::string& problem) override;
    void ShowAlarm(std::optional<LimitSide> side) override;
    // SetCaption above serves the alarm's caption too.
    void Sound() override;
    // Notifier: a balloon from the notification area.
    void Notify(const std::string& summary, const std::string& body) override;

    // Runs the oldest task posted from the worker.
    void RunPosted();

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Dispatch(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void Command(int id, int code);

    void CreateControls();
    // The commands' items, each with its key.
    void AppendCommands(HMENU menu);
    void AddTooltips();
    // Fonts and every control's place for the DPI in force.
    void ApplyDpi();
    void PlaceControl(int id);
    void DrawItem(const DRAWITEMSTRUCT& item);
    HBRUSH ControlColour(HDC dc, HWND control);

    // Runs the handler of a control's event (form1::Raise), or another task,
    // under the handler guard: an exception escaping it is shown, and the
    // program goes on.
    void Raise(form1::Control control, form1::Event event);
    void RunHandler(const std::function<void()>& handler);
    void ShowException(const std::string& text);

    HWND Control(int id) const { return GetDlgItem(window_, id); }
    // The edit field of the interval box.
    HWND IntervalEdit() const;
    int Scaled(int designPixels) const {
        return form1::Scaled(designPixels, static_cast<int>(dpi_));
    }
    // The fonts and brushes of the design, made as the controls ask for them.
    HFONT FontFor(int pixels, bool bold);
    void DeleteFonts();
    HBRUSH BrushFor(COLORREF colour);

    HINSTANCE instance_;
    int showCommand_;
    HWND window_ = nullptr;
    HWND tooltips_ = nullptr;
    UINT dpi_ = 96;
    struct DesignFont {
        int pixels;
        bool bold;
        HFONT font;
    };
    std::vector<DesignFont> fonts_;  // the dialog font's face at the heights in use
    std::vector<std::pair<COLORREF, HBRUSH>> brushes_;
    HWND focusBeforeDeactivation_ = nullptr;
    bool formShowPosted_ = false;
    bool busy_ = false;
    // The worker's completions, one per posted message to window_; shared
    // with the worker's thread while its link holds.
    form1::TaskQueue posted_;
    std::unique_ptr<HistoryWindow> history_;
    std::unique_ptr<BalloonNotifier> balloon_;
    // The alarm the temperature labels are coloured for.
    std::optional<LimitSide> alarmLook_;
    WindowAlarms alarms_;
    Form1Behaviour behaviour_;
    // Declared last, so gone first: it posts no completion once anything a
    // completion uses has started to go.
    ThreadWorker worker_;
};
