// The dictionary functions DLEN, DHAS / KEYEXISTS, DGET$ and DGET.
//
// The dictionary is named by the array-name argument; a missing argument
// gives the function's default result without a message.
#include "eval/builtins.h"
#include "lib/rational.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// The text part of an argument (empty for any number).
const std::string& keyText(const Value& v) {
    static const std::string empty;
    return v.isNumeric() ? empty : v.text();
}

// The stored text under the key of A2, or nullptr.
const std::string* storedEntry(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Dictionary* d = in.findDict(arrayNameArg(call, a, argc));
    return d ? d->map.lookup(keyText(a[1])) : nullptr;
}

Value dlen(Interpreter& in, const Expr& call, const Value* a, int argc) {
    if (argc < 1) return Value::number(0);
    std::string name = arrayNameArg(call, a, argc);
    Dictionary* d = in.findDict(name);
    if (!d) {
        in.message("Dictionary not defined in DLEN: " + name);
        return Value::number(0);
    }
    return Value::number(static_cast<double>(d->map.size()));
}

Value dhas(Interpreter& in, const Expr& call, const Value* a, int argc) {
    if (argc < 2) return Value::boolean(false);
    return Value::boolean(storedEntry(in, call, a, argc) != nullptr);
}

Value dgetText(Interpreter& in, const Expr& call, const Value* a, int argc) {
    if (argc < 2) return Value::str({});
    const std::string* s = storedEntry(in, call, a, argc);
    if (!s) return Value::str(argc >= 3 ? keyText(a[2]) : std::string());
    Fraction f;
    RatFault fault;
    double re, im;
    if (parseRationalStored(*s, f, fault)) {
        Value v = in.rationalValue(f, fault);
        return Value::str(rationalDisplayForm(v.rnum(), v.rden()));
    }
    if (parseComplexStored(*s, re, im)) return Value::str(complexDisplayForm(re, im));
    return Value::str(*s);
}

Value dget(Interpreter& in, const Expr& call, const Value* a, int argc) {
    if (argc < 2) return Value::number(0);
    const std::string* s = storedEntry(in, call, a, argc);
    if (!s) return Value::number(argc >= 3 && a[2].isNumeric() ? a[2].num() : 0);
    Fraction f;
    RatFault fault;
    double re, im;
    if (parseRationalStored(*s, f, fault)) return in.rationalValue(f, fault);
    if (parseComplexStored(*s, re, im)) return Value::complex(re, im);
    return Value::number(textToNumber(*s));
}

} // namespace

BuiltinFn dictBuiltin(std::string_view name) {
    if (name == "dlen") return dlen;
    if (name == "dhas" || name == "keyexists") return dhas;
    if (name == "dget$") return dgetText;
    if (name == "dget") return dget;
    return nullptr;
}

} // namespace qv
