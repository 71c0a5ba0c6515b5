#include "form1.h"

#include <iterator>
#include <utility>

#include "hints.h"
#include "reading.h"

namespace {

// Clears the busy cursor however detection ends.
class BusyWhile {
  public:
    explicit BusyWhile(Form1Face& face) : face_(face) { face_.SetBusy(true); }
    ~BusyWhile() { face_.SetBusy(false); }
    BusyWhile(const BusyWhile&) = delete;
    BusyWhile& operator=(const BusyWhile&) = delete;

  private:
    Form1Face& face_;
};

}  // namespace

Form1Behaviour::Form1Behaviour(Form1Face& face, PortSource ports)
    : face_(face), ports_(std::move(ports)) {}

void Form1Behaviour::SetTimerPeriod(std::chrono::milliseconds period) {
    if (period == timerPeriod_) return;
    timerPeriod_ = period;
    if (timerRunning_) face_.ArmTimer(timerPeriod_);
}

void Form1Behaviour::StartTimer() {
    if (timerRunning_) return;
    timerRunning_ = true;
    face_.ArmTimer(timerPeriod_);
}

void Form1Behaviour::StopTimer() {
    timerRunning_ = false;
    face_.DisarmTimer();
}

void Form1Behaviour::FormShow() {
    if (formShown_) return;
    formShown_ = true;
    StopTimer();
    bool found = false;
    {
        BusyWhile busy(face_);
        found = DetectBoard(ports_());
    }
    if (found) {
        boardPort_ = LastDetectionProbes().back().name;
        // Ticking the box runs its click handler, which starts Timer1.
        face_.SetAutoReadTicked(true);
        CheckBoxAutoConvertClick();
        return;
    }
    face_.ShowMessage(form1::kNoBoardCaption,
                      form1::kNoBoardText + NoBoardHint(LastDetectionProbes()));
    demoMode_ = true;
    StopTimer();
    face_.SetAutoReadTicked(false);
    face_.SetAutoReadEnabled(false);
    face_.SetReadEnabled(false);
}

void Form1Behaviour::ReadClick() {
    if (RequestConversion(readingStore.reply)) {
        readingStore.count = 2;
        ConvertClick();
        face_.SetLabelText(Form1Face::Label::Code1, CodeText());
        face_.SetLabelText(Form1Face::Label::Volt1, VoltageText());
    } else {
        const std::string hint = ConnectionFailureHint(boardPort_, LastTransferError(),
                                                       LastTransferSystemError(), kReplyDeadline);
        // Stopped before the message, so a failure is reported once.
        StopTimer();
        face_.ShowMessage(form1::kFailureCaption, form1::kFailureText + hint);
    }
    const auto [celsius, fahrenheit] = TemperatureTexts();
    face_.SetLabelText(Form1Face::Label::Temperature, celsius);
    face_.SetLabelText(Form1Face::Label::TemperatureF, fahrenheit);
}

void Form1Behaviour::ConvertClick() {
    ConvertSamples(face_.ReferenceText().c_str(), face_.SupplyText().c_str());
}

void Form1Behaviour::CheckBoxAutoConvertClick() {
    if (!face_.AutoReadTicked()) {
        StopTimer();
        return;
    }
    ComboBoxTimerChange();
    StartTimer();
}

void Form1Behaviour::ComboBoxTimerChange() {
    const int index = face_.SelectedIntervalIndex();
    if (index >= 0 && index < static_cast<int>(std::size(form1::kIntervals))) {
        SetTimerPeriod(form1::kIntervals[index].period);
    }
}

void Form1Behaviour::ComboBoxTimerKeyPress(char32_t& key) { key = 0; }

void Form1Behaviour::Timer1Timer() { ReadClick(); }

void Form1Behaviour::ExitClick() { face_.Terminate(); }
