#include "reading.h"

#include <gtest/gtest.h>

#include <cfenv>
#include <charconv>
#include <chrono>
#include <clocale>
#include <cmath>
#include <initializer_list>
#include <limits>
#include <ostream>
#include <string>
#include <tuple>

#include "calendar.h"
#include "reading_lines.h"

namespace {

// ---------------------------------------------------------------------------
// The four texts, in the C locale and in a locale whose decimal separator is
// the comma (the window sets the process locale from the environment).

struct TextCase {
    const char* name;
    std::uint8_t low;
    std::uint8_t high;
    const char* reference;
    const char* supply;
    const char* code;
    const char* voltage;
    const char* celsius;
    const char* fahrenheit;
};

const TextCase kTextCases[] = {
    {"Sample0A63", 0x63, 0x0A, "1.54", "5.00", "0x0A63", "0.9997", "-0.0712°C", "31.8718°F"},
    {"Sample0400", 0x00, 0x04, "1.54", "5.00", "0x0400", "0.3850", "-153.8595°C", "-244.9471°F"},
    {"Sample0D00", 0x00, 0x0D, "1.54", "5.00", "0x0D00", "1.2513", "64.9088°C", "148.8359°F"},
    {"FullScale", 0xFF, 0xFF, "1.54", "5.00", "0x0FFF", "1.5396", "141.0093°C", "285.8168°F"},
    {"HighNibbleIgnored", 0x63, 0xFA, "1.54", "5.00", "0x0A63", "0.9997", "-0.0712°C", "31.8718°F"},
    {"CodeZero", 0x00, 0x00, "1.54", "5.00", "0x0000", "0.0000", "-246.8610°C", "-412.3498°F"},
    {"Supply3V3", 0x63, 0x0A, "1.54", "3.3", "0x0A63", "0.9997", "134.3696°C", "273.8652°F"},
    // T is exactly -200.40625: both texts are half-way cases that go to the
    // even digit, and the Fahrenheit one needs the extended evaluation.
    {"Supply2V7HalfWay", 0x16, 0x01, "1.54", "2.7", "0x0116", "0.1045", "-200.4062°C",
     "-328.7312°F"},
    {"ReferenceNotANumber", 0x63, 0x0A, "abc", "5.00", "0x0A63", "0.0000", "-246.8610°C",
     "-412.3498°F"},
    {"ReferenceDecimalComma", 0x63, 0x0A, "1,54", "5.00", "0x0A63", "0.6492", "-88.6053°C",
     "-127.4896°F"},
    {"SupplyDecimalComma", 0x63, 0x0A, "1.54", "5,00", "0x0A63", "0.9997", "-0.0712°C",
     "31.8718°F"},
    {"LeadingBlanksAndPlus", 0x63, 0x0A, " \t+1.54", "\n 5.00", "0x0A63", "0.9997", "-0.0712°C",
     "31.8718°F"},
    {"NegativeReference", 0x63, 0x0A, " -1.54", "5.00", "0x0A63", "-0.9997", "-477.9114°C",
     "-828.2405°F"},
};

void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

enum class DecimalLocale { C, Comma };

void PrintTo(DecimalLocale locale, std::ostream* os) {
    *os << (locale == DecimalLocale::C ? "C locale" : "comma-decimal locale");
}

class ReadingTextsTest : public ::testing::TestWithParam<std::tuple<TextCase, DecimalLocale>> {
  protected:
    void SetUp() override {
        saved_ = std::setlocale(LC_ALL, nullptr);
        if (std::get<1>(GetParam()) == DecimalLocale::C) return;
        // POSIX names first, then the Windows C runtime's.
        for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de-DE", "German_Germany.1252"}) {
            if (std::setlocale(LC_ALL, name) != nullptr) break;
        }
        // The setup step generates de_DE.UTF-8; without it this test proves
        // nothing, so it fails rather than skips.
        ASSERT_STREQ(std::localeconv()->decimal_point, ",")
            << "no comma-decimal locale could be set (scripts/setup.sh generates de_DE.UTF-8)";
    }
    void TearDown() override { std::setlocale(LC_ALL, saved_.c_str()); }

  private:
    std::string saved_;
};

TEST_P(ReadingTextsTest, FormatsCodeVoltageAndTemperatures) {
    const TextCase& c = std::get<0>(GetParam());
    const Reading reading = MakeReading({c.low, c.high}, c.reference, c.supply);
    EXPECT_EQ(reading.CodeText(), c.code);
    EXPECT_EQ(reading.VoltageText(), c.voltage);
    EXPECT_EQ(reading.CelsiusText(), c.celsius);
    EXPECT_EQ(reading.FahrenheitText(), c.fahrenheit);
    // The digits without the unit are the texts' own.
    EXPECT_EQ(reading.CelsiusDigits().value() + kCelsiusUnit, c.celsius);
    EXPECT_EQ(reading.FahrenheitDigits().value() + kFahrenheitUnit, c.fahrenheit);
}

INSTANTIATE_TEST_SUITE_P(Rows, ReadingTextsTest,
                         ::testing::Combine(::testing::ValuesIn(kTextCases),
                                            ::testing::Values(DecimalLocale::C,
                                                              DecimalLocale::Comma)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == DecimalLocale::C ? "_CLocale"
                                                                                 : "_CommaLocale");
                         });

// On the half-way row (T exactly -200.40625) the Fahrenheit step must be the
// extended one: in 64-bit floats it lands on the other side of the half-way
// point, which the first check confirms, so the row tells the two apart.
TEST(ReadingValue, FahrenheitStepIsTheExtendedEvaluation) {
    const double sixtyFourBit = static_cast<double>(-200.40625f) * 9 * 0.2 + 32;
    char text[32];
    const auto end =
        std::to_chars(text, text + sizeof text, sixtyFourBit, std::chars_format::fixed, 4);
    ASSERT_EQ(std::string(text, end.ptr), "-328.7313");

    const Reading reading = MakeReading({0x16, 0x01}, "1.54", "2.7");
    ASSERT_EQ(reading.CelsiusText(), "-200.4062°C");
    EXPECT_EQ(reading.FahrenheitText(), "-328.7312°F");
}

// ---------------------------------------------------------------------------
// Reading the two voltage texts: strtod's rules with the decimal point.

struct ParseCase {
    const char* name;
    std::string text;
    double supply;    // the stored 64-bit supply voltage
    float reference;  // the stored 32-bit reference voltage
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr float kInfF = std::numeric_limits<float>::infinity();
constexpr float kNaNF = std::numeric_limits<float>::quiet_NaN();
constexpr float kFloatMax = std::numeric_limits<float>::max();

const ParseCase kParseCases[] = {
    {"Plain", "5.00", 5.0, 5.0f},
    {"ReferenceRoundedToFloat", "1.54", 1.54, 1.54f},
    {"BlanksAndPlus", " \t\n\v\f\r+5.5", 5.5, 5.5f},
    {"NegativeWithExponent", "-2.5e1", -25.0, -25.0f},
    {"DecimalComma", "1,54", 1.0, 1.0f},
    {"TrailingText", "3.3V", 3.3, 3.3f},
    {"ExponentWithoutDigits", "1.5e", 1.5, 1.5f},
    {"ExponentSignWithoutDigits", "1.5e+x", 1.5, 1.5f},
    {"NoIntegerPart", ".5", 0.5, 0.5f},
    {"NoFraction", "5.", 5.0, 5.0f},
    {"Empty", "", 0.0, 0.0f},
    {"Letters", "abc", 0.0, 0.0f},
    {"PointOnly", ".", 0.0, 0.0f},
    {"SignWithoutNumberIsPositiveZero", "-abc", 0.0, 0.0f},
    {"TwoSigns", "+-5", 0.0, 0.0f},
    {"BlankAfterSign", "- 5", 0.0, 0.0f},
    {"Hexadecimal", "0x1A.8p1", 53.0, 53.0f},
    {"NegativeHexadecimal", "-0X10", -16.0, -16.0f},
    {"HexPrefixOnly", "0xg", 0.0, 0.0f},
    {"HexPrefixThenSign", "0x-1", 0.0, 0.0f},
    {"Infinity", "inf", kInf, kInfF},
    {"NegativeInfinityLongForm", "-Infinity", -kInf, -kInfF},
    {"NotANumber", "nan", kNaN, kNaNF},
    {"NotANumberWithPayload", "nan(123)", kNaN, kNaNF},
    {"AboveDoubleRange", "1e400", kInf, kInfF},
    {"AboveDoubleRangeNegative", "-1e400", -kInf, -kInfF},
    {"AboveDoubleRangeByDigits", "1" + std::string(400, '0'), kInf, kInfF},
    {"AboveDoubleRangeHex", "0x1p2000", kInf, kInfF},
    {"AboveDoubleRangeDigitsAndExponent", "0." + std::string(400, '0') + "1e800", kInf, kInfF},
    {"BelowDoubleRange", "1e-400", 0.0, 0.0f},
    {"BelowDoubleRangeNegative", "-1e-400", -0.0, -0.0f},
    {"BelowDoubleRangeByDigits", "0." + std::string(400, '0') + "1", 0.0, 0.0f},
    {"BelowDoubleRangeDigitsAndExponent", "1" + std::string(400, '0') + "e-800", 0.0, 0.0f},
    {"BelowDoubleRangeHex", "0x1p-2000", 0.0, 0.0f},
    {"ManyDigitsWithinRange", "1" + std::string(400, '0') + "e-500", 1e-100, 0.0f},
    {"SubnormalDouble", "1e-310", 1e-310, 0.0f},
    // The largest float, and half a unit above it where rounding turns to infinity.
    {"JustBelowFloatOverflow", "3.40282356e38", 3.40282356e38, kFloatMax},
    {"FloatOverflow", "3.40282357e38", 3.40282357e38, kInfF},
    {"FloatOverflowNegative", "-1e39", -1e39, -kInfF},
};

void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseTest : public ::testing::TestWithParam<ParseCase> {};

template <typename Real>
::testing::AssertionResult SameValue(Real actual, Real expected) {
    const bool same = std::isnan(expected)
                          ? std::isnan(actual)
                          : actual == expected && std::signbit(actual) == std::signbit(expected);
    if (same) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << actual << ", expected " << expected;
}

TEST_P(ParseTest, StoresWhatStrtodWouldReadWithTheDecimalPoint) {
    const ParseCase& c = GetParam();
    const Reading reading = MakeReading({0x00, 0x08}, c.text, c.text);
    EXPECT_TRUE(SameValue(reading.supplyVoltage, c.supply));
    EXPECT_TRUE(SameValue(reading.referenceVoltage, c.reference));
}

INSTANTIATE_TEST_SUITE_P(Texts, ParseTest, ::testing::ValuesIn(kParseCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// A reading's numbers: what every output takes, none parsing a text back.

TEST(ReadingValue, CarriesTheNumbersItsTextsAreMadeFrom) {
    const Reading reading = MakeReading({0x63, 0xFA}, "1.54", "5.00");
    EXPECT_EQ(reading.sample, (Sample{0x63, 0xFA}));
    EXPECT_EQ(reading.code, 0x0A63);  // the high nibble ignored
    EXPECT_EQ(reading.referenceVoltage, 1.54f);
    EXPECT_EQ(reading.supplyVoltage, 5.0);
    // 1.54 as a float, over 4096, times the code, rounded once to float.
    EXPECT_EQ(reading.voltage, static_cast<float>(static_cast<double>(1.54f) / 4096.0 * 0x0A63));
    ASSERT_TRUE(reading.temperature.has_value());
    const float celsius = reading.temperature->celsius;
    EXPECT_NEAR(celsius, -0.0712, 0.00005);
    EXPECT_NEAR(reading.temperature->fahrenheit, 31.8718, 0.00005);
    // The Fahrenheit value comes from the Celsius value as it is stored.
    EXPECT_NEAR(reading.temperature->fahrenheit, celsius * 1.8 + 32, 1e-9);
}

// The csv line that the reader prints and the History window saves.
TEST(ReadingLines, CsvLineIsTheWindowsDigitsWithTheTimeAndPort) {
    const LocalTime noon{2026, 12, 15, 12, 17, 51, 327, 0};
    EXPECT_EQ(CsvHeader(), "time,code,voltage,celsius,fahrenheit,port\n");
    const struct {
        Sample sample;
        const char* reference;
        const char* supply;
        const char* port;
        const char* line;
    } cases[] = {
        {{0x63, 0x0A},
         "1.54",
         "5.00",
         "/dev/ttyACM0",
         "2026-12-15T12:17:51.327+00:00,0x0A63,0.9997,-0.0712,31.8718,/dev/ttyACM0\n"},
        // No real result: empty temperature fields.
        {{0x63, 0x0A}, "1.54", "0", "COM4", "2026-12-15T12:17:51.327+00:00,0x0A63,0.9997,,,COM4\n"},
        // No voltage (an infinite reference): an empty field, as the window
        // shows none.
        {{0x63, 0x0A}, "inf", "5.00", "COM4", "2026-12-15T12:17:51.327+00:00,0x0A63,,,,COM4\n"},
        // A port's name with a comma or a quote is quoted.
        {{0x00, 0x00},
         "1.54",
         "5.00",
         "a,\"b",
         "2026-12-15T12:17:51.327+00:00,0x0000,0.0000,-246.8610,-412.3498,\"a,\"\"b\"\n"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(CsvLine(noon, MakeReading(c.sample, c.reference, c.supply), c.port), c.line);
    }
}

TEST(ReadingLines, LocalTimeKeepsTheMillisecondsAndAnOffsetInWholeMinutes) {
    using namespace std::chrono;
    for (const std::int64_t ms :
         {std::int64_t{1'765'800'000'123}, std::int64_t{1'781'000'000'999}}) {
        const LocalTime t = ToLocalTime(system_clock::time_point(milliseconds(ms)));
        EXPECT_EQ(t.millisecond, ((ms % 1000) + 1000) % 1000) << ms;
        EXPECT_LT(t.offsetMinutes < 0 ? -t.offsetMinutes : t.offsetMinutes, 15 * 60) << ms;
    }
    // Half a millisecond before 1970 lies in its last millisecond, not in
    // 1970's first. (Only the millisecond: Windows' C library gives no local
    // time before 1970.)
    EXPECT_EQ(ToLocalTime(system_clock::time_point(microseconds(-500))).millisecond, 999);
}

// The one calendar of the lines, the file names and the History window's
// ticks: dates and their day numbers from 1970-01-01, both ways, across the
// epoch and the leap rules.
TEST(ReadingLines, CalendarDaysCountFrom1970) {
    const struct {
        int year, month, day;
        std::int64_t number;
        unsigned weekday;  // 0 is Sunday
    } cases[] = {
        {1970, 1, 1, 0, 4},
        {1969, 12, 31, -1, 3},
        {2000, 2, 29, 11016, 2},
        {2100, 3, 1, 47541, 1},  // 2100 is no leap year
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.number);
        const std::chrono::sys_days day = DayOfDate(c.year, c.month, c.day);
        EXPECT_EQ(day.time_since_epoch().count(), c.number);
        EXPECT_EQ(std::chrono::weekday(day).c_encoding(), c.weekday);
        const std::chrono::year_month_day date = DateOfDay(c.number);
        EXPECT_EQ(int(date.year()), c.year);
        EXPECT_EQ(unsigned(date.month()), unsigned(c.month));
        EXPECT_EQ(unsigned(date.day()), unsigned(c.day));
    }
}

// ---------------------------------------------------------------------------
// The voltage of each code: the reference over 4096 times the code.

TEST(ReadingValue, VoltageIsTheCodesShareOfTheReference) {
    const struct {
        Sample sample;
        float voltage;
    } cases[] = {
        {{0x00, 0xF8}, 1.0f},            // code 0x800, the high nibble ignored
        {{0xFF, 0x0F}, 1.99951171875f},  // the largest code
        {{0x01, 0x00}, 0.00048828125f},  // the smallest step
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MakeReading(c.sample, "2", "5.00").voltage, c.voltage)
            << int(c.sample[0]) << "," << int(c.sample[1]);
    }
}

// ---------------------------------------------------------------------------
// No real result: the start texts, never a trap, "nan" or "inf".

struct NoResultCase {
    const char* name;
    std::uint8_t low;
    std::uint8_t high;
    const char* reference;
    const char* supply;
    const char* voltage;
};

const NoResultCase kNoResultCases[] = {
    {"ZeroOverZero", 0x00, 0x00, "1.54", "abc", "0.0000"},
    {"UnparsableSupply", 0x63, 0x0A, "1.54", "abc", "0.9997"},
    {"SupplyBelowK1TimesV", 0x63, 0x0A, "1.54", "0.5", "0.9997"},
    {"NegativeSupply", 0x00, 0x00, "1.54", "-5", "0.0000"},
    {"NegativeZeroSupply", 0x00, 0x00, "1.54", "-0", "0.0000"},
    {"InfiniteSupply", 0x63, 0x0A, "1.54", "inf", "0.9997"},
    {"NegativeInfiniteSupply", 0x63, 0x0A, "1.54", "-inf", "0.9997"},
    {"NotANumberSupply", 0x63, 0x0A, "1.54", "nan", "0.9997"},
    {"InfiniteReference", 0x63, 0x0A, "inf", "5.00", "#.####"},
    {"InfiniteReferenceCodeZero", 0x00, 0x00, "inf", "5.00", "#.####"},
    {"NotANumberReference", 0x63, 0x0A, "nan", "5.00", "#.####"},
    {"ReferenceBeyondFloat", 0x63, 0x0A, "1e39", "5.00", "#.####"},
    {"TemperatureBeyondFloat", 0x63, 0x0A, "-1e30", "1e-300",
     "-649169968868892011119926837248.0000"},
};

void PrintTo(const NoResultCase& c, std::ostream* os) { *os << c.name; }

class NoResultTest : public ::testing::TestWithParam<NoResultCase> {};

TEST_P(NoResultTest, ShowsTheStartTexts) {
    const NoResultCase& c = GetParam();
    std::feclearexcept(FE_ALL_EXCEPT);
    const Reading reading = MakeReading({c.low, c.high}, c.reference, c.supply);
    // Nowhere in the reading, from parsing the texts to the temperature steps,
    // does an invalid operation, a division by zero or an overflow happen
    // that a trapping environment would turn into a fault.
    EXPECT_EQ(std::fetestexcept(FE_INVALID | FE_DIVBYZERO | FE_OVERFLOW), 0);

    // The value says so itself; its texts are the start texts.
    EXPECT_FALSE(reading.temperature.has_value());
    EXPECT_FALSE(reading.CelsiusDigits() || reading.FahrenheitDigits());
    EXPECT_EQ(reading.CelsiusText(), "##.####°C");
    EXPECT_EQ(reading.FahrenheitText(), "##.####°F");
    EXPECT_EQ(reading.VoltageText(), c.voltage);
}

INSTANTIATE_TEST_SUITE_P(Inputs, NoResultTest, ::testing::ValuesIn(kNoResultCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
