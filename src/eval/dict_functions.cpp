#include "eval/builtins.h"

namespace qv {

BuiltinFn dictBuiltin(std::string_view) { return nullptr; }

} // namespace qv
