// DIM (also DIM ... AS), REDIM, ERASE and the list statements.
#include "parser/parser.h"

namespace qv {

StmtPtr parseDim(Parser&) { return nullptr; }
StmtPtr parseRedim(Parser&) { return nullptr; }
StmtPtr parseErase(Parser&) { return nullptr; }
StmtPtr parseListStatement(Parser&) { return nullptr; }

} // namespace qv
