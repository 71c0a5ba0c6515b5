// A reading: one Sample from the board and the two voltage texts turned into
// the code, the voltage and the temperature as numbers, and the texts the
// window shows, made from those numbers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "temperature_steps.h"

// One two-byte converter result, low byte first.
using Sample = std::array<std::uint8_t, 2>;

// The converter's 12 bits: what of a Sample is its code, and the largest code.
inline constexpr std::uint16_t kCodeMask = 0x0FFF;

// The code of a Sample: its low 12 bits.
constexpr std::uint16_t SampleCode(const Sample& sample) {
    return static_cast<std::uint16_t>(((sample[1] << 8) | sample[0]) & kCodeMask);
}

struct Reading {
    Sample sample{};
    // The low 12 bits of the Sample.
    std::uint16_t code = 0;
    // As parsed from the two voltage texts: the reference rounded to float,
    // the supply as a double.
    float referenceVoltage = 0.0f;
    double supplyVoltage = 0.0;
    // The code's voltage, rounded once to float.
    float voltage = 0.0f;
    // No value where the formula has no real result.
    std::optional<Temperature> temperature;

    // "0x0A63".
    std::string CodeText() const;
    // "0.9997"; "#.####" where the voltage is not finite.
    std::string VoltageText() const;
    // The temperatures' digits without their unit, "-0.0712" and "31.8718";
    // no value where the formula has no real result.
    std::optional<std::string> CelsiusDigits() const;
    std::optional<std::string> FahrenheitDigits() const;
    // With the degree sign and unit, "-0.0712°C" (UTF-8); "##.####°C" and
    // "##.####°F" where the formula has no real result.
    std::string CelsiusText() const;
    std::string FahrenheitText() const;
};

// The one step from a Sample to a reading: the texts are parsed by strtod's
// rules with the decimal point whatever the locale (0 where there is no
// number); nothing else validates them.
Reading MakeReading(const Sample& sample, const std::string& referenceText,
                    const std::string& supplyText);

// MakeReading by the evaluation `steps` of the temperature steps, so that
// both can be compared where both exist.
Reading MakeReadingBy(TemperatureSteps steps, const Sample& sample,
                      const std::string& referenceText, const std::string& supplyText);

// What the texts show in place of a number that does not exist, and the
// temperatures' units (UTF-8).
inline constexpr const char* kNoVoltageText = "#.####";
inline constexpr const char* kNoResultDigits = "##.####";
inline constexpr const char* kCelsiusUnit =
    "\xC2\xB0"
    "C";
inline constexpr const char* kFahrenheitUnit =
    "\xC2\xB0"
    "F";

namespace reading_texts {

constexpr std::size_t Length(const char* text) {
    std::size_t length = 0;
    while (text[length] != '\0') ++length;
    return length;
}

// `first` and `second` as one text, at compile time: `Size` is the length
// of both.
template <std::size_t Size>
constexpr std::array<char, Size + 1> Join(const char* first, const char* second) {
    std::array<char, Size + 1> text{};
    std::size_t at = 0;
    for (; *first != '\0'; ++first) text[at++] = *first;
    for (; *second != '\0'; ++second) text[at++] = *second;
    return text;
}

}  // namespace reading_texts

// The temperatures' texts where the formula has no real result: "##.####°C"
// and "##.####°F".
inline constexpr auto kNoCelsiusText =
    reading_texts::Join<reading_texts::Length(kNoResultDigits) +
                        reading_texts::Length(kCelsiusUnit)>(kNoResultDigits, kCelsiusUnit);
inline constexpr auto kNoFahrenheitText =
    reading_texts::Join<reading_texts::Length(kNoResultDigits) +
                        reading_texts::Length(kFahrenheitUnit)>(kNoResultDigits, kFahrenheitUnit);
