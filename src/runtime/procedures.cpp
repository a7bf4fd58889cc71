// Procedure calls, RANDOMIZE, LOCAL, EXIT SUB / FUNCTION, DIM ... AS and record
// assignment.
//
// Records executed here:
//   Call      name = procedure name in lower case; args = argument
//             expressions; procIndex = cached procedure index (-1 until found).
//   Local     vars = the names made local.
//   ExitProc  flag1 = written as EXIT FUNCTION (not used when run).
//   DimAs     target.var = the variable; text = TYPE name in lower case, or
//             "__prim_" + type word for a plain type; flag1 = array form;
//             e1 = lower bound (absent: 0); e2 = upper bound.
//   Assign    (record form, from the assignment executor) target.var = the
//             record variable; e1 = the value expression, which must be a name.
//
// Scope is dynamic: parameters and locals are ordinary variables whose cells
// are saved when a call makes them local and put back when it returns.
#include "eval/random.h"
#include "parser/parser.h"
#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// Makes v a local of the innermost call and leaves its cell ready to be set
// by the caller. A variable that is already a local of the call is not saved
// twice. Locals are matched by slot, i.e. by exact name: k and K are
// different variables, and each is saved and restored on its own.
void registerLocal(Interpreter& in, const VarRef& v) {
    std::vector<LocalSave>& saves = in.localSaves;
    for (std::size_t k = in.frames.back().localsBase; k < saves.size(); ++k)
        if (saves[k].slot == v.slot) return;
    Cell& cell = in.cells[static_cast<std::size_t>(v.slot)];
    LocalSave& save = saves.emplace_back();
    save.slot = v.slot;
    save.saved.kind = cell.kind;
    save.saved.num = cell.num;
    if (!cell.text.empty()) save.saved.text.swap(cell.text); // the cell's text is left empty
    cell.kind = Cell::Kind::Empty;
}

// "record.field": the variable (or array) that holds one field of a record.
std::string fieldName(std::string_view record, std::string_view field) {
    std::string name;
    name.reserve(record.size() + 1 + field.size());
    name.append(record);
    name += '.';
    name.append(field);
    return name;
}

// "0" for a numeric name, "" for a text name.
void setDefault(Interpreter& in, const VarRef& v) {
    Cell& c = in.cells[static_cast<std::size_t>(v.slot)];
    c.kind = v.dollar ? Cell::Kind::Empty : Cell::Kind::Number;
    c.num = 0;
    c.text.clear();
}

// The value a FUNCTION leaves in its result variable. The variable is a
// local of the call, about to be put back, so its text is taken, not copied.
Value readResult(Interpreter& in, const VarRef& result) {
    Cell& c = in.cells[static_cast<std::size_t>(result.slot)];
    if (result.dollar)
        return c.kind == Cell::Kind::Text ? Value::ofText(std::move(c.text))
                                          : Value::str(in.varText(result));
    switch (c.kind) {
    case Cell::Kind::Empty: return Value::number(0);
    case Cell::Kind::Number: return Value::number(c.num);
    case Cell::Kind::Boolean: return Value::boolean(c.num != 0);
    case Cell::Kind::Text: return in.decodeNumericText(c.text.str());
    }
    return Value::number(0);
}

// TYPE of the record variable with lower-case name lname, or nullptr.
const TypeDef* recordType(Interpreter& in, const std::string& lname) {
    if (in.recordRegistry.empty()) return nullptr;
    auto it = in.recordRegistry.find(lname);
    if (it == in.recordRegistry.end() || it->second.empty()) return nullptr;
    int t = findType(in, it->second);
    return t < 0 ? nullptr : &in.types[static_cast<std::size_t>(t)];
}

// Binds one parameter to its argument (or to its default when missing).
void bindParameter(Interpreter& in, const VarRef& param, Value* arg) {
    if (!arg) {
        registerLocal(in, param);
        setDefault(in, param);
        return;
    }
    if (arg->isText() && !in.recordRegistry.empty()) {
        std::string argKey = toLower(arg->text());
        auto it = in.recordRegistry.find(argKey);
        if (it != in.recordRegistry.end() && !it->second.empty()) {
            // A record passed by name: the parameter becomes a record of the
            // same TYPE with copies of the argument's fields.
            std::string typeName = it->second;
            in.recordRegistry[param.lname] = typeName;
            int t = findType(in, typeName);
            if (t >= 0) {
                // Copy field by field; interning may grow the cell table, so
                // no cell reference is kept across it.
                std::size_t nFields = in.types[static_cast<std::size_t>(t)].fields.size();
                for (std::size_t k = 0; k < nFields; ++k) {
                    const std::string& fname = in.types[static_cast<std::size_t>(t)].fields[k].name;
                    VarRef src = in.makeVarRef(fieldName(arg->text(), fname));
                    VarRef dst = in.makeVarRef(fieldName(param.name, fname));
                    Cell copy = in.cells[static_cast<std::size_t>(src.slot)];
                    registerLocal(in, dst);
                    in.cells[static_cast<std::size_t>(dst.slot)] = std::move(copy);
                }
            }
            registerLocal(in, param);
            in.shareVarText(param, arg->takeHandle());
            return;
        }
    }
    registerLocal(in, param);
    if (arg->isText())
        in.shareVarText(param, arg->takeHandle());
    else
        in.setVarValue(param, *arg);
}

// Ends a call: puts back everything the frame made local, newest first, pops
// the frame and returns to the caller's position.
//
// Loops, SELECT blocks and GOSUBs that the body left open (by RETURN, EXIT
// SUB, END or an error) are dropped as well. Their entries point into the
// body's statements, so leaving them on the shared stacks would make the
// caller's next NEXT, WEND, LOOP, CASE or RETURN act on the body's entry and
// jump to a body index in the caller's statement list. The body can't
// legitimately close anything of the caller's, so only entries pushed
// during the call are dropped.
struct FrameGuard {
    Interpreter& in;
    int64_t pc;
    StmtList* list;
    std::unordered_map<std::string, int64_t>* labels;
    int32_t line;
    std::size_t gosubTop, forTop, loopTop, selectTop;
    uint64_t levelStart;

    // Pushes the frame of a call of procIndex.
    FrameGuard(Interpreter& interp, int procIndex)
        : in(interp), pc(interp.pc), list(interp.curList), labels(interp.curLabels),
          line(interp.curLine), gosubTop(interp.gosubStack.size()), forTop(interp.forStack.size()),
          loopTop(interp.loopStack.size()), selectTop(interp.selectStack.size()),
          levelStart(interp.levelStart) {
        in.frames.push_back({procIndex, in.localSaves.size(), false});
        // Loops the body opens are its own (see runtime/loops.cpp).
        in.levelStart = in.openSerial;
    }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

    ~FrameGuard() {
        std::vector<LocalSave>& saves = in.localSaves;
        const std::size_t base = in.frames.back().localsBase;
        while (saves.size() > base) {
            LocalSave& l = saves.back();
            Cell& c = in.cells[static_cast<std::size_t>(l.slot)];
            c.kind = l.saved.kind;
            c.num = l.saved.num;
            if (!c.text.empty() || !l.saved.text.empty()) c.text = std::move(l.saved.text);
            saves.pop_back();
        }
        in.frames.pop_back();
        if (in.gosubStack.size() > gosubTop) in.gosubStack.resize(gosubTop);
        if (in.forStack.size() > forTop) in.forStack.resize(forTop);
        if (in.loopStack.size() > loopTop) in.loopStack.resize(loopTop);
        if (in.selectStack.size() > selectTop) in.selectStack.resize(selectTop);
        in.levelStart = levelStart;
        in.pc = pc;
        in.curList = list;
        in.curLabels = labels;
        in.curLine = line;
    }
};

} // namespace

Value callProcedure(Interpreter& in, int procIndex, Value* args, std::size_t argc) {
    // A fatal error earlier in the same statement, or SYSTEM, has ended the
    // run (or this call): no further user code runs.
    if (in.stopped()) return Value::number(0);
    if (in.frames.size() >= static_cast<std::size_t>(kMaxCallDepth)) {
        in.fatal("Runtime error: Stack overflow (max recursion depth 255)");
        return Value::number(0);
    }
    if (in.stackOverflow()) return Value::number(0);
    Procedure& proc = in.procs[static_cast<std::size_t>(procIndex)];
    FrameGuard guard(in, procIndex);

    if (proc.isFunction) {
        registerLocal(in, proc.result);
        setDefault(in, proc.result);
    }
    for (std::size_t k = 0; k < proc.params.size(); ++k)
        bindParameter(in, proc.params[k].var, k < argc ? &args[k] : nullptr);
    // From here on the arguments may be gone: a call in the body reuses
    // the argument stack.

    in.pc = 0;
    in.curList = &proc.body;
    in.curLabels = &proc.labels;
    runLoop(in, proc.body);

    if (!proc.isFunction) return Value::number(0);
    return readResult(in, proc.result);
}

Value callWithArguments(Interpreter& in, int procIndex, const ExprPtr* args, std::size_t argc,
                        Value* first, std::size_t ready) {
    if (ready == argc) return callProcedure(in, procIndex, first, ready);
    // More arguments than the caller keeps at hand: all of them go on the
    // argument stack, above those of the calls in progress, and are
    // dropped however the call ends.
    struct ArgScope {
        std::vector<Value>& stack;
        std::size_t base;
        ~ArgScope() { stack.resize(base); }
    } scope{in.argStack, in.argStack.size()};
    for (std::size_t k = 0; k < ready; ++k)
        in.argStack.push_back(std::move(first[k]));
    for (std::size_t k = ready; k < argc; ++k) {
        in.argStack.push_back(evaluate(in, args[k].get()));
        if (in.stopped()) return Value::number(0);
    }
    return callProcedure(in, procIndex, in.argStack.data() + scope.base, argc);
}

void storeFunctionResult(Interpreter& in, const VarRef& result, Value& v) {
    // The variable holds what the value's text would be; readResult reads
    // it back. A number is kept as the number that text reads back as, a
    // truth value as a truth value, and a text is moved in.
    if (v.isText())
        in.shareVarText(result, v.takeHandle());
    else if (result.dollar)
        in.setVarText(result, valueToText(v));
    else
        in.setVarValue(result, v);
}

namespace {

// RANDOMIZE [seed] is written like a call of a SUB and runs as one when the
// script declares a SUB or FUNCTION of that name. A seed s seeds the
// generator as RND(-s) does, except that every seed is repeatable (RND(-1)
// would take the clock instead); without a seed the clock is used.
bool execRandomize(Interpreter& in, Stmt& s) {
    if (s.args().size() > 1) {
        in.fatal("Runtime error: RANDOMIZE takes one seed at most");
        return true;
    }
    if (s.args().empty()) {
        in.rng.seed(seedFromNumber(-1, clockSeconds()));
        return false;
    }
    double x = evaluate(in, s.args()[0].get()).num();
    if (in.pc == kEndMark) return true;
    in.rng.seed(static_cast<uint32_t>(static_cast<uint64_t>(truncToInt(-x))));
    return false;
}

} // namespace

bool execCall(Interpreter& in, Stmt& s) {
    if (s.procIndex() < 0) s.procIndex() = findProcedure(in, s.name());
    if (s.procIndex() < 0) {
        if (s.name() == "randomize") return execRandomize(in, s);
        in.fatal("Runtime error: Undefined SUB: " + s.name());
        return true;
    }
    // The first fatal error in an argument stops the statement: later
    // arguments are not evaluated and the procedure doesn't run.
    Value first[kArgsAtHand];
    std::size_t ready = 0;
    for (; ready < s.args().size() && ready < kArgsAtHand; ++ready) {
        first[ready] = evaluate(in, s.args()[ready].get());
        if (in.stopped()) return true;
    }
    callWithArguments(in, s.procIndex(), s.args().data(), s.args().size(), first, ready);
    return in.stopped();
}

bool execLocal(Interpreter& in, Stmt& s) {
    if (in.frames.empty()) {
        in.fatal("Runtime error: LOCAL can only be used inside SUB or FUNCTION");
        return true;
    }
    for (const VarRef& v : s.vars()) {
        registerLocal(in, v);
        setDefault(in, v);
    }
    return false;
}

bool execExitProc(Interpreter& in, Stmt&) {
    if (in.frames.empty()) {
        in.fatal("Runtime error: EXIT SUB/FUNCTION outside procedure");
        return true;
    }
    in.frames.back().returned = true;
    return false;
}

bool execDimAs(Interpreter& in, Stmt& s) {
    const VarRef& v = s.target().var;
    static constexpr std::string_view kPrim = "__prim_";
    if (s.text().starts_with(kPrim)) {
        if (s.text().substr(kPrim.size()) == "string") {
            in.stringRegistry.insert_or_assign(v.lname, std::string(1, '1'));
            in.setVarText(v, std::string());
        } else {
            in.setVarNumber(v, 0);
        }
        return false;
    }
    int t = findType(in, s.text());
    if (t < 0) {
        in.fatal("Runtime error: Unknown TYPE: " + s.text());
        return true;
    }
    in.recordRegistry[v.lname] = s.text();
    if (!s.flag1) {
        std::size_t nFields = in.types[static_cast<std::size_t>(t)].fields.size();
        for (std::size_t k = 0; k < nFields; ++k) {
            const TypeField& f = in.types[static_cast<std::size_t>(t)].fields[k];
            VarRef fv = in.makeVarRef(fieldName(v.name, f.name));
            if (f.isText)
                in.setVarText(fv, std::string());
            else
                in.setVarNumber(fv, 0);
        }
        return false;
    }
    int64_t lo = s.e1 ? floorToInt(evaluate(in, s.e1.get()).num()) : 0;
    if (in.pc == kEndMark) return true;
    int64_t hi = floorToInt(evaluate(in, s.e2.get()).num());
    if (in.pc == kEndMark) return true;
    for (const TypeField& f : in.types[static_cast<std::size_t>(t)].fields)
        dimArray(in, fieldName(v.name, f.name), 1, lo, hi, 0, 0);
    return false;
}

bool assignRecord(Interpreter& in, Stmt& s) {
    const VarRef& target = s.target().var;
    const std::string type = in.recordRegistry[target.lname];
    const Expr* e = s.e1.get();
    if (!e || e->kind != ExprKind::Variable) {
        in.fatal("Runtime error: Expected variable of type " + type + " in assignment");
        return true;
    }
    std::string sourceType;
    auto it = in.recordRegistry.find(e->var.lname);
    if (it != in.recordRegistry.end()) sourceType = it->second;
    if (sourceType != type) {
        in.fatal("Runtime error: Type mismatch in struct assignment (" + type + " vs " +
                 sourceType + ")");
        return true;
    }
    const TypeDef* def = recordType(in, target.lname);
    if (!def) return false;
    for (const TypeField& f : def->fields) {
        VarRef dst = in.makeVarRef(fieldName(target.name, f.name));
        VarRef src = in.makeVarRef(fieldName(e->var.name, f.name));
        in.cells[static_cast<std::size_t>(dst.slot)] = in.cells[static_cast<std::size_t>(src.slot)];
    }
    return false;
}

} // namespace qv
