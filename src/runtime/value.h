// Value: the result of an expression, in one of five kinds.
#pragma once

#include <bit>
#include <cmath>
#include <cstdint>
#include <string>
#include <new>
#include <string_view>
#include <utility>

#include "runtime/text.h"

namespace qv {

enum class ValueKind : uint8_t { Number, Text, Boolean, Complex, Rational };

// 24 bytes: the kind and two 8-byte words, whose meaning depends on it.
//   Number, Boolean  a: the number (1/0 for booleans)   b: 0
//   Complex          a: real part                        b: imaginary part
//   Rational         a: numerator                        b: denominator
//   Text             a: 0 (a text's number part)         b: a Text handle
// Accessors read every part of every kind: a part the kind doesn't have reads
// as 0 (denominator 1, text ""); num() of a rational is its quotient.
struct Value {
    ValueKind kind = ValueKind::Number;

    Value() noexcept : b_(0) {}
    Value(const Value& o) noexcept : kind(o.kind), a_(o.a_) {
        if (kind == ValueKind::Text)
            new (&t_) Text(o.t_);
        else
            b_ = o.b_;
    }
    Value(Value&& o) noexcept : kind(o.kind), a_(o.a_) {
        if (kind == ValueKind::Text)
            new (&t_) Text(std::move(o.t_));
        else
            b_ = o.b_;
    }
    Value& operator=(const Value& o) noexcept {
        if (this != &o) {
            if (o.kind == ValueKind::Text)
                setText(Text(o.t_));
            else
                copyWords(o);
        }
        return *this;
    }
    Value& operator=(Value&& o) noexcept {
        if (this != &o) {
            if (o.kind == ValueKind::Text)
                setText(std::move(o.t_));
            else
                copyWords(o);
        }
        return *this;
    }
    ~Value() { dropText(); }

    // The "number flag": every kind except text carries it.
    bool isNumeric() const { return kind != ValueKind::Text; }
    bool isText() const { return kind == ValueKind::Text; }
    bool isBool() const { return kind == ValueKind::Boolean; }
    bool isComplex() const { return kind == ValueKind::Complex; }
    bool isRational() const { return kind == ValueKind::Rational; }

    // Number part (1/0 for booleans, real part, quotient; 0 for a text).
    double num() const {
        if (kind == ValueKind::Rational) [[unlikely]]
            return static_cast<double>(rnum()) / static_cast<double>(rden());
        return std::bit_cast<double>(a_);
    }
    // Imaginary part of a complex value.
    double im() const { return kind == ValueKind::Complex ? std::bit_cast<double>(b_) : 0; }
    // Numerator and denominator of a rational value.
    int64_t rnum() const { return kind == ValueKind::Rational ? static_cast<int64_t>(a_) : 0; }
    int64_t rden() const { return kind == ValueKind::Rational ? static_cast<int64_t>(b_) : 1; }
    // Content of a text value.
    const std::string& text() const { return kind == ValueKind::Text ? t_.str() : Text::none(); }
    // The text as a handle that shares its buffer.
    Text sharedText() const { return kind == ValueKind::Text ? t_ : Text(); }
    // The content of a text value to change in place (copied first when
    // shared). Only for a text value.
    std::string& editText() { return t_.edit(); }
    // The content, leaving this value an empty text (moved out when this
    // value held its buffer alone). "" for other kinds.
    std::string takeText() { return kind == ValueKind::Text ? t_.take() : std::string(); }
    // The text's handle, leaving this value an empty text. An empty handle
    // for other kinds.
    Text takeHandle() { return kind == ValueKind::Text ? std::move(t_) : Text(); }

    static Value number(double x) {
        Value v;
        v.a_ = std::bit_cast<uint64_t>(x);
        return v;
    }
    static Value str(std::string s) { return ofText(Text(std::move(s))); }
    static Value ofText(Text t) {
        Value v;
        v.setText(std::move(t));
        return v;
    }
    static Value boolean(bool b) {
        Value v;
        v.kind = ValueKind::Boolean;
        v.a_ = std::bit_cast<uint64_t>(b ? 1.0 : 0.0);
        return v;
    }
    static Value complex(double re, double imag) {
        Value v;
        v.kind = ValueKind::Complex;
        v.a_ = std::bit_cast<uint64_t>(re);
        v.b_ = std::bit_cast<uint64_t>(imag);
        return v;
    }
    // n/d must already be normalised.
    static Value rational(int64_t n, int64_t d) {
        Value v;
        v.kind = ValueKind::Rational;
        v.a_ = static_cast<uint64_t>(n);
        v.b_ = static_cast<uint64_t>(d);
        return v;
    }

  private:
    uint64_t a_ = 0;
    union {
        uint64_t b_;
        Text t_;
    };

    void dropText() noexcept {
        if (kind == ValueKind::Text) {
            t_.~Text();
            kind = ValueKind::Number;
            a_ = 0;
            b_ = 0;
        }
    }
    // Takes over another value of a kind other than text.
    void copyWords(const Value& o) noexcept {
        dropText();
        kind = o.kind;
        a_ = o.a_;
        b_ = o.b_;
    }
    void setText(Text&& t) noexcept {
        if (kind == ValueKind::Text) {
            t_ = std::move(t);
        } else {
            kind = ValueKind::Text;
            a_ = 0;
            new (&t_) Text(std::move(t));
        }
    }
};
static_assert(sizeof(Value) == 24);

// Integer conversions that never invoke undefined behaviour: out-of-range
// values saturate, NaN gives 0.
inline int64_t saturateToInt64(double x) {
    if (std::isnan(x)) return 0;
    if (x >= 9223372036854775807.0) return INT64_MAX;
    if (x <= -9223372036854775808.0) return INT64_MIN;
    return static_cast<int64_t>(x);
}
// Rounded down (floor), as used for counts, positions, subscripts, colours.
inline int64_t floorToInt(double x) {
    // Well inside the range: truncation, one less for a negative fraction.
    if (x > -9.0e18 && x < 9.0e18) {
        const int64_t k = static_cast<int64_t>(x);
        return static_cast<double>(k) > x ? k - 1 : k;
    }
    return saturateToInt64(std::floor(x));
}
// Rounded to nearest, ties to even.
inline int64_t roundEvenToInt(double x) { return saturateToInt64(std::nearbyint(x)); }
// Rounded to nearest (ties to even) as a 32-bit signed integer.
inline int32_t roundEvenToInt32(double x) {
    // A whole number in range, the usual case, is taken as it is.
    if (x > -2147483649.0 && x < 2147483648.0) {
        const int32_t k = static_cast<int32_t>(x); // truncation, in range
        if (static_cast<double>(k) == x) return k;
    }
    double r = std::nearbyint(x);
    if (std::isnan(r)) return 0;
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(r);
}
// Truncated toward zero.
inline int64_t truncToInt(double x) { return saturateToInt64(std::trunc(x)); }

} // namespace qv
