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

// The operand's value as a plain number; false, with nothing done, when it
// isn't one now (a variable that holds text or is named as text or as a
// record, numeric code that gives up). A variable holding a truth value
// reads as 1 or 0 when truthValues, and gives up otherwise.
[[gnu::always_inline]] inline bool readOperand(Interpreter& in, const Operand& o, double& x,
                                               bool truthValues) {
    switch (o.form) {
    case Operand::Form::Const: x = o.k; return true;
    case Operand::Form::Var: {
        const VarRef& v = *o.var;
        if (namedTextOrRecord(in, v)) return false;
        if (!truthValues && in.cells[static_cast<std::size_t>(v.slot)].kind == Cell::Kind::Boolean)
            return false;
        return numericCellValue(in, v.slot, x);
    }
    case Operand::Form::Code: return !in.stackSpent() && runNumeric(in, *o.num, x);
    case Operand::Form::None: return false;
    }
    return false;
}

bool runAssignNumber(Interpreter& in, Stmt& s, const StmtCode& code) {
    const auto& c = static_cast<const AssignNumberCode&>(code);
    const VarRef& v = *c.var;
    if (namedTextOrRecord(in, v)) return execAssign(in, s);
    double x;
    // A variable holding a truth value passes it on as one: the general way.
    if (!readOperand(in, c.value, x, false)) return execAssign(in, s);
    if (c.value.form == Operand::Form::Code && c.value.num->comparison)
        in.setVarValue(v, Value::boolean(x != 0));
    else
        in.setVarNumber(v, x);
    return false;
}

bool runAssignElement(Interpreter& in, Stmt& s, const StmtCode& code) {
    const auto& c = static_cast<const AssignElementCode&>(code);
    const Target& t = *c.target;
    ArrayVar* a = in.findArray(t);
    const int n = c.index2.form == Operand::Form::None ? 1 : 2;
    double x, i, j = 0;
    if (a && !a->isText && a->dims == n && readOperand(in, c.value, x, true) &&
        readOperand(in, c.index1, i, true) && (n == 1 || readOperand(in, c.index2, j, true))) {
        int64_t off;
        if (n == 1) {
            const int64_t r = floorToInt(i);
            off = r >= a->lo1 && r <= a->hi1 ? r - a->lo1 : -1;
            if (off >= static_cast<int64_t>(a->nums.size())) off = -1;
        } else {
            off = elementOffset(*a, floorToInt(i), floorToInt(j));
        }
        if (off >= 0) {
            a->nums[static_cast<std::size_t>(off)] = x;
            return false;
        }
    }
    // A missing array, a text, an index out of range...: the general way
    // reports it.
    return execAssign(in, s);
}

// IF (block or single-line form) or ELSEIF.
bool runCondition(Interpreter& in, Stmt& s, const StmtCode& code) {
    const auto& c = static_cast<const ConditionCode&>(code);
    double x;
    if (in.stackSpent() || !runNumeric(in, *c.num, x))
        return s.kind == StmtKind::If ? execIf(in, s) : execElseIf(in, s);
    const bool cond = x != 0; // NaN counts as true
    if (s.kind == StmtKind::If && s.flag1) return branchOnLine(in, s, cond);
    return branchOnBlock(in, s, cond);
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

// e as an operand; false when it can't be one.
bool compileOperand(Interpreter& in, const Expr* e, Operand& o) {
    if (!e) return false;
    switch (e->kind) {
    case ExprKind::Number:
        o.form = Operand::Form::Const;
        o.k = e->num;
        return true;
    case ExprKind::Variable:
        if (e->constant != NameConst::None || e->var.dollar) return false;
        o.form = Operand::Form::Var;
        o.var = &e->var;
        return true;
    case ExprKind::Operator:
        if (!(o.num = operatorCode(in, e))) return false;
        o.form = Operand::Form::Code;
        return true;
    default: return false;
    }
}

const StmtCode* compileAssign(Interpreter& in, Stmt& s) {
    const Target& t = s.target();
    // (A numeric self-append, x = x + y, is an assignment like any other
    // here: the in-place append is for texts, which the records hand over.)
    if (s.compound || t.var.dollar) return nullptr;
    if (t.index1) {
        auto c = made<AssignElementCode>(runAssignElement, StmtCode::Form::AssignElement);
        c->target = &t;
        if (!compileOperand(in, s.e1.get(), c->value) ||
            !compileOperand(in, t.index1.get(), c->index1) ||
            (t.index2 && !compileOperand(in, t.index2.get(), c->index2)))
            return nullptr;
        return c.release();
    }
    auto c = made<AssignNumberCode>(runAssignNumber, StmtCode::Form::AssignNumber);
    c->var = &t.var;
    if (!compileOperand(in, s.e1.get(), c->value)) return nullptr;
    return c.release();
}

const StmtCode* compileCondition(Interpreter& in, Stmt& s) {
    // Not the label form (IF ... THEN label): it jumps by name.
    if (s.kind == StmtKind::If && !s.flag1 && !s.name().empty()) return nullptr;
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
    s.code.reset(c);
    return c;
}

void freeStmtCode(const StmtCode* code) {
    if (!code) return;
    switch (code->form) {
    case StmtCode::Form::Shared: return;
    case StmtCode::Form::Next: delete static_cast<const NextCode*>(code); return;
    case StmtCode::Form::AssignNumber: delete static_cast<const AssignNumberCode*>(code); return;
    case StmtCode::Form::AssignElement: delete static_cast<const AssignElementCode*>(code); return;
    case StmtCode::Form::Condition: delete static_cast<const ConditionCode*>(code); return;
    }
}

} // namespace qv
