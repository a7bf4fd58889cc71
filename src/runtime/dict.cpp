// DICT, DSET, DDEL / KEYREMOVE, DCLEAR and DKEYS.
#include "runtime/exec.h"

namespace qv {

bool execDict(Interpreter&, Stmt&) { return false; }

} // namespace qv
