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

ReadingStore readingStore{};

namespace {

// The extended format in hardware where the processor has it (no dependency
// for the Windows program), emulated elsewhere.
#if YKT_EXTENDED_BY_MPFR
constexpr TemperatureSteps kTemperatureSteps = TemperatureStepsMpfr;
#else
constexpr TemperatureSteps kTemperatureSteps = TemperatureStepsX87;
#endif

constexpr double kFullScaleCodes = 4096.0;

// U+00B0 in UTF-8, the narrow encoding of the window's texts.
constexpr char kDegreeSign[] = "\xC2\xB0";
constexpr const char* kTemperatureStartNumber = "##.####";
constexpr const char* kVoltageStartText = "#.####";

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

// A number text followed by the degree sign and the unit letter.
std::string WithUnit(std::string number, char unit) {
    number += kDegreeSign;
    number += unit;
    return number;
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

}  // namespace

void ConvertSamples(const char* referenceText, const char* supplyText) {
    readingStore.referenceVoltage = RoundToFloat(ParseDecimal(referenceText));
    readingStore.supplyVoltage = ParseDecimal(supplyText);

    // The reply area holds 1024 bytes whatever the count says.
    constexpr std::int32_t kReplySize = sizeof readingStore.reply;
    const std::int32_t count = readingStore.count < kReplySize ? readingStore.count : kReplySize;
    // A float over 4096 times a 12-bit code is exact in double; the one
    // rounding is the store into float.
    const double perCode = static_cast<double>(readingStore.referenceVoltage) / kFullScaleCodes;
    for (std::int32_t p = 0; p < count; p += 2) {
        const unsigned code =
            ((static_cast<unsigned>(readingStore.reply[p + 1]) << 8) | readingStore.reply[p]) &
            0x0FFFu;
        readingStore.voltages[p / 2] = static_cast<float>(perCode * code);
    }
}

std::string CodeText() {
    static constexpr char kHexDigits[] = "0123456789ABCDEF";
    const unsigned high = readingStore.reply[1] & 0x0Fu;
    const unsigned low = readingStore.reply[0];
    std::string text = "0x0";
    text += kHexDigits[high];
    text += kHexDigits[low >> 4];
    text += kHexDigits[low & 0x0Fu];
    return text;
}

std::string VoltageText() {
    const float voltage = readingStore.voltages[0];
    // An infinite or not-a-number reference has no voltage to show.
    if (!std::isfinite(voltage)) return kVoltageStartText;
    return FixedFour(voltage);
}

std::pair<std::string, std::string> TemperatureTexts() {
    return TemperatureTextsBy(kTemperatureSteps);
}

std::pair<std::string, std::string> TemperatureTextsBy(TemperatureSteps steps) {
    const std::optional<Temperature> temperature =
        steps(readingStore.voltages[0], readingStore.supplyVoltage);
    if (!temperature) {
        return {WithUnit(kTemperatureStartNumber, 'C'), WithUnit(kTemperatureStartNumber, 'F')};
    }
    return {WithUnit(FixedFour(temperature->celsius), 'C'),
            WithUnit(FixedFour(temperature->fahrenheit), 'F')};
}
