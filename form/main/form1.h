// The main window's behaviour, written once without a toolkit: what each
// handler decides. A face (the Qt window on Linux, the Win32 window on
// Windows) owns the controls, routes their events to these handlers and
// carries out what they ask through Form1Face.
//
// Threads: the handlers, the face and the last reading belong to the window
// thread. The board belongs to the worker and is used only by its
// jobs, one at a time; what a job found comes back to the window thread as a
// completion, which finishes the handler there.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "board.h"
#include "evkora232.h"
#include "reading.h"
#include "serial_board.h"
#include "worker.h"

class WindowAlarms;

// What the behaviour asks of a window. Texts are UTF-8. None of these calls
// raises a control's event: where a change made by the program is meant to
// run a handler (ticking Auto Read after detection), the behaviour runs it.
class Form1Face {
  public:
    enum class Label { Temperature, TemperatureF, Code1, Volt1 };

    virtual ~Form1Face() = default;

    virtual void SetLabelText(Label label, const std::string& text) = 0;

    // CheckBoxAutoConvert.
    virtual bool AutoReadTicked() const = 0;
    virtual void SetAutoReadTicked(bool ticked) = 0;
    virtual void SetAutoReadEnabled(bool enabled) = 0;

    // Read.
    virtual void SetReadEnabled(bool enabled) = 0;

    // ComboBoxTimer: the selected item's index, or -1 with none selected.
    virtual int SelectedIntervalIndex() const = 0;

    // EditVref and EditVsup.
    virtual std::string ReferenceText() const = 0;
    virtual std::string SupplyText() const = 0;

    // Timer1. ArmTimer starts counting a whole period from now, whether or
    // not the timer was running (as SetTimer and QTimer::start both do); the
    // behaviour calls it only where the count is meant to restart.
    virtual void ArmTimer(std::chrono::milliseconds period) = 0;
    virtual void DisarmTimer() = 0;

    // A message with an OK button only and no icon, modal to the whole
    // program; returns once the user has pressed OK.
    virtual void ShowMessage(const std::string& caption, const std::string& text) = 0;

    // The busy cursor over the window while detection runs.
    virtual void SetBusy(bool busy) = 0;

    // The window's caption.
    virtual void SetCaption(const std::string& text) = 0;

    // The History window, shown over the others.
    virtual void ShowHistory() = 0;

    // Ends the message loop and with it the program.
    virtual void Terminate() = 0;
};

// The two messages and the auto-read intervals.
namespace form1 {

inline constexpr const char* kNoBoardCaption = "   Virtaul COM Port Dectection  ";
inline constexpr const char* kNoBoardText =
    "\n       No Virtaul COM Port detected.       \n\n                  Demo Mode Only.\n\n";
// What the window's caption adds to its own when detection found no board
// and a message box would stand over a log the program was started to show.
inline constexpr const char* kNoBoardInCaption =
    " \xE2\x80\x94 No Virtaul COM Port detected: Demo Mode Only";
inline constexpr const char* kFailureCaption = "   Connection Failed  ";
inline constexpr const char* kFailureText =
    "\n       Please make sure the USB cable is connected properly       \n\n"
    "       and restart this program\n\n";

// The items of ComboBoxTimer and the period each one stands for.
struct Interval {
    const char* item;
    std::chrono::milliseconds period;
};
inline constexpr Interval kIntervals[] = {
    {"0.5s", std::chrono::milliseconds{500}}, {"1s", std::chrono::milliseconds{1000}},
    {"2s", std::chrono::milliseconds{2000}},  {"3s", std::chrono::milliseconds{3000}},
    {"4s", std::chrono::milliseconds{4000}},  {"5s", std::chrono::milliseconds{5000}},
    {"6s", std::chrono::milliseconds{6000}},
};
inline constexpr const char* kIntervalTextAtStart = "1s";
inline constexpr std::chrono::milliseconds kTimerPeriodAtStart{1000};

// The start texts of the value labels, also shown in demo mode: a reading's
// own texts for numbers that do not exist.
inline constexpr const char* kTemperatureAtStart = kNoCelsiusText.data();
inline constexpr const char* kTemperatureFAtStart = kNoFahrenheitText.data();
inline constexpr const char* kCodeAtStart = "0x####";
inline constexpr const char* kVoltageAtStart = kNoVoltageText;

inline constexpr const char* kReferenceAtStart = "1.54";
inline constexpr const char* kSupplyAtStart = "5.00";

}  // namespace form1

class Form1Behaviour {
  public:
    // Where the window takes its candidate ports from.
    using PortSource = std::function<PortNameList()>;

    // Detection and the readings are jobs on `worker`, which owns the board.
    Form1Behaviour(Form1Face& face, PortSource ports, Worker& worker);

    // Handlers. FormShow runs once, when the window has first been shown and
    // painted; a second call does nothing. It starts detection, which ends
    // later, when its completion has run.
    void FormShow();
    // The program was started to show a log in the History window: should
    // detection find no board, the caption says so (kNoBoardInCaption) and
    // no message box stands over the log. Before detection ends.
    void OpeningLog() { openingLog_ = true; }
    // Starts a reading, whose completion shows it or reports its failure.
    // Nothing happens while detection runs or a reading is in flight: a tick
    // or a click then is dropped, not queued.
    void ReadClick();
    void ConvertClick();
    void CheckBoxAutoConvertClick();
    void ComboBoxTimerChange();
    // A typed character: set to 0 when it is discarded, which is every one,
    // so no text can be typed into the interval box. The Qt window routes
    // its interval box's keys here; the Win32 window's edit is read-only.
    void ComboBoxTimerKeyPress(char32_t& key);
    void Timer1Timer();
    void ExitClick();
    // The window is closing (its close box): nothing the board reports after
    // this is shown.
    void FormClose();
    // The commands of the context menu and their keys: the History window,
    // and the Limits dialog of the limits part (SetAlarms).
    void HistoryClick();
    void LimitsClick();

    // Timer1 as the behaviour keeps it.
    bool TimerRunning() const { return timerRunning_; }
    std::chrono::milliseconds TimerPeriod() const { return timerPeriod_; }

    // True once detection found no board: reading is off for the rest of the run.
    bool DemoMode() const { return demoMode_; }

    // Whether detection or a reading has been handed to the worker and its
    // completion has not yet run.
    bool Detecting() const { return detecting_; }
    bool ReadingInFlight() const { return readingInFlight_; }

    // The port the board answered on; empty before it has.
    const std::string& BoardPort() const { return boardPort_; }

    // The last reading converted, with the voltage texts of its conversion;
    // none before the first successful reading.
    const std::optional<Reading>& LastReading() const { return reading_; }

    // Hears of each reading as it is shown, with the voltage texts it was
    // made from, and of each failed reading (no reading), on the window
    // thread: what the History window records.
    using ReadingObserver = std::function<void(
        const Reading* reading, const std::string& referenceText, const std::string& supplyText)>;
    void SetReadingObserver(ReadingObserver observer) { readingObserver_ = std::move(observer); }

    // The limits part, which sees each reading shown after its labels.
    void SetAlarms(WindowAlarms* alarms) { alarms_ = alarms; }

  private:
    // The completions, on the window thread.
    void DetectionDone(const Detection& detection);
    void ReadingDone(const Conversion& conversion);

    // Timer1 re-arms only on a real change: a new period while it runs
    // restarts its count, the period in force or a start while it runs
    // changes nothing.
    void SetTimerPeriod(std::chrono::milliseconds period);
    void StartTimer();
    void StopTimer();

    Form1Face& face_;
    PortSource ports_;
    Worker& worker_;
    bool formShown_ = false;
    bool detecting_ = false;
    bool readingInFlight_ = false;
    // Set by Exit and the close box: late completions change nothing.
    bool ended_ = false;
    bool demoMode_ = false;
    bool openingLog_ = false;
    bool timerRunning_ = false;
    std::chrono::milliseconds timerPeriod_ = form1::kTimerPeriodAtStart;
    // The port the board answered on, for the failure message's extra line.
    std::string boardPort_;
    // The last Sample received and its reading. A failed request changes
    // neither, so the labels repeat the last result.
    std::optional<Sample> sample_;
    std::optional<Reading> reading_;
    ReadingObserver readingObserver_;
    WindowAlarms* alarms_ = nullptr;
    void TellObserver(const Reading* reading) {
        if (readingObserver_) readingObserver_(reading, face_.ReferenceText(), face_.SupplyText());
    }
};
