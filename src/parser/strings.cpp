// SPLIT, in two forms:
//   SPLIT text, delimiter, dest[()]
//   SPLIT dest(), text, delimiter
// Record: name = destination (trimmed), e1 = text, e2 = delimiter.
#include "parser/parser.h"
#include "runtime/numtext.h"

namespace qv {

StmtPtr parseSplit(Parser &p) {
    p.advance(); // SPLIT
    auto s = std::make_unique<Stmt>(StmtKind::Split);
    if (p.atKind(TokenKind::Word) && p.atKind(TokenKind::LeftParen, 1) &&
        p.atKind(TokenKind::RightParen, 2)) {
        s->name() = trimBlanks(p.peek().text);
        p.pos += 3;
        p.expectKind(TokenKind::Comma);
        s->e1 = p.parseExpression();
        p.expectKind(TokenKind::Comma);
        s->e2 = p.parseExpression();
        return s;
    }
    s->e1 = p.parseExpression();
    p.expectKind(TokenKind::Comma);
    s->e2 = p.parseExpression();
    p.expectKind(TokenKind::Comma);
    if (!p.atKind(TokenKind::Word)) {
        p.error("Expected destination string array in SPLIT");
        return nullptr;
    }
    s->name() = trimBlanks(p.peek().text);
    p.advance();
    if (p.atKind(TokenKind::LeftParen) && p.atKind(TokenKind::RightParen, 1))
        p.pos += 2;
    return s;
}

} // namespace qv
