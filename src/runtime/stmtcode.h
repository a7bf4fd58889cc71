// Statement code: what the run loop runs for a statement.
//
// The first time a statement runs it is compiled into a code record: the
// handler that runs it and what that handler needs, resolved once. The
// records are typed by what they run:
//
//   - a numeric assignment to a scalar variable (AssignNumberCode): the
//     variable and the right side as a literal, a variable or numeric code;
//   - a numeric store to an element of a numeric array (AssignElementCode):
//     the target, and its value and indices in the same forms;
//   - NEXT (NextCode): the FOR it closes, for the pass in one step;
//   - IF (block or single-line form) or ELSEIF (ConditionCode): the
//     condition's numeric code;
//   - every other statement: its kind's executor, through a record shared by
//     all statements of the kind (no record is made for them).
//
// A handler that meets what it wasn't made for (a variable that is text by
// now, a cell holding text, a missing array, a loop that isn't on top) hands
// the statement to the kind's executor, which does everything from the
// start: a handler reads nothing with side effects before it gives up.
#pragma once

#include "parser/ast.h"

namespace qv {

class Interpreter;
struct NumCode;

struct StmtCode {
    // Runs the statement; true when it set the program counter itself.
    using Run = bool (*)(Interpreter&, Stmt&, const StmtCode&);
    // Which record this is: Shared ones belong to no statement.
    enum class Form : uint8_t { Shared, Next, AssignNumber, AssignElement, Condition };
    Run run;
    Form form = Form::Shared;
};

// An expression the code reads as a plain number: a number literal, a
// numeric variable or a tree with numeric code (compileOperand).
struct Operand {
    enum class Form : uint8_t { None, Const, Var, Code } form = Form::None;
    double k = 0;
    const VarRef* var = nullptr;
    const NumCode* num = nullptr;
};

// NEXT: the FOR (or FOR IN) it closes, or null when it has no partner.
struct NextCode : StmtCode {
    const Stmt* opener = nullptr;
};

// A numeric variable set, without a compound operator, to an operand.
struct AssignNumberCode : StmtCode {
    const VarRef* var = nullptr;
    Operand value;
};

// An element of a numeric array set, without a compound operator, to an
// operand, at operand indices (index2: None for one dimension).
struct AssignElementCode : StmtCode {
    const Target* target = nullptr;
    Operand value, index1, index2;
};

// IF (block or single-line form) or ELSEIF whose condition has numeric code.
struct ConditionCode : StmtCode {
    const NumCode* num = nullptr;
};

// The statement's code, compiled on its first run and kept in it.
const StmtCode* compileStatement(Interpreter& in, Stmt& s);
inline const StmtCode& statementCode(Interpreter& in, Stmt& s) {
    return s.code ? *s.code : *compileStatement(in, s);
}

} // namespace qv
