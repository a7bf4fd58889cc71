// DATA, READ and RESTORE.
#include "parser/parser.h"

namespace qv {

StmtPtr parseData(Parser&) { return nullptr; }
StmtPtr parseRead(Parser&) { return nullptr; }
StmtPtr parseRestore(Parser&) { return nullptr; }

} // namespace qv
