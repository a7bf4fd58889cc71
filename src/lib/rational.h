// Exact fractions: normalisation, the float-to-fraction expansion and the
// arithmetic, all in 64-bit parts with exact 128-bit intermediates.
#pragma once

#include <cstdint>

namespace qv {

struct Fraction {
    int64_t n = 0, d = 1;
};

// What went wrong in a fraction operation; the result is then the one
// named here, and the caller reports the fault.
enum class RatFault : uint8_t {
    None,
    ZeroDenominator, // normalising n/0: 0/1
    DivisionByZero,  // a quotient by a zero fraction: 0/1
    ZeroToNegative,  // 0 to a negative power: 0/1
    Overflow,        // no pair of 64-bit parts holds the result: the
                     // float-to-fraction expansion of its value instead
};

// The message line of a fault (nullptr for None).
const char* ratFaultMessage(RatFault f);

uint64_t gcdU64(uint64_t a, uint64_t b);
// Lowest terms, positive denominator, 0 as 0/1. Returns false when d is 0
// (the result is then 0/1 and the caller reports it). A result that needs
// a denominator of 2^63 is not caught here: use fractionFromInts.
bool normalizeFraction(int64_t& n, int64_t& d);
// Bounded continued-fraction expansion (denominators up to 1e9); 0 and NaN
// give 0/1, magnitudes of 2^63 and more saturate.
Fraction floatToFraction(double x);

// n/d normalised: ZeroDenominator, or Overflow when the lowest terms need
// a denominator of 2^63 (1 / -2^63).
RatFault fractionFromInts(int64_t n, int64_t d, Fraction& out);
// The float-to-fraction rule; Overflow (saturated result) when |x| >= 2^63.
RatFault fractionFromDouble(double x, Fraction& out);
// Two numbers each rounded to the nearest integer (ties to even), then
// normalised; a part beyond the 64-bit range is an Overflow, the result the
// expansion of x / y.
RatFault fractionFromParts(double x, double y, Fraction& out);

RatFault fractionAdd(Fraction a, Fraction b, Fraction& out);
RatFault fractionSub(Fraction a, Fraction b, Fraction& out);
RatFault fractionMul(Fraction a, Fraction b, Fraction& out);
RatFault fractionDiv(Fraction a, Fraction b, Fraction& out);
// (n/d)^k for k != 0 (k = 0 gives 1/1), numerator and denominator raised
// separately by repeated squaring.
RatFault fractionPow(Fraction a, int64_t k, Fraction& out);
// -1, 0 or 1 as a is below, equal to or above b; exact.
int fractionCompare(Fraction a, Fraction b);

} // namespace qv
