// The evaluator: literals, names, operators (with the rational and complex
// routes) and calls of built-ins, user FUNCTIONs and array elements.
#include <cmath>
#include <limits>
#include <vector>

#include "eval/builtins.h"
#include "lib/complex.h"
#include "lib/rational.h"
#include "parser/parser.h"
#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

bool truthTrimmed(const Value& v) {
    if (v.isNumeric()) return v.num != 0;
    for (char c : v.text)
        if (c != ' ') return true;
    return false;
}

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

Value generalOp(Interpreter& in, Op op, const Value& l, const Value& r);

// + - * / ^ (whole exponents) and the comparisons on exact fractions; every
// other operator, and a power that isn't whole, works on the numbers.
Value rationalOp(Interpreter& in, Op op, const Value& l, const Value& r) {
    double ex = r.isNumeric() ? r.num : 0;
    switch (op) {
    case Op::Pow:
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
    reportRatFault(in, valueToFraction(l, a));
    if (op == Op::Pow)
        b = {wholeExponent(ex), 1};
    else
        reportRatFault(in, valueToFraction(r, b));
    switch (op) {
    case Op::Eq: return Value::boolean(a.n == b.n && a.d == b.d);
    case Op::Ne: return Value::boolean(!(a.n == b.n && a.d == b.d));
    case Op::Lt: return Value::boolean(fractionCompare(a, b) < 0);
    case Op::Gt: return Value::boolean(fractionCompare(a, b) > 0);
    case Op::Le: return Value::boolean(fractionCompare(a, b) <= 0);
    case Op::Ge: return Value::boolean(fractionCompare(a, b) >= 0);
    default: break;
    }
    rationalArith(in, op, a, b, out);
    return Value::rational(out.n, out.d);
}

Value complexOp(Interpreter& in, Op op, const Value& l, const Value& r) {
    Cplx a{l.isNumeric() ? l.num : 0, l.isComplex() ? l.im : 0};
    Cplx b{r.isNumeric() ? r.num : 0, r.isComplex() ? r.im : 0};
    if (op == Op::Eq || op == Op::Ne) {
        bool eq = std::fabs(a.re - b.re) < 1e-12 && std::fabs(a.im - b.im) < 1e-12;
        return Value::boolean(op == Op::Eq ? eq : !eq);
    }
    Cplx out;
    if (!complexArith(in, op, a, b, out)) return generalOp(in, op, l, r);
    return Value::complex(out.re, out.im);
}

Value generalOp(Interpreter& in, Op op, const Value& l, const Value& r) {
    const bool bothNum = l.isNumeric() && r.isNumeric();
    const double a = l.isNumeric() ? l.num : 0, b = r.isNumeric() ? r.num : 0;
    switch (op) {
    case Op::Concat:
        if (l.isText() && r.isText()) return Value::str(l.text + r.text);
        in.fatal("Type mismatch: '&' operator requires string operands");
        return Value::number(0);
    case Op::Add:
        if (bothNum) return Value::number(a + b);
        if (l.isText() && r.isText()) return Value::str(l.text + r.text);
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
        int c = l.text.compare(r.text);
        bool res = op == Op::Lt ? c < 0 : op == Op::Gt ? c > 0 : op == Op::Le ? c <= 0 : c >= 0;
        return Value::boolean(res);
    }
    case Op::Eq:
    case Op::Ne: {
        bool eq = bothNum ? a == b : l.text == r.text;
        return Value::boolean(op == Op::Eq ? eq : !eq);
    }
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
        switch (op) {
        case Op::Add: return Value::number(l.num + r.num);
        case Op::Sub: return Value::number(l.num - r.num);
        case Op::Mul: return Value::number(l.num * r.num);
        case Op::Lt: return Value::boolean(l.num < r.num);
        case Op::Gt: return Value::boolean(l.num > r.num);
        case Op::Le: return Value::boolean(l.num <= r.num);
        case Op::Ge: return Value::boolean(l.num >= r.num);
        case Op::Eq: return Value::boolean(l.num == r.num);
        case Op::Ne: return Value::boolean(l.num != r.num);
        default: return generalOp(in, op, l, r);
        }
    }
    if (l.isText() && r.isText() && (op == Op::Add || op == Op::Concat)) {
        if (in.textTooLong(l.text.size() + r.text.size())) return Value::number(0);
        l.text += r.text; // reuse the left operand's buffer
        return std::move(l);
    }
    if ((l.isRational() || r.isRational()) && !l.isComplex() && !r.isComplex())
        return rationalOp(in, op, l, r);
    if (l.isComplex() || r.isComplex()) return complexOp(in, op, l, r);
    return generalOp(in, op, l, r);
}

// An operator node other than "not": the link of a left-associative chain.
bool isChainLink(const Expr* e) { return e && e->kind == ExprKind::Operator && e->op != Op::Not; }

Value evalOperator(Interpreter& in, const Expr& e) {
    if (e.op == Op::Not) {
        Value x = evaluate(in, e.right.get());
        return Value::boolean(!truthTrimmed(x));
    }
    // A short chain recurses, as any expression does. A long one,
    // ((a + b) - c) * d ..., is walked along its left spine in a loop, in the
    // order recursion would take (each left operand before its right one),
    // so a chain of any length needs the stack of one operator.
    constexpr int kShortChain = 8;
    int links = 0;
    for (const Expr* n = e.left.get(); isChainLink(n) && links <= kShortChain; n = n->left.get())
        ++links;
    if (links <= kShortChain) {
        Value l = evaluate(in, e.left.get());
        Value r = evaluate(in, e.right.get());
        return applyOperator(in, e.op, l, r);
    }
    std::vector<const Expr*> spine;
    const Expr* n = &e;
    while (isChainLink(n->left.get())) {
        spine.push_back(n);
        n = n->left.get();
    }
    Value acc = evaluate(in, n->left.get());
    Value r = evaluate(in, n->right.get());
    acc = applyOperator(in, n->op, acc, r);
    for (auto it = spine.rbegin(); it != spine.rend(); ++it) {
        r = evaluate(in, (*it)->right.get());
        acc = applyOperator(in, (*it)->op, acc, r);
    }
    return acc;
}

ArrayVar* callArray(Interpreter& in, const Expr& e) {
    if (e.args.arrayGen() != in.arrayGen) {
        e.args.arrayCache() = in.findArray(e.text);
        e.args.arrayGen() = in.arrayGen;
    }
    return e.args.arrayCache();
}

// A built-in called with at most three arguments, each a literal or a plain
// variable, where a text variable appears once: its text is lent to the
// argument instead of copied (the function gets its arguments read-only and
// evaluates nothing else), and given back afterwards. LEN(s$) or MID$(s$, i, 1)
// on a long text then cost nothing per call.
bool lendsTexts(Interpreter& in, const Expr& e) {
    if (e.args.size() > 3) return false;
    bool any = false;
    for (std::size_t i = 0; i < e.args.size(); ++i) {
        const Expr* a = e.args[i].get();
        if (!a || a->kind == ExprKind::String || a->kind == ExprKind::Number) continue;
        if (a->kind != ExprKind::Variable || a->constant != NameConst::None) return false;
        for (std::size_t j = 0; j < i; ++j) {
            const Expr* b = e.args[j].get();
            if (b && b->kind == ExprKind::Variable && b->var.slot == a->var.slot) return false;
        }
        const Cell& c = in.cells[static_cast<std::size_t>(a->var.slot)];
        if (c.kind == Cell::Kind::Text && in.isTextVar(a->var) && !in.isRecordVar(a->var))
            any = true;
    }
    return any;
}

Value callWithLentTexts(Interpreter& in, const Expr& e) {
    const int argc = static_cast<int>(e.args.size());
    // Gives the texts back however the call ends (out of memory included).
    // The cells are named by slot: the cell table may grow meanwhile.
    struct Loans {
        explicit Loans(Interpreter& interp) : in(interp) {}
        Interpreter& in;
        Value pre[3];
        int lent[3] = {-1, -1, -1};
        ~Loans() {
            for (int i = 0; i < 3; ++i)
                if (lent[i] >= 0)
                    in.cells[static_cast<std::size_t>(lent[i])].text.swap(pre[i].text);
        }
    } loans(in);
    Value* pre = loans.pre;
    for (int i = 0; i < argc; ++i) {
        const Expr* a = e.args[static_cast<std::size_t>(i)].get();
        if (a && a->kind == ExprKind::Variable) {
            Cell& c = in.cells[static_cast<std::size_t>(a->var.slot)];
            if (c.kind == Cell::Kind::Text && in.isTextVar(a->var) && !in.isRecordVar(a->var)) {
                pre[i].kind = ValueKind::Text;
                pre[i].text.swap(c.text);
                loans.lent[i] = a->var.slot;
                continue;
            }
        }
        pre[i] = evaluate(in, a);
    }
    if (in.pc == kEndMark || in.halted) return Value::number(0);
    return builtinInfo(e.builtin).fn(in, e, pre, argc);
}

Value evalCall(Interpreter& in, const Expr& e) {
    if (e.builtin >= 0 && lendsTexts(in, e)) return callWithLentTexts(in, e);
    const int argc = static_cast<int>(e.args.size());
    Value pre[3];
    for (int i = 0; i < argc && i < 3; ++i) pre[i] = evaluate(in, e.args[static_cast<std::size_t>(i)].get());
    // A fatal error in an argument ends the statement, SYSTEM inside one
    // ends the run: nothing more is called or reported for this expression.
    if (in.pc == kEndMark || in.halted) return Value::number(0);

    if (e.builtin >= 0) return builtinInfo(e.builtin).fn(in, e, pre, argc);

    if (e.procIndex == -2) {
        int p = findProcedure(in, e.text);
        e.procIndex = (p >= 0 && in.procs[static_cast<std::size_t>(p)].isFunction) ? p : -1;
    }
    if (e.procIndex >= 0) {
        // Each argument is evaluated once: the first three were evaluated above.
        std::vector<Value> args;
        args.reserve(static_cast<std::size_t>(argc));
        for (int i = 0; i < argc; ++i) {
            args.push_back(i < 3 ? std::move(pre[i])
                                 : evaluate(in, e.args[static_cast<std::size_t>(i)].get()));
            if (in.pc == kEndMark || in.halted) return Value::number(0);
        }
        return callProcedure(in, e.procIndex, args);
    }

    ArrayVar* a = callArray(in, e);
    if (!a) {
        in.message("Unknown function or array: " + e.text);
        return Value::number(0);
    }
    if (argc != a->dims || argc == 0) {
        in.message("Wrong number of dimensions for array: " + e.text);
        return Value::number(0);
    }
    int64_t i = floorToInt(pre[0].num);
    int64_t j = a->dims == 2 ? floorToInt(pre[1].num) : 0;
    int64_t off = elementOffset(*a, i, j);
    if (off < 0) {
        in.message("Subscript out of range: " + e.text);
        return Value::number(0);
    }
    if (a->isText) return Value::str(a->texts[static_cast<std::size_t>(off)]);
    return Value::number(a->nums[static_cast<std::size_t>(off)]);
}

} // namespace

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
    case ExprKind::String: return Value::str(e->text);
    case ExprKind::Boolean: return Value::boolean(e->boolValue);
    case ExprKind::Imaginary: return Value::complex(0, e->num);
    case ExprKind::Rational: return Value::rational(e->rnum, e->rden);
    case ExprKind::Variable:
        if (e->constant != NameConst::None) return constantValue(in, *e);
        if (in.isRecordVar(e->var)) return Value::str(e->var.name);
        return in.readVar(e->var);
    case ExprKind::Operator: return evalOperator(in, *e);
    case ExprKind::Call: return evalCall(in, *e);
    }
    return Value::number(0);
}

} // namespace qv
