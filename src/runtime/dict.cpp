// DICT, DSET, DDEL / KEYREMOVE, DCLEAR and DKEYS.
//
// Record fields (kind Dict): which = DictOp; name = dictionary name;
// name2 = DKEYS destination; e1 = key (DSET, DDEL); e2 = value (DSET).
//
// A key is the text part of its value (a number gives the empty key); a
// value is stored as valueToText. Dictionary pointers are not kept across
// an evaluation: a FUNCTION may create dictionaries (the table moves) or
// CLEAR them all.
#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

bool execSet(Interpreter& in, const Stmt& s) {
    if (!in.findDict(s.name())) {
        in.fatal("Dictionary not defined in DSET: " + s.name());
        return true;
    }
    Value key = evaluate(in, s.e1.get());
    Value value = evaluate(in, s.e2.get());
    if (in.pc == kEndMark) return true;
    Dictionary* d = in.findDict(s.name());
    if (!d) {
        in.fatal("Dictionary not defined in DSET: " + s.name());
        return true;
    }
    d->map.put(key.isNumeric() ? std::string() : key.text(), valueToText(value));
    return false;
}

bool execKeys(Interpreter& in, const Stmt& s) {
    Dictionary* d = in.findDict(s.name());
    if (!d) {
        in.fatal("Dictionary not defined in DKEYS: " + s.name());
        return true;
    }
    if (!endsWithDollar(s.name2())) {
        in.fatal("Expected destination string array in DKEYS: " + s.name2());
        return true;
    }
    const int64_t count = static_cast<int64_t>(d->map.size());
    ArrayVar* a = dimArray(in, s.name2(), 1, 0, count - 1, 0, 0);
    if (!a) {
        in.pc = kEndMark;
        return true;
    }
    std::size_t k = 0;
    for (const StringMap::Slot& slot : d->map.slots())
        if (slot.used) a->texts[k++].assign(slot.key);
    return false;
}

} // namespace

bool execDict(Interpreter& in, Stmt& s) {
    switch (static_cast<DictOp>(s.which)) {
    case DictOp::Dict:
        if (Dictionary* d = in.findDict(s.name())) d->map.clear();
        else in.dicts.push_back(Dictionary{s.name(), StringMap()});
        return false;
    case DictOp::Set:
        return execSet(in, s);
    case DictOp::Del: {
        Value key = evaluate(in, s.e1.get());
        if (in.pc == kEndMark) return true;
        Dictionary* d = in.findDict(s.name());
        if (!d) in.message("Dictionary not defined in DDEL: " + s.name());
        else d->map.remove(key.isNumeric() ? std::string() : key.text());
        return false;
    }
    case DictOp::Clear:
        if (Dictionary* d = in.findDict(s.name())) d->map.clear();
        else in.message("Dictionary not defined in DCLEAR: " + s.name());
        return false;
    case DictOp::Keys:
        return execKeys(in, s);
    }
    return false;
}

} // namespace qv
