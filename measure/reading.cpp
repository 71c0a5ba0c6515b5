#include "reading.h"

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <system_error>

#include "temperature_steps.h"

static_assert(std::numeric_limits<float>::is_iec559 && std::numeric_limits<double>::is_iec559,
              "float and double must be IEEE 754 binary32 and binary64");

namespace {

// The extended format in hardware where the processor has it (no dependency
// for the Windows program), emulated elsewhere.
#if YKT_EXTENDED_BY_MPFR
constexpr TemperatureSteps kTemperatureSteps = TemperatureStepsMpfr;
#else
constexpr TemperatureSteps kTemperatureSteps = TemperatureStepsX87;
#endif

constexpr double kFullScaleCodes = 4096.0;

bool IsCSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool IsDigitOf(char c, bool hex) {
    if (c >= '0' && c <= '9') return true;
    return hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'));
}

// Whether a number that from_chars found out of range lies above the range
// (strtod gives infinity) or below it (strtod gives zero). Such numbers are
// hundreds of decades away from 1, so the position of the first significant
// digit, shifted by the exponent, decides.
bool AboveRange(const char* first, const char* last, bool hex) {
    const long digitWeight = hex ? 4 : 1;
    long integerDigits = 0;
    long zerosAfterPoint = 0;
    bool significant = false;
    const char* p = first;
    for (; p != last && IsDigitOf(*p, hex); ++p) {
        if (*p != '0') significant = true;
        if (significant) ++integerDigits;
    }
    if (p != last && *p == '.') {
        for (++p; p != last && IsDigitOf(*p, hex); ++p) {
            if (*p != '0') significant = true;
            if (!significant) ++zerosAfterPoint;
        }
    }
    long exponent = 0;
    if (p != last && (*p == 'e' || *p == 'E' || *p == 'p' || *p == 'P')) {
        ++p;
        bool negative = false;
        if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
        constexpr long kSaturation = 1'000'000'000L;
        for (; p != last && *p >= '0' && *p <= '9'; ++p) {
            if (exponent < kSaturation) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    const long position =
        integerDigits > 0 ? integerDigits * digitWeight : -zerosAfterPoint * digitWeight;
    return position + exponent > 0;
}

// strtod's reading of a number, with the decimal point whatever the process
// locale: leading blanks skipped, an optional sign, the longest valid prefix
// (decimal with exponent, hexadecimal with "0x", infinity, not-a-number),
// zero when there is none, infinity or zero beyond the range.
double ParseDecimal(const char* text) {
    if (text == nullptr) return 0.0;
    const char* p = text;
    while (IsCSpace(*p)) ++p;
    bool negative = false;
    if (*p == '+' || *p == '-') negative = *p++ == '-';
    // from_chars takes a minus sign of its own, which strtod would not take
    // after the one already read.
    if (*p == '-' || *p == '+') return 0.0;
    const char* const last = p + std::strlen(p);

    const char* first = p;
    std::chars_format format = std::chars_format::general;
    bool hex = false;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X') && p[2] != '-' && p[2] != '+') {
        first = p + 2;
        format = std::chars_format::hex;
        hex = true;
    }
    double value = 0.0;
    std::from_chars_result result = std::from_chars(first, last, value, format);
    if (hex && result.ec == std::errc::invalid_argument) {
        // "0x" without hexadecimal digits: the prefix "0" is the number.
        return negative ? -0.0 : 0.0;
    }
    if (result.ec == std::errc::result_out_of_range) {
        value = AboveRange(first, result.ptr, hex) ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (result.ec != std::errc{}) {
        return 0.0;  // no number at all: a plain zero, whatever sign came first
    }
    return negative ? -value : value;
}

// The double to float rounding of IEEE 754 (to nearest, ties to even), also
// for finite values beyond float's range, where a plain conversion would be
// undefined.
float RoundToFloat(double value) {
    constexpr double kMax = std::numeric_limits<float>::max();
    // Half a unit in the last place above the largest float: from there on
    // the rounding goes to infinity (the largest float's significand is odd).
    constexpr double kOverflowFrom = kMax + 0x1p103;
    if (std::isfinite(value) && std::fabs(value) > kMax) {
        const float limit = std::fabs(value) >= kOverflowFrom
                                ? std::numeric_limits<float>::infinity()
                                : std::numeric_limits<float>::max();
        return value < 0 ? -limit : limit;
    }
    return static_cast<float>(value);
}

// printf's "%.4f": exact binary value, ties to the even digit, always the
// decimal point.
template <typename Real>
std::string FixedFour(Real value) {
    char buffer[400];
    const std::to_chars_result result =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 4);
    return std::string(buffer, result.ptr);
}

// A float over 4096 times a 12-bit code is exact in double; the one rounding
// is the store into float. A reference that is not finite gives no finite
// voltage, and none is computed: an infinite one times code 0 would be an
// invalid operation, which a trapping environment turns into a fault.
float VoltageOf(unsigned code, float referenceVoltage) {
    if (!std::isfinite(referenceVoltage)) {
        return code == 0 ? std::numeric_limits<float>::quiet_NaN() : referenceVoltage;
    }
    return static_cast<float>(static_cast<double>(referenceVoltage) / kFullScaleCodes * code);
}

}  // namespace

std::string Reading::CodeText() const {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    std::string text = "0x0";
    text += kHexDigits[(code >> 8) & 0x0Fu];
    text += kHexDigits[(code >> 4) & 0x0Fu];
    text += kHexDigits[code & 0x0Fu];
    return text;
}

std::string Reading::VoltageText() const {
    // An infinite or not-a-number reference has no voltage to show.
    if (!std::isfinite(voltage)) return kNoVoltageText;
    return FixedFour(voltage);
}

std::optional<std::string> Reading::CelsiusDigits() const {
    if (!temperature) return std::nullopt;
    return FixedFour(temperature->celsius);
}

std::optional<std::string> Reading::FahrenheitDigits() const {
    if (!temperature) return std::nullopt;
    return FixedFour(temperature->fahrenheit);
}

std::string Reading::CelsiusText() const {
    return CelsiusDigits().value_or(kNoResultDigits) + kCelsiusUnit;
}

std::string Reading::FahrenheitText() const {
    return FahrenheitDigits().value_or(kNoResultDigits) + kFahrenheitUnit;
}

Reading MakeReadingBy(TemperatureSteps steps, const Sample& sample,
                      const std::string& referenceText, const std::string& supplyText) {
    Reading reading;
    reading.sample = sample;
    reading.code = SampleCode(sample);
    reading.referenceVoltage = RoundToFloat(ParseDecimal(referenceText.c_str()));
    reading.supplyVoltage = ParseDecimal(supplyText.c_str());
    reading.voltage = VoltageOf(reading.code, reading.referenceVoltage);
    reading.temperature = steps(reading.voltage, reading.supplyVoltage);
    return reading;
}

Reading MakeReading(const Sample& sample, const std::string& referenceText,
                    const std::string& supplyText) {
    return MakeReadingBy(kTemperatureSteps, sample, referenceText, supplyText);
}
