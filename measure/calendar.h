// The one calendar of the programs' dates: the proleptic Gregorian calendar
// as <chrono> reckons it, with days counted from 1970-01-01 (negative
// before it). The time zone's offset is the C library's (ToLocalTime).
#pragma once

#include <chrono>
#include <cstdint>

// The day of a date: month 1 to 12, day 1 to 31.
inline std::chrono::sys_days DayOfDate(int year, int month, int day) {
    return std::chrono::sys_days(std::chrono::year_month_day(
        std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
        std::chrono::day(static_cast<unsigned>(day))));
}

// The date of a day counted from 1970-01-01.
inline std::chrono::year_month_day DateOfDay(std::int64_t day) {
    return std::chrono::year_month_day(std::chrono::sys_days(std::chrono::days(day)));
}
