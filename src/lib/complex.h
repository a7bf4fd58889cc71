// Complex arithmetic on (re, im) pairs, and the complex function library.
#pragma once

namespace qv {

struct Cplx {
    double re = 0, im = 0;
};

// What went wrong inside a computation, as bits: a function may hit both
// (CATAN of i divides by zero, then takes the logarithm of 0). The caller
// reports them, the division first.
enum CplxFault : unsigned {
    kCplxOk = 0,
    kCplxDivByZero = 1, // a quotient by (0, 0); that quotient is (0, 0)
    kCplxLogOfZero = 2, // the logarithm of (0, 0); that logarithm is (-inf, 0)
};

inline Cplx cplxAdd(Cplx a, Cplx b) { return {a.re + b.re, a.im + b.im}; }
inline Cplx cplxSub(Cplx a, Cplx b) { return {a.re - b.re, a.im - b.im}; }
inline Cplx cplxMul(Cplx a, Cplx b) {
    return {a.re * b.re - a.im * b.im, a.re * b.im + b.re * a.im};
}
// Returns false for a division by (0, 0) (result (0, 0)).
bool cplxDiv(Cplx a, Cplx b, Cplx& out);
// The magnitude, scaled so that it neither overflows nor underflows early.
double cplxAbs(Cplx z);
// Returns false for log(0) (result (-inf, 0)).
bool cplxLog(Cplx z, Cplx& out);
// (0,0)^(0,0) = 1, (0,0)^w = 0; otherwise exp(w * log z). A whole exponent
// (imaginary part 0, |n| <= 1024) is computed exactly by repeated squaring,
// a negative one as 1 over the positive power: (0,0)^-n is then a division
// by zero (flagged, result (0, 0)).
Cplx cplxPow(Cplx z, Cplx w, unsigned& faults);

Cplx cplxExp(Cplx z);
Cplx cplxLog10(Cplx z, unsigned& faults);
Cplx cplxSqrt(Cplx z);
Cplx cplxSin(Cplx z);
Cplx cplxCos(Cplx z);
// Where the quotient overflows to NaN, the limit 0 + i sign(im).
Cplx cplxTan(Cplx z, unsigned& faults);
Cplx cplxSinh(Cplx z);
Cplx cplxCosh(Cplx z);
// Where the quotient overflows to NaN, the limit sign(re) + 0i.
Cplx cplxTanh(Cplx z, unsigned& faults);
// Computed for re >= 0 and reflected for re < 0 (asin z = -asin(-z),
// acos z = pi - acos(-z)), so that the sum inside the logarithm doesn't
// cancel to 0 on the negative real axis.
Cplx cplxAsin(Cplx z, unsigned& faults);
Cplx cplxAcos(Cplx z, unsigned& faults);
Cplx cplxAtan(Cplx z, unsigned& faults);

} // namespace qv
