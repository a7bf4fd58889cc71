// DICT, DSET, DDEL / KEYREMOVE, DCLEAR and DKEYS.
#include "parser/parser.h"

namespace qv {

StmtPtr parseDictStatement(Parser&) { return nullptr; }

} // namespace qv
