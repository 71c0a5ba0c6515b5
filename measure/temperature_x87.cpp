// The temperature steps in the processor's own extended format.
#include <cmath>
#include <limits>

#include "temperature_formula.h"
#include "temperature_steps.h"

// The steps work with 64-bit significands and round only where a step says
// so; another long double format would give other last digits.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the 80-bit extended format (64-bit significand)");

template <>
struct ExtendedOps<long double> {
    static long double From(double value) { return value; }
    static long double From(float value) { return value; }
    static double ToDouble(long double value) { return static_cast<double>(value); }
    static float ToFloat(long double value) { return static_cast<float>(value); }
    static long double Sqrt(long double value) { return std::sqrt(value); }
    static long double Fifth() { return 0.2L; }
    static bool WithinFloat(long double value) {
        return std::fabs(value) <= std::numeric_limits<float>::max();
    }
};

std::optional<Temperature> TemperatureStepsX87(float voltage, double supply) {
    return EvaluateTemperature<long double>(voltage, supply);
}
