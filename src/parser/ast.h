// Expression trees and statement records.
//
// Names are resolved once after parsing where they can be: variable slots,
// built-in function ids, constants, label targets. Whatever can change while
// a script runs (arrays, dictionaries) is looked up at run time.
#pragma once

#include <cstdint>
#include <iterator>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "runtime/text.h"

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

// The arguments of a call node, and the run-time cache of the array the
// call may name; nothing is stored until an argument or the cache is.
class CallArgs {
  public:
    std::size_t size() const { return b_ ? b_->list.size() : 0; }
    bool empty() const { return size() == 0; }
    ExprPtr& operator[](std::size_t i) { return b_->list[i]; }
    const ExprPtr& operator[](std::size_t i) const { return b_->list[i]; }
    ExprPtr* begin() { return b_ ? b_->list.data() : nullptr; }
    ExprPtr* end() { return b_ ? b_->list.data() + b_->list.size() : nullptr; }
    const ExprPtr* begin() const { return b_ ? b_->list.data() : nullptr; }
    const ExprPtr* end() const { return b_ ? b_->list.data() + b_->list.size() : nullptr; }
    std::reverse_iterator<const ExprPtr*> rbegin() const {
        return std::reverse_iterator<const ExprPtr*>(end());
    }
    std::reverse_iterator<const ExprPtr*> rend() const {
        return std::reverse_iterator<const ExprPtr*>(begin());
    }
    void push_back(ExprPtr x) { block().list.push_back(std::move(x)); }
    // The array the call named when the array table was at generation
    // arrayGen (generation 0: not looked up yet).
    ArrayVar*& arrayCache() const { return block().arrayCache; }
    uint64_t& arrayGen() const { return block().arrayGen; }

  private:
    struct Block {
        std::vector<ExprPtr> list;
        ArrayVar* arrayCache = nullptr;
        uint64_t arrayGen = 0;
    };
    Block& block() const {
        if (!b_) b_ = std::make_unique<Block>();
        return *b_;
    }
    mutable std::unique_ptr<Block> b_;
};

// Frees an operator node's numeric code (eval/numcode.cpp).
void freeNumCode(void* code);

// What a node that is no variable reads as its variable: no name, no slot.
const VarRef& noVarRef();

// An expression node: 88 bytes, whatever its kind. A program holds
// millions of them, so fields no kind uses together share their storage,
// and a variable node refers to its variable's record, of which the
// interpreter keeps one per name.
struct Expr {
    ExprKind kind;
    Op op = Op::Add;
    bool boolValue = false;
    NameConst constant = NameConst::None;
    int32_t line = -1; // source line (LineTable index), -1 until known
    union {
        double num = 0;  // Number; Imaginary: the imaginary part
        int64_t rnum;    // Rational
        int32_t builtin; // Call: built-in function id, or -1
    };
    union {
        int64_t rden;              // Rational
        mutable int32_t procIndex; // Call: -2 not looked up yet, -1 none
        // String: the text as a shared buffer (a Text handle's raw form),
        // made when the literal is first evaluated; null before.
        mutable void* literal;
        // Operator: the tree's numeric code (eval/numcode.h), compiled when
        // the node is first evaluated; null before.
        mutable void* code;
    };
    std::string text;    // String text; Call name (lower case, may hold ".field")
    const VarRef& var;   // Variable: the interned record; noVarRef() otherwise
    ExprPtr left, right; // Operator ("not" and unary forms use right)
    CallArgs args;       // Call, at most 16

    explicit Expr(ExprKind k, const VarRef& v = noVarRef()) : kind(k), var(v) {
        if (k == ExprKind::Call) {
            builtin = -1;
            procIndex = -2;
        } else if (k == ExprKind::String) {
            literal = nullptr;
        } else if (k == ExprKind::Operator) {
            code = nullptr;
        } else {
            rden = 1;
        }
    }
    // A long left-associative chain (1 + 1 + ...) is a long left spine: it
    // is freed in a loop, not by recursion.
    ~Expr() {
        if (kind == ExprKind::String && literal) Text::adopt(literal); // let go of the buffer
        if (kind == ExprKind::Operator && code) freeNumCode(code);
        ExprPtr l = std::move(left);
        while (l && l->left) l = std::move(l->left);
    }
    Expr(const Expr&) = delete;
    Expr& operator=(const Expr&) = delete;
};

// True when pred holds for some node of the tree at root (null children are
// skipped). The walk keeps its own list, so a tree of any depth is fine.
template <class Pred> bool anyNode(const Expr* root, Pred pred) {
    std::vector<const Expr*> todo{root};
    while (!todo.empty()) {
        const Expr* e = todo.back();
        todo.pop_back();
        if (!e) continue;
        if (pred(*e)) return true;
        todo.push_back(e->left.get());
        todo.push_back(e->right.get());
        for (const ExprPtr& a : e->args)
            todo.push_back(a.get());
    }
    return false;
}

enum class StmtKind : uint8_t {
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
    char sep = 0; // 0, ';' or ','
    ExprPtr expr;
    ExprPtr expr2; // background of a COLOR(...) item
};

// The items of a PRINT statement: a vector in 16 bytes (most statements
// have none, and a PRINT has at most 64).
class PrintItems {
  public:
    PrintItems() = default;
    ~PrintItems() { release(); }
    PrintItems(const PrintItems&) = delete;
    PrintItems& operator=(const PrintItems&) = delete;
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    PrintItem* begin() { return data_; }
    PrintItem* end() { return data_ + size_; }
    const PrintItem* begin() const { return data_; }
    const PrintItem* end() const { return data_ + size_; }
    PrintItem& back() { return data_[size_ - 1]; }
    void push_back(PrintItem item) {
        if (size_ == cap_) moveTo(cap_ ? cap_ * 2 : 4);
        new (data_ + size_) PrintItem(std::move(item));
        ++size_;
    }
    void shrink_to_fit() {
        if (cap_ != size_) moveTo(size_);
    }

  private:
    // Storage without an array cookie: the items are made and destroyed here.
    void moveTo(uint32_t cap) {
        PrintItem* fresh = cap ? std::allocator<PrintItem>().allocate(cap) : nullptr;
        for (uint32_t k = 0; k < size_; ++k)
            new (fresh + k) PrintItem(std::move(data_[k]));
        const uint32_t n = size_;
        release();
        data_ = fresh;
        size_ = n;
        cap_ = cap;
    }
    void release() {
        for (uint32_t k = 0; k < size_; ++k)
            data_[k].~PrintItem();
        if (data_) std::allocator<PrintItem>().deallocate(data_, cap_);
        data_ = nullptr;
        size_ = cap_ = 0;
    }
    PrintItem* data_ = nullptr;
    uint32_t size_ = 0, cap_ = 0;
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

struct StmtMore;
struct StmtCode;
// Frees a statement's code record when it was made for the statement alone
// (runtime/stmtcode.cpp); the records shared by a kind stay.
void freeStmtCode(const StmtCode* code);
struct StmtCodeOwner {
    void operator()(const StmtCode* code) const { freeStmtCode(code); }
};

// One record for every statement kind; each kind uses the fields named in
// its comment in the family files. Indices are statement indices in the
// vector that holds the statement (-1 or 0 until resolved, as noted).
//
// A program holds a record per statement, so the record keeps inline only
// what most kinds use (88 bytes); the write target and the fields of few
// kinds live in side records made the first time one of their fields is
// written. Through a const record an absent side record reads as empty.
struct Stmt {
    StmtKind kind;

    // Flags and small numbers.
    LoopCond cond = LoopCond::None;
    Op op = Op::Add;   // compound operator / relation
    bool compound = false;
    bool flag1 = false, flag2 = false, flag3 = false;
    int32_t line = -1; // source line of its first token (LineTable index)
    int which = 0;     // family-specific selector (list op, dict op, substring kind, ...)

    // Resolved indices.
    int32_t jump1 = -1; // next branch / NEXT / WEND / LOOP / first CASE / label target
    int32_t jump2 = -1; // END IF / END SELECT / partner

    // Expressions: condition, value, bounds, arguments, ... (e4, the
    // channel, is in the side record)
    ExprPtr e1, e2, e3;
    PrintItems items;
    // What the run loop runs for the statement (runtime/stmtcode.h), made
    // when it first runs; null before.
    mutable std::unique_ptr<const StmtCode, StmtCodeOwner> code;

    explicit Stmt(StmtKind k) : kind(k) {}

    // assignment / INC / DEC / SWAP first side / FOR variable / ...
    Target& target() { return target_ ? *target_ : makeTarget(); }
    const Target& target() const;
    bool hasTarget() const { return target_ != nullptr; }

    // The side record; nullptr while no field of it was written.
    StmtMore* more() { return more_.get(); }
    const StmtMore* more() const { return more_.get(); }
    StmtMore& makeMore() { return more_ ? *more_ : newMore(); }

    // Fields of the side record.
    std::vector<ExprPtr>& args();
    const std::vector<ExprPtr>& args() const;
    Target& target2(); // SWAP second side
    const Target& target2() const;
    std::vector<VarRef>& vars(); // INPUT, LOCAL
    const std::vector<VarRef>& vars() const;
    std::vector<Target>& targets(); // READ
    const std::vector<Target>& targets() const;
    std::string& name(); // array / dictionary / procedure / TYPE name, label text
    const std::string& name() const;
    std::string& name2(); // second name (DKEYS destination, FOR IN array, ...)
    const std::string& name2() const;
    std::string& text(); // prompt, operator text, type text
    const std::string& text() const;
    int& procIndex();
    int procIndex() const;
    // Read only (written through makeMore()), so that reading them through
    // a non-const record makes nothing.
    const ExprPtr& e4() const;  // channel
    const Stmt* opener() const; // NEXT / WEND / LOOP: the statement at jump1
    StmtList& thenList();
    const StmtList& thenList() const;
    StmtList& elseList();
    const StmtList& elseList() const;
    StmtPtr& elseGoto();
    const StmtPtr& elseGoto() const;
    std::vector<DimEntry>& dims();
    const std::vector<DimEntry>& dims() const;
    std::vector<CaseClause>& clauses();
    const std::vector<CaseClause>& clauses() const;

  private:
    // Made out of line: the executors' fast paths stay small.
    Target& makeTarget();
    StmtMore& newMore();

    std::unique_ptr<Target> target_;
    std::unique_ptr<StmtMore> more_;
};

struct StmtMore {
    ExprPtr e4;
    const Stmt* opener = nullptr;
    std::vector<ExprPtr> args;
    Target target2;
    std::vector<VarRef> vars;
    std::vector<Target> targets;
    std::string name, name2, text;
    int procIndex = -1;
    StmtList thenList, elseList;
    StmtPtr elseGoto;
    std::vector<DimEntry> dims;
    std::vector<CaseClause> clauses;
};

// Absent records read as these.
const Target& noTarget();
const StmtMore& noStmtMore();

inline const Target& Stmt::target() const { return target_ ? *target_ : noTarget(); }

#define QV_STMT_MORE_FIELD(Type, field)                                                            \
    inline Type& Stmt::field() { return makeMore().field; }                                        \
    inline const Type& Stmt::field() const { return (more_ ? *more_ : noStmtMore()).field; }
QV_STMT_MORE_FIELD(std::vector<ExprPtr>, args)
QV_STMT_MORE_FIELD(Target, target2)
QV_STMT_MORE_FIELD(std::vector<VarRef>, vars)
QV_STMT_MORE_FIELD(std::vector<Target>, targets)
QV_STMT_MORE_FIELD(std::string, name)
QV_STMT_MORE_FIELD(std::string, name2)
QV_STMT_MORE_FIELD(std::string, text)
QV_STMT_MORE_FIELD(StmtList, thenList)
QV_STMT_MORE_FIELD(StmtList, elseList)
QV_STMT_MORE_FIELD(StmtPtr, elseGoto)
QV_STMT_MORE_FIELD(std::vector<DimEntry>, dims)
QV_STMT_MORE_FIELD(std::vector<CaseClause>, clauses)
#undef QV_STMT_MORE_FIELD
inline int& Stmt::procIndex() { return makeMore().procIndex; }
inline int Stmt::procIndex() const { return more_ ? more_->procIndex : -1; }
inline const ExprPtr& Stmt::e4() const { return (more_ ? *more_ : noStmtMore()).e4; }
inline const Stmt* Stmt::opener() const { return more_ ? more_->opener : nullptr; }

// The records stay this small: a long script holds millions of them.
static_assert(sizeof(Expr) <= 88, "expression nodes grew");
static_assert(sizeof(Stmt) <= 88, "statement records grew");
static_assert(sizeof(PrintItem) <= 24, "print items grew");

} // namespace qv
