// The main window: the latest reading, Read Temp, Auto Read with its
// interval, the two voltages and Exit.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <functional>
#include <vector>

#include "board.h"
#include "evkora232.h"

class QCheckBox;
class QComboBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;

// The extra line of the no-board message that explains why a port could not
// be tried (access denied, held by another program); empty when every port
// that detection tried simply stayed silent.
QString NoBoardHint(const std::vector<PortProbe>& probes);

class TForm1 : public QWidget {
    Q_OBJECT
  public:
    // Where the window takes its candidate ports from.
    using PortSource = std::function<PortNameList()>;
    // Shows a message with a caption and waits until the user has read it.
    using MessagePresenter = std::function<void(const QString& caption, const QString& text)>;

    // Without a presenter the messages are real message boxes.
    explicit TForm1(PortSource ports = ListComPorts, MessagePresenter messages = {},
                    QWidget* parent = nullptr);
    ~TForm1() override;

    // A message box with an OK button only, no icon, plain text, modal to the
    // whole program.
    static void ShowMessageBox(QWidget* owner, const QString& caption, const QString& text);

    // Handlers.
    void FormShow();
    void ReadClick();
    void ConvertClick();
    void CheckBoxAutoConvertClick();
    void ComboBoxTimerChange();
    // True when the key press is discarded.
    bool ComboBoxTimerKeyPress(const QKeyEvent& event);
    void Timer1Timer();
    void ExitClick();

    // Controls.
    QFrame* Bevel1;
    QGroupBox* Values;
    QLabel* LabelTemperature;
    QLabel* LabelTemperatureF;
    QFrame* Bevel2;
    QLabel* Label12;
    QLabel* Label2;
    QLabel* LabelCh1;
    QLabel* LabelCode1;
    QLabel* LabelVolt1;
    QGroupBox* GroupBox2;
    QCheckBox* CheckBoxAutoConvert;
    QLabel* Label1;
    QComboBox* ComboBoxTimer;
    QPushButton* Read;
    QGroupBox* GroupBox1;
    QLabel* Label3;
    QLineEdit* EditVref;
    QLabel* Label4;
    QLabel* Label5;
    QLineEdit* EditVsup;
    QLabel* Label6;
    QLabel* Image1;
    QPushButton* Exit;
    QTimer* Timer1;

  protected:
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void Message(const QString& caption, const QString& text);
    // Timer1 re-arms only when the period really changes, and a running timer
    // is left running: QTimer itself would restart its count in both cases.
    void SetTimerPeriod(std::chrono::milliseconds period);
    void StartTimer();
    void SetLabelText(QLabel* label, const QString& text);

    PortSource ports_;
    MessagePresenter messages_;
    bool formShowPending_ = true;
};
