// The temperature steps in the processor's own extended format.
#include <cmath>
#include <limits>

#include "temperature_constants.h"
#include "temperature_steps.h"

// The steps work with 64-bit significands and round only where a step says
// so; another long double format would give other last digits.
static_assert(std::numeric_limits<long double>::digits == 64,
              "long double must be the 80-bit extended format (64-bit significand)");

using namespace temperature;

std::optional<Temperature> TemperatureStepsX87(float voltage, double supply) {
    const long double v = voltage;
    const long double s = supply;
    // No real result: infinite or not-a-number inputs, a negative supply,
    // a negative number under the first root, zero over zero. Checked before
    // the operation, so nothing raises an invalid or divide-by-zero.
    if (!std::isfinite(v) || !std::isfinite(s) || !(s > 0.0L)) return std::nullopt;

    const double r = static_cast<double>(s - static_cast<long double>(kK1) * v);
    if (!(r >= 0.0)) return std::nullopt;
    const double a = static_cast<double>(std::sqrt(static_cast<long double>(r)));
    const long double b = std::sqrt(s);
    const double c =
        static_cast<double>((static_cast<long double>(a) - static_cast<long double>(kK2) * b) *
                            static_cast<long double>(kK3));
    const long double quotient = static_cast<long double>(c) / b;
    if (!(std::fabs(quotient) <= std::numeric_limits<float>::max())) return std::nullopt;
    const float t = static_cast<float>(quotient);

    // 0.2 as the extended value nearest to it, not as a double.
    const double f = static_cast<double>((9.0L * static_cast<long double>(t)) * 0.2L + 32.0L);
    return Temperature{t, f};
}
