// The Limits dialog on Linux: three fields and the sound box, with the words
// that refused the last entry under them. What it accepts is decided by
// WindowAlarms; the dialog only shows and returns what was typed.
#pragma once

#include <QString>
#include <optional>

#include "window_alarms.h"

class QWidget;

namespace limits_dialog {

// The dialog's controls, by object name, for the window's tests.
inline constexpr const char* kLow = "LimitsLow";
inline constexpr const char* kHigh = "LimitsHigh";
inline constexpr const char* kHysteresis = "LimitsHysteresis";
inline constexpr const char* kSound = "LimitsSound";
inline constexpr const char* kProblem = "LimitsProblem";

// Modal to the window; none when cancelled.
std::optional<LimitsEntry> Ask(QWidget* owner, const LimitsEntry& entry, const QString& problem);

}  // namespace limits_dialog
