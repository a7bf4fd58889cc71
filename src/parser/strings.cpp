// SPLIT.
#include "parser/parser.h"

namespace qv {

StmtPtr parseSplit(Parser&) { return nullptr; }

} // namespace qv
