#include "eval/numcode.h"

#include <cmath>
#include <memory>

#include "parser/parser.h"
#include "runtime/exec.h"

namespace qv {

namespace {

using Ins = NumCode::Ins;

// Deeper trees are left to the general route; the program's stack of
// doubles has room for this many values.
constexpr int kMaxNesting = 32;
constexpr int kStackSize = kMaxNesting + 2;


bool operatorIns(Op op, Ins& out) {
    switch (op) {
    case Op::Add: out = Ins::Add; return true;
    case Op::Sub: out = Ins::Sub; return true;
    case Op::Mul: out = Ins::Mul; return true;
    case Op::Div: out = Ins::Div; return true;
    case Op::Pow: out = Ins::Pow; return true;
    case Op::IntDiv: out = Ins::IntDiv; return true;
    case Op::Mod: out = Ins::Mod; return true;
    case Op::Lt: out = Ins::Lt; return true;
    case Op::Gt: out = Ins::Gt; return true;
    case Op::Le: out = Ins::Le; return true;
    case Op::Ge: out = Ins::Ge; return true;
    case Op::Eq: out = Ins::Eq; return true;
    case Op::Ne: out = Ins::Ne; return true;
    default: return false;
    }
}

// Appends the steps that leave e's value on the stack, which holds `depth`
// values before them; e is `nesting` levels below the top. False when e
// doesn't qualify.
bool compile(Interpreter& in, const Expr* e, int depth, int nesting,
             std::vector<NumCode::Step>& out) {
    if (depth >= kStackSize - 1 || nesting > kMaxNesting) return false;
    NumCode::Step st{};
    if (!e) { // an absent operand (unary minus) counts as 0
        st.ins = Ins::Const;
        st.k = 0;
        out.push_back(st);
        return true;
    }
    switch (e->kind) {
    case ExprKind::Number:
        st.ins = Ins::Const;
        st.k = e->num;
        out.push_back(st);
        return true;
    case ExprKind::Boolean:
        st.ins = Ins::Const;
        st.k = e->boolValue ? 1 : 0;
        out.push_back(st);
        return true;
    case ExprKind::Variable:
        if (e->constant != NameConst::None || e->var.dollar) return false;
        st.ins = Ins::Var;
        st.slot = e->var.slot;
        st.var = &e->var;
        out.push_back(st);
        return true;
    case ExprKind::Call: {
        if (e->builtin >= 0) return false;
        if (e->procIndex == -2) {
            int p = findProcedure(in, e->text);
            e->procIndex = (p >= 0 && in.procs[static_cast<std::size_t>(p)].isFunction) ? p : -1;
        }
        if (e->procIndex != -1) return false;
        const std::size_t argc = e->args.size();
        if (argc == 0 || argc > 2) return false;
        for (std::size_t k = 0; k < argc; ++k)
            if (!compile(in, e->args[k].get(), depth + static_cast<int>(k), nesting + 1, out))
                return false;
        st.ins = argc == 1 ? Ins::Elem1 : Ins::Elem2;
        st.call = e;
        out.push_back(st);
        return true;
    }
    case ExprKind::Operator:
        if (!operatorIns(e->op, st.ins)) return false;
        if (!compile(in, e->left.get(), depth, nesting + 1, out) ||
            !compile(in, e->right.get(), depth + 1, nesting + 1, out))
            return false;
        out.push_back(st);
        return true;
    default:
        return false;
    }
}

// The element (i [, j]) of the numeric array a call node names; false when
// there is no such element.
bool element(Interpreter& in, const Expr& call, int argc, double i, double j, double& x) {
    const ArrayVar* a = callArray(in, call);
    if (!a || a->isText || a->dims != argc) return false;
    int64_t off = elementOffset(*a, floorToInt(i), argc == 2 ? floorToInt(j) : 0);
    if (off < 0) return false;
    x = a->nums[static_cast<std::size_t>(off)];
    return true;
}

} // namespace

void freeNumCode(void* code) {
    if (code && code != kNoNumCode) delete static_cast<NumCode*>(code);
}

const NumCode* compileNumericCode(Interpreter& in, const Expr& e) {
    auto code = std::make_unique<NumCode>();
    if (e.op == Op::Not || !compile(in, &e, 0, 0, code->steps)) {
        e.code = kNoNumCode;
        return nullptr;
    }
    code->comparison = e.op >= Op::Eq && e.op <= Op::Ge;
    code->steps.shrink_to_fit();
    e.code = code.release();
    return static_cast<const NumCode*>(e.code);
}

namespace {

// A leaf's value: a literal, or a numeric variable that holds a number or a
// truth value (or nothing yet, 0).
[[gnu::always_inline]] inline bool leaf(Interpreter& in, const NumCode::Step& s, bool registered,
                                        double& x) {
    if (s.ins == Ins::Const) {
        x = s.k;
        return true;
    }
    // A variable named as text or as a record by DIM ... AS reads as such.
    if (registered && (in.isTextVar(*s.var) || in.isRecordVar(*s.var))) return false;
    const Cell& c = in.cells[static_cast<std::size_t>(s.slot)];
    if (c.kind == Cell::Kind::Text) return false;
    x = c.kind == Cell::Kind::Empty ? 0 : c.num;
    return true;
}

// An operator on two numbers, as the general route works it out.
[[gnu::always_inline]] inline bool binary(Ins ins, double a, double b, double& x) {
    switch (ins) {
    case Ins::Add: x = a + b; return true;
    case Ins::Sub: x = a - b; return true;
    case Ins::Mul: x = a * b; return true;
    case Ins::Div: x = b == 0 ? 0 : a / b; return true;
    case Ins::Pow: x = std::pow(a, b); return true;
    case Ins::IntDiv:
    case Ins::Mod: {
        const int64_t y = roundEvenToInt32(b);
        if (y == 0) return false;
        const int64_t n = roundEvenToInt32(a);
        x = static_cast<double>(ins == Ins::Mod ? n % y : n / y);
        return true;
    }
    case Ins::Lt: x = a < b; return true;
    case Ins::Gt: x = a > b; return true;
    case Ins::Le: x = a <= b; return true;
    case Ins::Ge: x = a >= b; return true;
    case Ins::Eq: x = a == b; return true;
    case Ins::Ne: x = a != b; return true;
    default: return false;
    }
}

} // namespace

bool runNumeric(Interpreter& in, const NumCode& code, double& out) {
    const bool registered = !in.stringRegistry.empty() || !in.recordRegistry.empty();
    const NumCode::Step* p = code.steps.data();
    const std::size_t n = code.steps.size();
    // The commonest shape, two leaves and an operator, without the stack.
    if (n == 3 && p[0].ins <= Ins::Var && p[1].ins <= Ins::Var) {
        double a, b;
        return leaf(in, p[0], registered, a) && leaf(in, p[1], registered, b) &&
               binary(p[2].ins, a, b, out);
    }
    double st[kStackSize];
    int sp = 0;
    for (std::size_t k = 0; k < n; ++k) {
        const NumCode::Step& s = p[k];
        switch (s.ins) {
        case Ins::Const:
        case Ins::Var:
            if (!leaf(in, s, registered, st[sp])) return false;
            ++sp;
            break;
        case Ins::Elem1:
            if (!element(in, *s.call, 1, st[sp - 1], 0, st[sp - 1])) return false;
            break;
        case Ins::Elem2:
            --sp;
            if (!element(in, *s.call, 2, st[sp - 1], st[sp], st[sp - 1])) return false;
            break;
        default:
            --sp;
            if (!binary(s.ins, st[sp - 1], st[sp], st[sp - 1])) return false;
        }
    }
    out = st[0];
    return true;
}

} // namespace qv
