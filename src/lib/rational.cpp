#include "lib/rational.h"

#include <cmath>

#include "runtime/value.h"

namespace qv {

uint64_t gcdU64(uint64_t a, uint64_t b) {
    while (b != 0) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

static uint64_t magnitude(int64_t x) {
    return x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
}

bool normalizeFraction(int64_t& n, int64_t& d) {
    if (d == 0) {
        n = 0;
        d = 1;
        return false;
    }
    if (n == 0) {
        d = 1;
        return true;
    }
    // Work on magnitudes so that INT64_MIN never overflows; the results
    // wrap (well defined) only where no int64 can hold them.
    bool negative = (n < 0) != (d < 0);
    uint64_t mn = magnitude(n), md = magnitude(d);
    uint64_t g = gcdU64(mn, md);
    mn /= g;
    md /= g;
    n = static_cast<int64_t>(negative ? 0 - mn : mn);
    d = static_cast<int64_t>(md);
    return true;
}

Fraction floatToFraction(double x) {
    if (x == 0 || std::isnan(x)) return {0, 1};
    double a = std::fabs(x);
    double t = (a > 1 ? a : 1) * 1e-12;
    double c = std::trunc(a);
    double p = c, q = 1, pp = 1, qp = 0;
    double r = a;
    for (int i = 0; i < 63; ++i) {
        if (!(std::fabs(a - p / q) > t && r - c > 1e-15)) break;
        r = 1 / (r - c);
        c = std::trunc(r);
        double cand = c * q + qp;
        if (cand > 1000000000.0) break;
        double np = c * p + pp;
        pp = p;
        qp = q;
        p = np;
        q = cand;
    }
    Fraction f{saturateToInt64(x < 0 ? -p : p), saturateToInt64(q)};
    normalizeFraction(f.n, f.d);
    return f;
}

} // namespace qv

namespace qv {

namespace {

__extension__ typedef __int128 i128;

i128 gcd128(i128 a, i128 b) {
    if (a < 0) a = -a;
    if (b < 0) b = -b;
    while (b != 0) {
        i128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

Fraction fromWide(i128 n, i128 d) {
    if (d == 0) return {0, 1};
    if (n == 0) return {0, 1};
    if (d < 0) {
        n = -n;
        d = -d;
    }
    i128 g = gcd128(n, d);
    if (g > 1) {
        n /= g;
        d /= g;
    }
    const i128 lim = static_cast<i128>(INT64_MAX);
    if (n > lim || n < -lim || d > lim)
        return floatToFraction(static_cast<double>(n) / static_cast<double>(d));
    return {static_cast<int64_t>(n), static_cast<int64_t>(d)};
}

} // namespace

Fraction fractionAdd(Fraction a, Fraction b) {
    return fromWide(static_cast<i128>(a.n) * b.d + static_cast<i128>(b.n) * a.d,
                    static_cast<i128>(a.d) * b.d);
}

Fraction fractionSub(Fraction a, Fraction b) {
    return fromWide(static_cast<i128>(a.n) * b.d - static_cast<i128>(b.n) * a.d,
                    static_cast<i128>(a.d) * b.d);
}

Fraction fractionMul(Fraction a, Fraction b) {
    return fromWide(static_cast<i128>(a.n) * b.n, static_cast<i128>(a.d) * b.d);
}

bool fractionDiv(Fraction a, Fraction b, Fraction& out) {
    if (b.n == 0) {
        out = {0, 1};
        return false;
    }
    out = fromWide(static_cast<i128>(a.n) * b.d, static_cast<i128>(a.d) * b.n);
    return true;
}

bool fractionPow(Fraction a, int64_t k, Fraction& out) {
    if (k < 0) {
        if (a.n == 0) {
            out = {0, 1};
            return false;
        }
        std::swap(a.n, a.d);
        normalizeFraction(a.n, a.d);
        k = k == INT64_MIN ? INT64_MAX : -k;
    }
    Fraction result{1, 1};
    Fraction base = a;
    while (k > 0) {
        if (k & 1) result = fractionMul(result, base);
        k >>= 1;
        if (k > 0) base = fractionMul(base, base);
    }
    out = result;
    return true;
}

} // namespace qv
