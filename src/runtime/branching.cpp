// IF, ELSEIF, GOTO, GOSUB, ON ... GOTO / GOSUB, RETURN, STOP and SYSTEM.
#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// Target of a label in the current label map, cached after the first
// lookup (label maps don't change while a script runs); -1 when unknown.
int64_t labelTarget(Interpreter& in, Stmt& s) {
    if (s.jump1 >= 0) return s.jump1;
    auto it = in.curLabels->find(s.name());
    if (it == in.curLabels->end()) return -1;
    s.jump1 = it->second;
    return s.jump1;
}

bool jumpToLabel(Interpreter& in, Stmt& s) {
    int64_t t = labelTarget(in, s);
    if (t < 0) {
        in.message("Unknown label: " + s.name());
        return false;
    }
    in.pc = t;
    return true;
}

} // namespace

// The single-line form (flag1) or the label form (name).
bool branchOnLine(Interpreter& in, Stmt& s, bool cond) {
    if (cond) return s.flag1 ? executeList(in, s.thenList()) : jumpToLabel(in, s);
    if (s.elseGoto()) return execGoto(in, *s.elseGoto());
    return executeList(in, s.elseList());
}

bool execIf(Interpreter& in, Stmt& s) {
    bool cond = conditionTrue(in, s.e1.get());
    if (in.pc == kEndMark) return true; // a fatal error inside the condition
    if (s.flag1 || !s.name().empty()) return branchOnLine(in, s, cond);
    return branchOnBlock(in, s, cond);
}

bool execElseIf(Interpreter& in, Stmt& s) {
    bool cond = conditionTrue(in, s.e1.get());
    if (in.pc == kEndMark) return true;
    return branchOnBlock(in, s, cond);
}

bool execGoto(Interpreter& in, Stmt& s) { return jumpToLabel(in, s); }

bool execGosub(Interpreter& in, Stmt& s) {
    if (in.gosubStack.size() >= kMaxControlDepth) {
        in.fatal("Runtime error: Stack overflow (GOSUB nesting too deep)");
        return true;
    }
    in.gosubStack.push_back({in.pc + 1, in.forStack.size(), in.loopStack.size(), in.levelStart});
    in.levelStart = in.openSerial;
    return jumpToLabel(in, s);
}

bool execOn(Interpreter& in, Stmt& s) {
    double x = evaluate(in, s.e1.get()).num();
    if (in.pc == kEndMark) return true;
    // The selector rounded down picks a label from 1 on; any other value
    // goes on with the next statement.
    int64_t n = floorToInt(x);
    if (n < 1 || n > static_cast<int64_t>(s.thenList().size())) return false;
    Stmt& jump = *s.thenList()[static_cast<std::size_t>(n - 1)];
    return s.flag1 ? execGosub(in, jump) : execGoto(in, jump);
}

bool execReturn(Interpreter& in, Stmt& s) {
    if (!in.frames.empty()) {
        Frame& f = in.frames.back();
        const Procedure& proc = in.procs[static_cast<std::size_t>(f.procIndex)];
        if (proc.isFunction && s.e1) {
            Value v = evaluate(in, s.e1.get());
            storeFunctionResult(in, proc.result, v);
        }
        in.frames.back().returned = true;
        return false;
    }
    if (in.gosubStack.empty()) {
        in.fatal("RETURN without GOSUB");
        return true;
    }
    GosubEntry e = in.gosubStack.back();
    in.gosubStack.pop_back();
    if (in.forStack.size() > e.forTop) in.forStack.resize(e.forTop);
    if (in.loopStack.size() > e.loopTop) in.loopStack.resize(e.loopTop);
    in.levelStart = e.levelStart;
    in.pc = e.returnIndex;
    return true;
}

bool execStop(Interpreter& in, Stmt&) {
    in.con.setForeground(12);
    in.con.write("Break (STOP) at statement ");
    in.con.writeInt(in.pc);
    in.con.newline();
    in.showPlace(in.curLine);
    in.con.setForeground(7);
    in.pc = kEndMark;
    return true;
}

bool execSystem(Interpreter& in, Stmt& s) {
    int code = 0;
    if (s.e1) {
        double x = evaluate(in, s.e1.get()).num();
        if (in.pc == kEndMark) return true; // the error ends the run, not the process
        code = static_cast<int>(floorToInt(x));
    }
    in.closeAllChannels();
    in.exitCode = code;
    in.halted = true;
    in.pc = kEndMark;
    return true;
}

} // namespace qv
