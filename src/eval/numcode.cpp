/*
 * Turns an expression tree of numbers, numeric variables, numeric array elements and two-operand
 * operators into a flat list of steps, and runs that list on a small stack of doubles.
 * compileNumericCode builds the steps, fuses common pairs, gives each step its switch code and
 * stores the program in the expression node; runNumericSteps then executes it. Steps keep pointers
 * into the tree, so a program must not outlive the nodes it came from. A false result, from
 * compiling or from running, means that this route yields no value.
 */
#include "eval/numcode.h"

#include <memory>

#include "parser/parser.h"
#include "runtime/exec.h"

namespace qv {

namespace {

using Ins = NumCode::Ins;
using Bin = NumCode::Bin;
using Step = NumCode::Step;

// Deeper trees are left to the general route; the program's stack of
// doubles has room for this many values.
constexpr int kMaxNesting = 32;
constexpr int kStackSize = kMaxNesting + 2;

// Joins each variable step with the literal or variable operator step after
// it: the pair becomes one step that pushes their result.
void fuseVariableSteps(std::vector<Step>& steps) {
    std::vector<Step> out;
    out.reserve(steps.size());
    // For a + b * 2 the steps are Var a, Var b, OpK Mul 2, Op Add. Var a stays because another Var
    // follows it, while Var b and OpK Mul 2 become one VarOpK, leaving three steps.
    for (std::size_t k = 0; k < steps.size(); ++k) {
        const Step& s = steps[k];
        if (s.ins == Ins::Var && k + 1 < steps.size() &&
            (steps[k + 1].ins == Ins::OpK || steps[k + 1].ins == Ins::OpV)) {
            const Step& op = steps[k + 1];
            // The copy keeps the variable's own var and slot as the left operand. A Step has a
            // single slot, so a second variable travels only as var2 and its slot is read through
            // that pointer at run time.
            Step f = s;
            f.bin = op.bin;
            if (op.ins == Ins::OpK) {
                f.ins = Ins::VarOpK;
                f.k = op.k;
            } else {
                f.ins = Ins::VarOpV;
                f.var2 = op.var;
            }
            out.push_back(f);
            // Skips the operator step, which is now part of the fused one; without this it would
            // be applied twice.
            ++k;
            continue;
        }
        out.push_back(s);
    }
    steps = std::move(out);
}

bool binaryOf(Op op, Bin& out) {
    switch (op) {
    case Op::Add: out = Bin::Add; return true;
    case Op::Sub: out = Bin::Sub; return true;
    case Op::Mul: out = Bin::Mul; return true;
    case Op::Div: out = Bin::Div; return true;
    case Op::Pow: out = Bin::Pow; return true;
    case Op::IntDiv: out = Bin::IntDiv; return true;
    case Op::Mod: out = Bin::Mod; return true;
    case Op::Lt: out = Bin::Lt; return true;
    case Op::Gt: out = Bin::Gt; return true;
    case Op::Le: out = Bin::Le; return true;
    case Op::Ge: out = Bin::Ge; return true;
    case Op::Eq: out = Bin::Eq; return true;
    case Op::Ne: out = Bin::Ne; return true;
    default: return false;
    }
}

// A leaf the program reads without the stack: a literal (k) or a plain
// numeric variable (slot, var). False for anything else.
bool simpleLeaf(const Expr* e, Step& st) {
    if (!e) { // an absent operand (unary minus) counts as 0
        st.k = 0;
        st.ins = Ins::Const;
        return true;
    }
    switch (e->kind) {
    case ExprKind::Number:
        st.ins = Ins::Const;
        st.k = e->num;
        return true;
    case ExprKind::Boolean:
        st.ins = Ins::Const;
        st.k = e->boolValue ? 1 : 0;
        return true;
    case ExprKind::Variable:
        // Named constants and dollar variables fail here, and compile has no case for them either,
        // so one of them anywhere rejects the whole expression.
        if (e->constant != NameConst::None || e->var.dollar) return false;
        st.ins = Ins::Var;
        st.slot = e->var.slot;
        st.var = &e->var;
        return true;
    default:
        return false;
    }
}

// Appends the steps that leave e's value on the stack, which holds `depth`
// values before them; e is `nesting` levels below the top. False when e
// doesn't qualify.
bool compile(Interpreter& in, const Expr* e, int depth, int nesting, std::vector<Step>& out) {
    // Depth grows by at most one per nesting level, so at level 32 at most 32 values lie below the
    // new one, which fits the stack.
    if (depth >= kStackSize - 1 || nesting > kMaxNesting) return false;
    Step st{};
    // Also takes care of a null e, which must happen before e->kind is read below.
    if (simpleLeaf(e, st)) {
        out.push_back(st);
        return true;
    }
    switch (e->kind) {
    case ExprKind::Call: {
        if (e->builtin >= 0) return false;
        // A procIndex of -2 means the name has not been looked up yet. The answer is kept in the
        // node: the index of a function, or -1 when the name is no function and the call can be
        // read as an array element.
        if (e->procIndex == -2) {
            int p = findProcedure(in, e->text);
            e->procIndex = (p >= 0 && in.procs[static_cast<std::size_t>(p)].isFunction) ? p : -1;
        }
        if (e->procIndex != -1) return false;
        const std::size_t argc = e->args.size();
        if (argc == 0 || argc > 2) return false;
        // Argument k is compiled with k earlier arguments already on the stack. A failure may
        // leave partial steps in out, so the caller must drop the whole list.
        for (std::size_t k = 0; k < argc; ++k)
            if (!compile(in, e->args[k].get(), depth + static_cast<int>(k), nesting + 1, out))
                return false;
        st.ins = argc == 1 ? Ins::Elem1 : Ins::Elem2;
        st.call = e;
        out.push_back(st);
        return true;
    }
    case ExprKind::Operator: {
        if (!binaryOf(e->op, st.bin)) return false;
        // The left side goes first so that it lies below the right one; Sub, Div and other
        // operators depend on that order.
        if (!compile(in, e->left.get(), depth, nesting + 1, out)) return false;
        // A literal or variable on the right rides on the operator's step.
        if (Step leaf{}; simpleLeaf(e->right.get(), leaf)) {
            st.ins = leaf.ins == Ins::Const ? Ins::OpK : Ins::OpV;
            st.slot = leaf.slot;
            if (leaf.ins == Ins::Const)
                st.k = leaf.k;
            else
                st.var = leaf.var;
            out.push_back(st);
            return true;
        }
        if (!compile(in, e->right.get(), depth + 1, nesting + 1, out)) return false;
        st.ins = Ins::Op;
        out.push_back(st);
        return true;
    }
    default:
        return false;
    }
}

// The element (i [, j]) of the numeric array a call node names; false when
// there is no such element.
[[gnu::always_inline]] inline bool element(Interpreter& in, const Expr& call, int argc, double i,
                                           double j, double& x) {
    // The array remembered in the node is used only while its generation matches the
    // interpreter's; otherwise callArray finds it anew.
    const ArrayVar* a = call.args.arrayGen() == in.arrayGen ? call.args.arrayCache()
                                                            : callArray(in, call);
    if (!a || a->isText || a->dims != argc) return false;
    // The index i is a copy, so callers may pass the same variable as index and as x.
    const int64_t r = floorToInt(i);
    int64_t off;
    if (argc == 1) {
        if (r < a->lo1 || r > a->hi1) return false;
        // With lo1 = 1, an r of 3 gives offset 2. The offset is also checked against the stored
        // values, not just against the bounds.
        off = r - a->lo1;
        if (off >= static_cast<int64_t>(a->nums.size())) return false;
    } else {
        off = elementOffset(*a, r, floorToInt(j));
        if (off < 0) return false;
    }
    x = a->nums[static_cast<std::size_t>(off)];
    return true;
}

} // namespace

// Takes the untyped pointer kept in a node. Null and the kNoNumCode marker are not allocations and
// must not reach delete; the cast is needed for the steps to be destroyed too.
void freeNumCode(void* code) {
    if (code && code != kNoNumCode) delete static_cast<NumCode*>(code);
}

// The node owns the returned program, which freeNumCode releases. e.code is overwritten without
// being freed, so it must not hold a program on entry. On failure it gets kNoNumCode, which
// differs from null, and the result is null.
const NumCode* compileNumericCode(Interpreter& in, const Expr& e) {
    auto code = std::make_unique<NumCode>();
    if (e.op == Op::Not || !compile(in, &e, 0, 0, code->steps)) {
        e.code = kNoNumCode;
        return nullptr;
    }
    // Relies on Op keeping the comparison operators in one run from Eq to Ge.
    code->comparison = e.op >= Op::Eq && e.op <= Op::Ge;
    fuseVariableSteps(code->steps);
    code->steps.shrink_to_fit();
    // Must follow the fusing, which changes ins and bin but not code.
    for (Step& st : code->steps)
        st.code = NumCode::fused(st.ins, st.bin);
    const std::vector<Step>& s = code->steps;
    // True for a program such as a < 10, which is one fused step; a lone variable is also one
    // step, but a plain Var.
    code->single = s.size() == 1 && (s[0].ins == Ins::VarOpK || s[0].ins == Ins::VarOpV);
    e.code = code.release();
    return static_cast<const NumCode*>(e.code);
}

// Writes out only on success. For a + b * 2 with a = 5 and b = 3, Var a sets acc to 5, VarOpK
// saves 5 in st[1] and sets acc to 6, and Op Add pops the 5 and leaves 11.
bool runNumericSteps(Interpreter& in, const NumCode& code, double& out) {
    // Each operator form owns a block of kBins codes, one per Bin value. The order of the blocks
    // must agree with NumCode::fused, which assigns the codes.
    constexpr int kOp = NumCode::kFirstOp, kOpK = kOp + NumCode::kBins,
                  kOpV = kOpK + NumCode::kBins, kVarOpK = kOpV + NumCode::kBins,
                  kVarOpV = kVarOpK + NumCode::kBins;
    const bool typed = namesTyped(in);
    // The top of the stack is kept in acc, the values below it in st (st[0]
    // takes the empty acc of the first push).
    double st[kStackSize + 1];
    int sp = 0;
    double acc = 0;
    // A variable read; the names are checked only when some are typed.
    auto var = [&](const VarRef* v, int32_t slot, double& x) __attribute__((always_inline)) {
        if (typed && (in.isTextVar(*v) || in.isRecordVar(*v))) return false;
        return numericCellValue(in, slot, x);
    };
    for (const Step& s : code.steps) {
        double x, b;
        switch (s.code) {
        case static_cast<int>(Ins::Const):
            st[sp++] = acc;
            acc = s.k;
            break;
        case static_cast<int>(Ins::Var):
            if (!var(s.var, s.slot, x)) return false;
            st[sp++] = acc;
            acc = x;
            break;
        case static_cast<int>(Ins::Elem1):
            if (!element(in, *s.call, 1, acc, 0, acc)) return false;
            break;
        case static_cast<int>(Ins::Elem2):
            // The first index was pushed below the second, so it is popped from st while acc holds
            // the second. The element then replaces both.
            --sp;
            if (!element(in, *s.call, 2, st[sp], acc, acc)) return false;
            break;
// Each operator in its five forms, with the operator known to the compiler.
#define QV_NUM_OP(B)                                                                               \
    case kOp + static_cast<int>(Bin::B):                                                           \
        --sp;                                                                                      \
        if (!numericOp(Bin::B, st[sp], acc, acc)) return false;                                    \
        break;                                                                                     \
    case kOpK + static_cast<int>(Bin::B):                                                          \
        if (!numericOp(Bin::B, acc, s.k, acc)) return false;                                       \
        break;                                                                                     \
    case kOpV + static_cast<int>(Bin::B):                                                          \
        if (!var(s.var, s.slot, b) || !numericOp(Bin::B, acc, b, acc)) return false;               \
        break;                                                                                     \
    case kVarOpK + static_cast<int>(Bin::B):                                                       \
        if (!var(s.var, s.slot, b) || !numericOp(Bin::B, b, s.k, x)) return false;                 \
        st[sp++] = acc;                                                                            \
        acc = x;                                                                                   \
        break;                                                                                     \
    case kVarOpV + static_cast<int>(Bin::B): {                                                     \
        double c;                                                                                  \
        if (!var(s.var, s.slot, b) || !var(s.var2, s.var2->slot, c) ||                            \
            !numericOp(Bin::B, b, c, x))                                                           \
            return false;                                                                          \
        st[sp++] = acc;                                                                            \
        acc = x;                                                                                   \
        break;                                                                                     \
    }
            // A new Bin value needs its own line here as well as a case in binaryOf: a code
            // without a case reaches __builtin_unreachable, which is undefined behavior.
            QV_NUM_OP(Add)
            QV_NUM_OP(Sub)
            QV_NUM_OP(Mul)
            QV_NUM_OP(Div)
            QV_NUM_OP(Pow)
            QV_NUM_OP(IntDiv)
            QV_NUM_OP(Mod)
            QV_NUM_OP(Lt)
            QV_NUM_OP(Gt)
            QV_NUM_OP(Le)
            QV_NUM_OP(Ge)
            QV_NUM_OP(Eq)
            QV_NUM_OP(Ne)
#undef QV_NUM_OP
        default: __builtin_unreachable();
        }
    }
    // Each program nets exactly one push, so its result is in acc and st[0] holds only the initial
    // 0.
    out = acc;
    return true;
}

// Ne must stay the last Bin value. If kBins were too small, the code blocks of neighboring
// operator forms would overlap.
static_assert(NumCode::kBins == static_cast<int>(NumCode::Bin::Ne) + 1, "operator count");

} // namespace qv
