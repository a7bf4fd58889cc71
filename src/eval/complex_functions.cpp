// The complex family of built-ins: COMPLEX, REAL, IMAG, CABS, CARG, CONJ,
// RECT and the exponential, logarithms, square root, circular, hyperbolic
// and inverse functions.
//
// z is the first argument as (re, im): a number, boolean or rational as
// (its value, 0), a text as (0, 0). A missing argument gives the complex 0
// (the number-valued functions: 0).
#include <cmath>

#include "eval/builtins.h"
#include "lib/complex.h"
#include "runtime/exec.h"
#include "runtime/interpreter.h"

namespace qv {

void reportCplxFaults(Interpreter& in, unsigned faults) {
    if (faults & kCplxDivByZero) in.message("Division by zero in complex arithmetic");
    if (faults & kCplxLogOfZero) in.message("Domain error in CLOG(0)");
}

namespace {

double numberOf(const Value& v) { return v.isNumeric() ? v.num() : 0; }

Cplx cplxOf(const Value& v) { return {numberOf(v), v.isComplex() ? v.im() : 0}; }

Value complexValue(Cplx z) { return Value::complex(z.re, z.im); }

// A function of z alone.
template <Cplx (*F)(Cplx)> Value pure(Interpreter&, const Expr&, const Value* a, int argc) {
    if (argc < 1) return Value::complex(0, 0);
    return complexValue(F(cplxOf(a[0])));
}

// A function of z that may divide by zero or take the logarithm of 0.
template <Cplx (*F)(Cplx, unsigned&)>
Value faulting(Interpreter& in, const Expr&, const Value* a, int argc) {
    if (argc < 1) return Value::complex(0, 0);
    unsigned faults = kCplxOk;
    Cplx r = F(cplxOf(a[0]), faults);
    reportCplxFaults(in, faults);
    return complexValue(r);
}

// A number-valued function of z.
template <double (*F)(Cplx)> Value numeric(Interpreter&, const Expr&, const Value* a, int argc) {
    if (argc < 1) return Value::number(0);
    return Value::number(F(cplxOf(a[0])));
}

double realPart(Cplx z) { return z.re; }
double imagPart(Cplx z) { return z.im; }
double argument(Cplx z) { return std::atan2(z.im, z.re); }
Cplx conjugate(Cplx z) { return {z.re, -z.im}; }

Cplx logarithm(Cplx z, unsigned& faults) {
    Cplx l;
    if (!cplxLog(z, l)) faults |= kCplxLogOfZero;
    return l;
}

Value complexFn(Interpreter&, const Expr&, const Value* a, int argc) {
    if (argc < 1) return Value::complex(0, 0);
    return Value::complex(numberOf(a[0]), argc >= 2 ? numberOf(a[1]) : 0);
}

Value rectFn(Interpreter&, const Expr&, const Value* a, int argc) {
    if (argc < 2) return Value::complex(0, 0);
    double r = numberOf(a[0]), t = numberOf(a[1]);
    return Value::complex(r * std::cos(t), r * std::sin(t));
}

} // namespace

BuiltinFn complexBuiltin(std::string_view name) {
    struct Entry {
        const char* name;
        BuiltinFn fn;
    };
    static const Entry entries[] = {
        {"complex", complexFn},
        {"real", numeric<realPart>},
        {"imag", numeric<imagPart>},
        {"cabs", numeric<cplxAbs>},
        {"carg", numeric<argument>},
        {"conj", pure<conjugate>},
        {"rect", rectFn},
        {"cexp", pure<cplxExp>},
        {"clog", faulting<logarithm>},
        {"clog10", faulting<cplxLog10>},
        {"csqrt", pure<cplxSqrt>},
        {"csin", pure<cplxSin>},
        {"ccos", pure<cplxCos>},
        {"ctan", faulting<cplxTan>},
        {"csinh", pure<cplxSinh>},
        {"ccosh", pure<cplxCosh>},
        {"ctanh", faulting<cplxTanh>},
        {"casin", faulting<cplxAsin>},
        {"cacos", faulting<cplxAcos>},
        {"catan", faulting<cplxAtan>},
    };
    for (const Entry& e : entries)
        if (name == e.name) return e.fn;
    return nullptr;
}

} // namespace qv
