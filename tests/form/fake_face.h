// A window face that only records: what the behaviour asked of it, in order,
// and the state that leaves behind. The log names each call ("arm 500",
// "disarm", "message", "label Code1", "tick 1", "enable Read 0", "busy 1",
// "terminate", "history"); texts and periods are kept beside it.
#pragma once

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "form1.h"
#include "form1_design.h"

namespace form_test {

struct Message {
    std::string caption;
    std::string text;
};

class FakeFace : public Form1Face {
  public:
    // Set by the test before it runs a handler: the Auto Read tick (as a user
    // click leaves it), the selected interval, the two voltage texts.
    bool ticked = false;
    int selected = -1;
    std::string reference = form1::kReferenceAtStart;
    std::string supply = form1::kSupplyAtStart;

    std::vector<std::string> log;
    std::map<Label, std::string> labels{{Label::Temperature, form1::kTemperatureAtStart},
                                        {Label::TemperatureF, form1::kTemperatureFAtStart},
                                        {Label::Code1, form1::kCodeAtStart},
                                        {Label::Volt1, form1::kVoltageAtStart}};
    std::vector<Message> messages;
    bool autoReadEnabled = true;
    bool readEnabled = true;
    bool busy = false;
    bool armed = false;
    std::chrono::milliseconds armedPeriod{0};

    // Runs the timer's handler while a message is up, as the message loop of
    // a modal box does when the timer is still armed.
    Form1Behaviour* tickDuringMessages = nullptr;

    void SetLabelText(Label label, const std::string& text) override {
        static const std::map<Label, const char*> names{{Label::Temperature, "Temperature"},
                                                        {Label::TemperatureF, "TemperatureF"},
                                                        {Label::Code1, "Code1"},
                                                        {Label::Volt1, "Volt1"}};
        log.push_back(std::string("label ") + names.at(label));
        labels[label] = text;
    }
    bool AutoReadTicked() const override { return ticked; }
    void SetAutoReadTicked(bool value) override {
        log.push_back(value ? "tick 1" : "tick 0");
        ticked = value;
    }
    void SetAutoReadEnabled(bool enabled) override {
        log.push_back(enabled ? "enable AutoRead 1" : "enable AutoRead 0");
        autoReadEnabled = enabled;
    }
    void SetReadEnabled(bool enabled) override {
        log.push_back(enabled ? "enable Read 1" : "enable Read 0");
        readEnabled = enabled;
    }
    int SelectedIntervalIndex() const override { return selected; }
    std::string ReferenceText() const override { return reference; }
    std::string SupplyText() const override { return supply; }
    void ArmTimer(std::chrono::milliseconds period) override {
        log.push_back("arm " + std::to_string(period.count()));
        armed = true;
        armedPeriod = period;
    }
    void DisarmTimer() override {
        log.push_back("disarm");
        armed = false;
    }
    void ShowMessage(const std::string& caption, const std::string& text) override {
        log.push_back("message");
        messages.push_back({caption, text});
        // One tick at most, so a faulty order shows as a second message
        // instead of an endless recursion.
        if (tickDuringMessages && armed && !inMessage_) {
            inMessage_ = true;
            tickDuringMessages->Timer1Timer();
            inMessage_ = false;
        }
    }
    void SetBusy(bool value) override {
        log.push_back(value ? "busy 1" : "busy 0");
        busy = value;
    }
    void Terminate() override { log.push_back("terminate"); }
    void ShowHistory() override { log.push_back("history"); }
    std::string caption = form1::kWindow.caption;
    void SetCaption(const std::string& text) override {
        log.push_back("caption");
        caption = text;
    }

  private:
    bool inMessage_ = false;
};

}  // namespace form_test
