// FOR / NEXT, FOR ... IN, WHILE / WEND, DO / LOOP, BREAK / CONTINUE, EXIT and SELECT CASE.
#include "parser/parser.h"

namespace qv {

StmtPtr parseFor(Parser&) { return nullptr; }
StmtPtr parseNext(Parser&) { return nullptr; }
StmtPtr parseWhile(Parser&) { return nullptr; }
StmtPtr parseDoLoop(Parser&, StmtKind) { return nullptr; }
StmtPtr parseBreakContinue(Parser&, StmtKind) { return nullptr; }
StmtPtr parseExit(Parser&) { return nullptr; }
StmtPtr parseSelectCase(Parser&) { return nullptr; }
StmtPtr parseCase(Parser&) { return nullptr; }

} // namespace qv
