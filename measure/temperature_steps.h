// The temperature steps in the 80-bit extended format (64-bit significand),
// rounded only where a step says so. Two evaluations give the same bits: the
// x87 format where the processor has it, MPFR at 64 bits where it does not.
#pragma once

#include <optional>

struct Temperature {
    float celsius;      // stored, as the Celsius text shows it
    double fahrenheit;  // from the stored Celsius value, for the Fahrenheit text
};

// From voltage 0 and the supply voltage; no value where the formula has no
// real result (not-a-number or infinite inputs, a supply of zero or below, a
// negative number under the first root, a Celsius value beyond float).
using TemperatureSteps = std::optional<Temperature> (*)(float voltage, double supply);

// On processors whose long double is the x87 extended format.
std::optional<Temperature> TemperatureStepsX87(float voltage, double supply);

// Anywhere, with MPFR emulating the extended format.
std::optional<Temperature> TemperatureStepsMpfr(float voltage, double supply);
