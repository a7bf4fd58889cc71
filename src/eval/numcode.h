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

#include <cstdint>
#include <vector>

#include "parser/ast.h"
#include "runtime/interpreter.h"

namespace qv {

struct NumCode {
    enum class Ins : uint8_t {
        Const, Var, Elem1, Elem2,
        Add, Sub, Mul, Div, Pow, IntDiv, Mod, Lt, Gt, Le, Ge, Eq, Ne,
    };
    struct Step {
        Ins ins;
        int32_t slot = 0; // Var: the variable's cell
        union {
            double k;          // Const
            const VarRef* var; // Var
            const Expr* call;  // Elem1, Elem2: the element's call node
        };
    };
    std::vector<Step> steps;
    bool comparison = false; // the top operator compares: the result is a truth value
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
// Runs the program; false when it gives up.
bool runNumeric(Interpreter& in, const NumCode& code, double& out);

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
