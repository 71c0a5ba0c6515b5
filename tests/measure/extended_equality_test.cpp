// The two evaluations of the temperature steps, the processor's extended
// format and its MPFR emulation, give the same texts and the same bits for
// every code under a table of reference and supply texts. Both run the one
// statement of the steps; what can differ is each type's arithmetic.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>

#include "reading.h"
#include "temperature_steps.h"

namespace {

struct Inputs {
    const char* reference;
    const char* supply;
};

const Inputs kInputs[] = {
    {"1.54", "5.00"},
    {"1.54", "3.3"},
    {"1.54", "2.7"},  // holds the documented half-way case,
                      // Sample 0x16 0x01
    {"1.54", "1.8"},
    {"2.5", "5.00"},
    {"3.3", "3.3"},
    {"2.048", "3.0"},
    {"1.0", "5.5"},
    {"1.54", "0.5"},  // a negative number under the first root above some code
    {"-1.54", "5.00"},
    {"1,54", "5,00"},
    {"abc", "5.00"},
    {"1.54", "abc"},
    {"1.54", "1e-320"},  // a subnormal supply
    {"1e-30", "1e-300"},
    {"1.54", "1e300"},
    {"-1e30", "1e-300"},  // a Celsius value beyond float
};

bool SameBits(const std::optional<Temperature>& a, const std::optional<Temperature>& b) {
    if (a.has_value() != b.has_value()) return false;
    if (!a) return true;
    return std::memcmp(&a->celsius, &b->celsius, sizeof a->celsius) == 0 &&
           std::memcmp(&a->fahrenheit, &b->fahrenheit, sizeof a->fahrenheit) == 0;
}

TEST(ExtendedEquality, BothEvaluationsGiveTheSameTextsForEveryCode) {
    int halfWay = 0;
    for (const Inputs& inputs : kInputs) {
        for (unsigned code = 0; code < 4096; ++code) {
            const Sample sample{static_cast<std::uint8_t>(code & 0xFF),
                                static_cast<std::uint8_t>(code >> 8)};
            const Reading byX87 =
                MakeReadingBy(TemperatureStepsX87, sample, inputs.reference, inputs.supply);
            const Reading byMpfr =
                MakeReadingBy(TemperatureStepsMpfr, sample, inputs.reference, inputs.supply);
            const std::optional<Temperature>& x87 = byX87.temperature;
            const std::optional<Temperature>& mpfr = byMpfr.temperature;
            // The code and voltage texts take no extended step; they come
            // with every failure message so that a mismatch names its row.
            const std::string row = std::string(inputs.reference) + " / " + inputs.supply +
                                    ", code " + std::to_string(code) + " (" + byX87.CodeText() +
                                    ", " + byX87.VoltageText() + " V)";
            ASSERT_EQ(byX87.CelsiusText(), byMpfr.CelsiusText()) << row;
            ASSERT_EQ(byX87.FahrenheitText(), byMpfr.FahrenheitText()) << row;
            ASSERT_TRUE(SameBits(x87, mpfr)) << row;
            // T an odd multiple of 1/32: a half-way case of both texts.
            if (x87 && std::fabs(std::fmod(std::ldexp(x87->celsius, 5), 2.0)) == 1.0) ++halfWay;
        }
    }
    EXPECT_GT(halfWay, 0) << "the table reaches no half-way case";
}

// The documented half-way case (T exactly -200.40625), by both evaluations.
TEST(ExtendedEquality, DocumentedHalfWayCaseGoesToTheEvenDigit) {
    for (const TemperatureSteps steps : {TemperatureStepsX87, TemperatureStepsMpfr}) {
        const Reading reading = MakeReadingBy(steps, {0x16, 0x01}, "1.54", "2.7");
        EXPECT_EQ(reading.CelsiusText(), "-200.4062°C");
        EXPECT_EQ(reading.FahrenheitText(), "-328.7312°F");
    }
}

}  // namespace
