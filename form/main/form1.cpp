#include "form1.h"

#include <exception>
#include <iterator>
#include <utility>

#include "form1_design.h"
#include "hints.h"
#include "window_alarms.h"

namespace {

// A message's text with the line that says why under it, indented as the
// message's own lines are.
std::string WithLine(const char* text, const std::string& line) {
    if (line.empty()) return text;
    return text + ("       " + line) + "\n";
}

}  // namespace

Form1Behaviour::Form1Behaviour(Form1Face& face, PortSource ports, Worker& worker)
    : face_(face), ports_(std::move(ports)), worker_(worker) {}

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
    face_.SetBusy(true);
    try {
        worker_.RunOnBoard([ports = ports_()](Board& board) { return board.Detect(ports); },
                           [this](const Detection& detection) { DetectionDone(detection); },
                           [this](const std::exception_ptr& error) {
                               detecting_ = false;
                               face_.SetBusy(false);
                               std::rethrow_exception(error);
                           });
    } catch (...) {
        face_.SetBusy(false);
        throw;
    }
    // Set once the job is handed over; its completion runs on this thread,
    // after this handler.
    detecting_ = true;
}

void Form1Behaviour::DetectionDone(const Detection& detection) {
    detecting_ = false;
    face_.SetBusy(false);
    if (ended_) return;
    if (detection.found) {
        boardPort_ = detection.port;
        // Ticking the box runs its click handler, which starts Timer1.
        face_.SetAutoReadTicked(true);
        CheckBoxAutoConvertClick();
        return;
    }
    if (openingLog_) {
        face_.SetCaption(std::string(form1::kWindow.caption) + form1::kNoBoardInCaption);
    } else {
        face_.ShowMessage(form1::kNoBoardCaption,
                          WithLine(form1::kNoBoardText, NoBoardOrNoPortHint(detection.probes)));
    }
    demoMode_ = true;
    StopTimer();
    face_.SetAutoReadTicked(false);
    face_.SetAutoReadEnabled(false);
    face_.SetReadEnabled(false);
}

void Form1Behaviour::ReadClick() {
    if (ended_ || detecting_ || readingInFlight_) return;
    worker_.RunOnBoard([](Board& board) { return board.Convert(); },
                       [this](const Conversion& conversion) { ReadingDone(conversion); },
                       [this](const std::exception_ptr& error) {
                           readingInFlight_ = false;
                           std::rethrow_exception(error);
                       });
    // As detecting_ above: a job that could not be handed over leaves none
    // in flight.
    readingInFlight_ = true;
}

void Form1Behaviour::ReadingDone(const Conversion& conversion) {
    readingInFlight_ = false;
    if (ended_) return;
    if (conversion.ok) {
        sample_ = conversion.sample;
        ConvertClick();
        TellObserver(&*reading_);
        face_.SetLabelText(Form1Face::Label::Code1, reading_->CodeText());
        face_.SetLabelText(Form1Face::Label::Volt1, reading_->VoltageText());
    } else {
        const std::string line = ConnectionFailureHint(boardPort_, conversion.error,
                                                       conversion.systemError, kReplyDeadline);
        TellObserver(nullptr);
        // Stopped before the message, so a failure is reported once.
        StopTimer();
        face_.ShowMessage(form1::kFailureCaption, WithLine(form1::kFailureText, line));
    }
    // After a failure, the last reading's temperature again.
    face_.SetLabelText(Form1Face::Label::Temperature,
                       reading_ ? reading_->CelsiusText() : form1::kTemperatureAtStart);
    face_.SetLabelText(Form1Face::Label::TemperatureF,
                       reading_ ? reading_->FahrenheitText() : form1::kTemperatureFAtStart);
    if (conversion.ok && alarms_)
        alarms_->Observe(hints_platform::PortDisplayName(boardPort_), &*reading_);
}

void Form1Behaviour::ConvertClick() {
    // The voltage boxes take effect with the next reading converted.
    if (sample_) reading_ = MakeReading(*sample_, face_.ReferenceText(), face_.SupplyText());
}

void Form1Behaviour::CheckBoxAutoConvertClick() {
    // No reading before detection has ended; its end sets the tick itself.
    if (detecting_) return;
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

void Form1Behaviour::ExitClick() {
    ended_ = true;
    face_.Terminate();
}

void Form1Behaviour::FormClose() { ended_ = true; }

void Form1Behaviour::HistoryClick() { face_.ShowHistory(); }

void Form1Behaviour::LimitsClick() {
    if (alarms_) alarms_->LimitsClick();
}
