// The temperature steps, written once over the number type that evaluates
// them in the 80-bit extended format (64-bit significand). Every operation
// between two values of that type rounds to it; a result is rounded to a
// double or a float only where a step says so.
//
// `Extended` is the type, and ExtendedOps<Extended> (specialised beside each
// evaluation) converts to and from it and takes its square root:
//   static Extended From(double), From(float);
//   static double ToDouble(const Extended&);
//   static float ToFloat(const Extended&);
//   static Extended Sqrt(const Extended&);
//   static Extended Fifth();        // the extended value nearest to 0.2
//   static bool WithinFloat(const Extended&);  // |x| <= the largest float
#pragma once

#include <cmath>
#include <optional>

#include "temperature_constants.h"
#include "temperature_steps.h"

template <typename Extended>
struct ExtendedOps;

template <typename Extended>
std::optional<Temperature> EvaluateTemperature(float voltage, double supply) {
    using Ops = ExtendedOps<Extended>;
    using namespace temperature;
    // No real result: infinite or not-a-number inputs, a supply of zero or
    // below, a negative number under the first root, a Celsius value beyond
    // float. Checked before the operation, so nothing raises an invalid
    // operation or a division by zero.
    if (!std::isfinite(voltage) || !std::isfinite(supply) || !(supply > 0.0)) return std::nullopt;
    const Extended v = Ops::From(voltage);
    const Extended s = Ops::From(supply);

    const double r = Ops::ToDouble(s - Ops::From(kK1) * v);
    if (!(r >= 0.0)) return std::nullopt;
    const double a = Ops::ToDouble(Ops::Sqrt(Ops::From(r)));
    const Extended b = Ops::Sqrt(s);
    const double c = Ops::ToDouble((Ops::From(a) - Ops::From(kK2) * b) * Ops::From(kK3));
    const Extended quotient = Ops::From(c) / b;
    if (!Ops::WithinFloat(quotient)) return std::nullopt;
    const float t = Ops::ToFloat(quotient);

    // F from the stored Celsius value, with 0.2 held in the extended format.
    const double f =
        Ops::ToDouble((Ops::From(9.0) * Ops::From(t)) * Ops::Fifth() + Ops::From(32.0));
    return Temperature{t, f};
}
