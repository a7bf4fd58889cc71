#include "eval/builtins.h"

namespace qv {

BuiltinFn stringBuiltin(std::string_view) { return nullptr; }

} // namespace qv
