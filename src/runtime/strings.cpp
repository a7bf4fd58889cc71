// SPLIT.
#include "runtime/exec.h"

namespace qv {

bool execSplit(Interpreter&, Stmt&) { return false; }

} // namespace qv
