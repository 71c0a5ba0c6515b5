// The temperature steps with MPFR standing in for the extended format: 64-bit
// significands, round to nearest even after every operation, and the
// format's exponent range with its subnormals, so each add, subtract,
// multiply, divide and square root gives the bits the x87 unit gives.
#include <mpfr.h>

#include <cmath>
#include <limits>

#include "temperature_constants.h"
#include "temperature_steps.h"

using namespace temperature;

namespace {

constexpr mpfr_prec_t kSignificandBits = 64;
// MPFR writes a number as 0.1xxx times 2^e: the smallest extended subnormal,
// 2^-16445, has e = -16444; the largest finite value lies below 2^16384.
constexpr mpfr_exp_t kMinExponent = -16444;
constexpr mpfr_exp_t kMaxExponent = 16384;

// One extended variable.
class Extended {
  public:
    Extended() { mpfr_init2(x_, kSignificandBits); }
    ~Extended() { mpfr_clear(x_); }
    Extended(const Extended&) = delete;
    Extended& operator=(const Extended&) = delete;

    mpfr_ptr get() { return x_; }
    mpfr_srcptr get() const { return x_; }

  private:
    mpfr_t x_;
};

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

// Finishes one operation whose ternary value is `inexact`: a result in the
// subnormal range keeps only the bits the format has there.
void Finish(Extended& x, int inexact) { mpfr_subnormalize(x.get(), inexact, MPFR_RNDN); }

void Set(Extended& x, double value) { Finish(x, mpfr_set_d(x.get(), value, MPFR_RNDN)); }

}  // namespace

std::optional<Temperature> TemperatureStepsMpfr(float voltage, double supply) {
    // No real result: the same cases as on the x87 path, checked before any
    // operation.
    if (!std::isfinite(voltage) || !std::isfinite(supply) || !(supply > 0.0)) return std::nullopt;

    const ExtendedRange range;
    Extended v, s, k1, k2, k3, x, b;
    Finish(v, mpfr_set_flt(v.get(), voltage, MPFR_RNDN));
    Set(s, supply);
    Set(k1, kK1);
    Set(k2, kK2);
    Set(k3, kK3);

    // r = s - K1 * v, then to double.
    Finish(x, mpfr_mul(x.get(), k1.get(), v.get(), MPFR_RNDN));
    Finish(x, mpfr_sub(x.get(), s.get(), x.get(), MPFR_RNDN));
    const double r = mpfr_get_d(x.get(), MPFR_RNDN);
    if (!(r >= 0.0)) return std::nullopt;

    // a = sqrt(r), then to double.
    Set(x, r);
    Finish(x, mpfr_sqrt(x.get(), x.get(), MPFR_RNDN));
    const double a = mpfr_get_d(x.get(), MPFR_RNDN);

    Finish(b, mpfr_sqrt(b.get(), s.get(), MPFR_RNDN));

    // c = (a - K2 * b) * K3, then to double.
    Extended product;
    Finish(product, mpfr_mul(product.get(), k2.get(), b.get(), MPFR_RNDN));
    Set(x, a);
    Finish(x, mpfr_sub(x.get(), x.get(), product.get(), MPFR_RNDN));
    Finish(x, mpfr_mul(x.get(), x.get(), k3.get(), MPFR_RNDN));
    const double c = mpfr_get_d(x.get(), MPFR_RNDN);

    // T = c / b, rounded once to float.
    Set(x, c);
    Finish(x, mpfr_div(x.get(), x.get(), b.get(), MPFR_RNDN));
    Extended largestFloat;
    Set(largestFloat, std::numeric_limits<float>::max());
    if (mpfr_nan_p(x.get()) || mpfr_cmpabs(x.get(), largestFloat.get()) > 0) return std::nullopt;
    const float t = mpfr_get_flt(x.get(), MPFR_RNDN);

    // F = (9 * T) * 0.2 + 32, with 0.2 as the extended value nearest to it.
    Extended fifth;
    Finish(fifth, mpfr_set_str(fifth.get(), "0.2", 10, MPFR_RNDN));
    Finish(x, mpfr_set_flt(x.get(), t, MPFR_RNDN));
    Finish(x, mpfr_mul_ui(x.get(), x.get(), 9, MPFR_RNDN));
    Finish(x, mpfr_mul(x.get(), x.get(), fifth.get(), MPFR_RNDN));
    Finish(x, mpfr_add_ui(x.get(), x.get(), 32, MPFR_RNDN));
    const double f = mpfr_get_d(x.get(), MPFR_RNDN);
    return Temperature{t, f};
}
