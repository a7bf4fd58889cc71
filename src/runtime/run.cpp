// The run loop and the dispatch on statement kinds.
#include <new>

#include "eval/numcode.h"
#include "runtime/exec.h"
#include "runtime/numtext.h"
#include "runtime/stmtcode.h"

namespace qv {

// A value that isn't numeric is true when its text has at least one character, so a text of a
// single space is true and an empty one false.
bool isTrue(const Value& v) {
    if (v.isNumeric()) return v.num() != 0; // NaN counts as true
    return !v.text().empty();
}

// Tries the plain numeric path first and builds a Value only when that path gives up. The
// comparison flag is filled in by plainNumeric but makes no difference to a truth test.
bool conditionTrue(Interpreter& in, const Expr* e) {
    double x;
    bool comparison;
    if (plainNumeric(in, e, x, comparison)) return x != 0; // NaN counts as true
    return isTrue(evaluate(in, e));
}

// Starts at in.pc, not at 0, so the caller sets pc, curList and curLabels first. It ends when pc
// leaves the list, the run is halted, or the frame that was innermost on entry is marked returned.
void runLoop(Interpreter& in, StmtList& list) {
    const int64_t n = static_cast<int64_t>(list.size());
    Frame* frame = in.frames.empty() ? nullptr : &in.frames.back();
    std::size_t depth = in.frames.size();
    while (in.pc >= 0 && in.pc < n) {
        Stmt* s = list[static_cast<std::size_t>(in.pc)].get();
        if (!s) {
            ++in.pc;
            continue;
        }
        in.curLine = s->line;
        // The count drops before the test: a budget of 3 runs two statements and halts at the
        // third. Bodies of called procedures draw on the same budget; statements inside
        // executeList don't.
        if (--in.statementBudget == 0) {
            in.halted = true;
            return;
        }
        // True means the handler has settled pc itself, by a jump or by ending the run, so pc must
        // not be advanced.
        bool jumped;
        try {
            const StmtCode& code = statementCode(in, *s);
            jumped = code.run(in, *s, code);
        } catch (const std::bad_alloc&) {
            in.fatal("Runtime error: Out of memory");
            jumped = true;
        }
        // Output that can't be written ends the run; the driver reports it.
        if (in.con.outputError() != 0) in.halted = true;
        if (in.halted) return;
        // The frame vector may have grown and moved during nested calls.
        frame = depth == 0 ? nullptr : &in.frames[depth - 1];
        // pc is left where it is; FrameGuard puts the caller's position back.
        if (frame && frame->returned) return;
        if (jumped) continue;
        ++in.pc;
        // Running on into ELSEIF or ELSE means the branch before it is done, so the rest of the
        // block is skipped. With ELSE at 2 and its jump2 at 5, finishing statement 1 moves pc to 2
        // and then to 5. An ELSEIF reached by a jump bypasses this check and so gets to test its
        // condition.
        if (in.pc < n) {
            Stmt* next = list[static_cast<std::size_t>(in.pc)].get();
            if (next && (next->kind == StmtKind::ElseIf || next->kind == StmtKind::Else) &&
                next->jump2 >= 0)
                in.pc = next->jump2;
        }
    }
}

void runStatements(Interpreter& in) {
    in.pc = 0;
    in.gosubStack.clear();
    in.forStack.clear();
    in.loopStack.clear();
    // Loops opened earlier don't count as this level's, the same rule FrameGuard applies to a
    // procedure body.
    in.levelStart = in.openSerial;
    in.curList = &in.program;
    in.curLabels = &in.labels;
    runLoop(in, in.program);
}

// Runs a nested list while pc stays on the enclosing statement. The first statement that returns
// true ends the list, and that true is handed up so that runLoop leaves pc alone.
bool executeList(Interpreter& in, StmtList& list) {
    if (in.stackOverflow()) return true; // single-line IFs nested very deep
    for (StmtPtr& s : list) {
        in.curLine = s->line;
        const StmtCode& code = statementCode(in, *s);
        if (code.run(in, *s, code)) return true;
        if (in.halted) return true;
        // False is enough here: the rest of the list is dropped, and runLoop sees the returned
        // mark before it would advance pc.
        if (!in.frames.empty() && in.frames.back().returned) return false;
    }
    return false;
}

// Reached through runGeneral for the kinds that sharedCode gives no handler of their own, such as
// DIM or SWAP.
bool executeStatement(Interpreter& in, Stmt& s) {
    switch (s.kind) {
    case StmtKind::Print: return execPrint(in, s);
    case StmtKind::Input: return execInput(in, s);
    case StmtKind::Assign: return execAssign(in, s);
    case StmtKind::Goto: return execGoto(in, s);
    case StmtKind::If: return execIf(in, s);
    case StmtKind::End:
        // Returning true matters: otherwise runLoop would add 1 to the mark.
        in.pc = kEndMark;
        return true;
    case StmtKind::Gosub: return execGosub(in, s);
    case StmtKind::On: return execOn(in, s);
    case StmtKind::Return: return execReturn(in, s);
    case StmtKind::For: return execFor(in, s);
    case StmtKind::Next: return execNext(in, s);
    case StmtKind::While: return execWhile(in, s);
    case StmtKind::Wend: return execWend(in, s);
    case StmtKind::ElseIf: return execElseIf(in, s);
    case StmtKind::Else:
    case StmtKind::EndIf:
    case StmtKind::Nop: return false;
    case StmtKind::Dim: return execDim(in, s);
    case StmtKind::Erase: return execErase(in, s);
    case StmtKind::Swap: return execSwap(in, s);
    case StmtKind::ForIn: return execForIn(in, s);
    case StmtKind::Break:
    case StmtKind::Continue: return execBreakContinue(in, s);
    // The inner list's result is passed on, so a jump inside it counts as a jump of this
    // statement.
    case StmtKind::BranchList: return s.more() && executeList(in, s.more()->thenList);
    case StmtKind::Do: return execDo(in, s);
    case StmtKind::Loop: return execLoop(in, s);
    case StmtKind::Redim: return execRedim(in, s);
    case StmtKind::List: return execList(in, s);
    case StmtKind::IncDec: return execIncDec(in, s);
    case StmtKind::Split: return execSplit(in, s);
    case StmtKind::Stop: return execStop(in, s);
    case StmtKind::System: return execSystem(in, s);
    case StmtKind::SelectCase: return execSelectCase(in, s);
    case StmtKind::Case: return execCase(in, s);
    case StmtKind::EndSelect: return execEndSelect(in, s);
    case StmtKind::Dict: return execDict(in, s);
    case StmtKind::SubstringAssign: return execSubstringAssign(in, s);
    case StmtKind::Read: return execRead(in, s);
    case StmtKind::Restore: return execRestore(in, s);
    case StmtKind::DimAs: return execDimAs(in, s);
    case StmtKind::Call: return execCall(in, s);
    case StmtKind::Local: return execLocal(in, s);
    case StmtKind::ExitProc: return execExitProc(in, s);
    case StmtKind::Inverse:
    case StmtKind::Normal:
    case StmtKind::Sleep:
    case StmtKind::Alert:
    case StmtKind::Locate:
    case StmtKind::Color:
    case StmtKind::Beep:
    case StmtKind::Sound:
    case StmtKind::PlaySound:
    case StmtKind::Clear:
    case StmtKind::Cls: return execConsole(in, s);
    case StmtKind::Open: return execOpen(in, s);
    case StmtKind::Close: return execClose(in, s);
    case StmtKind::FileOp: return execFileOp(in, s);
    case StmtKind::MatPrint: return execMatPrint(in, s);
    }
    return false;
}

} // namespace qv
