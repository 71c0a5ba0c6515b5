// The main window's limits and alarms, a part of its behaviour with a face of
// its own: the Limits dialog and its refusals, the look of the window while
// an alarm holds (the temperature labels' colour, the caption), and the sound
// and notification on each event. The rule itself is BoardAlarms'.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include "form1_design.h"
#include "notifier.h"
#include "temperature_limits.h"

// The Limits dialog's fields as the user typed them: empty for no limit, or
// for the hysteresis its default.
struct LimitsEntry {
    std::string low;
    std::string high;
    std::string hysteresis;
    bool sound = false;
    friend bool operator==(const LimitsEntry&, const LimitsEntry&) = default;
};

// The fields that show `limits`.
LimitsEntry EntryOf(const Limits& limits, bool sound);

// The limits an entry gives, or the words that refuse it (the rule's own).
struct EntryReading {
    std::optional<Limits> limits;
    std::string problem;
};
EntryReading ReadEntry(const LimitsEntry& entry);

class AlarmFace {
  public:
    virtual ~AlarmFace() = default;
    // The Limits dialog, modal: shows `entry`, and under it `problem` when
    // there is one; the entry the user accepted, none when cancelled.
    virtual std::optional<LimitsEntry> AskLimits(const LimitsEntry& entry,
                                                 const std::string& problem) = 0;
    // The temperature labels in the colour of the alarm that holds, or in
    // their designed colours with none.
    virtual void ShowAlarm(std::optional<LimitSide> side) = 0;
    virtual void SetCaption(const std::string& caption) = 0;
    // The system's warning sound.
    virtual void Sound() = 0;
};

namespace form1 {

// The temperature labels' colour while an alarm holds: red above, a blue
// unlike the Fahrenheit label's own below.
inline constexpr Colour kAboveColour{204, 0, 0};
inline constexpr Colour kBelowColour{0, 128, 192};
constexpr Colour AlarmColour(LimitSide side) {
    return side == LimitSide::High ? kAboveColour : kBelowColour;
}

// The Limits dialog (its command, Control::Limits, is in kCommands).
inline constexpr const char* kLimitsCaption = "Limits";
inline constexpr const char* kLowField =
    "Low limit (\xC2\xB0"
    "C), empty for none:";
inline constexpr const char* kHighField =
    "High limit (\xC2\xB0"
    "C), empty for none:";
inline constexpr const char* kHysteresisField =
    "Hysteresis (\xC2\xB0"
    "C), empty for 0.5:";
inline constexpr const char* kSoundBox = "Sound on each alarm";

// The window's caption: the design's, and while an alarm holds, which one:
// "... - above 25.0000 °C".
std::string CaptionFor(const Limits& limits, std::optional<LimitSide> holding);

// A notification's summary line: "Temperature above 25.0000 °C", "...no
// longer above 25.0000 °C".
std::string NotificationSummary(const AlarmEvent& event);

}  // namespace form1

class WindowAlarms {
  public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;

    WindowAlarms(AlarmFace& face, Notifier& notifier, Clock clock = std::chrono::system_clock::now);

    // Limits in force from now on, alarms cleared without an event: the
    // command line's, or the dialog's. The face is told only where its look
    // changes, so that without limits it is never touched.
    void SetLimits(const Limits& limits, bool sound);

    // The Limits dialog (its menu item, Ctrl+L): asked again with the words
    // that refuse the entry until it is sound or cancelled.
    void LimitsClick();

    // A reading shown on `board` (none: a failed reading, which changes no
    // alarm).
    void Observe(const std::string& board, const Reading* reading);

    const Limits& limits() const { return limits_; }
    bool SoundOn() const { return sound_; }
    std::optional<LimitSide> Holding() const;

    // Hears of each change of the limits: what the History window draws.
    void SetLimitsObserver(std::function<void(const Limits&)> observer) {
        limitsObserver_ = std::move(observer);
    }

  private:
    void ShowLook();

    AlarmFace& face_;
    Notifier& notifier_;
    Clock clock_;
    Limits limits_;
    bool sound_ = false;
    std::string boardName_;
    BoardAlarms alarms_{"", {}};
    // What the face shows now, so that it is told only of a change.
    std::optional<LimitSide> shown_;
    std::function<void(const Limits&)> limitsObserver_;
};
