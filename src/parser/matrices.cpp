// MAT PRINT and MXPRINT.
//
// Record fields (kind MatPrint): name = the array name (trimmed, as
// written); e1 = the format expression, absent when none.
#include "parser/parser.h"
#include "runtime/numtext.h"

namespace qv {

StmtPtr parseMatPrint(Parser& p) {
    if (p.isWord("mat")) p.advance(); // and PRINT, which the caller has seen
    p.advance();
    if (!p.atKind(TokenKind::Word)) {
        p.error("Expected matrix/array name after MAT PRINT");
        return nullptr;
    }
    auto s = std::make_unique<Stmt>(StmtKind::MatPrint);
    s->name() = trimBlanks(p.peek().text);
    p.advance();
    if (p.atKind(TokenKind::LeftParen) && p.atKind(TokenKind::RightParen, 1)) {
        p.advance();
        p.advance();
    }
    if (p.acceptKind(TokenKind::Comma)) s->e1 = p.parseExpression();
    return s;
}

} // namespace qv
