// Exact fractions: normalisation and the float-to-fraction expansion.
#pragma once

#include <cstdint>

namespace qv {

struct Fraction {
    int64_t n = 0, d = 1;
};

uint64_t gcdU64(uint64_t a, uint64_t b);
// Lowest terms, positive denominator, 0 as 0/1. Returns false when d is 0
// (the result is then 0/1 and the caller reports it).
bool normalizeFraction(int64_t& n, int64_t& d);
// Bounded continued-fraction expansion (denominators up to 1e9); 0 gives 0/1.
Fraction floatToFraction(double x);

} // namespace qv

namespace qv {

// Fraction arithmetic in exact 128-bit intermediates. A result that no
// int64 pair can hold falls back to the float-to-fraction expansion of its
// quotient. Division by a zero fraction returns false (result 0/1).
Fraction fractionAdd(Fraction a, Fraction b);
Fraction fractionSub(Fraction a, Fraction b);
Fraction fractionMul(Fraction a, Fraction b);
bool fractionDiv(Fraction a, Fraction b, Fraction& out);
// (n/d)^k for k != 0; returns false for 0 to a negative power (result 0/1).
bool fractionPow(Fraction a, int64_t k, Fraction& out);

} // namespace qv
