// The run loop and the executors of every statement family. Each executor
// returns true when it set the program counter itself ("jumped").
#pragma once

#include "lib/complex.h"
#include "lib/rational.h"
#include "parser/ast.h"
#include "runtime/interpreter.h"

namespace qv {

// Runs the main program from statement 0 with empty control stacks.
void runStatements(Interpreter& in);
// Runs a statement vector from the current counter until it leaves the
// vector, or the current frame's return flag is set (procedure bodies).
void runLoop(Interpreter& in, StmtList& list);
bool executeStatement(Interpreter& in, Stmt& s);
// A list of statements run in order, stopping at the first that jumps.
bool executeList(Interpreter& in, StmtList& list);
bool isTrue(const Value& v);
// Whether the condition e holds (isTrue of its value).
bool conditionTrue(Interpreter& in, const Expr* e);


// Evaluation, in eval/evaluator.cpp.
Value evaluate(Interpreter& in, const Expr* e);
// A binary operator applied to evaluated operands, as the evaluator applies
// it (l may be taken over).
Value applyBinaryOperator(Interpreter& in, Op op, Value& l, const Value& r);
// The array a call node names (looked up again only when the array table
// has changed since).
ArrayVar* callArray(Interpreter& in, const Expr& e);
// True when evaluating e may run a user FUNCTION (or e is too large to
// tell cheaply); built-ins, array elements and variables run none.
bool mayRunUserCode(Interpreter& in, const Expr* e);
// The arithmetic of the complex and rational routes (+ - * / ^, with their
// division messages); false for an operator the route doesn't compute.
bool complexArith(Interpreter& in, Op op, Cplx a, Cplx b, Cplx& out);
bool rationalArith(Interpreter& in, Op op, Fraction a, Fraction b, Fraction& out);
// In eval/rational_functions.cpp and eval/complex_functions.cpp: the
// messages of a fault, and an operand as a fraction (a rational as it is,
// another number by the float-to-fraction rule, a text as 0).
void reportRatFault(Interpreter& in, RatFault fault);
void reportCplxFaults(Interpreter& in, unsigned faults);
RatFault valueToFraction(const Value& v, Fraction& out);
// A whole exponent as an integer; beyond 2^62 an even stand-in of the same
// sign (every double that large is even, and only +-1 survive such powers).
int64_t wholeExponent(double e);

// Branching
bool execIf(Interpreter& in, Stmt& s);
// What an IF or ELSEIF does once its condition is known. The single-line and
// label forms of IF run their THEN or ELSE part; a block form goes on with
// the next statement, or to the next branch (jump1) when the condition
// doesn't hold.
bool branchOnLine(Interpreter& in, Stmt& s, bool cond);
inline bool branchOnBlock(Interpreter& in, const Stmt& s, bool cond) {
    if (cond || s.jump1 < 0) return false;
    in.pc = s.jump1;
    return true;
}
bool execElseIf(Interpreter& in, Stmt& s);
bool execGoto(Interpreter& in, Stmt& s);
bool execGosub(Interpreter& in, Stmt& s);
bool execOn(Interpreter& in, Stmt& s);
bool execReturn(Interpreter& in, Stmt& s);
bool execStop(Interpreter& in, Stmt& s);
bool execSystem(Interpreter& in, Stmt& s);

// Assignment
bool execAssign(Interpreter& in, Stmt& s);
bool execIncDec(Interpreter& in, Stmt& s);
bool execSwap(Interpreter& in, Stmt& s);
bool execSubstringAssign(Interpreter& in, Stmt& s);

// PRINT, INPUT, console and sound
bool execPrint(Interpreter& in, Stmt& s);
bool execInput(Interpreter& in, Stmt& s);
// Stores one INPUT field in a variable, array element or record field (the
// text for a '$' name, its VAL otherwise); true when a fatal error ended the
// statement.
bool storeInputField(Interpreter& in, const Target& t, std::string field);
bool execConsole(Interpreter& in, Stmt& s); // CLS, CLEAR, COLOR, LOCATE, INVERSE, ...
int colorValue(const Value& v);

// Loops and SELECT CASE
bool execFor(Interpreter& in, Stmt& s);
bool execForIn(Interpreter& in, Stmt& s);
bool execNext(Interpreter& in, Stmt& s);
// NEXT's handler (runtime/stmtcode.h): the pass in one step when its FOR is
// on top, execNext otherwise.
struct StmtCode;
bool runNextCode(Interpreter& in, Stmt& s, const StmtCode& code);
bool execWhile(Interpreter& in, Stmt& s);
bool execWend(Interpreter& in, Stmt& s);
bool execDo(Interpreter& in, Stmt& s);
bool execLoop(Interpreter& in, Stmt& s);
bool execBreakContinue(Interpreter& in, Stmt& s);
bool execSelectCase(Interpreter& in, Stmt& s);
bool execCase(Interpreter& in, Stmt& s);
bool execEndSelect(Interpreter& in, Stmt& s);

// Arrays
bool execDim(Interpreter& in, Stmt& s);
bool execRedim(Interpreter& in, Stmt& s);
bool execErase(Interpreter& in, Stmt& s);
bool execList(Interpreter& in, Stmt& s);
// Creates or reshapes an array (elements reset); prints its message and
// returns nullptr when the bounds are invalid or the array is too large.
ArrayVar* dimArray(Interpreter& in, std::string_view name, int dims, int64_t lo1, int64_t hi1,
                   int64_t lo2, int64_t hi2);
// Offset of (i [, j]) in the array's storage, or -1 when out of range.
int64_t elementOffset(const ArrayVar& a, int64_t i, int64_t j);
// Whether a numeric array of that many elements stays within the array cap.
bool numericArrayFits(const Interpreter& in, int64_t elements);

// Procedures and TYPE records
bool execCall(Interpreter& in, Stmt& s);
bool execLocal(Interpreter& in, Stmt& s);
bool execExitProc(Interpreter& in, Stmt& s);
bool execDimAs(Interpreter& in, Stmt& s);
// Runs one call; args are the argument values in order. They are bound to
// the parameters (and may be taken over) before the body runs, and not
// touched afterwards.
Value callProcedure(Interpreter& in, int procIndex, Value* args, std::size_t argc);
// How many argument values a caller keeps in a buffer of its own.
inline constexpr std::size_t kArgsAtHand = 3;
// Calls the procedure with the values of `args`, the first `ready` of them
// already evaluated into `first`; the rest are evaluated here, in order.
Value callWithArguments(Interpreter& in, int procIndex, const ExprPtr* args, std::size_t argc,
                        Value* first, std::size_t ready);
// RETURN v in a FUNCTION: v into the result variable (v may be taken over).
void storeFunctionResult(Interpreter& in, const VarRef& result, Value& v);
// Assignment of a whole record (target registered as a record, no index).
bool assignRecord(Interpreter& in, Stmt& s);

// DATA, READ, RESTORE
void evaluateDataPool(Interpreter& in);
bool execRead(Interpreter& in, Stmt& s);
bool execRestore(Interpreter& in, Stmt& s);

// Strings and dictionaries
bool execSplit(Interpreter& in, Stmt& s);
bool execDict(Interpreter& in, Stmt& s);

// File channels
bool execOpen(Interpreter& in, Stmt& s);
bool execClose(Interpreter& in, Stmt& s);
bool execFileOp(Interpreter& in, Stmt& s); // SEEK, KILL, NAME
bool execPrintChannel(Interpreter& in, Stmt& s);
bool execInputChannel(Interpreter& in, Stmt& s);
// The text PRINT writes for a value, on the console and on file channels:
// with a format, FORMAT$ of a number; otherwise the value's display form.
// The result points into v or into scratch.
std::string_view printedForm(const Value& v, const std::string& fmt, std::string& scratch);
// Matrices: MAT PRINT / MXPRINT, and the printing the MXPRINT function shares.
bool execMatPrint(Interpreter& in, Stmt& s);
void printMatrix(Interpreter& in, const std::string& name, const std::string& format);

} // namespace qv
