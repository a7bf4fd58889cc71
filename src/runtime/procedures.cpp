// Procedure calls, LOCAL, EXIT SUB / FUNCTION, DIM ... AS and record assignment.
#include "runtime/exec.h"

namespace qv {

Value callProcedure(Interpreter&, int, std::vector<Value>&) { return Value::number(0); }
bool execCall(Interpreter&, Stmt&) { return false; }
bool execLocal(Interpreter&, Stmt&) { return false; }
bool execExitProc(Interpreter&, Stmt&) { return false; }
bool execDimAs(Interpreter&, Stmt&) { return false; }
bool assignRecord(Interpreter&, Stmt&) { return false; }

} // namespace qv
