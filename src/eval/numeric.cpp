#include "eval/builtins.h"

namespace qv {

BuiltinFn numericBuiltin(std::string_view) { return nullptr; }

} // namespace qv
