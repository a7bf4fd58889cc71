// Complex arithmetic on (re, im) pairs.
#pragma once

namespace qv {

struct Cplx {
    double re = 0, im = 0;
};

inline Cplx cplxAdd(Cplx a, Cplx b) { return {a.re + b.re, a.im + b.im}; }
inline Cplx cplxSub(Cplx a, Cplx b) { return {a.re - b.re, a.im - b.im}; }
inline Cplx cplxMul(Cplx a, Cplx b) { return {a.re * b.re - a.im * b.im, a.re * b.im + b.re * a.im}; }
// Returns false for a division by (0, 0) (result (0, 0)).
bool cplxDiv(Cplx a, Cplx b, Cplx& out);
double cplxAbs(Cplx z);
// Returns false for log(0) (result (-inf, 0)).
bool cplxLog(Cplx z, Cplx& out);
// (0,0)^(0,0) = 1, (0,0)^w = 0; otherwise exp(w * log z).
Cplx cplxPow(Cplx z, Cplx w);

} // namespace qv
