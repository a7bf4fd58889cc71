// The numeric family of built-ins: mathematics with domain checks, random
// numbers, the clock, array bounds and aggregates, IIF and the key reader.
//
// Arguments are read through their number part (a text counts as 0, a
// complex value by its real part, a rational by its quotient). A function
// that lacks an argument it needs gives 0 and reports nothing.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <limits>
#include <string>
#include <string_view>

#include "eval/builtins.h"
#include "eval/random.h"
#include "runtime/exec.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// Looks up a built-in by name in one table and hands back a plain function pointer that the caller
// then runs with the call node, the evaluated arguments and their count. One-number functions go
// through the unary wrapper, while the others read their arguments themselves, mostly with argNum.
// Domain errors are reported through in.message and still yield a value, so evaluation can carry
// on. State that outlives a call, such as the random generator, the arrays and the console, is
// reached through the Interpreter. kNaN is the result of most failed domain checks.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The index test comes first, so an optional argument can be asked for without checking argc: a
// missing one reads as 0, as a text does.
double argNum(const Value *a, int argc, int i) {
    if (i >= argc || !a[i].isNumeric())
        return 0;
    return a[i].num();
}

Value num(double x) { return Value::number(x); }

// A NaN fails both comparisons and gives 0. fixOf still returns NaN for it, because 0 times NaN is
// NaN.
double signOf(double x) { return x > 0 ? 1 : x < 0 ? -1 : 0; }
// Truncation toward zero, written as sign(x) * floor(|x|).
double fixOf(double x) { return signOf(x) * std::floor(std::fabs(x)); }

// A one-argument function of x; 0 when the argument is missing.
template <double (*F)(Interpreter &, double)>
Value unary(Interpreter &in, const Expr &, const Value *a, int argc) {
    if (argc < 1)
        return num(0);
    // F is a template parameter, so each instantiation is an ordinary function with the signature
    // the table stores, and F itself deals with nothing but a double.
    return num(F(in, argNum(a, argc, 0)));
}

double doAbs(Interpreter &, double x) { return std::fabs(x); }
double doSgn(Interpreter &, double x) { return x > 0 ? 1 : x == 0 ? 0 : -1; }
// A failed check yields 0 here, not the NaN that ASIN, ACOS and the logarithms give. A NaN
// argument also fails x >= 0, so it is reported and becomes 0.
double doSqr(Interpreter &in, double x) {
    if (x >= 0)
        return std::sqrt(x);
    in.message("Domain error in SQR/SQRT (negative argument)");
    return 0;
}
double doFloor(Interpreter &, double x) { return std::floor(x); }
// Built from floor: 2.3 has floor 2 and gives 3, -2.3 has floor -3 and gives -2, and a whole
// number is its own floor and stays as it is.
double doCeil(Interpreter &, double x) {
    double f = std::floor(x);
    return f < x ? f + 1 : f;
}
double doFix(Interpreter &, double x) { return fixOf(x); }
// The fraction keeps the sign of x: -2.75 - (-2) is -0.75.
double doFrac(Interpreter &, double x) { return x - fixOf(x); }
double doSin(Interpreter &, double x) { return std::sin(x); }
double doCos(Interpreter &, double x) { return std::cos(x); }
double doTan(Interpreter &, double x) { return std::tan(x); }
// A NaN passes both range comparisons, so it reaches std::asin and comes back as NaN without a
// message. ACOS behaves the same way.
double doAsin(Interpreter &in, double x) {
    if (x < -1 || x > 1) {
        in.message("Domain error in ASIN (must be between -1 and 1)");
        return kNaN;
    }
    return std::asin(x);
}
double doAcos(Interpreter &in, double x) {
    if (x < -1 || x > 1) {
        in.message("Domain error in ACOS (must be between -1 and 1)");
        return kNaN;
    }
    return std::acos(x);
}
double doAtan(Interpreter &, double x) { return std::atan(x); }
double doExp(Interpreter &, double x) { return std::exp(x); }
double doLog10(Interpreter &in, double x) {
    // Written as x > 0 so that a NaN fails the test and is reported along with zero and negative
    // numbers.
    if (x > 0)
        return std::log(x) * 0.4342944819032518;
    in.message("Domain error in LOG10 (argument must be > 0)");
    return kNaN;
}
double doSinh(Interpreter &, double x) { return 0.5 * (std::exp(x) - std::exp(-x)); }
double doCosh(Interpreter &, double x) { return (std::exp(x) + std::exp(-x)) * 0.5; }
double doTanh(Interpreter &, double x) {
    // Past 20 the quotient below already rounds to 1 in a double. The cut-off also keeps exp(2 *
    // x) from overflowing for large x, where infinity divided by infinity would give NaN.
    if (x > 20)
        return 1;
    if (x < -20)
        return -1;
    double e = std::exp(2 * x);
    return (e - 1) / (e + 1);
}
double doIsNan(Interpreter &, double x) { return std::isnan(x) ? 1 : 0; }
double doIsInf(Interpreter &, double x) { return std::fabs(x) <= DBL_MAX ? 0 : 1; }

// The quotient is truncated toward zero, so the result takes the sign of x: for -7 and 3 the
// quotient -2.33 becomes -2 and the result is -7 + 6 = -1. Operands are not rounded to integers
// first: 7.5 and 2 give 1.5.
Value fnRemainder(Interpreter &in, const Expr &, const Value *a, int argc) {
    if (argc < 2)
        return num(0);
    double x = argNum(a, argc, 0), y = argNum(a, argc, 1);
    if (y == 0) {
        in.message("Division by zero in REMAINDER");
        return num(kNaN);
    }
    return num(x - y * fixOf(x / y));
}

// Halves go away from zero. A scale that overflows means x has no digits
// beyond the requested place, so x itself is the answer.
Value fnRound(Interpreter &, const Expr &, const Value *a, int argc) {
    if (argc < 1)
        return num(0);
    double x = argNum(a, argc, 0);
    // Without a second argument the number is rounded to a whole one. A place count of 0 or below
    // takes the same path.
    int64_t d = argc >= 2 ? floorToInt(argNum(a, argc, 1)) : 0;
    // The half is added in the direction of the sign and the sum is then truncated: -2.5 becomes
    // -3, and fixOf leaves it at -3.
    if (d <= 0)
        return num(fixOf(x + signOf(x) * 0.5));
    double m = std::pow(10.0, static_cast<double>(d));
    double scaled = x * m;
    // This also covers a power of ten that overflows to infinity: x = 0 then gives 0 times
    // infinity, a NaN, and x is returned unchanged.
    if (!std::isfinite(scaled))
        return num(x);
    // Scale, round, scale back: for 1.25 and 1 place, 12.5 + 0.5 is 13, and 13 / 10 gives 1.3.
    return num(fixOf(scaled + signOf(x) * 0.5) / m);
}

// The arguments keep the order of std::atan2, the y coordinate first and x second, so the signs of
// both choose the quadrant.
Value fnAtan2(Interpreter &, const Expr &, const Value *a, int argc) {
    if (argc < 2)
        return num(0);
    return num(std::atan2(argNum(a, argc, 0), argNum(a, argc, 1)));
}

// The number is checked before the base, so a call with both out of range reports just the first
// error. With one argument the result is the natural logarithm; with two it is the quotient of two
// natural logarithms.
Value fnLog(Interpreter &in, const Expr &, const Value *a, int argc) {
    if (argc < 1)
        return num(0);
    double x = argNum(a, argc, 0);
    if (!(x > 0)) {
        in.message("Domain error in LOG/LN (argument must be > 0)");
        return num(kNaN);
    }
    if (argc < 2)
        return num(std::log(x));
    double base = argNum(a, argc, 1);
    // A base of 1 has logarithm 0 and would make the division below divide by zero.
    if (base <= 0 || base == 1) {
        in.message("Domain error in LOG base (must be > 0 and <> 1)");
        return num(kNaN);
    }
    return num(std::log(x) / std::log(base));
}

// ---- MIN, MAX, SUM, AVG ----

// One text argument names an array (the whole-array form); anything else
// is the list form.
bool wholeArrayForm(const Value *a, int argc) { return argc == 1 && a[0].isText(); }

// The numbers of a list-form call: the three pre-evaluated arguments, then
// the rest, each evaluated once here. A fatal error in one of them ends the
// scan, so the arguments after it are not evaluated.
template <typename Visit>
void forEachListArg(Interpreter &in, const Expr &call, const Value *a, int argc, Visit visit) {
    for (int i = 0; i < argc; ++i) {
        // The array a is read at indexes 0 to 2 and no further; later arguments have to be
        // evaluated from the call node.
        if (i < 3) {
            visit(argNum(a, argc, i));
        } else {
            Value v = evaluate(in, call.args[static_cast<std::size_t>(i)].get());
            // The caller isn't told that the scan ended early. It still builds a result from the
            // values visited so far.
            if (in.stopped())
                return;
            visit(v.isNumeric() ? v.num() : 0);
        }
    }
}

// A NaN never replaces the candidate; a NaN candidate gives way to the first
// number that follows it.
struct Extreme {
    bool wantMax;
    // Tells "nothing seen yet" from a real best of 0. Without it, the minimum of 5 and 7 would
    // come out as the initial 0.
    bool any = false;
    double best = 0;
    void take(double x) {
        if (!any) {
            best = x;
            any = true;
        } else if (!std::isnan(x) && (std::isnan(best) || (wantMax ? x > best : x < best))) {
            best = x;
        }
    }
};

Value minMax(Interpreter &in, const Expr &call, const Value *a, int argc, bool wantMax) {
    Extreme e{wantMax};
    if (wholeArrayForm(a, argc)) {
        const ArrayVar *arr = in.findArray(a[0].text());
        // A missing array, a text array and an empty one (upper bound below the lower) all give 0
        // without a message, unlike UBOUND and LBOUND, which report a missing array.
        if (!arr || arr->isText || arr->hi1 < arr->lo1)
            return num(0);
        for (double x : arr->nums)
            e.take(x);
    } else {
        forEachListArg(in, call, a, argc, [&](double x) { e.take(x); });
    }
    return num(e.any ? e.best : 0);
}

Value fnMin(Interpreter &in, const Expr &call, const Value *a, int argc) {
    return minMax(in, call, a, argc, false);
}
Value fnMax(Interpreter &in, const Expr &call, const Value *a, int argc) {
    return minMax(in, call, a, argc, true);
}

Value sumAvg(Interpreter &in, const Expr &call, const Value *a, int argc, bool average) {
    double sum = 0;
    int64_t n = 0;
    if (wholeArrayForm(a, argc)) {
        const ArrayVar *arr = in.findArray(a[0].text());
        if (arr && !arr->isText && arr->hi1 >= arr->lo1) {
            for (double x : arr->nums)
                sum += x;
            n = static_cast<int64_t>(arr->nums.size());
        }
    } else {
        forEachListArg(in, call, a, argc, [&](double x) { sum += x; });
        // Texts count toward the average as zeros: 2, "x" and 4 give 6 / 3 = 2.
        n = argc;
    }
    if (!average)
        return num(sum);
    // A call without arguments or with an unusable array leaves n at 0, and the test avoids 0 / 0.
    return num(n == 0 ? 0 : sum / static_cast<double>(n));
}

Value fnSum(Interpreter &in, const Expr &call, const Value *a, int argc) {
    return sumAvg(in, call, a, argc, false);
}
Value fnAvg(Interpreter &in, const Expr &call, const Value *a, int argc) {
    return sumAvg(in, call, a, argc, true);
}

// ---- Random numbers ----

Value fnRnd(Interpreter &in, const Expr &, const Value *a, int argc) {
    if (argc >= 1) {
        double x = argNum(a, argc, 0);
        // Only a negative argument reseeds, and it does so before the draw, so the number returned
        // is the first of the new sequence. The clock goes into the seed as well as x. Zero and
        // positive arguments have no effect on the sequence.
        if (x < 0)
            in.rng.seed(seedFromNumber(x, clockSeconds()));
    }
    return num(in.rng.nextDouble());
}

// ---- Time ----

bool localNow(std::tm &out) {
    std::time_t now = std::time(nullptr);
    return localtime_r(&now, &out) != nullptr;
}

Value fnDate(Interpreter &, const Expr &, const Value *, int) {
    std::tm t{};
    if (!localNow(t))
        return Value::str({});
    char buf[64];
    // tm_mon counts from 0 and tm_year from 1900, so month 2, day 5 and year 100 print as
    // 03-05-2000.
    std::snprintf(buf, sizeof buf, "%02d-%02d-%04d", t.tm_mon + 1, t.tm_mday, t.tm_year + 1900);
    return Value::str(buf);
}

Value fnTime(Interpreter &, const Expr &, const Value *, int) {
    std::tm t{};
    if (!localNow(t))
        return Value::str({});
    char buf[64];
    std::snprintf(buf, sizeof buf, "%02d:%02d:%02d", t.tm_hour, t.tm_min, t.tm_sec);
    return Value::str(buf);
}

Value fnTimer(Interpreter &, const Expr &, const Value *, int) { return num(clockSeconds()); }

// ---- Arrays and choice ----

Value bound(Interpreter &in, const Expr &call, const Value *a, int argc, bool upper) {
    if (argc < 1)
        return num(0);
    std::string name = arrayNameArg(call, a, argc);
    const ArrayVar *arr = in.findArray(name);
    const char *fn = upper ? "UBOUND" : "LBOUND";
    if (!arr) {
        in.message(std::string("Array not found in ") + fn + ": " + name);
        return num(0);
    }
    int64_t dim = argc >= 2 ? floorToInt(argNum(a, argc, 1)) : 1;
    if (dim == 1)
        return num(static_cast<double>(upper ? arr->hi1 : arr->lo1));
    if (dim == 2 && arr->dims == 2)
        return num(static_cast<double>(upper ? arr->hi2 : arr->lo2));
    // A number that isn't negative gets an extra space where the minus sign would stand.
    in.message(std::string("Invalid dimension in ") + fn + ": " + (dim >= 0 ? " " : "") +
               std::to_string(dim));
    return num(0);
}

Value fnUbound(Interpreter &in, const Expr &call, const Value *a, int argc) {
    return bound(in, call, a, argc, true);
}
Value fnLbound(Interpreter &in, const Expr &call, const Value *a, int argc) {
    return bound(in, call, a, argc, false);
}

Value fnEmpty(Interpreter &in, const Expr &call, const Value *a, int argc) {
    if (argc < 1)
        return Value::boolean(true);
    // The array lookup comes first: an argument that names an existing array is judged by its
    // bounds, not by its value. Otherwise a number is empty when it is 0 and a text when it has no
    // characters.
    if (const ArrayVar *arr = in.findArray(arrayNameArg(call, a, argc)))
        return Value::boolean(arr->hi1 < arr->lo1);
    if (a[0].isNumeric())
        return Value::boolean(a[0].num() == 0);
    return Value::boolean(a[0].text().empty());
}

// Returns the subscript of the first match, counted from the array's lower bound: with lower bound
// 1, a match at offset 2 gives 3. Failure is -1 rather than 0, since 0 can be a valid subscript.
Value fnFind(Interpreter &in, const Expr &call, const Value *a, int argc) {
    if (argc < 2)
        return num(-1);
    const ArrayVar *arr = in.findArray(arrayNameArg(call, a, argc));
    if (!arr || arr->dims != 1 || arr->hi1 < arr->lo1)
        return num(-1);
    // Taking the smaller of the two sizes keeps the scan within both.
    const int64_t n = std::min(arr->rows(), arr->count());
    if (arr->isText) {
        static const std::string none;
        // A number sought in a text array is treated as an empty text. The static string gives the
        // reference something to bind to without a copy.
        const std::string &want = a[1].isText() ? a[1].text() : none;
        for (int64_t i = 0; i < n; ++i)
            if (arr->texts[static_cast<std::size_t>(i)].str() == want)
                return num(static_cast<double>(arr->lo1 + i));
    } else {
        // A text sought in a numeric array counts as 0 and matches the first 0. The comparison is
        // exact, and a NaN matches nothing.
        const double want = argNum(a, argc, 1);
        for (int64_t i = 0; i < n; ++i)
            if (arr->nums[static_cast<std::size_t>(i)] == want)
                return num(static_cast<double>(arr->lo1 + i));
    }
    return num(-1);
}

// The condition and both branches were evaluated once, before the call; the
// chosen branch's value is returned whole.
Value fnIif(Interpreter &in, const Expr &, const Value *a, int argc) {
    if (argc < 3) {
        in.message("IIF requires 3 arguments: iif(condition, true_part, false_part)");
        return num(0);
    }
    return isTrue(a[0]) ? a[1] : a[2];
}

// ---- Keyboard ----

std::string keyName(const std::string &key) {
    if (key.empty())
        return key;
    // The cast matters where plain char is signed: byte 0xFF would otherwise be negative and never
    // equal 0xFF.
    const auto first = static_cast<unsigned char>(key[0]);
    // Two bytes led by 0xFF or 0 form an extended key, whose second byte is the scan code. Codes
    // not listed return the raw two bytes.
    if (key.size() == 2 && (first == 0xFF || first == 0)) {
        switch (static_cast<unsigned char>(key[1])) {
        case scancode::Up:
            return "up";
        case scancode::Down:
            return "down";
        case scancode::Left:
            return "left";
        case scancode::Right:
            return "right";
        case scancode::Home:
            return "home";
        case scancode::End:
            return "end";
        case scancode::PgUp:
            return "pgup";
        case scancode::PgDn:
            return "pgdn";
        case scancode::Del:
            return "del";
        case scancode::Ins:
            return "ins";
        default:
            return key;
        }
    }
    // Just the first byte is tested, so a longer sequence that starts with byte 27 also reads as
    // "esc". Ordinary characters are returned unchanged.
    switch (first) {
    case 27:
        return "esc";
    case 13:
        return "enter";
    case 8:
        return "backspace";
    case 9:
        return "tab";
    default:
        return key;
    }
}

// The next key by name, "" when none; with a timeout above 0, polls (1 ms
// apart) until a key arrives or the clock reaches the deadline.
Value fnInkey(Interpreter &in, const Expr &, const Value *a, int argc) {
    // Batch mode answers at once without touching the console, so a loop that waits for a key can
    // go on.
    if (in.batchMode)
        return Value::str("enter");
    std::string key = in.con.pollKey();
    const double wait = argNum(a, argc, 0);
    // The first poll has already happened, so a waiting key is returned without delay. In a
    // sandboxed run the timeout is ignored and that single poll decides.
    if (key.empty() && wait > 0 && !in.sandboxed) {
        const double deadline = clockSeconds() + wait;
        while (key.empty() && clockSeconds() < deadline) {
            // The pause keeps the loop from using the processor fully while it waits.
            in.con.sleepMs(1);
            key = in.con.pollKey();
        }
    }
    return Value::str(keyName(key));
}

} // namespace

// The comparison is exact, so names must arrive in lower case and with their "$". Aliases share
// one function, which means "ln" accepts a base just as "log" does. nullptr tells the caller that
// the name isn't in this table.
BuiltinFn numericBuiltin(std::string_view n) {
    struct Entry {
        std::string_view name;
        BuiltinFn fn;
    };
    static const Entry entries[] = {
        {"rnd", fnRnd},
        {"abs", unary<doAbs>},
        {"sgn", unary<doSgn>},
        {"sqr", unary<doSqr>},
        {"sqrt", unary<doSqr>},
        {"int", unary<doFloor>},
        {"floor", unary<doFloor>},
        {"ceil", unary<doCeil>},
        {"fix", unary<doFix>},
        {"frac", unary<doFrac>},
        {"remainder", fnRemainder},
        {"round", fnRound},
        {"min", fnMin},
        {"max", fnMax},
        {"sin", unary<doSin>},
        {"cos", unary<doCos>},
        {"tan", unary<doTan>},
        {"asin", unary<doAsin>},
        {"acos", unary<doAcos>},
        {"atn", unary<doAtan>},
        {"atan", unary<doAtan>},
        {"atan2", fnAtan2},
        {"exp", unary<doExp>},
        {"log10", unary<doLog10>},
        {"log", fnLog},
        {"ln", fnLog},
        {"sinh", unary<doSinh>},
        {"cosh", unary<doCosh>},
        {"tanh", unary<doTanh>},
        {"isnan", unary<doIsNan>},
        {"isinf", unary<doIsInf>},
        {"date$", fnDate},
        {"time$", fnTime},
        {"timer", fnTimer},
        {"ubound", fnUbound},
        {"lbound", fnLbound},
        {"sum", fnSum},
        {"avg", fnAvg},
        {"empty", fnEmpty},
        {"find", fnFind},
        {"iif", fnIif},
        {"inkey$", fnInkey},
        {"inkey", fnInkey},
    };
    for (const Entry &e : entries)
        if (e.name == n)
            return e.fn;
    return nullptr;
}

} // namespace qv
