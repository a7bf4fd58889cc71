// DATA, READ and RESTORE.
//
// Records of this family:
//   Nop      left in place of DATA; its items go to in.dataExprs in source order.
//   Read     targets = up to 32 targets; target.var.name is the name as written
//            ("p.x" for a field, "pts.x" for pts(i).x); index1 / index2 = the
//            subscripts (absent for a plain variable).
//   Restore  name = the label in lower case (empty: back to the first item).
#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

constexpr std::size_t kMaxReadTargets = 32;

std::string withoutBlanks(std::string_view s) {
    std::string out;
    for (char c : s)
        if (c != ' ') out += c;
    return out;
}

} // namespace

StmtPtr parseData(Parser& p) {
    p.advance(); // DATA
    while (true) {
        p.in.dataExprs.push_back(p.parseExpression());
        if (!p.acceptKind(TokenKind::Comma)) break;
    }
    return std::make_unique<Stmt>(StmtKind::Nop);
}

StmtPtr parseRead(Parser& p) {
    p.advance(); // READ
    auto s = std::make_unique<Stmt>(StmtKind::Read);
    while (true) {
        if (!p.atKind(TokenKind::Word)) {
            p.error("Expected variable in READ");
            return nullptr;
        }
        std::string name = withoutBlanks(p.peek().text);
        p.advance();
        Target t;
        if (!parseTargetTail(p, std::move(name), t, "READ")) return nullptr;
        if (s->targets().size() < kMaxReadTargets) s->targets().push_back(std::move(t));
        if (!p.acceptKind(TokenKind::Comma)) break;
    }
    return s;
}

StmtPtr parseRestore(Parser& p) {
    p.advance(); // RESTORE
    auto s = std::make_unique<Stmt>(StmtKind::Restore);
    // ELSE belongs to a single-line IF, never to the RESTORE.
    if ((p.atKind(TokenKind::Word) && !p.isWord("else")) || p.atKind(TokenKind::Number)) {
        s->name() = toLower(withoutBlanks(p.peek().text));
        p.advance();
    }
    return s;
}

} // namespace qv
