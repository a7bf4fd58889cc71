/*
 * Exact fractions are held as a 64-bit numerator and denominator, with faults reported as codes
 * that ratFaultMessage turns into text. Sums, differences, products and quotients are formed in
 * 128 bits and handed to fromWide, which reduces them and checks the range. A result too large for
 * 64 bits is replaced by the approximation from floatToFraction and flagged Overflow, so the
 * output is written even on failure. Denominators stay positive with the sign on the numerator,
 * and fractionCompare depends on that.
 */
#include "lib/rational.h"

#include <cmath>
#include <utility>

#include "runtime/value.h"

namespace qv {

const char* ratFaultMessage(RatFault f) {
    switch (f) {
    case RatFault::None: return nullptr;
    case RatFault::ZeroDenominator: return "Division by zero in rational number (denominator = 0)";
    case RatFault::DivisionByZero: return "Division by zero in rational arithmetic";
    case RatFault::ZeroToNegative: return "Division by zero in negative rational power";
    case RatFault::Overflow: return "Overflow in rational arithmetic";
    }
    return nullptr;
}

// Euclid's algorithm: 12 and 18 pass through (18, 12), (12, 6) and (6, 0) to give 6. When one
// argument is 0 the other comes back.
uint64_t gcdU64(uint64_t a, uint64_t b) {
    while (b != 0) {
        uint64_t t = a % b;
        a = b;
        b = t;
    }
    return a;
}

static uint64_t magnitude(int64_t x) {
    // Negating after the cast gives 2^63 for INT64_MIN, where negating the signed value would
    // overflow.
    return x < 0 ? 0 - static_cast<uint64_t>(x) : static_cast<uint64_t>(x);
}

// Reduces in place and moves the sign to the numerator, so 6/-4 becomes -3/2. Zero is stored as
// 0/1; a zero denominator also leaves 0/1 but returns false.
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

// Continued fraction expansion of |x|, where p/q is the current convergent and pp/qp the one
// before: 2.5 starts at 2/1, then r = 1 / 0.5 = 2 gives (2*2+1)/(2*1+0) = 5/2.
Fraction floatToFraction(double x) {
    if (x == 0 || std::isnan(x)) return {0, 1};
    double a = std::fabs(x);
    // The tolerance is relative above 1 and absolute below, so magnitudes up to 1e-12 end as 0/1.
    double t = (a > 1 ? a : 1) * 1e-12;
    double c = std::trunc(a);
    double p = c, q = 1, pp = 1, qp = 0;
    double r = a;
    for (int i = 0; i < 63; ++i) {
        // The second test keeps the next line from dividing by a remainder of practically zero;
        // the negated form also stops on NaN, which an infinite x produces.
        if (!(std::fabs(a - p / q) > t && r - c > 1e-15)) break;
        r = 1 / (r - c);
        c = std::trunc(r);
        double cand = c * q + qp;
        // Leaving before p and q are updated keeps the last convergent whose denominator is within
        // the cap.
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

namespace {

__extension__ typedef __int128 i128;
__extension__ typedef unsigned __int128 u128;

constexpr double kTwo63 = 9223372036854775808.0;

u128 gcd128(u128 a, u128 b) {
    while (b != 0) {
        u128 t = a % b;
        a = b;
        b = t;
    }
    return a;
}

// Lowest terms of the exact n/d (d != 0). When the parts don't fit in 64
// bits, the float-to-fraction expansion of the quotient stands in.
RatFault fromWide(i128 n, i128 d, Fraction& out) {
    if (n == 0) {
        out = {0, 1};
        return RatFault::None;
    }
    bool negative = (n < 0) != (d < 0);
    u128 mn = n < 0 ? -static_cast<u128>(n) : static_cast<u128>(n);
    u128 md = d < 0 ? -static_cast<u128>(d) : static_cast<u128>(d);
    u128 g = gcd128(mn, md);
    mn /= g;
    md /= g;
    const u128 maxPositive = static_cast<u128>(INT64_MAX);
    // Checked after reduction, so large intermediates that cancel still succeed. A negative
    // numerator may reach 2^63, one more than a positive one.
    if (md > maxPositive || mn > maxPositive + (negative ? 1 : 0)) {
        double q = static_cast<double>(mn) / static_cast<double>(md);
        out = floatToFraction(negative ? -q : q);
        return RatFault::Overflow;
    }
    out.n =
        negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(mn)) : static_cast<int64_t>(mn);
    out.d = static_cast<int64_t>(md);
    return RatFault::None;
}

// base^k into out; false as soon as the power must pass limit. With base
// and limit at most 2^63 every product stays inside 128 bits.
bool powMagnitude(u128 base, uint64_t k, u128 limit, u128& out) {
    u128 result = 1;
    for (;;) {
        if (k & 1) {
            if (base > limit) return false;
            result *= base;
            if (result > limit) return false;
        }
        k >>= 1;
        // Stopping here avoids squaring, and possibly rejecting, a base that no remaining bit
        // uses.
        if (k == 0) break;
        if (base > limit) return false; // a later factor is at least base^2
        base *= base;
    }
    out = result;
    return true;
}

// A whole number that an int64 holds (-2^63 included).
bool fitsInt64(double r) { return r >= -kTwo63 && r < kTwo63; }

} // namespace

RatFault fractionFromInts(int64_t n, int64_t d, Fraction& out) {
    if (d == 0) {
        out = {0, 1};
        return RatFault::ZeroDenominator;
    }
    return fromWide(n, d, out);
}

RatFault fractionFromDouble(double x, Fraction& out) {
    out = floatToFraction(x);
    return std::isnan(x) || fitsInt64(x) ? RatFault::None : RatFault::Overflow;
}

RatFault fractionFromParts(double x, double y, Fraction& out) {
    // Rounding comes first, so a denominator such as 0.4 counts as zero.
    double rx = std::nearbyint(x), ry = std::nearbyint(y);
    if (ry == 0 || std::isnan(ry)) {
        out = {0, 1};
        return RatFault::ZeroDenominator;
    }
    if ((!std::isnan(rx) && !fitsInt64(rx)) || !fitsInt64(ry)) {
        out = floatToFraction(rx / ry);
        return RatFault::Overflow;
    }
    return fractionFromInts(saturateToInt64(rx), saturateToInt64(ry), out);
}

RatFault fractionAdd(Fraction a, Fraction b, Fraction& out) {
    // With int64 parts and positive denominators, each product is below 2^126 in magnitude, so
    // their sum fits in 128 bits.
    return fromWide(static_cast<i128>(a.n) * b.d + static_cast<i128>(b.n) * a.d,
                    static_cast<i128>(a.d) * b.d, out);
}

RatFault fractionSub(Fraction a, Fraction b, Fraction& out) {
    return fromWide(static_cast<i128>(a.n) * b.d - static_cast<i128>(b.n) * a.d,
                    static_cast<i128>(a.d) * b.d, out);
}

RatFault fractionMul(Fraction a, Fraction b, Fraction& out) {
    return fromWide(static_cast<i128>(a.n) * b.n, static_cast<i128>(a.d) * b.d, out);
}

RatFault fractionDiv(Fraction a, Fraction b, Fraction& out) {
    if (b.n == 0) {
        out = {0, 1};
        return RatFault::DivisionByZero;
    }
    // A negative b.n makes the denominator negative; fromWide moves that sign to the numerator.
    return fromWide(static_cast<i128>(a.n) * b.d, static_cast<i128>(a.d) * b.n, out);
}

RatFault fractionPow(Fraction a, int64_t k, Fraction& out) {
    if (k == 0) {
        out = {1, 1};
        return RatFault::None;
    }
    if (a.n == 0) {
        out = {0, 1};
        return k < 0 ? RatFault::ZeroToNegative : RatFault::None;
    }
    // Numerator and denominator are coprime, so their powers are too.
    bool negative = a.n < 0 && (k & 1) != 0;
    u128 num = magnitude(a.n), den = magnitude(a.d);
    uint64_t e = magnitude(k);
    // A negative exponent inverts the fraction while the sign stays with the numerator: (-2/3)^-3
    // gives -27/8.
    if (k < 0) std::swap(num, den);
    const u128 maxPositive = static_cast<u128>(INT64_MAX);
    u128 pn, pd;
    if (powMagnitude(num, e, maxPositive + (negative ? 1 : 0), pn) &&
        powMagnitude(den, e, maxPositive, pd)) {
        out.n = negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(pn))
                         : static_cast<int64_t>(pn);
        out.d = static_cast<int64_t>(pd);
        return RatFault::None;
    }
    double base = static_cast<double>(a.n) / static_cast<double>(a.d);
    out = floatToFraction(std::pow(base, static_cast<double>(k)));
    return RatFault::Overflow;
}

int fractionCompare(Fraction a, Fraction b) {
    // Cross products compare exactly without division: 1/2 against 2/3 compares 3 with 4. A
    // negative denominator would reverse the order.
    i128 x = static_cast<i128>(a.n) * b.d, y = static_cast<i128>(b.n) * a.d;
    return x < y ? -1 : x > y ? 1 : 0;
}

} // namespace qv
