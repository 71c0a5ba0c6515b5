// A face for the limits part that only records: the dialogs it was asked to
// show (with the words under them), the entries a test scripted for them,
// the look and caption it was given, the sounds and the notifications.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "window_alarms.h"

namespace form_test {

struct Asked {
    LimitsEntry entry;
    std::string problem;
};

struct Sent {
    std::string summary;
    std::string body;
};

class FakeAlarmFace : public AlarmFace, public Notifier {
  public:
    // What the user accepts in each dialog, in turn; none: Cancel. The
    // dialog is cancelled once these run out.
    std::deque<std::optional<LimitsEntry>> answers;

    std::vector<Asked> asked;
    std::vector<std::optional<LimitSide>> looks;
    std::vector<std::string> captions;
    int sounds = 0;
    std::vector<Sent> sent;

    std::optional<LimitsEntry> AskLimits(const LimitsEntry& entry,
                                         const std::string& problem) override {
        asked.push_back({entry, problem});
        if (answers.empty()) return std::nullopt;
        std::optional<LimitsEntry> answer = answers.front();
        answers.pop_front();
        return answer;
    }
    void ShowAlarm(std::optional<LimitSide> side) override { looks.push_back(side); }
    void SetCaption(const std::string& caption) override { captions.push_back(caption); }
    void Sound() override { ++sounds; }
    void Notify(const std::string& summary, const std::string& body) override {
        sent.push_back({summary, body});
    }
};

}  // namespace form_test
