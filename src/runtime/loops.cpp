// FOR / NEXT, FOR ... IN, WHILE / WEND, DO / LOOP, BREAK / CONTINUE and SELECT CASE.
//
// Record fields used by these kinds (jump indices are filled by resolveBlocks):
//   For          target.var = loop variable; e1 start, e2 limit, e3 step (a Number
//                node 1 when no STEP is written); jump1 = NEXT index
//   ForIn        target.var = loop variable; name2 = array name; jump1 = NEXT index
//   Next         jump1 = the FOR (or FOR IN) it closes (-1 when unpaired),
//                opener = that statement
//   While        e1 condition; jump1 = WEND index
//   Wend         jump1 = WHILE index; opener = the WHILE
//   Do, Loop     cond (None / While / Until); e1 condition; jump1 = partner
//                (the LOOP for a DO, the DO for a LOOP); a LOOP's opener = the DO
//   Break,       e1 = level, absent when none is written (EXIT FOR / WHILE / DO
//   Continue     are a Break without level)
//   SelectCase   e1 selected expression; jump1 = first CASE (or END SELECT),
//                jump2 = END SELECT
//   Case         flag1 = CASE ELSE; clauses; jump1 = next CASE (or END SELECT),
//                jump2 = END SELECT
//
// Run-time state lives on three stacks of the interpreter, global to the run
// and shared by procedure calls: the FOR stack (one entry per active FOR or
// FOR IN), the loop stack (one entry per active loop of any kind, which the
// loop exits count) and the SELECT stack (the selected value of each active
// SELECT CASE).
#include <cmath>
#include <string>

#include "runtime/exec.h"
#include "runtime/numtext.h"
#include "runtime/stmtcode.h"

namespace qv {

namespace {

// An integer inside a message: a blank before a non-negative number.
std::string intText(int64_t n) {
    std::string t = n >= 0 ? " " : "";
    t += std::to_string(n);
    return t;
}

// A block statement whose partner was never resolved. That happens only for
// a loop or SELECT statement written inside a single-line IF, where the
// statements are not part of the program's statement vector and no jump can
// reach them.
bool unresolved(Interpreter& in, const char* what, const char* partner) {
    in.fatal(std::string("Runtime error: ") + what + " inside a single-line IF has no " +
             partner + " to pair with");
    return true;
}

// What the statement being run stamps on the entry it opens.
OpenMark markOf(Interpreter& in, const Stmt& opener) { return {&opener, ++in.openSerial}; }

bool pushFor(Interpreter& in, ForEntry entry) {
    if (in.forStack.size() >= kMaxControlDepth) {
        in.fatal("Runtime error: Stack overflow (FOR nesting too deep)");
        return false;
    }
    in.forStack.push_back(std::move(entry));
    return true;
}

bool pushLoop(Interpreter& in, bool isFor, int64_t closeIndex, const OpenMark& mark) {
    if (in.loopStack.size() >= kMaxControlDepth) {
        in.fatal("Runtime error: Stack overflow (loop nesting too deep)");
        return false;
    }
    in.loopStack.push_back({isFor, closeIndex, in.selectStack.size(), mark});
    return true;
}

// Pushes the FOR entry of a loop whose body starts after the current
// statement, and its loop entry; true ("jumped") when a stack overflowed.
bool enterFor(Interpreter& in, const Stmt& s, ForEntry e) {
    e.bodyStart = in.pc + 1;
    e.mark = markOf(in, s);
    OpenMark mark = e.mark;
    if (!pushFor(in, std::move(e))) return true;
    if (!pushLoop(in, true, s.jump1, mark)) {
        in.forStack.pop_back();
        return true;
    }
    return false;
}

// Pops the top loop entry and, for a FOR loop, the FOR entry that goes with it.
LoopEntry popLoop(Interpreter& in) {
    LoopEntry top = in.loopStack.back();
    in.loopStack.pop_back();
    if (top.isFor && !in.forStack.empty()) in.forStack.pop_back();
    return top;
}

// ---- Loops left by a jump ----
//
// A GOTO out of a loop body leaves the loop's entries behind. They are found
// again through the statement that opened them: an opening statement that
// runs while its own entry is still open, or a closing statement whose
// partner's entry is open below newer ones, drops what was left over. Only
// entries of the current procedure call and GOSUB level are considered, so
// a recursive call or GOSUB running the same statements keeps its caller's
// loops; where no entry is found, the stacks are used as they are.

constexpr std::size_t kNotOpen = static_cast<std::size_t>(-1);

// Position of the open entry that `opener` pushed in the current procedure
// call and GOSUB level, or kNotOpen. The current level's entries are those
// opened since it began (a call or GOSUB drops what it opened when it
// returns); the entries of outer levels lie below them.
template <class Entry>
std::size_t findOpen(const Interpreter& in, const std::vector<Entry>& stack, const Stmt* opener) {
    for (std::size_t k = stack.size(); k-- > 0;) {
        const OpenMark& m = stack[k].mark;
        if (m.serial <= in.levelStart) break;
        if (m.opener == opener) return k;
    }
    return kNotOpen;
}

// Whether any FOR or loop entry was opened after the one with this serial
// (the usual answer, no, is found without a call).
bool openedAfter(const Interpreter& in, uint64_t serial) {
    return (!in.forStack.empty() && in.forStack.back().mark.serial > serial) ||
           (!in.loopStack.empty() && in.loopStack.back().mark.serial > serial);
}

// Drops every FOR and loop entry opened after the one with this serial.
void dropOpenedAfter(Interpreter& in, uint64_t serial) {
    while (!in.forStack.empty() && in.forStack.back().mark.serial > serial)
        in.forStack.pop_back();
    while (!in.loopStack.empty() && in.loopStack.back().mark.serial > serial)
        in.loopStack.pop_back();
}

// An opening statement runs again: its entry left open by a jump, and
// everything opened after it, are dropped before it opens a fresh one.
void reopen(Interpreter& in, const Stmt& opener, bool isFor) {
    std::size_t k =
        isFor ? findOpen(in, in.forStack, &opener) : findOpen(in, in.loopStack, &opener);
    if (k == kNotOpen) return;
    uint64_t serial = isFor ? in.forStack[k].mark.serial : in.loopStack[k].mark.serial;
    dropOpenedAfter(in, serial - 1);
}

// A closing statement: when its partner's loop entry is open, the entries
// opened after it are dropped and it is on top; false when it isn't open.
bool resumeLoop(Interpreter& in, const Stmt* opener) {
    if (!opener) return false;
    std::size_t k = findOpen(in, in.loopStack, opener);
    if (k == kNotOpen) return false;
    const uint64_t serial = in.loopStack[k].mark.serial;
    if (openedAfter(in, serial)) dropOpenedAfter(in, serial);
    return true;
}

// The element at `position` (offset from the lower bound) into the loop
// variable; nothing when the array has no such element.
void loadElement(Interpreter& in, const VarRef& var, const ArrayVar& a, int64_t position) {
    if (position < 0 || position >= a.count()) return;
    std::size_t i = static_cast<std::size_t>(position);
    if (a.isText) in.shareVarText(var, a.texts[i]);
    else in.setVarNumber(var, a.nums[i]);
}

// ---- SELECT CASE matching ----

bool compareNumbers(double a, Op op, double b) {
    switch (op) {
    case Op::Eq: return a == b;
    case Op::Ne: return a != b; // true when either side is NaN
    case Op::Lt: return a < b;
    case Op::Le: return a <= b;
    case Op::Gt: return a > b;
    case Op::Ge: return a >= b;
    default: return false;
    }
}

bool compareTexts(const std::string& a, Op op, const std::string& b) {
    // std::string compares bytes as unsigned, shorter prefix first.
    int c = a.compare(b);
    switch (op) {
    case Op::Eq: return c == 0;
    case Op::Ne: return c != 0;
    case Op::Lt: return c < 0;
    case Op::Le: return c <= 0;
    case Op::Gt: return c > 0;
    case Op::Ge: return c >= 0;
    default: return false;
    }
}

// v op e when both are numbers or both are texts; a mix never matches.
bool relate(const Value& v, Op op, const Value& e) {
    if (v.isNumeric() && e.isNumeric()) return compareNumbers(v.num(), op, e.num());
    if (v.isText() && e.isText()) return compareTexts(v.text(), op, e.text());
    return false;
}

bool inRange(const Value& v, const Value& lo, const Value& hi) {
    if (v.isNumeric() && lo.isNumeric() && hi.isNumeric()) return lo.num() <= v.num() && v.num() <= hi.num();
    if (v.isText() && lo.isText() && hi.isText())
        return lo.text().compare(v.text()) <= 0 && v.text().compare(hi.text()) <= 0;
    return false;
}

} // namespace

bool execFor(Interpreter& in, Stmt& s) {
    if (s.jump1 < 0) return unresolved(in, "FOR", "NEXT");
    double start = evaluate(in, s.e1.get()).num();
    if (in.pc == kEndMark) return true;
    double limit = evaluate(in, s.e2.get()).num();
    if (in.pc == kEndMark) return true;
    double step = evaluate(in, s.e3.get()).num();
    if (in.pc == kEndMark) return true;

    in.setVarNumber(s.target().var, start);
    reopen(in, s, true);
    ForEntry e;
    e.var = &s.target().var;
    e.limit = limit;
    e.step = step;
    return enterFor(in, s, std::move(e));
}

bool execForIn(Interpreter& in, Stmt& s) {
    if (s.jump1 < 0) return unresolved(in, "FOR IN", "NEXT");
    ArrayVar* a = in.findArray(s.name2());
    if (!a) {
        in.fatal("Array not dimensioned in FOR IN: " + s.name2());
        return true;
    }
    if (a->dims != 1) {
        in.fatal("FOR IN only supports 1D arrays: " + s.name2());
        return true;
    }
    if (a->isText != s.target().var.dollar) {
        in.fatal("Type mismatch in FOR IN: " + s.target().var.name + " and " + s.name2());
        return true;
    }
    reopen(in, s, true);
    if (a->hi1 < a->lo1) { // empty: the body never runs
        in.pc = s.jump1 + 1;
        return true;
    }
    loadElement(in, s.target().var, *a, 0);
    ForEntry e;
    e.forIn = true;
    e.var = &s.target().var;
    e.arrayName = &s.name2();
    e.position = 0;
    e.limit = static_cast<double>(a->hi1 - a->lo1);
    return enterFor(in, s, std::move(e));
}

namespace {

// The pass of the FOR entry on top of the FOR stack: the step, and the jump
// back to the body or the end of the loop. partnerOpen: the entry is the
// one the NEXT closes (found open in this call).
bool nextPass(Interpreter& in, bool partnerOpen) {
    ForEntry& e = in.forStack.back();
    bool over;
    if (!e.forIn) {
        // The variable is read back each pass, so assignments in the body
        // steer the loop; the test uses the sum before it is stored.
        Cell& c = in.cells[static_cast<std::size_t>(e.var->slot)];
        double v;
        if (c.kind == Cell::Kind::Number && std::isfinite(v = c.num + e.step)) {
            // The common case in one step: a number cell keeps a number.
            c.num = roundTo16Digits(v);
        } else {
            v = in.varNumber(*e.var) + e.step;
            in.setVarNumber(*e.var, v);
        }
        over = e.step > 0 ? v > e.limit : v < e.limit;
    } else {
        ++e.position;
        over = static_cast<double>(e.position) > e.limit;
        if (!over) {
            // The array may have been erased or resized by the body.
            if (const ArrayVar* a = in.findArray(*e.arrayName))
                loadElement(in, *e.var, *a, e.position);
        }
    }
    if (over) {
        const uint64_t serial = e.mark.serial;
        in.forStack.pop_back();
        // Without a known partner the top loop entry goes with it, as it
        // always has; a known one pops only its own loop entry.
        if (!in.loopStack.empty() && (!partnerOpen || in.loopStack.back().mark.serial == serial))
            in.loopStack.pop_back();
        return false;
    }
    in.pc = e.bodyStart;
    return true;
}

} // namespace

bool execNext(Interpreter& in, Stmt& s) {
    // The entry of the FOR this NEXT closes, when it is open in this call:
    // loops opened after it (and left by a jump) are dropped first.
    std::size_t k = kNotOpen;
    // (A NEXT in a single-line IF has no partner: the resolver doesn't see it.)
    if (s.opener()) k = findOpen(in, in.forStack, s.opener());
    if (k != kNotOpen) {
        const uint64_t serial = in.forStack[k].mark.serial;
        if (openedAfter(in, serial)) dropOpenedAfter(in, serial);
    } else if (in.forStack.empty()) {
        in.fatal("NEXT without FOR");
        return true;
    }
    return nextPass(in, k != kNotOpen);
}

bool runNextCode(Interpreter& in, Stmt& s, const StmtCode& code) {
    // The usual case: the FOR this NEXT closes is on top of both stacks and
    // was opened in this call, so execNext would find it there and drop
    // nothing.
    const Stmt* opener = static_cast<const NextCode&>(code).opener;
    if (!in.forStack.empty()) {
        const OpenMark& m = in.forStack.back().mark;
        if (m.opener == opener && m.serial > in.levelStart &&
            (in.loopStack.empty() || in.loopStack.back().mark.serial <= m.serial))
            return nextPass(in, true);
    }
    return execNext(in, s);
}

bool execWhile(Interpreter& in, Stmt& s) {
    if (s.jump1 < 0) return unresolved(in, "WHILE", "WEND");
    bool cond = conditionTrue(in, s.e1.get());
    if (in.pc == kEndMark) return true;
    reopen(in, s, false);
    if (!cond) {
        in.pc = s.jump1 + 1;
        return true;
    }
    if (!pushLoop(in, false, s.jump1, markOf(in, s))) return true;
    return false;
}

bool execWend(Interpreter& in, Stmt& s) {
    const Stmt* head = s.opener();
    if (!head) return unresolved(in, "WEND", "WHILE");
    bool cond = conditionTrue(in, head->e1.get());
    if (in.pc == kEndMark) return true;
    resumeLoop(in, head);
    if (cond) {
        in.pc = s.jump1 + 1;
        return true;
    }
    // The WHILE's own entry when it is open (it is on top now); otherwise
    // whatever is on top, as always.
    if (!in.loopStack.empty()) in.loopStack.pop_back();
    return false;
}

bool execDo(Interpreter& in, Stmt& s) {
    if (s.jump1 < 0) return unresolved(in, "DO", "LOOP");
    bool enter = true;
    if (s.cond != LoopCond::None) {
        bool c = conditionTrue(in, s.e1.get());
        if (in.pc == kEndMark) return true;
        enter = s.cond == LoopCond::While ? c : !c;
    }
    // Every pass comes back here from the LOOP: the entry the DO opened on
    // the first pass is on top then and stays; one found below newer
    // entries had its body left by a jump, and starts afresh.
    std::size_t k = findOpen(in, in.loopStack, &s);
    bool onTop = k != kNotOpen && k + 1 == in.loopStack.size();
    if (k != kNotOpen) {
        const uint64_t keep = in.loopStack[k].mark.serial - (onTop ? 0 : 1);
        if (openedAfter(in, keep)) dropOpenedAfter(in, keep);
    }
    if (!enter) {
        if (onTop) in.loopStack.pop_back();
        in.pc = s.jump1 + 1;
        return true;
    }
    if (!onTop && !pushLoop(in, false, s.jump1, markOf(in, s))) return true;
    return false;
}

bool execLoop(Interpreter& in, Stmt& s) {
    if (s.jump1 < 0) return unresolved(in, "LOOP", "DO");
    bool again = true;
    if (s.cond != LoopCond::None) {
        bool c = conditionTrue(in, s.e1.get());
        if (in.pc == kEndMark) return true;
        again = s.cond == LoopCond::While ? c : !c;
    }
    resumeLoop(in, s.opener()); // the DO's entry on top, when it is open
    if (again) {
        // Back to the DO, which tests its own condition without pushing again.
        in.pc = s.jump1;
        return true;
    }
    if (!in.loopStack.empty()) in.loopStack.pop_back();
    return false;
}

bool execBreakContinue(Interpreter& in, Stmt& s) {
    const bool isBreak = s.kind == StmtKind::Break;
    int64_t level = 1;
    if (s.e1) {
        level = floorToInt(evaluate(in, s.e1.get()).num());
        if (in.pc == kEndMark) return true;
    }
    if (level < 1) {
        in.fatal(std::string(isBreak ? "Invalid BREAK level: " : "Invalid CONTINUE level: ") +
                 intText(level));
        return true;
    }
    const int64_t depth = static_cast<int64_t>(in.loopStack.size());
    if (level > depth) {
        in.fatal(std::string(isBreak ? "BREAK " : "CONTINUE ") + intText(level) +
                 " exceeds active loop depth (" + intText(depth) + ")");
        return true;
    }
    // SELECT blocks opened inside the loops being left are left too; without
    // this, a CONTINUE inside a CASE would leave one entry behind per pass.
    LoopEntry last{};
    if (isBreak) {
        for (int64_t n = 0; n < level; ++n) last = popLoop(in);
        in.pc = last.closeIndex + 1;
    } else {
        // The closing statement of the loop now on top decides about the next pass.
        for (int64_t n = 1; n < level; ++n) popLoop(in);
        last = in.loopStack.back();
        in.pc = last.closeIndex;
    }
    if (in.selectStack.size() > last.selectTop) in.selectStack.resize(last.selectTop);
    return true;
}

bool execSelectCase(Interpreter& in, Stmt& s) {
    if (s.jump1 < 0) return unresolved(in, "SELECT CASE", "END SELECT");
    Value v = evaluate(in, s.e1.get());
    if (in.pc == kEndMark) return true;
    if (in.selectStack.size() >= kMaxControlDepth) {
        in.fatal("Runtime error: Stack overflow (SELECT nesting too deep)");
        return true;
    }
    in.selectStack.push_back({std::move(v), false});
    in.pc = s.jump1;
    return true;
}

bool execCase(Interpreter& in, Stmt& s) {
    if (in.selectStack.empty()) {
        in.fatal("CASE without SELECT CASE");
        return true;
    }
    if (s.jump1 < 0 || s.jump2 < 0) return unresolved(in, "CASE", "END SELECT");
    // Clause expressions may call functions that use the SELECT stack
    // themselves, so the entry is addressed by its position, not a reference.
    const std::size_t top = in.selectStack.size() - 1;
    if (in.selectStack[top].matched) {
        in.pc = s.jump2;
        return true;
    }
    if (s.flag1) {
        in.selectStack[top].matched = true;
        return false;
    }
    for (const CaseClause& c : s.clauses()) {
        Value a = evaluate(in, c.e1.get());
        if (in.pc == kEndMark) return true;
        Value b;
        if (c.kind == CaseClause::Kind::Range) {
            b = evaluate(in, c.e2.get());
            if (in.pc == kEndMark) return true;
        }
        if (top >= in.selectStack.size()) break; // popped by a function it called
        const Value& v = in.selectStack[top].value;
        bool match = false;
        switch (c.kind) {
        case CaseClause::Kind::Value: match = relate(v, Op::Eq, a); break;
        case CaseClause::Kind::Range: match = inRange(v, a, b); break;
        case CaseClause::Kind::Relation: match = relate(v, c.op, a); break;
        }
        if (match) {
            in.selectStack[top].matched = true;
            return false;
        }
    }
    in.pc = s.jump1;
    return true;
}

bool execEndSelect(Interpreter& in, Stmt&) {
    if (!in.selectStack.empty()) in.selectStack.pop_back();
    return false;
}

} // namespace qv
