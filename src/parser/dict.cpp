// DICT, DSET, DDEL / KEYREMOVE, DCLEAR and DKEYS.
//
// Record fields (kind Dict): which = DictOp; name = dictionary name
// (trimmed, case kept); name2 = DKEYS destination (trimmed); e1 = key
// (DSET, DDEL); e2 = value (DSET).
#include "parser/parser.h"
#include "runtime/numtext.h"

namespace qv {

StmtPtr parseDictStatement(Parser& p) {
    std::string kw = toLower(trimBlanks(p.peek().text));
    p.advance();
    DictOp op = kw == "dict"     ? DictOp::Dict
                : kw == "dset"   ? DictOp::Set
                : kw == "dclear" ? DictOp::Clear
                : kw == "dkeys"  ? DictOp::Keys
                                 : DictOp::Del; // DDEL, KEYREMOVE
    if (!p.atKind(TokenKind::Word)) {
        // KEYREMOVE is reported under its other name.
        std::string shown = kw == "keyremove" ? "DDEL" : toUpper(kw);
        p.error("Expected dictionary name after " + shown);
        return nullptr;
    }
    auto s = std::make_unique<Stmt>(StmtKind::Dict);
    s->which = static_cast<int>(op);
    s->name() = trimBlanks(p.peek().text);
    p.advance();
    switch (op) {
    case DictOp::Set:
        p.expectKind(TokenKind::Comma);
        s->e1 = p.parseExpression();
        p.expectKind(TokenKind::Comma);
        s->e2 = p.parseExpression();
        break;
    case DictOp::Del:
        p.expectKind(TokenKind::Comma);
        s->e1 = p.parseExpression();
        break;
    case DictOp::Keys:
        p.expectKind(TokenKind::Comma);
        if (!p.atKind(TokenKind::Word)) {
            p.error("Expected destination string array in DKEYS");
            return nullptr;
        }
        s->name2() = trimBlanks(p.peek().text);
        p.advance();
        if (p.acceptKind(TokenKind::LeftParen)) p.expectKind(TokenKind::RightParen);
        break;
    case DictOp::Dict:
    case DictOp::Clear:
        break;
    }
    return s;
}

} // namespace qv
