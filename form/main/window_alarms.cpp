/*
 * Turns typed limits and board readings into what the window shows, sounds and notifies. ReadEntry
 * makes limits of the dialog's text and EntryOf makes text of them; SetLimits puts them in force,
 * and Observe passes readings to the alarm rule and announces its events. Both call ShowLook,
 * which tells the face only when the side that holds differs from the one last shown.
 */
#include "window_alarms.h"

#include <utility>

#include "reading_lines.h"

LimitsEntry EntryOf(const Limits& limits, bool sound) {
    LimitsEntry entry;
    if (limits.low) entry.low = Celsius4Text(*limits.low);
    if (limits.high) entry.high = Celsius4Text(*limits.high);
    entry.hysteresis = Celsius4Text(limits.hysteresis);
    entry.sound = sound;
    return entry;
}

EntryReading ReadEntry(const LimitsEntry& entry) {
    Limits limits;
    const auto field = [](const std::string& text, const char* name,
                          std::string& problem) -> std::optional<Celsius4> {
        // Once a field is refused the later ones are skipped, so the message names the first bad
        // one: low, high, then hysteresis.
        if (text.empty() || !problem.empty()) return std::nullopt;
        const std::optional<Celsius4> value = ParseCelsius4(text);
        if (!value) problem = std::string(name) + ": " + NotALimitText(text) + ".";
        return value;
    };
    std::string problem;
    limits.low = field(entry.low, "Low", problem);
    limits.high = field(entry.high, "High", problem);
    if (const auto hysteresis = field(entry.hysteresis, "Hysteresis", problem))
        limits.hysteresis = *hysteresis;
    if (!problem.empty()) return {std::nullopt, problem};
    problem = LimitsProblem(limits);
    if (!problem.empty()) {
        // The words now start a sentence: 'l' (108) becomes 108 - 97 + 65 = 76, 'L'. This works
        // only on a lower-case ASCII letter.
        problem[0] = static_cast<char>(problem[0] - 'a' + 'A');
        return {std::nullopt, problem + "."};
    }
    return {limits, {}};
}

namespace form1 {

std::string CaptionFor(const Limits& limits, std::optional<LimitSide> holding) {
    std::string caption = kWindow.caption;
    if (!holding) return caption;
    // The side that holds must have its limit set, as the optional is read unchecked.
    const Celsius4 limit = *holding == LimitSide::High ? *limits.high : *limits.low;
    return caption + " \xE2\x80\x93 " + SideWord(*holding) + " " + Celsius4Text(limit) + " " +
           kCelsiusUnit;
}

std::string NotificationSummary(const AlarmEvent& event) {
    return std::string("Temperature ") + (event.change == AlarmChange::Clear ? "no longer " : "") +
           SideWord(event.side) + " " + Celsius4Text(event.limit) + " " + kCelsiusUnit;
}

}  // namespace form1

WindowAlarms::WindowAlarms(AlarmFace& face, Notifier& notifier, Clock clock)
    : face_(face), notifier_(notifier), clock_(std::move(clock)) {}

std::optional<LimitSide> WindowAlarms::Holding() const {
    if (alarms_.Holds(LimitSide::High)) return LimitSide::High;
    if (alarms_.Holds(LimitSide::Low)) return LimitSide::Low;
    return std::nullopt;
}

void WindowAlarms::SetLimits(const Limits& limits, bool sound) {
    limits_ = limits;
    sound_ = sound;
    // The new rule holds no alarm, so ShowLook takes down any look still up. An alarm on the same
    // side then counts as a change again, and the caption gets the new limit.
    alarms_ = BoardAlarms(boardName_, limits_);
    ShowLook();
    if (limitsObserver_) limitsObserver_(limits_);
}

void WindowAlarms::LimitsClick() {
    LimitsEntry entry = EntryOf(limits_, sound_);
    std::string problem;
    while (const std::optional<LimitsEntry> typed = face_.AskLimits(entry, problem)) {
        const EntryReading read = ReadEntry(*typed);
        if (read.limits) {
            SetLimits(*read.limits, typed->sound);
            return;
        }
        // Asked again with what was typed, so that nothing typed is lost.
        entry = *typed;
        problem = read.problem;
    }
}

void WindowAlarms::Observe(const std::string& board, const Reading* reading) {
    // Returning before the board is compared lets a failed reading leave the alarm standing,
    // whatever board it names.
    if (!limits_.Any() || reading == nullptr) return;
    // The rule names its board in its events; the window reads one.
    if (board != boardName_) {
        // The former board's alarm goes with its rule, without a Clear event; ShowLook below
        // settles the look from the new board's reading.
        alarms_ = BoardAlarms(board, limits_);
        boardName_ = board;
    }
    for (const AlarmEvent& event : alarms_.Observe(ToLocalTime(clock_()), *reading)) {
        if (event.change == AlarmChange::Trip && sound_) face_.Sound();
        notifier_.Notify(form1::NotificationSummary(event), AlarmEventText(event));
    }
    ShowLook();
}

void WindowAlarms::ShowLook() {
    const std::optional<LimitSide> holding = Holding();
    if (holding == shown_) return;
    shown_ = holding;
    face_.ShowAlarm(holding);
    face_.SetCaption(form1::CaptionFor(limits_, holding));
}
