// PRINT, INPUT / LINE INPUT and the console statements.
//
// Record fields used by these kinds:
//   Print      items; flag1 = ends with a separator; e3 = USING format; e4 = channel
//   Input      targets (variables, elements, fields; at most 32); text = prompt;
//              flag1 = LINE INPUT; flag2 = "? " after the prompt; flag3 = no
//              line end after the input; e4 = channel
//   Color, Locate, Sound, PlaySound   e1, e2 (e2 absent when not written)
//   Sleep, Alert                      e1 (absent for SLEEP without argument)
#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

bool itemWord(Parser& p, std::string_view w) {
    return p.isWord(w) && p.atKind(TokenKind::LeftParen, 1);
}

} // namespace

StmtPtr parsePrint(Parser& p) {
    p.advance();
    auto s = std::make_unique<Stmt>(StmtKind::Print);
    if (p.acceptKind(TokenKind::Hash)) {
        s->makeMore().e4 = p.parseExpression(); // channel
        p.expectKind(TokenKind::Comma);
    }
    if (p.acceptWord("using")) {
        s->e3 = p.parseExpression(); // format
        p.expectKind(TokenKind::Semicolon);
    }
    bool trailing = false;
    while (!p.atStatementEnd() && !p.isWord("else")) {
        if (p.atKind(TokenKind::Semicolon) || p.atKind(TokenKind::Comma)) {
            if (!s->items.empty()) s->items.back().sep = p.peek().text[0];
            trailing = true;
            p.advance();
            continue;
        }
        if (!s->items.empty() && !trailing) break; // an item must follow a separator
        if (s->items.size() >= 64) break;
        PrintItem item;
        if (itemWord(p, "tab") || itemWord(p, "spc") || itemWord(p, "space")) {
            item.kind = p.isWord("tab") ? PrintItem::Kind::Tab : PrintItem::Kind::Spc;
            p.advance();
            p.advance();
            item.expr = p.parseExpression();
            p.expectKind(TokenKind::RightParen);
        } else if (itemWord(p, "color") || itemWord(p, "colour")) {
            item.kind = PrintItem::Kind::Color;
            p.advance();
            p.advance();
            item.expr = p.parseExpression();
            if (p.acceptKind(TokenKind::Comma)) item.expr2 = p.parseExpression();
            p.expectKind(TokenKind::RightParen);
        } else {
            item.expr = p.parseExpression();
        }
        s->items.push_back(std::move(item));
        trailing = false;
    }
    s->flag1 = trailing;
    s->items.shrink_to_fit(); // a long script holds many of these lists
    return s;
}

StmtPtr parseInput(Parser& p) {
    bool isLine = p.isWord("line");
    p.advance();
    if (isLine && !p.acceptWord("input")) {
        p.error("Expected INPUT after LINE");
        return nullptr;
    }
    auto s = std::make_unique<Stmt>(StmtKind::Input);
    s->flag1 = isLine;
    s->flag2 = true; // question mark
    if (p.acceptKind(TokenKind::Hash)) {
        s->makeMore().e4 = p.parseExpression();
        p.expectKind(TokenKind::Comma);
        s->flag2 = false;
    }
    if (p.acceptKind(TokenKind::Semicolon)) s->flag3 = true; // no line end
    if (p.atKind(TokenKind::String)) {
        s->text() = p.peek().text;
        p.advance();
        if (p.acceptKind(TokenKind::Semicolon)) {
            s->flag2 = true;
        } else if (p.acceptKind(TokenKind::Comma)) {
            s->flag2 = false;
        } else {
            p.error("Expected ; or , after INPUT prompt");
            return nullptr;
        }
    }
    while (true) {
        if (!p.atKind(TokenKind::Word)) {
            p.error(s->e4() ? "Expected variable in INPUT #"
                          : isLine ? "Expected string variable in LINE INPUT"
                                   : "Expected variable in INPUT");
            return nullptr;
        }
        // A variable, an array element a(i) / a(i, j), or a record field
        // p.x / a(i).x.
        Target t;
        std::string name = p.peek().text;
        p.advance();
        if (!parseTargetTail(p, std::move(name), t, isLine ? "LINE INPUT" : "INPUT"))
            return nullptr;
        if (s->targets().size() < 32) s->targets().push_back(std::move(t));
        if (isLine) break;
        if (!p.acceptKind(TokenKind::Comma)) break;
    }
    return s;
}

StmtPtr parseTwoExprStatement(Parser& p, StmtKind kind) {
    p.advance();
    auto s = std::make_unique<Stmt>(kind);
    if (kind == StmtKind::Locate && p.atKind(TokenKind::LeftParen)) {
        // LOCATE (row, col): only when the parentheses hold exactly the pair.
        std::size_t save = p.pos;
        int64_t errors = p.in.syntaxErrors;
        p.advance();
        ExprPtr row = p.parseExpression();
        if (p.acceptKind(TokenKind::Comma)) {
            s->e1 = std::move(row);
            s->e2 = p.parseExpression();
            p.expectKind(TokenKind::RightParen);
            return s;
        }
        // A malformed row has been reported already; parsing it again as a
        // parenthesised expression would report it twice.
        if (p.in.syntaxErrors != errors) return nullptr;
        p.pos = save;
        p.in.syntaxErrors = errors;
    }
    s->e1 = p.parseExpression();
    bool second = kind == StmtKind::Color || kind == StmtKind::PlaySound
                      ? p.acceptKind(TokenKind::Comma)
                      : (p.expectKind(TokenKind::Comma), true);
    if (second) s->e2 = p.parseExpression();
    return s;
}

StmtPtr parseAlert(Parser& p) {
    p.advance();
    auto s = std::make_unique<Stmt>(StmtKind::Alert);
    s->e1 = p.parseExpression();
    return s;
}

} // namespace qv
