// DATA, READ and RESTORE.
#include "runtime/exec.h"

namespace qv {

void evaluateDataPool(Interpreter&) {}
bool execRead(Interpreter&, Stmt&) { return false; }
bool execRestore(Interpreter&, Stmt&) { return false; }

} // namespace qv
