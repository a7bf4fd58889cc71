// Numeric code: an operator tree over plain numbers, compiled once into a
// flat program that works on doubles.
//
// The tree qualifies when its leaves are number and truth literals, numeric
// variables and elements of arrays, and its operators are arithmetic and
// comparisons (no "not", no logical operators, no calls of built-ins or
// FUNCTIONs, no constants). Running the program gives exactly what the
// general route of the evaluator gives for such a tree, or gives up (a leaf
// holds text or a stored rational or complex form, an element is out of
// range or its array is missing or of text, a divisor of \ or MOD is 0) so
// that the general route starts the tree over and reports what there is to
// report: nothing read on the way has side effects.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "parser/ast.h"
#include "runtime/interpreter.h"

namespace qv {

struct NumCode {
    // The program is postfix over a stack of doubles. An operator whose
    // right operand is a literal or a variable takes it from the step itself
    // (OpK, OpV) instead of from the stack; a variable followed by such an
    // operator is one step (VarOpK, VarOpV).
    enum class Ins : uint8_t { Const, Var, Elem1, Elem2, Op, OpK, OpV, VarOpK, VarOpV };
    enum class Bin : uint8_t { Add, Sub, Mul, Div, Pow, IntDiv, Mod, Lt, Gt, Le, Ge, Eq, Ne };
    static constexpr int kBins = 13;
    struct Step {
        Ins ins;
        Bin bin = Bin::Add; // Op, OpK, OpV, VarOpK, VarOpV
        // The instruction and its operator in one number, which the program
        // runs on: Const, Var, Elem1, Elem2, then Op, OpK, OpV, VarOpK and
        // VarOpV by operator (fused()).
        uint8_t code = 0;
        int32_t slot = 0;            // Var, OpV, VarOpK, VarOpV: the variable's cell
        const VarRef* var = nullptr; // the same variable's record
        union {
            double k = 0;       // Const, OpK, VarOpK
            const VarRef* var2; // VarOpV: the right operand
            const Expr* call;   // Elem1, Elem2: the element's call node
        };
    };
    static constexpr uint8_t kFirstOp = 4;
    static constexpr uint8_t fused(Ins ins, Bin bin) {
        return ins < Ins::Op ? static_cast<uint8_t>(ins)
                             : static_cast<uint8_t>(kFirstOp +
                                                    (static_cast<int>(ins) - 4) * kBins +
                                                    static_cast<int>(bin));
    }
    std::vector<Step> steps;
    bool comparison = false; // the top operator compares: the result is a truth value
    bool single = false;     // one step: VarOpK or VarOpV
};

// What an operator node holds when its tree doesn't qualify.
inline void* const kNoNumCode = reinterpret_cast<void*>(alignof(NumCode));
// Compiles the node's program and keeps it in the node (or kNoNumCode).
const NumCode* compileNumericCode(Interpreter& in, const Expr& e);
// The program of an operator node, compiled on first use and kept in the
// node; nullptr when the node's tree doesn't qualify.
inline const NumCode* numericCode(Interpreter& in, const Expr& e) {
    if (e.code) return e.code == kNoNumCode ? nullptr : static_cast<const NumCode*>(e.code);
    return compileNumericCode(in, e);
}

// Whether some variable was named as text or as a record by DIM ... AS:
// then a variable without '$' may read as such, and each one is checked.
[[gnu::always_inline]] inline bool namesTyped(const Interpreter& in) {
    return !in.stringRegistry.empty() || !in.recordRegistry.empty();
}
// Whether v reads as a text or a record rather than as a number.
[[gnu::always_inline]] inline bool namedTextOrRecord(const Interpreter& in, const VarRef& v) {
    return namesTyped(in) && (in.isTextVar(v) || in.isRecordVar(v));
}

// The value of a numeric variable's cell that holds a number or a truth
// value (or nothing yet, 0); false when it holds text.
[[gnu::always_inline]] inline bool numericCellValue(const Interpreter& in, int32_t slot,
                                                    double& x) {
    const Cell& c = in.cells[static_cast<std::size_t>(slot)];
    if (c.kind == Cell::Kind::Number) { // the usual case first
        x = c.num;
        return true;
    }
    if (c.kind == Cell::Kind::Text) return false;
    x = c.kind == Cell::Kind::Empty ? 0 : c.num;
    return true;
}

// An operator on two numbers, as the general route works it out.
[[gnu::always_inline]] inline bool numericOp(NumCode::Bin op, double a, double b, double& x) {
    using Bin = NumCode::Bin;
    switch (op) {
    case Bin::Add: x = a + b; return true;
    case Bin::Sub: x = a - b; return true;
    case Bin::Mul: x = a * b; return true;
    case Bin::Div: x = b == 0 ? 0 : a / b; return true;
    case Bin::Pow: x = std::pow(a, b); return true;
    case Bin::IntDiv:
    case Bin::Mod: {
        const int64_t y = roundEvenToInt32(b);
        if (y == 0) return false;
        const int64_t n = roundEvenToInt32(a);
        x = static_cast<double>(op == Bin::Mod ? n % y : n / y);
        return true;
    }
    case Bin::Lt: x = a < b; return true;
    case Bin::Gt: x = a > b; return true;
    case Bin::Le: x = a <= b; return true;
    case Bin::Ge: x = a >= b; return true;
    case Bin::Eq: x = a == b; return true;
    case Bin::Ne: x = a != b; return true;
    }
    return false;
}

// Runs a program of more than two steps; false when it gives up.
bool runNumericSteps(Interpreter& in, const NumCode& code, double& out);

// Runs the program; false when it gives up.
[[gnu::always_inline]] inline bool runNumeric(Interpreter& in, const NumCode& code, double& out) {
    if (!code.single) return runNumericSteps(in, code, out);
    // A variable and a literal or another variable.
    const NumCode::Step& s = code.steps[0];
    if (namedTextOrRecord(in, *s.var) ||
        (s.ins == NumCode::Ins::VarOpV && namedTextOrRecord(in, *s.var2)))
        return false;
    double a, b;
    if (!numericCellValue(in, s.slot, a)) return false;
    if (s.ins == NumCode::Ins::VarOpK)
        b = s.k;
    else if (!numericCellValue(in, s.var2->slot, b))
        return false;
    return numericOp(s.bin, a, b, out);
}

// The value of e when it is an operator tree over plain numbers whose
// numeric code runs through; `comparison` tells whether the value is a
// truth value (1 or 0). False otherwise: then nothing has happened, and the
// caller evaluates e.
inline bool plainNumeric(Interpreter& in, const Expr* e, double& x, bool& comparison) {
    // A spent stack is reported by the general route.
    if (!e || e->kind != ExprKind::Operator || in.stackSpent()) return false;
    const NumCode* code = numericCode(in, *e);
    if (!code || !runNumeric(in, *code, x)) return false;
    comparison = code->comparison;
    return true;
}

} // namespace qv
