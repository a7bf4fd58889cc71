// DATA, READ and RESTORE.
//
// Records executed here (fields as documented in parser/data.cpp):
//   Read     targets; each target's var.name, index1, index2.
//   Restore  name (lower case, empty for the first item).
// The DATA items themselves are evaluated once, before the run, into
// in.dataPool; in.dataPos is the next item READ takes.
#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

bool readFatal(Interpreter& in, const char* msg, const std::string& name) {
    in.fatal(std::string(msg) + name);
    return true;
}

// Stores one item into element target(i [, j]).
bool readIntoElement(Interpreter& in, const Target& t, const Value& v) {
    const std::string& name = t.var.name;
    if (!in.findArray(t)) return readFatal(in, "Runtime error: Undefined array in READ: ", name);
    int64_t i = floorToInt(evaluate(in, t.index1.get()).num());
    if (in.pc == kEndMark) return true;
    // The subscript may have run a FUNCTION that changed the array table.
    ArrayVar* a = in.findArray(t);
    if (!a) return readFatal(in, "Runtime error: Undefined array in READ: ", name);
    int64_t offset;
    if (t.index2) {
        if (a->dims < 2) return readFatal(in, "Runtime error: Array is not 2D in READ: ", name);
        int64_t j = floorToInt(evaluate(in, t.index2.get()).num());
        if (in.pc == kEndMark) return true;
        a = in.findArray(t);
        if (!a) return readFatal(in, "Runtime error: Undefined array in READ: ", name);
        if (a->dims < 2) return readFatal(in, "Runtime error: Array is not 2D in READ: ", name);
        if (i < a->lo1 || i > a->hi1 || j < a->lo2 || j > a->hi2)
            return readFatal(in, "Runtime error: Subscript out of range in READ: ", name);
        offset = (i - a->lo1) * (a->hi2 - a->lo2 + 1) + (j - a->lo2);
    } else {
        // With one subscript a two-dimensional array is addressed through its
        // row-major element order.
        if (i < a->lo1 || i > a->hi1)
            return readFatal(in, "Runtime error: Subscript out of range in READ: ", name);
        offset = i - a->lo1;
    }
    if (offset < 0 || offset >= a->count())
        return readFatal(in, "Runtime error: Subscript out of range in READ: ", name);
    std::size_t k = static_cast<std::size_t>(offset);
    if (a->isText)
        a->texts[k].assign(valueToText(v));
    else
        a->nums[k] = v.isNumeric() ? v.num() : 0;
    return false;
}

} // namespace

void evaluateDataPool(Interpreter& in) {
    in.dataPool.clear();
    in.dataPool.reserve(in.dataExprs.size());
    in.dataPos = 0;
    for (const ExprPtr& e : in.dataExprs) {
        // Each item is evaluated on its own: an error in one doesn't stop the next.
        in.pc = 0;
        in.curLine = e ? e->line : -1;
        in.dataPool.push_back(e ? evaluate(in, e.get()) : Value::number(0));
        if (in.halted) break;
    }
    in.dataExprs.clear();
    in.pc = 0;
}

bool execRead(Interpreter& in, Stmt& s) {
    for (const Target& t : s.targets()) {
        if (in.dataPos < 0 || in.dataPos >= static_cast<int64_t>(in.dataPool.size())) {
            in.fatal("Runtime error: Out of DATA");
            return true;
        }
        // A copy: the subscripts below may run a FUNCTION.
        const Value v = in.dataPool[static_cast<std::size_t>(in.dataPos++)];
        if (!t.index1) {
            in.setVarValue(t.var, v);
            continue;
        }
        if (readIntoElement(in, t, v)) return true;
    }
    return false;
}

bool execRestore(Interpreter& in, Stmt& s) {
    if (s.name().empty()) {
        in.dataPos = 0;
        return false;
    }
    auto it = in.dataLabels.find(s.name());
    if (it == in.dataLabels.end()) {
        in.fatal("Runtime error: Undefined DATA label in RESTORE: " + s.name());
        return true;
    }
    in.dataPos = it->second;
    return false;
}

} // namespace qv
