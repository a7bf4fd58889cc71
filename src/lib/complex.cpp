#include "lib/complex.h"

#include <cmath>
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

Cplx cplxPow(Cplx z, Cplx w) {
    if (z.re == 0 && z.im == 0) return (w.re == 0 && w.im == 0) ? Cplx{1, 0} : Cplx{0, 0};
    Cplx l;
    cplxLog(z, l);
    double x = l.re * w.re - l.im * w.im;
    double y = l.im * w.re + l.re * w.im;
    double m = std::exp(x);
    return {m * std::cos(y), m * std::sin(y)};
}

} // namespace qv
