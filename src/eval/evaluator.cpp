// The evaluator: literals, names, operators (with the rational and complex
// routes) and calls of built-ins, user FUNCTIONs and array elements.
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "eval/builtins.h"
#include "eval/numcode.h"
#include "lib/complex.h"
#include "lib/rational.h"
#include "parser/parser.h"
#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// A number is true unless it is 0. A text is true when it holds any character but a space, so ""
// and "   " are false while "0" is true. AND, OR and NOT judge their operands by this rule.
bool truthTrimmed(const Value& v) {
    if (v.isNumeric()) return v.num() != 0;
    for (char c : v.text())
        if (c != ' ') return true;
    return false;
}

// Runs a built-in for a name written without parentheses. The function receives a null argument
// pointer and a count of 0, so it must test the count before it reads an argument. A negative id,
// meaning no such built-in, gives 0.
Value callBuiltinId(Interpreter& in, const Expr& e, int id) {
    if (id < 0) return Value::number(0);
    return builtinInfo(id).fn(in, e, nullptr, 0);
}

Value constantValue(Interpreter& in, const Expr& e) {
    switch (e.constant) {
    case NameConst::Pi: return Value::number(3.141592653589793);
    case NameConst::Tau: return Value::number(6.283185307179586);
    case NameConst::Euler: return Value::number(2.718281828459045);
    case NameConst::Epsilon: return Value::number(2.220446049250313e-16);
    case NameConst::Null: return Value::number(0);
    case NameConst::Inf: return Value::number(std::numeric_limits<double>::infinity());
    case NameConst::NaN: return Value::number(std::numeric_limits<double>::quiet_NaN());
    case NameConst::Date: {
        // The id is looked up the first time this case runs and then kept, as the four cases below
        // do too. Only the lookup is saved: the built-in itself runs at every evaluation, so the
        // value stays current.
        static const int id = findBuiltin("date$");
        return callBuiltinId(in, e, id);
    }
    case NameConst::Time: {
        static const int id = findBuiltin("time$");
        return callBuiltinId(in, e, id);
    }
    case NameConst::Timer: {
        static const int id = findBuiltin("timer");
        return callBuiltinId(in, e, id);
    }
    case NameConst::Rnd: {
        static const int id = findBuiltin("rnd");
        return callBuiltinId(in, e, id);
    }
    case NameConst::Inkey: {
        static const int id = findBuiltin("inkey$");
        return callBuiltinId(in, e, id);
    }
    case NameConst::None: break;
    }
    return Value::number(0);
}

// Declared ahead because rationalOp and complexOp hand the operators they don't cover to it.
Value generalOp(Interpreter& in, Op op, const Value& l, const Value& r);

// + - * / ^ (whole exponents) and the comparisons on exact fractions; every
// other operator, and a power that isn't whole, works on the numbers.
Value rationalOp(Interpreter& in, Op op, const Value& l, const Value& r) {
    double ex = r.isNumeric() ? r.num() : 0;
    switch (op) {
    case Op::Pow:
        // trunc leaves an infinity unchanged, so the comparison alone would let an infinite
        // exponent through to wholeExponent; the isfinite test stops it. An exponent of 3 stays on
        // the exact route, 0.5 goes to std::pow.
        if (!std::isfinite(ex) || ex != std::trunc(ex)) return generalOp(in, op, l, r);
        break;
    case Op::Add:
    case Op::Sub:
    case Op::Mul:
    case Op::Div:
    case Op::Eq:
    case Op::Ne:
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: break;
    default: return generalOp(in, op, l, r);
    }
    Fraction a, b, out;
    // A fault in the conversion is reported, and the operation still goes on with the fraction
    // left in a.
    reportRatFault(in, valueToFraction(l, a));
    if (op == Op::Pow)
        b = {wholeExponent(ex), 1};
    else
        reportRatFault(in, valueToFraction(r, b));
    switch (op) {
    // Comparing the parts is enough only while equal values have equal parts: 1/2 and 2/4 must
    // both arrive here as 1/2, with the sign kept in the same place. The ordering operators below
    // use fractionCompare instead.
    case Op::Eq: return Value::boolean(a.n == b.n && a.d == b.d);
    case Op::Ne: return Value::boolean(!(a.n == b.n && a.d == b.d));
    case Op::Lt: return Value::boolean(fractionCompare(a, b) < 0);
    case Op::Gt: return Value::boolean(fractionCompare(a, b) > 0);
    case Op::Le: return Value::boolean(fractionCompare(a, b) <= 0);
    case Op::Ge: return Value::boolean(fractionCompare(a, b) >= 0);
    default: break;
    }
    // The result needs no test: only the five arithmetic operators get this far, and a power has
    // its exponent set to denominator 1 above, so rationalArith has no case to refuse.
    rationalArith(in, op, a, b, out);
    return Value::rational(out.n, out.d);
}

Value complexOp(Interpreter& in, Op op, const Value& l, const Value& r) {
    // A text operand counts as 0 and an operand that isn't complex gets the imaginary part 0, so
    // complex plus text is no type mismatch here, unlike number plus text in generalOp.
    Cplx a{l.isNumeric() ? l.num() : 0, l.isComplex() ? l.im() : 0};
    Cplx b{r.isNumeric() ? r.num() : 0, r.isComplex() ? r.im() : 0};
    if (op == Op::Eq || op == Op::Ne) {
        // Both parts must lie within 1e-12 of each other, an absolute tolerance: parts that differ
        // by 5e-13 are equal, by 2e-12 they are not. A NaN part fails the test, so such a value is
        // unequal even to itself.
        bool eq = std::fabs(a.re - b.re) < 1e-12 && std::fabs(a.im - b.im) < 1e-12;
        return Value::boolean(op == Op::Eq ? eq : !eq);
    }
    Cplx out;
    // False means the operator is not one of + - * / ^. Ordering, logic, \, MOD and & then go to
    // generalOp, which reads only num(), the real part, of a complex operand.
    if (!complexArith(in, op, a, b, out)) return generalOp(in, op, l, r);
    return Value::complex(out.re, out.im);
}

Value generalOp(Interpreter& in, Op op, const Value& l, const Value& r) {
    const bool bothNum = l.isNumeric() && r.isNumeric();
    const double a = l.isNumeric() ? l.num() : 0, b = r.isNumeric() ? r.num() : 0;
    switch (op) {
    case Op::Concat:
        if (l.isText() && r.isText()) return Value::str(l.text() + r.text());
        in.fatal("Type mismatch: '&' operator requires string operands");
        return Value::number(0);
    case Op::Add:
        if (bothNum) return Value::number(a + b);
        if (l.isText() && r.isText()) return Value::str(l.text() + r.text());
        in.fatal("Type mismatch: cannot mix number and string with '+'");
        return Value::number(0);
    case Op::Sub: return Value::number(a - b);
    case Op::Mul: return Value::number(a * b);
    case Op::Div: return Value::number(b == 0 ? 0 : a / b);
    case Op::Pow: return Value::number(std::pow(a, b));
    case Op::IntDiv:
    case Op::Mod: {
        int64_t y = roundEvenToInt32(b);
        if (y == 0) {
            in.message(op == Op::IntDiv ? "Division by zero in \\" : "Division by zero in MOD");
            return Value::number(0);
        }
        int64_t x = roundEvenToInt32(a);
        return Value::number(static_cast<double>(op == Op::IntDiv ? x / y : x % y));
    }
    case Op::Lt:
    case Op::Gt:
    case Op::Le:
    case Op::Ge: {
        if (bothNum) {
            bool res = op == Op::Lt ? a < b : op == Op::Gt ? a > b : op == Op::Le ? a <= b : a >= b;
            return Value::boolean(res);
        }
        // Two texts compare byte by byte, and a prefix comes before the longer text: "B" < "a" and
        // "ab" < "abc".
        int c = l.text().compare(r.text());
        bool res = op == Op::Lt ? c < 0 : op == Op::Gt ? c > 0 : op == Op::Le ? c <= 0 : c >= 0;
        return Value::boolean(res);
    }
    case Op::Eq:
    case Op::Ne: {
        bool eq = bothNum ? a == b : l.text() == r.text();
        return Value::boolean(op == Op::Eq ? eq : !eq);
    }
    // Both operands were evaluated before this call, so neither AND nor OR skips the side effects
    // of its right side; the C++ short circuit saves only a truth test.
    case Op::And: return Value::boolean(truthTrimmed(l) && truthTrimmed(r));
    case Op::Or: return Value::boolean(truthTrimmed(l) || truthTrimmed(r));
    case Op::Xor: return Value::boolean(isTrue(l) != isTrue(r));
    case Op::Not: break;
    }
    return Value::number(0);
}

// The operator applied to its evaluated operands (l may be taken over).
[[gnu::always_inline]] inline Value applyOperator(Interpreter& in, Op op, Value& l, const Value& r) {
    // Plain numbers first: the common case.
    if (l.kind == ValueKind::Number && r.kind == ValueKind::Number) {
        // These results must agree with generalOp, since the same operator may arrive by either
        // route. Booleans have a kind of their own and don't enter here.
        switch (op) {
        case Op::Add: return Value::number(l.num() + r.num());
        case Op::Sub: return Value::number(l.num() - r.num());
        case Op::Mul: return Value::number(l.num() * r.num());
        case Op::Div: return Value::number(r.num() == 0 ? 0 : l.num() / r.num());
        case Op::Pow: return Value::number(std::pow(l.num(), r.num()));
        case Op::IntDiv:
        case Op::Mod: {
            // Whole numbers of 32 bits; a zero divisor takes the general
            // route, which reports it.
            const int64_t y = roundEvenToInt32(r.num());
            if (y == 0) break;
            const int64_t x = roundEvenToInt32(l.num());
            return Value::number(static_cast<double>(op == Op::Mod ? x % y : x / y));
        }
        case Op::Lt: return Value::boolean(l.num() < r.num());
        case Op::Gt: return Value::boolean(l.num() > r.num());
        case Op::Le: return Value::boolean(l.num() <= r.num());
        case Op::Ge: return Value::boolean(l.num() >= r.num());
        case Op::Eq: return Value::boolean(l.num() == r.num());
        case Op::Ne: return Value::boolean(l.num() != r.num());
        default: break;
        }
        return generalOp(in, op, l, r);
    }
    if (l.isText() && r.isText() && (op == Op::Add || op == Op::Concat)) {
        // The limit is tested on the combined length before anything is appended, so l is still
        // unchanged when the text would be too long.
        if (in.textTooLong(l.text().size() + r.text().size())) return Value::number(0);
        l.editText() += r.text(); // the left operand's buffer, when nobody shares it
        // Moves the text out of the caller's l, which must not be read again before it is assigned
        // anew.
        return std::move(l);
    }
    if ((l.isRational() || r.isRational()) && !l.isComplex() && !r.isComplex())
        return rationalOp(in, op, l, r);
    // Complex wins over rational: a rational paired with a complex operand fails the test above
    // and comes here, losing its exact form. A rational with a number or a text stays on the
    // fraction route.
    if (l.isComplex() || r.isComplex()) return complexOp(in, op, l, r);
    return generalOp(in, op, l, r);
}

// An operator node other than "not": the link of a left-associative chain.
bool isChainLink(const Expr* e) { return e && e->kind == ExprKind::Operator && e->op != Op::Not; }

Value evalOperator(Interpreter& in, const Expr& e) {
    // NOT has its single operand on the right, so it is handled before any code that follows
    // e.left.
    if (e.op == Op::Not) {
        Value x = evaluate(in, e.right.get());
        return Value::boolean(!truthTrimmed(x));
    }
    // A tree over plain numbers runs as numeric code; the general route
    // takes over when the code gives up, or when the tree doesn't qualify.
    if (const NumCode* code = numericCode(in, e)) {
        double x;
        // When runNumeric returns false, the whole tree is evaluated again below, so a run that
        // gives up must not leave effects that a second evaluation would repeat. A comparison
        // comes back as a number and is turned into a boolean here, to match the kind that
        // applyOperator gives.
        if (runNumeric(in, *code, x)) return code->comparison ? Value::boolean(x != 0) : Value::number(x);
    }
    // A short chain recurses, as any expression does. A long one,
    // ((a + b) - c) * d ..., is walked along its left spine in a loop, in the
    // order recursion would take (each left operand before its right one),
    // so a chain of any length needs the stack of one operator.
    constexpr int kShortChain = 8;
    // Counts the operators below e on the left side and stops at 9, so the test stays cheap on a
    // long chain. Nine operators in a row make 8 links and recurse; ten make 9 links and take the
    // loop.
    int links = 0;
    for (const Expr* n = e.left.get(); isChainLink(n) && links <= kShortChain; n = n->left.get())
        ++links;
    if (links <= kShortChain) {
        // Two separate statements fix the order, left before right; as arguments of one call C++
        // could evaluate them in either order, and a FUNCTION in one operand may change what the
        // other reads.
        Value l = evaluate(in, e.left.get());
        Value r = evaluate(in, e.right.get());
        return applyOperator(in, e.op, l, r);
    }
    std::vector<const Expr*> spine;
    const Expr* n = &e;
    // Collects the operators from the root downward and stops with n at the innermost one, which
    // is not put in spine. For ((a + b) - c) * d, spine holds * and -, and n is the +.
    while (isChainLink(n->left.get())) {
        spine.push_back(n);
        n = n->left.get();
    }
    Value acc = evaluate(in, n->left.get());
    Value r = evaluate(in, n->right.get());
    acc = applyOperator(in, n->op, acc, r);
    // Goes back up from the innermost operator: with acc holding a + b, it applies - c and then *
    // d.
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        r = evaluate(in, (*it)->right.get());
        acc = applyOperator(in, (*it)->op, acc, r);
    }
    return acc;
}


// A name is tried as a built-in, then as a FUNCTION, and last as an array, so a FUNCTION hides an
// array of the same name. Only the first three arguments are evaluated here.
Value evalCall(Interpreter& in, const Expr& e) {
    const int argc = static_cast<int>(e.args.size());
    Value pre[3];
    for (int i = 0; i < argc && i < 3; ++i) pre[i] = evaluate(in, e.args[static_cast<std::size_t>(i)].get());
    // A fatal error in an argument ends the statement, SYSTEM inside one
    // ends the run: nothing more is called or reported for this expression.
    if (in.stopped()) return Value::number(0);

    // argc is the full count and may exceed 3, while pre holds three values. A built-in that uses
    // a fourth argument must evaluate it from the node itself.
    if (e.builtin >= 0) return builtinInfo(e.builtin).fn(in, e, pre, argc);

    // -2 means not looked up yet and -1 means no FUNCTION of that name; the answer stays on the
    // node. A procedure that is not a FUNCTION also gives -1, so the name is then tried as an
    // array.
    if (e.procIndex == -2) {
        int p = findProcedure(in, e.text);
        e.procIndex = (p >= 0 && in.procs[static_cast<std::size_t>(p)].isFunction) ? p : -1;
    }
    if (e.procIndex >= 0) {
        // Each argument is evaluated once: the first three were evaluated above.
        static_assert(kArgsAtHand == 3);
        const std::size_t ready = e.args.size() < kArgsAtHand ? e.args.size() : kArgsAtHand;
        return callWithArguments(in, e.procIndex, e.args.begin(), e.args.size(), pre, ready);
    }

    // The array is fetched after the arguments were evaluated, because a FUNCTION among them may
    // erase or redimension it and leave an earlier pointer dangling.
    ArrayVar* a = callArray(in, e);
    if (!a) {
        in.message("Unknown function or array: " + e.text);
        return Value::number(0);
    }
    if (argc != a->dims || argc == 0) {
        in.message("Wrong number of dimensions for array: " + e.text);
        return Value::number(0);
    }
    // Subscripts round down: 2.7 reads element 2 and -0.5 asks for element -1. The second one is
    // read only for a two-dimensional array.
    int64_t i = floorToInt(pre[0].num());
    int64_t j = a->dims == 2 ? floorToInt(pre[1].num()) : 0;
    int64_t off = elementOffset(*a, i, j);
    if (off < 0) {
        in.message("Subscript out of range: " + e.text);
        return Value::number(0);
    }
    if (a->isText) return Value::ofText(a->texts[static_cast<std::size_t>(off)]);
    return Value::number(a->nums[static_cast<std::size_t>(off)]);
}

} // namespace

// Looks the name up again only when the interpreter's arrayGen differs from the one stored at the
// node. A null result is cached too. Whatever creates, removes or moves an array must therefore
// change arrayGen, or this returns a stale pointer.
ArrayVar* callArray(Interpreter& in, const Expr& e) {
    if (e.args.arrayGen() != in.arrayGen) {
        e.args.arrayCache() = in.findArray(e.text);
        e.args.arrayGen() = in.arrayGen;
    }
    return e.args.arrayCache();
}

// Gives code outside this source the same operator rules; l may be moved from, so the caller must
// not rely on its value afterwards.
Value applyBinaryOperator(Interpreter& in, Op op, Value& l, const Value& r) {
    return applyOperator(in, op, l, r);
}

// False means that no FUNCTION call was found in the whole tree; true may also just mean that the
// tree was too large to check. A built-in or array access doesn't count itself, but its arguments
// are searched. A null root gives false.
bool mayRunUserCode(Interpreter& in, const Expr* root) {
    // A fixed, small worklist: the pieces and arguments asked about are short
    // expressions, and anything larger is simply treated as unknown.
    constexpr int kMaxPending = 32;
    const Expr* todo[kMaxPending];
    int n = 0;
    const Expr* e = root;
    while (e) {
        if (e->kind == ExprKind::Operator) {
            if (n + 2 > kMaxPending) return true;
            if (e->left) todo[n++] = e->left.get();
            if (e->right) todo[n++] = e->right.get();
        } else if (e->kind == ExprKind::Call) {
            if (e->builtin < 0) {
                // The same lookup and cache as in evalCall, so whichever of the two meets the node
                // first settles procIndex for both.
                if (e->procIndex == -2) {
                    int p = findProcedure(in, e->text);
                    e->procIndex =
                        (p >= 0 && in.procs[static_cast<std::size_t>(p)].isFunction) ? p : -1;
                }
                if (e->procIndex >= 0) return true;
            }
            if (n + static_cast<int>(e->args.size()) > kMaxPending) return true;
            for (const ExprPtr& a : e->args)
                if (a) todo[n++] = a.get();
        }
        e = n > 0 ? todo[--n] : nullptr;
    }
    return false;
}

// Returns false, with out untouched and nothing reported, for an operator other than + - * / ^. A
// fault still returns true: it is reported, and out keeps what the kernel left there.
bool complexArith(Interpreter& in, Op op, Cplx a, Cplx b, Cplx& out) {
    unsigned faults = kCplxOk;
    switch (op) {
    case Op::Add: out = cplxAdd(a, b); break;
    case Op::Sub: out = cplxSub(a, b); break;
    case Op::Mul: out = cplxMul(a, b); break;
    case Op::Div:
        if (!cplxDiv(a, b, out)) faults |= kCplxDivByZero;
        break;
    case Op::Pow: out = cplxPow(a, b, faults); break;
    default: return false;
    }
    reportCplxFaults(in, faults);
    return true;
}

// Like complexArith, but a power also returns false when its exponent has a denominator other than
// 1. The operands are copies, so out may be the variable that one of them came from.
bool rationalArith(Interpreter& in, Op op, Fraction a, Fraction b, Fraction& out) {
    RatFault fault;
    switch (op) {
    case Op::Add: fault = fractionAdd(a, b, out); break;
    case Op::Sub: fault = fractionSub(a, b, out); break;
    case Op::Mul: fault = fractionMul(a, b, out); break;
    case Op::Div: fault = fractionDiv(a, b, out); break;
    case Op::Pow:
        if (b.d != 1) return false;
        fault = fractionPow(a, b.n, out);
        break;
    default: return false;
    }
    reportRatFault(in, fault);
    return true;
}

Value evaluate(Interpreter& in, const Expr* e) {
    if (!e) return Value::number(0);
    // Deep nesting inside deep recursion ends with a message, not a crash.
    if ((e->kind == ExprKind::Operator || e->kind == ExprKind::Call) && in.stackOverflow())
        return Value::number(0);
    switch (e->kind) {
    case ExprKind::Number: return Value::number(e->num);
    case ExprKind::String:
        // The text is built at the first evaluation and kept on the node, so a literal in a loop
        // is not built again each time. An empty literal leaves the pointer null.
        if (!e->literal && !e->text.empty()) e->literal = Text(e->text).release();
        return Value::ofText(Text::share(e->literal));
    case ExprKind::Boolean: return Value::boolean(e->boolValue);
    case ExprKind::Imaginary: return Value::complex(0, e->num);
    case ExprKind::Rational: return Value::rational(e->rnum, e->rden);
    case ExprKind::Variable:
        // A built-in name is recognised before any variable is read, so a variable can't replace
        // it at this node. A record variable then gives its own name as text instead of a stored
        // value.
        if (e->constant != NameConst::None) return constantValue(in, *e);
        if (in.isRecordVar(e->var)) return Value::str(e->var.name);
        return in.readVar(e->var);
    case ExprKind::Operator: return evalOperator(in, *e);
    case ExprKind::Call: return evalCall(in, *e);
    }
    return Value::number(0);
}

} // namespace qv
