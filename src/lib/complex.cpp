#include "lib/complex.h"

#include <cmath>
#include <cstdint>
#include <limits>

namespace qv {

bool cplxDiv(Cplx a, Cplx b, Cplx& out) {
    double c = b.re, d = b.im;
    if (c == 0 && d == 0) {
        out = {0, 0};
        return false;
    }
    if (std::fabs(d) > std::fabs(c)) {
        double r = c / d, s = d + c * r;
        out = {(a.re * r + a.im) / s, (a.im * r - a.re) / s};
    } else {
        double r = d / c, s = c + d * r;
        out = {(a.im * r + a.re) / s, (a.im - a.re * r) / s};
    }
    return true;
}

double cplxAbs(Cplx z) {
    double x = z.re, y = z.im;
    if (x == 0) return std::fabs(y);
    if (y == 0) return std::fabs(x);
    if (std::fabs(y) > std::fabs(x)) {
        double q = x / y;
        return std::fabs(y) * std::sqrt(q * q + 1);
    }
    double q = y / x;
    return std::fabs(x) * std::sqrt(q * q + 1);
}

bool cplxLog(Cplx z, Cplx& out) {
    if (z.re == 0 && z.im == 0) {
        out = {-std::numeric_limits<double>::infinity(), 0};
        return false;
    }
    out = {std::log(cplxAbs(z)), std::atan2(z.im, z.re)};
    return true;
}

namespace {

// z^n for n >= 1 by repeated squaring. The first factor is taken as it is
// (not multiplied into 1), so an infinite part doesn't turn into NaN.
Cplx wholePower(Cplx z, uint32_t n) {
    Cplx result{}, base = z;
    bool have = false;
    while (n != 0) {
        if (n & 1) {
            result = have ? cplxMul(result, base) : base;
            have = true;
        }
        n >>= 1;
        if (n != 0) base = cplxMul(base, base);
    }
    return result;
}

// Exponents up to this size are taken exactly; beyond it the product of
// that many rounded factors is no better than the logarithm.
constexpr double kMaxWholeExponent = 1024;

void addLogFault(const Cplx& z, Cplx& out, unsigned& faults) {
    if (!cplxLog(z, out)) faults |= kCplxLogOfZero;
}

Cplx quotient(Cplx a, Cplx b, unsigned& faults) {
    Cplx q;
    if (!cplxDiv(a, b, q)) faults |= kCplxDivByZero;
    return q;
}

bool hasNaN(Cplx z) { return std::isnan(z.re) || std::isnan(z.im); }

// The principal square root of (c, -d), written out as the arcsine needs it.
Cplx sqrtOfConjugate(double c, double d) {
    double m = cplxAbs({c, d});
    if (m == 0) return {0, 0};
    if (c < 0) {
        double t = std::sqrt((m - c) * 0.5);
        return {std::fabs(d) * 0.5 / t, d > 0 ? -t : t};
    }
    double g = std::sqrt((c + m) * 0.5);
    return {g, -d * 0.5 / g};
}

// asin z = -i log(s + iz) with s = sqrt(1 - z^2), for re >= 0. Where s and
// iz nearly cancel (large |z| in the upper half plane), the same logarithm
// is taken as -log(s - iz), since (s + iz)(s - iz) = 1.
Cplx asinNonNegative(double a, double b, unsigned& faults) {
    Cplx s = sqrtOfConjugate(1 - (a * a - b * b), 2 * a * b);
    Cplx sum{s.re - b, s.im + a}, diff{s.re + b, s.im - a};
    Cplx l;
    if (cplxAbs(diff) > 256 * cplxAbs(sum)) {
        addLogFault(diff, l, faults);
        return {-l.im, l.re};
    }
    addLogFault(sum, l, faults);
    return {l.im, -l.re};
}

} // namespace

Cplx cplxPow(Cplx z, Cplx w, unsigned& faults) {
    if (w.im == 0 && w.re == std::trunc(w.re) && std::fabs(w.re) <= kMaxWholeExponent) {
        if (w.re == 0) return {1, 0};
        Cplx p = wholePower(z, static_cast<uint32_t>(std::fabs(w.re)));
        return w.re > 0 ? p : quotient({1, 0}, p, faults);
    }
    if (z.re == 0 && z.im == 0) return (w.re == 0 && w.im == 0) ? Cplx{1, 0} : Cplx{0, 0};
    Cplx l;
    cplxLog(z, l);
    double x = l.re * w.re - l.im * w.im;
    double y = l.im * w.re + l.re * w.im;
    double m = std::exp(x);
    return {m * std::cos(y), m * std::sin(y)};
}

Cplx cplxExp(Cplx z) {
    double m = std::exp(z.re);
    return {m * std::cos(z.im), m * std::sin(z.im)};
}

Cplx cplxLog10(Cplx z, unsigned& faults) {
    Cplx l;
    addLogFault(z, l, faults);
    return {l.re * 0.4342944819032518, l.im * 0.4342944819032518};
}

Cplx cplxSqrt(Cplx z) {
    double a = z.re, b = z.im;
    double m = cplxAbs(z);
    if (m == 0) return {0, 0};
    if (a < 0) {
        double t = std::sqrt((m - a) * 0.5);
        return {std::fabs(b) * 0.5 / t, b >= 0 ? t : -t};
    }
    double t = std::sqrt((a + m) * 0.5);
    return {t, b * 0.5 / t};
}

Cplx cplxSin(Cplx z) {
    double p = std::exp(z.im), q = std::exp(-z.im);
    return {(p + q) * std::sin(z.re) * 0.5, (p - q) * std::cos(z.re) * 0.5};
}

Cplx cplxCos(Cplx z) {
    double p = std::exp(z.im), q = std::exp(-z.im);
    return {(p + q) * std::cos(z.re) * 0.5, -(p - q) * std::sin(z.re) * 0.5};
}

Cplx cplxTan(Cplx z, unsigned& faults) {
    Cplx t = quotient(cplxSin(z), cplxCos(z), faults);
    // e^|im| overflowed: tan tends to +-i there, whatever the real part.
    if (hasNaN(t) && !hasNaN(z) && std::fabs(z.im) > 709) return {0, std::copysign(1.0, z.im)};
    return t;
}

Cplx cplxSinh(Cplx z) {
    double p = std::exp(z.re), q = std::exp(-z.re);
    return {(p - q) * std::cos(z.im) * 0.5, (p + q) * std::sin(z.im) * 0.5};
}

Cplx cplxCosh(Cplx z) {
    double p = std::exp(z.re), q = std::exp(-z.re);
    return {(p + q) * std::cos(z.im) * 0.5, (p - q) * std::sin(z.im) * 0.5};
}

Cplx cplxTanh(Cplx z, unsigned& faults) {
    Cplx t = quotient(cplxSinh(z), cplxCosh(z), faults);
    // e^|re| overflowed: tanh tends to +-1 there, whatever the imaginary part.
    if (hasNaN(t) && !hasNaN(z) && std::fabs(z.re) > 709) return {std::copysign(1.0, z.re), 0};
    return t;
}

Cplx cplxAsin(Cplx z, unsigned& faults) {
    if (z.re < 0) {
        Cplx r = asinNonNegative(-z.re, -z.im, faults);
        return {-r.re, -r.im};
    }
    return asinNonNegative(z.re, z.im, faults);
}

Cplx cplxAcos(Cplx z, unsigned& faults) {
    if (z.re < 0) {
        Cplx r = cplxAcos({-z.re, -z.im}, faults);
        return {3.141592653589793 - r.re, -r.im};
    }
    Cplx s = asinNonNegative(z.re, z.im, faults);
    return {1.5707963267948966 - s.re, -s.im};
}

Cplx cplxAtan(Cplx z, unsigned& faults) {
    Cplx w = quotient({1 + z.im, -z.re}, {1 - z.im, z.re}, faults);
    Cplx l;
    addLogFault(w, l, faults);
    return {-0.5 * l.im, 0.5 * l.re};
}

} // namespace qv
