// The built-in table: every name in test order; aliases share a function.
// Each family resolves its own names to functions.
#include "eval/builtins.h"

#include <string>
#include <unordered_map>
#include <vector>

#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// Families that this build does not provide answer with a message.
Value notAvailable(Interpreter& in, const Expr& call, const Value*, int) {
    // The node may be other than a Call, and the name then sits in var.
    std::string name = call.kind == ExprKind::Call ? call.text : call.var.lname;
    in.message("Function not available in this build: " + name);
    return Value::number(0);
}

// A name's position is its id: len is 0, left$ is 1, right$ is 2. Lookups compare exactly, so
// names here must be in lower case.
const char* const kNames[] = {
    "len", "left$", "right$", "mid$", "slice$", "replace$", "word$", "token$", "join$", "format$",
    "instr", "rinstr", "instrrev", "ucase$", "lcase$", "trim$", "ltrim$", "rtrim$", "chr$", "asc",
    "val", "cnum", "str$", "string$", "space$", "spc$", "bin$", "bin", "hex$", "hex", "oct$",
    "oct", "base$", "rnd", "abs", "sgn", "sqr", "sqrt", "int", "floor", "ceil", "fix", "frac",
    "remainder", "round", "min", "max", "sin", "cos", "tan", "asin", "acos", "atn", "atan",
    "atan2", "exp", "log10", "log", "ln", "sinh", "cosh", "tanh", "isnan", "isinf", "date$",
    "time$", "timer", "ubound", "lbound", "sum", "avg", "empty", "find", "iif", "eof", "lof",
    "tell", "loc", "seek", "freefile", "fileexists", "inkey$", "inkey", "dlen", "dhas",
    "keyexists", "dget$", "dget", "mxdim", "mxzeros", "mxones", "mxid", "mxrnd", "mxlinspace",
    "mxtrans", "mxprod", "mxpow", "mxtrace", "mxdet", "mxinv", "mxrows", "mxcolumns", "mxcols",
    "mxorder", "mxsym", "mxisum", "mxiprod", "mxadd", "mxsub", "mxscale", "mxnorm", "mxdiag",
    "mxsolve", "mxcopy", "mxouter", "mxreshape", "mxequal", "mxdot", "mxcross", "mxrow", "mxcol",
    "mxhadamard", "mxdivel", "mxpowel", "mxmin", "mxmax", "mxmean", "mxrank", "mxlu", "mxqr",
    "mxvander", "mxcholesky", "mxjacobi", "mxprint", "rat", "num", "den", "rinv", "rabs",
    "complex", "real", "imag", "cabs", "carg", "conj", "rect", "cexp", "clog", "clog10", "csqrt",
    "csin", "ccos", "ctan", "csinh", "ccosh", "ctanh", "casin", "cacos", "catan",
};

std::vector<BuiltinInfo> buildTable() {
    using Resolver = BuiltinFn (*)(std::string_view);
    const Resolver families[] = {stringBuiltin, numericBuiltin, dictBuiltin, fileBuiltin,
                                 rationalBuiltin, complexBuiltin, matrixBuiltin};
    std::vector<BuiltinInfo> table;
    for (const char* name : kNames) {
        BuiltinFn fn = nullptr;
        // The first family that knows the name wins. A name none of them knows still gets an
        // entry, so positions in the table and in kNames stay equal.
        for (Resolver r : families)
            if (!fn) fn = r(name);
        table.push_back({name, fn ? fn : notAvailable});
    }
    return table;
}

// Built on first use and not changed afterwards, so references into it stay valid for the rest of
// the run.
const std::vector<BuiltinInfo>& table() {
    static const std::vector<BuiltinInfo> t = buildTable();
    return t;
}

} // namespace

int findBuiltin(std::string_view lname) {
    static const std::unordered_map<std::string_view, int> index = [] {
        // The keys are views of the literals in kNames, which live as long as the program. If a
        // name were listed twice, emplace would keep the first id.
        std::unordered_map<std::string_view, int> m;
        const auto& t = table();
        for (int i = 0; i < static_cast<int>(t.size()); ++i) m.emplace(t[static_cast<std::size_t>(i)].name, i);
        return m;
    }();
    auto it = index.find(lname);
    return it == index.end() ? -1 : it->second;
}

// There is no range check: id has to come from a findBuiltin that succeeded, as -1 would turn into
// a huge index.
const BuiltinInfo& builtinInfo(int id) { return table()[static_cast<std::size_t>(id)]; }

// One flag per table entry, in table order, worked out on the first call. sum is flagged through
// the list; a name that matrixBuiltin resolves needs no entry there. The same limits on id hold as
// for builtinInfo.
bool builtinNamesArrays(int id) {
    static const std::vector<bool> flags = [] {
        static const std::string_view readers[] = {"min", "max", "sum", "avg", "ubound",
                                                   "lbound", "empty", "find", "join$"};
        std::vector<bool> f;
        for (const BuiltinInfo& b : table()) {
            const std::string_view name = b.name;
            bool reads = false;
            for (std::string_view r : readers) reads = reads || r == name;
            f.push_back(reads || matrixBuiltin(name) != nullptr);
        }
        return f;
    }();
    return flags[static_cast<std::size_t>(id)];
}

std::string arrayNameArg(const Expr& call, const Value* a, int argc) {
    // A variable's name is taken without regard to its value: sum(scores) gives scores. With
    // sum("scores") the argument is no variable, and its text gives the same name. No argument at
    // all gives an empty string.
    if (!call.args.empty() && call.args[0] && call.args[0]->kind == ExprKind::Variable)
        return call.args[0]->var.name;
    return argc >= 1 ? a[0].text() : std::string();
}

} // namespace qv
