// Assignment, compound assignment, INC/DEC, SWAP and substring assignment.
#include <algorithm>
#include <cmath>
#include <new>

#include "eval/builtins.h"
#include "eval/numcode.h"
#include "lib/complex.h"
#include "lib/rational.h"
#include "parser/parser.h"
#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

bool fatalName(Interpreter& in, const std::string& msg, const std::string& name) {
    in.fatal(msg + name);
    return true;
}

// Stores v into element (i, j) of a (a text is moved there); the index
// count must match the array's dimensions.
bool storeElement(Interpreter& in, ArrayVar& a, const Target& t, int64_t i, int64_t j, int nIndices,
                  Value& v) {
    const std::string& name = t.var.name;
    if (nIndices != a.dims) return fatalName(in, "Wrong number of dimensions for array: ", name);
    int64_t off = elementOffset(a, i, j);
    if (off < 0) return fatalName(in, "Subscript out of range: ", name);
    if (a.isText && !v.isNumeric()) {
        a.texts[static_cast<std::size_t>(off)] = v.takeHandle();
    } else if (!a.isText && v.isNumeric()) {
        a.nums[static_cast<std::size_t>(off)] = v.num();
    } else {
        return fatalName(in, "Type mismatch: ", name);
    }
    return false;
}

// A plain element assignment after the value is known: the index count,
// the indices (evaluated here), the bounds and the element's type.
bool assignElement(Interpreter& in, const Target& t, Value& v, const char* missing) {
    ArrayVar* a = in.findArray(t);
    if (!a) return fatalName(in, missing, t.var.name);
    int n = t.index2 ? 2 : 1;
    if (n != a->dims) return fatalName(in, "Wrong number of dimensions for array: ", t.var.name);
    int64_t i = floorToInt(evaluate(in, t.index1.get()).num());
    int64_t j = t.index2 ? floorToInt(evaluate(in, t.index2.get()).num()) : 0;
    if (in.pc == kEndMark) return true;
    a = in.findArray(t); // an index expression may have changed the table
    if (!a) return fatalName(in, missing, t.var.name);
    return storeElement(in, *a, t, i, j, n, v);
}

double numberRoute(Op op, double a, double b) {
    switch (op) {
    case Op::Add: return a + b;
    case Op::Sub: return a - b;
    case Op::Mul: return a * b;
    case Op::Div: return b == 0 ? 0 : a / b;
    case Op::Pow: return std::pow(a, b);
    case Op::IntDiv: {
        int32_t x = roundEvenToInt32(a), y = roundEvenToInt32(b);
        if (y == 0) return 0;
        return static_cast<double>(static_cast<int64_t>(x) / y);
    }
    default: return 0;
    }
}

std::string compoundName(const Stmt& s) { return s.text(); }

// "Type mismatch in " + the operator + ": ", made only when it is reported.
struct MismatchIn {
    const Stmt& s;
};

bool fatalName(Interpreter& in, MismatchIn m, const std::string& name) {
    return fatalName(in, "Type mismatch in " + compoundName(m.s) + ": ", name);
}

// Length of the variable's stored text.
std::size_t storedTextSize(Interpreter& in, const VarRef& var) {
    const Cell& c = in.cells[static_cast<std::size_t>(var.slot)];
    return c.kind == Cell::Kind::Text ? c.text.size() : in.varText(var).size();
}

bool compoundScalar(Interpreter& in, Stmt& s, const Value& v) {
    const VarRef& var = s.target().var;
    bool textTyped = in.isTextVar(var);
    const Cell& cell = in.cells[static_cast<std::size_t>(var.slot)];
    const MismatchIn mismatch{s};

    // 1. Concatenation.
    if (s.op == Op::Concat || (s.op == Op::Add && textTyped)) {
        if (!textTyped || v.isNumeric()) return fatalName(in, mismatch, var.name);
        if (in.textTooLong(storedTextSize(in, var) + v.text().size())) return true;
        in.appendVarText(var, v.text());
        return false;
    }
    const std::string* stored = cell.kind == Cell::Kind::Text ? &cell.text.str() : nullptr;
    double re, im;
    Fraction storedFraction;
    RatFault storedFault = RatFault::None;
    bool storedComplex = stored && parseComplexStored(*stored, re, im);
    bool storedRational =
        !storedComplex && stored && parseRationalStored(*stored, storedFraction, storedFault);
    // 2. Complex.
    if (storedComplex || v.isComplex()) {
        Cplx a{0, 0};
        if (storedComplex) {
            a = {re, im};
        } else if (storedRational) {
            a.re = static_cast<double>(storedFraction.n) / static_cast<double>(storedFraction.d);
        } else {
            a.re = in.varNumber(var);
        }
        Cplx b{v.num(), v.isComplex() ? v.im() : 0};
        Cplx r{0, 0};
        // "\=" divides the real parts as whole numbers.
        if (!complexArith(in, s.op, a, b, r)) r = {numberRoute(s.op, a.re, b.re), 0};
        in.setVarText(var, complexStoredForm(r.re, r.im));
        return false;
    }
    // 3. Rational.
    if (storedRational || v.isRational()) {
        Fraction a{0, 1};
        if (storedRational) {
            reportRatFault(in, storedFault);
            a = storedFraction;
        } else {
            reportRatFault(in, fractionFromParts(in.varNumber(var), 1, a));
        }
        const double x = static_cast<double>(a.n) / static_cast<double>(a.d);
        // "^=" is exact for a whole exponent; otherwise it, and "\=", give
        // a plain number.
        if (s.op == Op::IntDiv ||
            (s.op == Op::Pow && (!std::isfinite(v.num()) || v.num() != std::trunc(v.num())))) {
            in.setVarNumber(var, numberRoute(s.op, x, v.num()));
            return false;
        }
        Fraction b{0, 1}, r{0, 1};
        if (s.op == Op::Pow)
            b = {wholeExponent(v.num()), 1};
        else if (v.isRational())
            b = {v.rnum(), v.rden()};
        else
            reportRatFault(in, fractionFromParts(v.num(), 1, b));
        rationalArith(in, s.op, a, b, r);
        in.setVarText(var, rationalStoredForm(r.n, r.d));
        return false;
    }
    // 4. Number.
    if (textTyped || !v.isNumeric()) return fatalName(in, mismatch, var.name);
    in.setVarNumber(var, numberRoute(s.op, in.varNumber(var), v.num()));
    return false;
}

// The indices of an element target, evaluated in order (both when written).
// They may run a FUNCTION that reshapes, erases or creates any array, so
// every caller looks the array up again afterwards, and no pointer into the
// array table is kept across this call.
struct Indices {
    int64_t i = 0;
    double second = 0;
};

Indices evalIndices(Interpreter& in, const Target& t) {
    Indices x;
    x.i = floorToInt(evaluate(in, t.index1.get()).num());
    if (t.index2) x.second = evaluate(in, t.index2.get()).num();
    return x;
}

// The second index of an element of a: the one written when a has two
// dimensions, else its second lower bound (0 for one dimension).
int64_t secondIndex(const ArrayVar& a, const Target& t, const Indices& x) {
    if (a.dims != 2) return 0;
    return t.index2 ? floorToInt(x.second) : a.lo2;
}

bool compoundElement(Interpreter& in, Stmt& s, const Value& v) {
    const Target& t = s.target();
    const std::string& name = t.var.name;
    if (!in.findArray(t)) return fatalName(in, "Array not dimensioned: ", name);
    Indices x = evalIndices(in, t);
    if (in.pc == kEndMark) return true;
    ArrayVar* a = in.findArray(t);
    if (!a) return fatalName(in, "Array not dimensioned: ", name);
    const int64_t i = x.i, j = secondIndex(*a, t, x);
    int64_t off = elementOffset(*a, i, j);
    if (off < 0) return fatalName(in, "Subscript out of range: ", name);
    bool textTyped = in.isTextVar(t.var);
    const MismatchIn mismatch{s};
    Value result;
    if (s.op == Op::Concat || (s.op == Op::Add && textTyped)) {
        if (!textTyped || v.isNumeric() || !a->isText) return fatalName(in, mismatch, name);
        Text& old = a->texts[static_cast<std::size_t>(off)];
        if (in.textTooLong(old.size() + v.text().size())) return true;
        if ((t.index2 ? 2 : 1) == a->dims) {
            old.edit() += v.text(); // what storing the joined text would do, in place
            return false;
        }
        result = Value::str(old.str() + v.text());
    } else if (!textTyped && v.isNumeric() && !a->isText) {
        result = Value::number(numberRoute(s.op, a->nums[static_cast<std::size_t>(off)], v.num()));
    } else {
        return fatalName(in, mismatch, name);
    }
    // The result goes back through the indices computed above: evaluating
    // them a second time would repeat their side effects and could write to
    // another element than the one read.
    return storeElement(in, *a, t, i, j, t.index2 ? 2 : 1, result);
}

} // namespace

// `v$ = v$ + a & b ...` appends each piece in place when v$ is a plain text
// variable and no piece reads v$ (checked when parsed) or runs a user
// FUNCTION (checked here; such a chain takes the general path). The pieces
// are evaluated in the general path's order, each appended to the text as it
// comes: as nothing that runs meanwhile can see v$, this is the same as
// evaluating them all into temporaries first. Where the general path would
// leave its usual course (a piece that isn't text, a text growing too long)
// the chain goes on exactly as the general path goes on from there, with the
// text appended so far as its left operand, and v$ is given back its old text.
// A fatal error in a piece leaves v$ as it was, as the general path does.
//
// The sink is where the text lives: size(), append(view), current() (the
// text as a value), truncate(size) and store(value) (the general path's
// store of the chain's value, after the old text is back).
template <class Sink> bool appendPieces(Interpreter& in, Stmt& s, Sink& sink) {
    struct Link {
        Op op;
        const Expr* piece;
    };
    // Last first; a short chain needs no allocation.
    constexpr std::size_t kShort = 8;
    Link shortLinks[kShort];
    std::vector<Link> longLinks;
    std::size_t count = 0;
    for (const Expr* e = s.e1.get(); e->kind == ExprKind::Operator; e = e->left.get()) {
        if (!sink.pieceAllowed(e->right.get())) return false;
        if (count == kShort) longLinks.assign(shortLinks, shortLinks + kShort);
        if (count < kShort)
            shortLinks[count] = {e->op, e->right.get()};
        else
            longLinks.push_back({e->op, e->right.get()});
        ++count;
    }
    const Link* links = count <= kShort ? shortLinks : longLinks.data();
    // The general path checks the stack at the chain's top node.
    if (in.stackOverflow()) return true;
    const std::size_t before = sink.size();
    // Gives the target its old text back unless the appends are kept (out
    // of memory included).
    struct Rollback {
        Sink& sink;
        std::size_t before;
        bool keep = false;
        ~Rollback() {
            if (keep) return;
            // Cutting back needs memory only if the text became shared on the
            // way; without it the appended text stays, and nothing is lost.
            try {
                sink.truncate(before);
            } catch (const std::bad_alloc&) {
            }
        }
    } rollback{sink, before};
    std::size_t size = before;
    std::size_t k = count; // the next piece is links[k - 1]
    Value acc;             // the general path's left operand, once it takes over
    bool general = false;
    for (; k > 0 && !general; --k) {
        const Link& link = links[k - 1];
        Value r = evaluate(in, link.piece);
        if (!r.isText()) {
            acc = sink.current();
            acc = applyBinaryOperator(in, link.op, acc, r);
            general = true;
        } else if (in.textTooLong(size + r.text().size())) {
            acc = Value::number(0); // what the operator gives after the message
            general = true;
        } else {
            size += r.text().size();
            sink.append(r.text());
        }
    }
    if (!general) {
        rollback.keep = in.pc != kEndMark;
        return true;
    }
    sink.truncate(before);
    for (; k > 0; --k) {
        Value r = evaluate(in, links[k - 1].piece);
        acc = applyBinaryOperator(in, links[k - 1].op, acc, r);
    }
    if (in.pc == kEndMark) return true;
    rollback.keep = true;
    sink.store(acc);
    return true;
}

bool appendInPlace(Interpreter& in, Stmt& s) {
    const VarRef& var = s.target().var;
    if (!in.isTextVar(var) || in.isRecordVar(var)) return false;
    struct VariableSink {
        Interpreter& in;
        const VarRef& var;
        bool pieceAllowed(const Expr* piece) { return !mayRunUserCode(in, piece); }
        std::size_t size() { return storedTextSize(in, var); }
        void append(std::string_view t) { in.appendVarText(var, t); }
        Value current() { return Value::str(in.varText(var)); }
        void truncate(std::size_t n) { in.truncateVarText(var, n); }
        void store(Value& v) {
            if (v.isNumeric())
                fatalName(in, "Type mismatch: cannot assign number to string variable ", var.name);
            else
                in.shareVarText(var, v.takeHandle());
        }
    } sink{in, var};
    return appendPieces(in, s, sink);
}

// True when evaluating e may run a user FUNCTION or a built-in that reads
// or makes arrays by name.
bool mayTouchArrays(Interpreter& in, const Expr* root) {
    return mayRunUserCode(in, root) || anyNode(root, [](const Expr& e) {
               return e.kind == ExprKind::Call && e.builtin >= 0 && builtinNamesArrays(e.builtin);
           });
}

// `a$(i) = a$(i) + p & q ...` (see isElementSelfAppend when parsed) appends
// in place to an element of a text array that exists, as appendInPlace does
// for a variable, when no piece runs user code or a built-in that reads or
// makes arrays by name: then nothing that runs meanwhile can see the element
// or move it. The indices are plain, so reading them once is reading them
// twice. Anything else takes the general path, from the start.
bool appendElementInPlace(Interpreter& in, Stmt& s) {
    const Target& t = s.target();
    const Expr* left = s.e1.get();
    while (left->kind == ExprKind::Operator) left = left->left.get();
    // The element as the general path reads it: an array element, no
    // built-in or FUNCTION of that name.
    if (left->builtin >= 0) return false;
    if (left->procIndex == -2) {
        int p = findProcedure(in, left->text);
        left->procIndex = (p >= 0 && in.procs[static_cast<std::size_t>(p)].isFunction) ? p : -1;
    }
    if (left->procIndex != -1) return false;
    ArrayVar* a = callArray(in, *left);
    const int n = t.index2 ? 2 : 1;
    if (!a || !a->isText || a->dims != n || in.findArray(t) != a) return false;
    const int64_t i = floorToInt(evaluate(in, t.index1.get()).num());
    const int64_t j = t.index2 ? floorToInt(evaluate(in, t.index2.get()).num()) : 0;
    const int64_t off = elementOffset(*a, i, j);
    if (off < 0) return false;
    struct ElementSink {
        Interpreter& in;
        const Target& t;
        Text& slot;
        bool pieceAllowed(const Expr* piece) { return !mayTouchArrays(in, piece); }
        std::size_t size() { return slot.size(); }
        void append(std::string_view x) { slot.edit().append(x); }
        Value current() { return Value::ofText(slot); }
        void truncate(std::size_t n) {
            if (n < slot.size()) slot.edit().resize(n);
        }
        void store(Value& v) { assignElement(in, t, v, "Subscripted variable not dimensioned: "); }
    } sink{in, t, a->texts[static_cast<std::size_t>(off)]};
    return appendPieces(in, s, sink);
}

// The general assignment. Numeric stores to variables and elements from
// plain numbers take the shortcuts of their statement records first
// (runtime/stmtcode.cpp), which hand anything else over to this.
bool execAssign(Interpreter& in, Stmt& s) {
    const Target& t = s.target();
    if (s.flag2 && (t.index1 ? appendElementInPlace(in, s) : appendInPlace(in, s)))
        return in.pc == kEndMark;
    if (!s.compound && !t.index1 && in.isRecordVar(t.var)) return assignRecord(in, s);
    Value v = evaluate(in, s.e1.get());
    if (in.pc == kEndMark) return true;
    if (s.compound) return t.index1 ? compoundElement(in, s, v) : compoundScalar(in, s, v);
    if (t.index1) return assignElement(in, t, v, "Subscripted variable not dimensioned: ");
    if (in.isTextVar(t.var)) {
        if (v.isNumeric())
            return fatalName(in, "Type mismatch: cannot assign number to string variable ",
                             t.var.name);
        in.shareVarText(t.var, v.takeHandle());
        return false;
    }
    if (!v.isNumeric())
        return fatalName(in, "Type mismatch: cannot assign string to numeric variable ",
                         t.var.name);
    in.setVarValue(t.var, v);
    return false;
}

bool execIncDec(Interpreter& in, Stmt& s) {
    double amount = s.e1 ? evaluate(in, s.e1.get()).num() : 1;
    if (in.pc == kEndMark) return true;
    if (s.flag1) amount = -amount;
    const Target& t = s.target();
    if (t.index1) {
        const ArrayVar* before = in.findArray(t);
        if (!before || before->isText) {
            in.fatal("Invalid array in INC/DEC");
            return true;
        }
        Indices x = evalIndices(in, t);
        if (in.pc == kEndMark) return true;
        ArrayVar* a = in.findArray(t);
        if (!a || a->isText) {
            in.fatal("Invalid array in INC/DEC");
            return true;
        }
        int64_t off = elementOffset(*a, x.i, secondIndex(*a, t, x));
        if (off < 0) return fatalName(in, "Subscript out of range in INC/DEC: ", t.var.name);
        a->nums[static_cast<std::size_t>(off)] += amount;
        return false;
    }
    if (in.isTextVar(t.var)) {
        in.fatal("Type mismatch in INC/DEC");
        return true;
    }
    in.setVarNumber(t.var, in.varNumber(t.var) + amount);
    return false;
}

bool execSwap(Interpreter& in, Stmt& s) {
    const Target& a = s.target();
    const Target& b = s.target2();
    bool ta = in.isTextVar(a.var), tb = in.isTextVar(b.var);
    if (ta != tb) {
        in.fatal("Type mismatch in SWAP: " + a.var.name + ", " + b.var.name);
        return true;
    }
    ArrayVar* wa = a.index1 ? nullptr : in.findArray(a);
    ArrayVar* wb = b.index1 ? nullptr : in.findArray(b);
    if (wa || wb) {
        if (!wa || !wb) {
            in.fatal("Cannot SWAP whole array with scalar variable");
            return true;
        }
        std::swap(wa->isText, wb->isText);
        std::swap(wa->dims, wb->dims);
        std::swap(wa->lo1, wb->lo1);
        std::swap(wa->hi1, wb->hi1);
        std::swap(wa->lo2, wb->lo2);
        std::swap(wa->hi2, wb->hi2);
        std::swap(wa->nums, wb->nums);
        std::swap(wa->texts, wb->texts);
        return false;
    }
    // Element or scalar sides.
    struct Side {
        ArrayVar* arr = nullptr;
        std::size_t off = 0;
    };
    // Both indices are evaluated before either array is looked up: an index
    // expression may call a FUNCTION that reshapes or erases an array.
    auto index = [&](const Target& t) {
        return t.index1 ? floorToInt(evaluate(in, t.index1.get()).num()) : int64_t(0);
    };
    const int64_t ia = index(a), ib = index(b);
    if (in.pc == kEndMark) return true;
    auto locate = [&](const Target& t, int64_t i, Side& side) {
        if (!t.index1) return true;
        ArrayVar* arr = in.findArray(t);
        if (!arr || i < arr->lo1 || i > arr->hi1 || i - arr->lo1 >= arr->count()) {
            in.fatal("Subscript out of range in SWAP: " + t.var.name);
            return false;
        }
        side.arr = arr;
        side.off = static_cast<std::size_t>(i - arr->lo1);
        return true;
    };
    Side sa, sb;
    if (!locate(a, ia, sa) || !locate(b, ib, sb)) return true;
    if (ta) {
        auto get = [&](const Target& t, const Side& sd) {
            if (sd.arr) return sd.arr->isText ? sd.arr->texts[sd.off].str() : numberToText(sd.arr->nums[sd.off]);
            return in.varText(t.var);
        };
        auto put = [&](const Target& t, const Side& sd, std::string v) {
            if (!sd.arr) in.setVarText(t.var, std::move(v));
            else if (sd.arr->isText) sd.arr->texts[sd.off].assign(std::move(v));
            else sd.arr->nums[sd.off] = textToNumber(v);
        };
        std::string x = get(a, sa), y = get(b, sb);
        put(a, sa, std::move(y));
        put(b, sb, std::move(x));
    } else {
        auto get = [&](const Target& t, const Side& sd) {
            if (sd.arr) return sd.arr->isText ? textToNumber(sd.arr->texts[sd.off].str()) : sd.arr->nums[sd.off];
            return in.varNumber(t.var);
        };
        auto put = [&](const Target& t, const Side& sd, double v) {
            if (!sd.arr) in.setVarNumber(t.var, v);
            else if (sd.arr->isText) sd.arr->texts[sd.off].assign(numberToText(v));
            else sd.arr->nums[sd.off] = v;
        };
        double x = get(a, sa), y = get(b, sb);
        put(a, sa, y);
        put(b, sb, x);
    }
    return false;
}

bool execSubstringAssign(Interpreter& in, Stmt& s) {
    int64_t n = floorToInt(evaluate(in, s.e1.get()).num());
    bool hasLen = s.e2 != nullptr;
    int64_t len = hasLen ? floorToInt(evaluate(in, s.e2.get()).num()) : 0;
    Value v = evaluate(in, s.e3.get());
    if (in.pc == kEndMark) return true;
    std::string t = in.varText(s.target().var);
    const std::string& r = v.text();
    const int64_t lt = static_cast<int64_t>(t.size()), lr = static_cast<int64_t>(r.size());
    int64_t k = 0;
    if (s.which == 1 || s.which == 3) {
        if (n < 1 || t.empty()) return false;
        k = std::min({n, lt, lr});
        if (k <= 0) return false;
        std::size_t at = s.which == 1 ? 0 : static_cast<std::size_t>(lt - k);
        t.replace(at, static_cast<std::size_t>(k), r, 0, static_cast<std::size_t>(k));
    } else {
        if (n < 1 || n > lt || r.empty()) return false;
        int64_t limit = hasLen ? len : INT64_MAX;
        if (hasLen && len < 1) return false;
        k = std::min({limit, lr, lt - n + 1});
        t.replace(static_cast<std::size_t>(n - 1), static_cast<std::size_t>(k), r, 0,
                  static_cast<std::size_t>(k));
    }
    in.setVarText(s.target().var, std::move(t));
    return false;
}

} // namespace qv
