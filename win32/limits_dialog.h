// The Limits dialog on Windows: a dialog made from a template in memory,
// three edits and the sound box, with the words that refused the last entry
// under them. What it accepts is decided by WindowAlarms.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "window_alarms.h"

namespace limits_ids {

// The dialog's controls, also what the window's tests find them by.
inline constexpr int kLow = 201;
inline constexpr int kHigh = 202;
inline constexpr int kHysteresis = 203;
inline constexpr int kSound = 204;
inline constexpr int kProblem = 205;

}  // namespace limits_ids

namespace limits_dialog {

// Modal to `owner`; none when cancelled.
std::optional<LimitsEntry> Ask(HINSTANCE instance, HWND owner, const LimitsEntry& entry,
                               const std::string& problem);

}  // namespace limits_dialog
