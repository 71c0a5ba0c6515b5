// The two evaluations of the temperature steps, the processor's extended
// format and its MPFR emulation, give the same texts and the same bits for
// every code under a table of reference and supply texts.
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

class ExtendedEquality : public ::testing::Test {
  protected:
    void SetUp() override { readingStore = ReadingStore{}; }
    void TearDown() override { readingStore = ReadingStore{}; }
};

TEST_F(ExtendedEquality, BothEvaluationsGiveTheSameTextsForEveryCode) {
    int halfWay = 0;
    for (const Inputs& inputs : kInputs) {
        for (unsigned code = 0; code < 4096; ++code) {
            readingStore.reply[0] = static_cast<std::uint8_t>(code & 0xFF);
            readingStore.reply[1] = static_cast<std::uint8_t>(code >> 8);
            readingStore.count = 2;
            ConvertSamples(inputs.reference, inputs.supply);
            const float v = readingStore.voltages[0];
            const double s = readingStore.supplyVoltage;
            const std::optional<Temperature> x87 = TemperatureStepsX87(v, s);
            const std::optional<Temperature> mpfr = TemperatureStepsMpfr(v, s);
            const auto x87Texts = TemperatureTextsBy(TemperatureStepsX87);
            const auto mpfrTexts = TemperatureTextsBy(TemperatureStepsMpfr);
            // The code and voltage texts take no extended step; they come
            // with every failure message so that a mismatch names its row.
            const std::string row = std::string(inputs.reference) + " / " + inputs.supply +
                                    ", code " + std::to_string(code) + " (" + CodeText() + ", " +
                                    VoltageText() + " V)";
            ASSERT_EQ(x87Texts, mpfrTexts) << row;
            ASSERT_TRUE(SameBits(x87, mpfr)) << row;
            // T an odd multiple of 1/32: a half-way case of both texts.
            if (x87 && std::fabs(std::fmod(std::ldexp(x87->celsius, 5), 2.0)) == 1.0) ++halfWay;
        }
    }
    EXPECT_GT(halfWay, 0) << "the table reaches no half-way case";
}

// The documented half-way case (T exactly -200.40625), by both evaluations.
TEST_F(ExtendedEquality, DocumentedHalfWayCaseGoesToTheEvenDigit) {
    readingStore.reply[0] = 0x16;
    readingStore.reply[1] = 0x01;
    readingStore.count = 2;
    ConvertSamples("1.54", "2.7");
    for (const TemperatureSteps steps : {TemperatureStepsX87, TemperatureStepsMpfr}) {
        const auto [celsius, fahrenheit] = TemperatureTextsBy(steps);
        EXPECT_EQ(celsius, "-200.4062°C");
        EXPECT_EQ(fahrenheit, "-328.7312°F");
    }
}

}  // namespace
