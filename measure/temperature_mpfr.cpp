// The temperature steps with MPFR standing in for the extended format: 64-bit
// significands, round to nearest even after every operation, and the
// format's exponent range with its subnormals, so each add, subtract,
// multiply, divide and square root gives the bits the x87 unit gives.
#include <mpfr.h>

#include <limits>

#include "temperature_formula.h"
#include "temperature_steps.h"

namespace {

constexpr mpfr_prec_t kSignificandBits = 64;
// MPFR writes a number as 0.1xxx times 2^e: the smallest extended subnormal,
// 2^-16445, has e = -16444; the largest finite value lies below 2^16384.
constexpr mpfr_exp_t kMinExponent = -16444;
constexpr mpfr_exp_t kMaxExponent = 16384;

// The extended format's exponent range for the lifetime of the object; MPFR's
// own (wider) range is restored afterwards.
class ExtendedRange {
  public:
    ExtendedRange() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
        mpfr_set_emin(kMinExponent);
        mpfr_set_emax(kMaxExponent);
    }
    ~ExtendedRange() {
        mpfr_set_emin(emin_);
        mpfr_set_emax(emax_);
    }
    ExtendedRange(const ExtendedRange&) = delete;
    ExtendedRange& operator=(const ExtendedRange&) = delete;

  private:
    mpfr_exp_t emin_;
    mpfr_exp_t emax_;
};

// One extended value. Every result is finished as the format would hold it:
// rounded to 64 bits, and in the subnormal range to the bits the format has
// there. Used only while an ExtendedRange is in force.
class MpfrExtended {
  public:
    MpfrExtended() { mpfr_init2(x_, kSignificandBits); }
    MpfrExtended(const MpfrExtended& other) : MpfrExtended() { mpfr_set(x_, other.x_, MPFR_RNDN); }
    MpfrExtended& operator=(const MpfrExtended& other) {
        mpfr_set(x_, other.x_, MPFR_RNDN);
        return *this;
    }
    ~MpfrExtended() { mpfr_clear(x_); }

    // `operation` writes its rounded result into the target and returns its
    // ternary value, which the subnormal rounding needs.
    template <typename Operation>
    static MpfrExtended Made(Operation operation) {
        MpfrExtended result;
        mpfr_subnormalize(result.x_, operation(result.x_), MPFR_RNDN);
        return result;
    }

    mpfr_srcptr get() const { return x_; }

    friend MpfrExtended operator+(const MpfrExtended& a, const MpfrExtended& b) {
        return Made([&](mpfr_ptr r) { return mpfr_add(r, a.x_, b.x_, MPFR_RNDN); });
    }
    friend MpfrExtended operator-(const MpfrExtended& a, const MpfrExtended& b) {
        return Made([&](mpfr_ptr r) { return mpfr_sub(r, a.x_, b.x_, MPFR_RNDN); });
    }
    friend MpfrExtended operator*(const MpfrExtended& a, const MpfrExtended& b) {
        return Made([&](mpfr_ptr r) { return mpfr_mul(r, a.x_, b.x_, MPFR_RNDN); });
    }
    friend MpfrExtended operator/(const MpfrExtended& a, const MpfrExtended& b) {
        return Made([&](mpfr_ptr r) { return mpfr_div(r, a.x_, b.x_, MPFR_RNDN); });
    }

  private:
    mpfr_t x_;
};

}  // namespace

template <>
struct ExtendedOps<MpfrExtended> {
    static MpfrExtended From(double value) {
        return MpfrExtended::Made([&](mpfr_ptr r) { return mpfr_set_d(r, value, MPFR_RNDN); });
    }
    static MpfrExtended From(float value) {
        return MpfrExtended::Made([&](mpfr_ptr r) { return mpfr_set_flt(r, value, MPFR_RNDN); });
    }
    static double ToDouble(const MpfrExtended& value) { return mpfr_get_d(value.get(), MPFR_RNDN); }
    static float ToFloat(const MpfrExtended& value) { return mpfr_get_flt(value.get(), MPFR_RNDN); }
    static MpfrExtended Sqrt(const MpfrExtended& value) {
        return MpfrExtended::Made([&](mpfr_ptr r) { return mpfr_sqrt(r, value.get(), MPFR_RNDN); });
    }
    static MpfrExtended Fifth() {
        return MpfrExtended::Made(
            [](mpfr_ptr r) { return mpfr_strtofr(r, "0.2", nullptr, 10, MPFR_RNDN); });
    }
    static bool WithinFloat(const MpfrExtended& value) {
        return !mpfr_nan_p(value.get()) &&
               mpfr_cmpabs(value.get(), From(std::numeric_limits<float>::max()).get()) <= 0;
    }
};

std::optional<Temperature> TemperatureStepsMpfr(float voltage, double supply) {
    const ExtendedRange range;
    return EvaluateTemperature<MpfrExtended>(voltage, supply);
}
