#include "runtime/stmtcode.h"

#include <memory>

#include "eval/numcode.h"
#include "runtime/exec.h"

namespace qv {

namespace {

// ---- Handlers ----

// A kind's executor as a handler.
template <bool (*Exec)(Interpreter&, Stmt&)>
bool runExecutor(Interpreter& in, Stmt& s, const StmtCode&) {
    return Exec(in, s);
}

bool runEnd(Interpreter& in, Stmt&, const StmtCode&) {
    in.pc = kEndMark;
    return true;
}

bool runNothing(Interpreter&, Stmt&, const StmtCode&) { return false; }

bool runGeneral(Interpreter& in, Stmt& s, const StmtCode&) { return executeStatement(in, s); }

bool runAssignNumber(Interpreter& in, Stmt& s, const StmtCode& code) {
    const auto& c = static_cast<const AssignNumberCode&>(code);
    const VarRef& v = *c.var;
    if (namesTyped(in) && (in.isTextVar(v) || in.isRecordVar(v))) return execAssign(in, s);
    double x;
    if (c.num) {
        if (in.stackSpent() || !runNumeric(in, *c.num, x)) return execAssign(in, s);
        if (c.num->comparison) {
            in.setVarValue(v, Value::boolean(x != 0));
            return false;
        }
    } else if (c.from) {
        // A variable that holds a number (or nothing yet) reads as that
        // number; a truth value or a text goes the general way.
        const VarRef& f = *c.from;
        if (namesTyped(in) && (in.isTextVar(f) || in.isRecordVar(f))) return execAssign(in, s);
        const Cell& cell = in.cells[static_cast<std::size_t>(f.slot)];
        if (cell.kind == Cell::Kind::Number)
            x = cell.num;
        else if (cell.kind == Cell::Kind::Empty)
            x = 0;
        else
            return execAssign(in, s);
    } else {
        x = c.k;
    }
    in.setVarNumber(v, x);
    return false;
}

// A block IF or ELSEIF: a condition that holds goes on with the next
// statement, one that doesn't goes to the next branch (jump1).
bool runCondition(Interpreter& in, Stmt& s, const StmtCode& code) {
    const auto& c = static_cast<const ConditionCode&>(code);
    double x;
    if (in.stackSpent() || !runNumeric(in, *c.num, x))
        return s.kind == StmtKind::If ? execIf(in, s) : execElseIf(in, s);
    if (x != 0) return false; // NaN counts as true
    if (s.jump1 >= 0) {
        in.pc = s.jump1;
        return true;
    }
    return false;
}

// ---- Shared records: one per kind ----

const StmtCode kGeneral{runGeneral};
const StmtCode kAssign{runExecutor<execAssign>};
const StmtCode kEndCode{runEnd};
const StmtCode kNothing{runNothing};
const StmtCode kGoto{runExecutor<execGoto>};
const StmtCode kGosub{runExecutor<execGosub>};
const StmtCode kReturn{runExecutor<execReturn>};
const StmtCode kIf{runExecutor<execIf>};
const StmtCode kElseIf{runExecutor<execElseIf>};
const StmtCode kFor{runExecutor<execFor>};
const StmtCode kNext{runExecutor<execNext>};
const StmtCode kWhile{runExecutor<execWhile>};
const StmtCode kWend{runExecutor<execWend>};
const StmtCode kDo{runExecutor<execDo>};
const StmtCode kLoop{runExecutor<execLoop>};
const StmtCode kPrint{runExecutor<execPrint>};
const StmtCode kIncDec{runExecutor<execIncDec>};
const StmtCode kCall{runExecutor<execCall>};

const StmtCode* sharedCode(StmtKind kind) {
    switch (kind) {
    case StmtKind::Assign: return &kAssign;
    case StmtKind::End: return &kEndCode;
    case StmtKind::Else:
    case StmtKind::EndIf:
    case StmtKind::Nop: return &kNothing;
    case StmtKind::Goto: return &kGoto;
    case StmtKind::Gosub: return &kGosub;
    case StmtKind::Return: return &kReturn;
    case StmtKind::If: return &kIf;
    case StmtKind::ElseIf: return &kElseIf;
    case StmtKind::For: return &kFor;
    case StmtKind::Next: return &kNext;
    case StmtKind::While: return &kWhile;
    case StmtKind::Wend: return &kWend;
    case StmtKind::Do: return &kDo;
    case StmtKind::Loop: return &kLoop;
    case StmtKind::Print: return &kPrint;
    case StmtKind::IncDec: return &kIncDec;
    case StmtKind::Call: return &kCall;
    default: return &kGeneral;
    }
}

// ---- Compiling ----

template <class Code> std::unique_ptr<Code> made(StmtCode::Run run, StmtCode::Form form) {
    auto c = std::make_unique<Code>();
    c->run = run;
    c->form = form;
    return c;
}

// The numeric code of an operator node, or null.
const NumCode* operatorCode(Interpreter& in, const Expr* e) {
    if (!e || e->kind != ExprKind::Operator) return nullptr;
    return numericCode(in, *e);
}

const StmtCode* compileAssign(Interpreter& in, Stmt& s) {
    const Target& t = s.target();
    const Expr* e = s.e1.get();
    if (s.compound || s.flag2 || t.index1 || t.var.dollar || !e) return nullptr;
    auto c = made<AssignNumberCode>(runAssignNumber, StmtCode::Form::AssignNumber);
    c->var = &t.var;
    switch (e->kind) {
    case ExprKind::Number: c->k = e->num; break;
    case ExprKind::Variable:
        if (e->constant != NameConst::None || e->var.dollar) return nullptr;
        c->from = &e->var;
        break;
    case ExprKind::Operator:
        if (!(c->num = operatorCode(in, e))) return nullptr;
        break;
    default: return nullptr;
    }
    return c.release();
}

const StmtCode* compileCondition(Interpreter& in, Stmt& s) {
    // Block forms only: the single-line and label forms run lists and jumps
    // of their own.
    if (s.kind == StmtKind::If && (s.flag1 || !s.name().empty())) return nullptr;
    const NumCode* num = operatorCode(in, s.e1.get());
    if (!num) return nullptr;
    auto c = made<ConditionCode>(runCondition, StmtCode::Form::Condition);
    c->num = num;
    return c.release();
}

const StmtCode* compileNext(Stmt& s) {
    auto c = made<NextCode>(runNextCode, StmtCode::Form::Next);
    c->opener = s.opener();
    return c.release();
}

} // namespace

const StmtCode* compileStatement(Interpreter& in, Stmt& s) {
    const StmtCode* c = nullptr;
    switch (s.kind) {
    case StmtKind::Assign: c = compileAssign(in, s); break;
    case StmtKind::If:
    case StmtKind::ElseIf: c = compileCondition(in, s); break;
    case StmtKind::Next: c = compileNext(s); break;
    default: break;
    }
    if (!c) c = sharedCode(s.kind);
    s.code = c;
    return c;
}

void freeStmtCode(const StmtCode* code) {
    if (!code) return;
    switch (code->form) {
    case StmtCode::Form::Shared: return;
    case StmtCode::Form::Next: delete static_cast<const NextCode*>(code); return;
    case StmtCode::Form::AssignNumber: delete static_cast<const AssignNumberCode*>(code); return;
    case StmtCode::Form::Condition: delete static_cast<const ConditionCode*>(code); return;
    }
}

} // namespace qv
