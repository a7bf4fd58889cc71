// The rational family of built-ins: RAT, NUM, DEN, RINV and RABS, and the
// fault reporting that the rational operators share with them.
#include <cmath>

#include "eval/builtins.h"
#include "lib/rational.h"
#include "runtime/exec.h"
#include "runtime/interpreter.h"

namespace qv {

void reportRatFault(Interpreter& in, RatFault fault) {
    if (const char* msg = ratFaultMessage(fault)) in.message(msg);
}

RatFault valueToFraction(const Value& v, Fraction& out) {
    if (v.isRational()) {
        out = {v.rnum(), v.rden()};
        return RatFault::None;
    }
    return fractionFromDouble(v.isNumeric() ? v.num() : 0, out);
}

int64_t wholeExponent(double e) {
    constexpr double kLimit = 4611686018427387904.0; // 2^62
    if (std::isnan(e)) return 0; // no integer stands for it; callers route NaN elsewhere
    if (e >= kLimit) return INT64_C(4611686018427387904);
    if (e <= -kLimit) return -INT64_C(4611686018427387904);
    return static_cast<int64_t>(e);
}

namespace {

Value rational(Interpreter& in, Fraction f, RatFault fault) { return in.rationalValue(f, fault); }

double numberOf(const Value& v) { return v.isNumeric() ? v.num() : 0; }

// An argument of RAT(x, y) rounded to the nearest integer (ties to even):
// false when no int64 holds it. A whole rational gives its numerator
// exactly, without passing through a double.
bool roundedArgument(const Value& v, int64_t& out) {
    if (v.isRational() && v.rden() == 1) {
        out = v.rnum();
        return true;
    }
    double r = std::nearbyint(numberOf(v));
    out = saturateToInt64(r);
    return std::isnan(r) || (r >= -9223372036854775808.0 && r < 9223372036854775808.0);
}

Value ratFn(Interpreter& in, const Expr&, const Value* a, int argc) {
    Fraction f;
    if (argc < 1) return Value::rational(0, 1);
    if (argc >= 2) {
        int64_t n, d;
        if (roundedArgument(a[0], n) & roundedArgument(a[1], d))
            return rational(in, f, fractionFromInts(n, d, f));
        return rational(in, f, fractionFromParts(numberOf(a[0]), numberOf(a[1]), f));
    }
    return rational(in, f, fractionFromDouble(numberOf(a[0]), f));
}

Value numFn(Interpreter&, const Expr&, const Value* a, int argc) {
    if (argc < 1) return Value::number(0);
    if (a[0].isRational()) return Value::number(static_cast<double>(a[0].rnum()));
    return Value::number(std::trunc(numberOf(a[0])));
}

Value denFn(Interpreter&, const Expr&, const Value* a, int argc) {
    if (argc < 1) return Value::number(0);
    return Value::number(a[0].isRational() ? static_cast<double>(a[0].rden()) : 1);
}

Value rinvFn(Interpreter& in, const Expr&, const Value* a, int argc) {
    if (argc < 1) return Value::rational(0, 1);
    Fraction f;
    reportRatFault(in, valueToFraction(a[0], f));
    return rational(in, f, fractionFromInts(f.d, f.n, f));
}

Value rabsFn(Interpreter& in, const Expr&, const Value* a, int argc) {
    if (argc < 1) return Value::number(0);
    if (!a[0].isRational()) return Value::number(std::fabs(numberOf(a[0])));
    Fraction f{a[0].rnum(), a[0].rden()};
    if (f.n >= 0) return Value::rational(f.n, f.d);
    // 0 - f, so that -2^63 is reported rather than wrapped.
    return rational(in, f, fractionSub({0, 1}, f, f));
}

} // namespace

BuiltinFn rationalBuiltin(std::string_view name) {
    if (name == "rat") return ratFn;
    if (name == "num") return numFn;
    if (name == "den") return denFn;
    if (name == "rinv") return rinvFn;
    if (name == "rabs") return rabsFn;
    return nullptr;
}

} // namespace qv
