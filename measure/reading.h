// The ReadingStore and the four texts shown for a reading: code, voltage,
// temperature in degrees Celsius and Fahrenheit.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

struct ReadingStore {
    std::uint8_t reply[1024];
    std::int32_t count;
    float referenceVoltage;
    double supplyVoltage;
    float voltages[512];
};

// The program-wide record; every field starts at zero.
extern ReadingStore readingStore;

// Parses the reference and supply texts (decimal point, whatever the locale)
// and recomputes the voltage of every Sample the count covers.
void ConvertSamples(const char* referenceText, const char* supplyText);

// "0x0A63": the first Sample's 12-bit code.
std::string CodeText();

// "0.9997": the first Sample's voltage.
std::string VoltageText();

// The temperature from voltage 0 and the supply voltage: (Celsius text,
// Fahrenheit text). Where the formula has no real result, the start texts
// "##.####°C" and "##.####°F".
std::pair<std::string, std::string> TemperatureTexts();
