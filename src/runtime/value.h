// Value: the result of an expression, in one of five kinds.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <utility>

namespace qv {

enum class ValueKind : uint8_t { Number, Text, Boolean, Complex, Rational };

struct Value {
    ValueKind kind = ValueKind::Number;
    double num = 0;    // number part (1/0 for booleans, real part, quotient)
    double im = 0;     // imaginary part of a complex value
    int64_t rnum = 0;  // numerator of a rational value
    int64_t rden = 1;  // denominator of a rational value
    std::string text;  // content of a text value

    // The "number flag": every kind except text carries it.
    bool isNumeric() const { return kind != ValueKind::Text; }
    bool isText() const { return kind == ValueKind::Text; }
    bool isBool() const { return kind == ValueKind::Boolean; }
    bool isComplex() const { return kind == ValueKind::Complex; }
    bool isRational() const { return kind == ValueKind::Rational; }

    static Value number(double x) {
        Value v;
        v.num = x;
        return v;
    }
    static Value str(std::string s) {
        Value v;
        v.kind = ValueKind::Text;
        v.text = std::move(s);
        return v;
    }
    static Value boolean(bool b) {
        Value v;
        v.kind = ValueKind::Boolean;
        v.num = b ? 1 : 0;
        return v;
    }
    static Value complex(double re, double imag) {
        Value v;
        v.kind = ValueKind::Complex;
        v.num = re;
        v.im = imag;
        return v;
    }
    // n/d must already be normalised.
    static Value rational(int64_t n, int64_t d) {
        Value v;
        v.kind = ValueKind::Rational;
        v.rnum = n;
        v.rden = d;
        v.num = static_cast<double>(n) / static_cast<double>(d);
        return v;
    }
};

// Integer conversions that never invoke undefined behaviour: out-of-range
// values saturate, NaN gives 0.
inline int64_t saturateToInt64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(x);
}
// Rounded down (floor), as used for counts, positions, subscripts, colours.
inline int64_t floorToInt(double x) { return saturateToInt64(std::floor(x)); }
// Rounded to nearest, ties to even.
inline int64_t roundEvenToInt(double x) { return saturateToInt64(std::nearbyint(x)); }
// Rounded to nearest (ties to even) as a 32-bit signed integer.
inline int32_t roundEvenToInt32(double x) {
    double r = std::nearbyint(x);
    if (std::isnan(r)) return 0;
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}
// Truncated toward zero.
inline int64_t truncToInt(double x) { return saturateToInt64(std::trunc(x)); }

} // namespace qv
