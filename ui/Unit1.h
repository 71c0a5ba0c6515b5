// The main window on Linux: the latest reading, Read Temp, Auto Read with its
// interval, the two voltages and Exit. The controls are Qt widgets; what the
// handlers decide lives in Form1Behaviour, shared with the Windows window.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "desktop_notifier.h"
#include "evkora232.h"
#include "face.h"
#include "form1.h"
#include "program_start.h"
#include "serial_board.h"
#include "window_alarms.h"
#include "worker.h"

class QCheckBox;
class QCloseEvent;
class QComboBox;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class HistoryWindow;
class QTimer;

// Detection and the readings run on the window's worker, which owns the
// board; their results come back to this window's thread as queued calls.
class TForm1 : public QWidget,
               public form1::ProgramWindow,
               private Form1Face,
               private AlarmFace,
               private WindowThread {
    Q_OBJECT
  public:
    // Where the window takes its candidate ports from.
    using PortSource = Form1Behaviour::PortSource;
    // Shows a message with a caption and waits until the user has read it.
    using MessagePresenter = std::function<void(const QString& caption, const QString& text)>;

    // The window's worker owns `board`; a job the window leaves running
    // holds it until the job ends (form1::EndProgram). Without a presenter
    // the messages are real message boxes.
    explicit TForm1(std::shared_ptr<Board> board, PortSource ports = ListComPorts,
                    MessagePresenter messages = {}, QWidget* parent = nullptr);
    ~TForm1() override;

    // A message box with an OK button only, no icon, plain text, modal to the
    // whole program.
    static void ShowMessageBox(QWidget* owner, const QString& caption, const QString& text);

    // True when the key press is discarded: it would type a character, and
    // the behaviour discards every typed character.
    bool ComboBoxTimerKeyPress(const QKeyEvent& event);
    // Timer1's period has passed.
    void Timer1Timer();

    // ProgramWindow: the program's start.
    void SetLimitsAtStart(const Limits& limits) override;
    void Show() override { show(); }
    void OpenLogAtStart(std::vector<std::string> paths) override;
    // The application's loop.
    int RunLoop() override;

    // Whether detection or a reading is under way on the worker, its result
    // not yet shown.
    bool BoardBusy() const { return behaviour_.Detecting() || behaviour_.ReadingInFlight(); }

    // The controls the window talks to; each control of the design is also
    // found by its name (findChild).
    QFrame* Bevel1;
    QLabel* LabelTemperature;
    QLabel* LabelTemperatureF;
    QLabel* LabelCode1;
    QLabel* LabelVolt1;
    QCheckBox* CheckBoxAutoConvert;
    QComboBox* ComboBoxTimer;
    QPushButton* Read;
    QLineEdit* EditVref;
    QLineEdit* EditVsup;
    QLabel* Image1;
    QPushButton* Exit;
    QTimer* Timer1;

    // The History window (Ctrl+H, or History… in the context menu); it
    // records from the start, open or not. OpenHistory opens it as its
    // command does.
    HistoryWindow* History() const { return history_.get(); }
    void OpenHistory();
    QMenu* ContextMenu() const { return contextMenu_; }

    // The limits and their alarms (Limits… in the context menu, Ctrl+L).
    WindowAlarms& Alarms() { return alarms_; }

  protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    // Form1Face: what the behaviour asks of the window.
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

    // AlarmFace: the Limits dialog and the look of an alarm.
    std::optional<LimitsEntry> AskLimits(const LimitsEntry& entry,
                                         const std::string& problem) override;
    void ShowAlarm(std::optional<LimitSide> side) override;
    // SetCaption above serves the alarm's caption too.
    void Sound() override;

    // WindowThread: a queued call to this window.
    void Post(std::function<void()> task) override;

    // Connects each control, menu item and key to its handler (form1::kRoutes).
    void ConnectRoutes();
    // Runs the handler of a control's event (form1::Raise), or another task,
    // under the handler guard: an exception escaping it is shown here, before
    // it can reach the toolkit's event dispatch, and the program goes on.
    void Raise(form1::Control control, form1::Event event);
    void RunHandler(const std::function<void()>& handler);

    MessagePresenter messages_;
    bool formShowPending_ = true;
    bool busy_ = false;
    std::unique_ptr<HistoryWindow> history_;
    QMenu* contextMenu_;
    DesktopNotifier notifier_;
    WindowAlarms alarms_;
    Form1Behaviour behaviour_;
    // Declared last, so gone first: it posts no completion once anything a
    // completion uses has started to go.
    ThreadWorker worker_;
};
