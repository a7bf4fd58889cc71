// FOR / NEXT, FOR ... IN, WHILE / WEND, DO / LOOP, BREAK / CONTINUE and SELECT CASE.
#include "runtime/exec.h"

namespace qv {

bool execFor(Interpreter&, Stmt&) { return false; }
bool execForIn(Interpreter&, Stmt&) { return false; }
bool execNext(Interpreter&, Stmt&) { return false; }
bool execWhile(Interpreter&, Stmt&) { return false; }
bool execWend(Interpreter&, Stmt&) { return false; }
bool execDo(Interpreter&, Stmt&) { return false; }
bool execLoop(Interpreter&, Stmt&) { return false; }
bool execBreakContinue(Interpreter&, Stmt&) { return false; }
bool execSelectCase(Interpreter&, Stmt&) { return false; }
bool execCase(Interpreter&, Stmt&) { return false; }
bool execEndSelect(Interpreter&, Stmt&) { return false; }

} // namespace qv
