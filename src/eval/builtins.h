// The built-in function table: fixed names in a fixed test order, resolved
// to ids when a program is parsed.
#pragma once

#include <string>
#include <string_view>

#include "parser/ast.h"
#include "runtime/value.h"

namespace qv {

class Interpreter;

// a[0..2] hold the first three arguments, already evaluated (argc may be
// smaller); arguments beyond the third are evaluated by the function itself
// from call.args.
using BuiltinFn = Value (*)(Interpreter& in, const Expr& call, const Value* a, int argc);

struct BuiltinInfo {
    const char* name;
    BuiltinFn fn;
};

// Id of a built-in name (lower case), or -1.
int findBuiltin(std::string_view lname);
const BuiltinInfo& builtinInfo(int id);
// Whether the built-in reads arrays named by an argument, or makes arrays.
bool builtinNamesArrays(int id);

// Family resolvers: the function for a name of the family, or nullptr.
BuiltinFn stringBuiltin(std::string_view lname);  // strings (eval/strings.cpp)
BuiltinFn numericBuiltin(std::string_view lname); // numbers, time, arrays, keys (eval/numeric.cpp)
BuiltinFn dictBuiltin(std::string_view lname);    // dictionaries (eval/dict_functions.cpp)
BuiltinFn fileBuiltin(std::string_view lname);    // file channels (eval/file_functions.cpp)
BuiltinFn rationalBuiltin(std::string_view lname); // rationals (eval/rational_functions.cpp)
BuiltinFn complexBuiltin(std::string_view lname);  // complex numbers (eval/complex_functions.cpp)
BuiltinFn matrixBuiltin(std::string_view lname);  // matrices (eval/matrix_functions.cpp)

// Argument helpers shared by the built-ins.
// Name of an array or dictionary argument: a plain variable's name as
// written, otherwise the text of the value.
std::string arrayNameArg(const Expr& call, const Value* a, int argc);

} // namespace qv
