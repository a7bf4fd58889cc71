// Expression trees and statement records.
//
// Names are resolved once after parsing where they can be: variable slots,
// built-in function ids, constants, label targets. Whatever can change while
// a script runs (arrays, dictionaries) is looked up at run time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace qv {

struct ArrayVar;

enum class ExprKind : uint8_t {
    Number = 0,
    String = 1,
    Variable = 2,
    Operator = 3,
    Call = 4,
    Boolean = 5,
    Imaginary = 6,
    Rational = 7,
};

enum class Op : uint8_t {
    Or, Xor, And, Not, Eq, Ne, Lt, Gt, Le, Ge, Concat, Add, Sub, Mul, Div, IntDiv, Mod, Pow,
};
const char* opText(Op op);

// Built-in constants a plain name may stand for.
enum class NameConst : int8_t { None = -1, Pi, Tau, Euler, Epsilon, Null, Inf, NaN, Date, Time, Timer, Rnd, Inkey };

// A reference to a scalar variable, interned when parsed.
struct VarRef {
    std::string name;  // trimmed, case kept
    std::string lname; // lower case, for the registries
    int slot = -1;
    bool dollar = false; // name ends in '$'
};

struct Expr;
using ExprPtr = std::unique_ptr<Expr>;

struct Expr {
    ExprKind kind;
    Op op = Op::Add;
    bool boolValue = false;
    NameConst constant = NameConst::None;
    int builtin = -1;      // Call: built-in function id, or -1
    double num = 0;        // Number; Imaginary: the imaginary part
    int64_t rnum = 0, rden = 1;
    std::string text;      // String text; Call name (lower case, may hold ".field")
    VarRef var;            // Variable
    ExprPtr left, right;   // Operator ("not" and unary forms use right)
    std::vector<ExprPtr> args; // Call, at most 16
    int32_t line = -1;         // source line (LineTable index), -1 until known

    // Run-time caches for calls.
    mutable int procIndex = -2; // -2 not looked up yet, -1 none
    mutable ArrayVar* arrayCache = nullptr;
    mutable uint64_t arrayGen = 0;

    explicit Expr(ExprKind k) : kind(k) {}
    // A long left-associative chain (1 + 1 + ...) is a long left spine: it
    // is freed in a loop, not by recursion.
    ~Expr() {
        ExprPtr l = std::move(left);
        while (l && l->left) l = std::move(l->left);
    }
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;
};

enum class StmtKind : int64_t {
    Print = 0, Input = 1, Assign = 2, Goto = 3, If = 4, End = 5, Gosub = 6, Return = 7,
    For = 8, Next = 9, While = 10, Wend = 11, ElseIf = 12, Else = 13, EndIf = 14,
    Inverse = 17, Normal = 18, Sleep = 19, Dim = 20, Erase = 21, Swap = 22, ForIn = 23,
    Break = 24, BranchList = 25, Continue = 26, Alert = 27, Do = 28, Loop = 29, Redim = 30,
    List = 31, IncDec = 36, Split = 37, Stop = 38, System = 39, Locate = 40, Color = 41,
    Beep = 42, Sound = 43, SelectCase = 44, Case = 45, EndSelect = 46, PlaySound = 47,
    MatPrint = 48, Dict = 49, Open = 50, Close = 51, FileOp = 52, SubstringAssign = 53,
    Read = 54, Restore = 55, Nop = 56, DimAs = 57, Call = 58, Local = 59, ExitProc = 60,
    Clear = 61, Cls = 62, On = 63,
};

struct Stmt;
using StmtPtr = std::unique_ptr<Stmt>;
using StmtList = std::vector<StmtPtr>;

struct PrintItem {
    enum class Kind : uint8_t { Value, Tab, Spc, Color } kind = Kind::Value;
    ExprPtr expr;
    ExprPtr expr2; // background of a COLOR(...) item
    char sep = 0;  // 0, ';' or ','
};

// A write target: a scalar, an element (with indices) or a field form.
struct Target {
    VarRef var;            // full name, with ".field" when written
    ExprPtr index1, index2; // absent for a scalar
    // Run-time cache of the array this target names.
    mutable ArrayVar* arrayCache = nullptr;
    mutable uint64_t arrayGen = 0;
};

struct DimEntry {
    std::string name;
    ExprPtr lower1, upper1, lower2, upper2; // upper1 absent for "()"
    std::vector<ExprPtr> inits;
    bool hasInit = false;
};

struct CaseClause {
    enum class Kind : uint8_t { Value, Range, Relation } kind = Kind::Value;
    Op op = Op::Eq;
    ExprPtr e1, e2;
};

enum class LoopCond : uint8_t { None, While, Until };
enum class ListOp : uint8_t { Push = 0, Pop = 1, Insert = 2, Delete = 3, Sort = 4, Reverse = 5 };
enum class DictOp : uint8_t { Dict = 0, Set = 1, Del = 2, Clear = 3, Keys = 4 };
enum class FileOpKind : uint8_t { Seek = 0, Kill = 1, Name = 2 };

// One record for every statement kind; each kind uses the fields named in
// its comment in the family files. Indices are statement indices in the
// vector that holds the statement (-1 or 0 until resolved, as noted).
struct Stmt {
    StmtKind kind;
    int32_t line = -1; // source line of its first token (LineTable index)

    // Expressions: condition, value, bounds, arguments, ...
    ExprPtr e1, e2, e3, e4;
    std::vector<ExprPtr> args;

    // Names and write targets.
    Target target;  // assignment / INC / DEC / SWAP first side / FOR variable / ...
    Target target2; // SWAP second side
    std::vector<VarRef> vars;      // INPUT, LOCAL
    std::vector<Target> targets;   // READ
    std::string name;  // array / dictionary / procedure / TYPE name, label text
    std::string name2; // second name (DKEYS destination, FOR IN array, ...)
    std::string text;  // prompt, operator text, type text

    // Flags and small numbers.
    Op op = Op::Add;   // compound operator / relation
    bool compound = false;
    int which = 0;     // family-specific selector (list op, dict op, substring kind, ...)
    bool flag1 = false, flag2 = false, flag3 = false;
    LoopCond cond = LoopCond::None;

    // Resolved indices.
    int64_t jump1 = -1; // next branch / NEXT / WEND / LOOP / first CASE / label target
    int64_t jump2 = -1; // END IF / END SELECT / partner
    const Stmt* opener = nullptr; // NEXT / WEND / LOOP: the statement at jump1
    int procIndex = -1;

    // Nested records.
    StmtList thenList, elseList;
    StmtPtr elseGoto;
    std::vector<PrintItem> items;
    std::vector<DimEntry> dims;
    std::vector<CaseClause> clauses;

    explicit Stmt(StmtKind k) : kind(k) {}
};

} // namespace qv
