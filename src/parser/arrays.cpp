// DIM (also DIM ... AS), REDIM, ERASE and the list statements.
//
// Record fields by kind:
//   Dim:    dims = one DimEntry per array, in order (name trimmed; lower1,
//           upper1 (absent for "()"), lower2, upper2 (absent for one
//           dimension); inits and hasInit for "= {...}").
//   DimAs:  target.var = the declared variable; text = the TYPE name in lower
//           case, or "__prim_" + the type word in lower case when no TYPE of
//           that name was declared before; flag1 = array form; e1 = lower
//           bound (absent: 0), e2 = upper bound (array form only).
//   Redim:  flag1 = PRESERVE; name = array; e1 = upper 1; e2 = upper 2
//           (absent for one dimension).
//   Erase:  dims[k].name = the k-th array name (no bounds).
//   List:   which = ListOp; name = array; target2.var.name = the same name
//           (only the name: target2 carries the array lookup cache);
//           target.var = POP destination (name empty when none);
//           PUSH: e1 value; INSERT: e1 index, e2 value; DELETE: e1 index;
//           SORT: flag1 = arguments written, e1 from, e2 to, e3 column.
#include "parser/parser.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// An optional "()" after an array name.
void skipEmptyParens(Parser& p) {
    if (p.acceptKind(TokenKind::LeftParen)) p.expectKind(TokenKind::RightParen);
}

// "AS type" has been consumed; builds the DIM ... AS record.
StmtPtr dimAs(Parser& p, const std::string& name, bool arrayForm, ExprPtr lower, ExprPtr upper) {
    if (!p.atKind(TokenKind::Word)) {
        p.error("Expected type name after AS in DIM");
        return nullptr;
    }
    std::string type = toLower(trimBlanks(p.peek().text));
    p.advance();
    bool declared = findType(p.in, type) >= 0;
    if (arrayForm && !declared) {
        p.error("Unknown TYPE in DIM: " + type);
        return nullptr;
    }
    auto s = std::make_unique<Stmt>(StmtKind::DimAs);
    s->target().var = p.varRef(name);
    s->text() = declared ? type : "__prim_" + type;
    s->flag1 = arrayForm;
    s->e1 = std::move(lower);
    s->e2 = std::move(upper);
    return s;
}

// One bound: "upper" or "lower TO upper".
void parseBound(Parser& p, ExprPtr& lower, ExprPtr& upper) {
    ExprPtr first = p.parseExpression();
    if (p.acceptWord("to")) {
        lower = std::move(first);
        upper = p.parseExpression();
    } else {
        upper = std::move(first);
    }
}

} // namespace

StmtPtr parseDim(Parser& p) {
    p.advance(); // DIM
    auto s = std::make_unique<Stmt>(StmtKind::Dim);
    while (true) {
        if (!p.atKind(TokenKind::Word)) {
            p.error("Expected array name after DIM");
            return nullptr;
        }
        DimEntry e;
        e.name = trimBlanks(p.peek().text);
        p.advance();
        // A declaration with a type ends the statement: what came before it
        // in the same DIM is dropped, what follows is left to the caller.
        if (p.acceptWord("as")) return dimAs(p, e.name, false, nullptr, nullptr);

        p.expectKind(TokenKind::LeftParen);
        if (!p.atKind(TokenKind::RightParen)) {
            parseBound(p, e.lower1, e.upper1);
            if (p.acceptKind(TokenKind::Comma)) parseBound(p, e.lower2, e.upper2);
        }
        p.expectKind(TokenKind::RightParen);

        if (p.acceptWord("as"))
            return dimAs(p, e.name, true, std::move(e.lower1), std::move(e.upper1));

        if (p.acceptKind(TokenKind::Equals)) {
            if (!p.acceptKind(TokenKind::LeftBrace)) {
                p.error("Expected '{' after '=' in DIM");
                return nullptr;
            }
            if (e.upper2) {
                p.error("Initializer list {...} only supported for 1D arrays");
                return nullptr;
            }
            e.hasInit = true;
            if (!p.atKind(TokenKind::RightBrace)) {
                do {
                    e.inits.push_back(p.parseExpression());
                } while (p.acceptKind(TokenKind::Comma));
            }
            p.expectKind(TokenKind::RightBrace);
        }
        s->dims().push_back(std::move(e));
        if (!p.acceptKind(TokenKind::Comma)) break;
    }
    return s;
}

StmtPtr parseRedim(Parser& p) {
    p.advance(); // REDIM
    auto s = std::make_unique<Stmt>(StmtKind::Redim);
    s->flag1 = p.acceptWord("preserve");
    if (!p.atKind(TokenKind::Word)) {
        p.error("Expected array name after REDIM");
        return nullptr;
    }
    s->name() = trimBlanks(p.peek().text);
    p.advance();
    p.expectKind(TokenKind::LeftParen);
    s->e1 = p.parseExpression();
    if (p.acceptKind(TokenKind::Comma)) s->e2 = p.parseExpression();
    p.expectKind(TokenKind::RightParen);
    return s;
}

StmtPtr parseErase(Parser& p) {
    p.advance(); // ERASE
    auto s = std::make_unique<Stmt>(StmtKind::Erase);
    do {
        if (!p.atKind(TokenKind::Word)) {
            p.error("Expected array name after ERASE");
            return nullptr;
        }
        DimEntry e;
        e.name = trimBlanks(p.peek().text);
        p.advance();
        skipEmptyParens(p);
        s->dims().push_back(std::move(e));
    } while (p.acceptKind(TokenKind::Comma));
    return s;
}

StmtPtr parseListStatement(Parser& p) {
    std::string kw = toLower(trimBlanks(p.peek().text));
    p.advance();
    ListOp op = kw == "pop"       ? ListOp::Pop
                : kw == "insert"  ? ListOp::Insert
                : kw == "delete"  ? ListOp::Delete
                : kw == "sort"    ? ListOp::Sort
                : kw == "reverse" ? ListOp::Reverse
                                  : ListOp::Push; // PUSH, APPEND
    if (!p.atKind(TokenKind::Word)) {
        p.error("Expected array name");
        return nullptr;
    }
    auto s = std::make_unique<Stmt>(StmtKind::List);
    s->which = static_cast<int>(op);
    s->name() = trimBlanks(p.peek().text);
    s->target2().var.name = s->name();
    p.advance();
    skipEmptyParens(p);
    switch (op) {
    case ListOp::Push:
        p.expectKind(TokenKind::Comma);
        s->e1 = p.parseExpression();
        break;
    case ListOp::Pop:
        if (p.acceptKind(TokenKind::Comma)) {
            if (!p.atKind(TokenKind::Word)) {
                p.error("Expected variable after POP");
                return nullptr;
            }
            s->target().var = p.varRef(p.peek().text);
            p.advance();
        }
        break;
    case ListOp::Insert:
        p.expectKind(TokenKind::Comma);
        s->e1 = p.parseExpression();
        p.expectKind(TokenKind::Comma);
        s->e2 = p.parseExpression();
        break;
    case ListOp::Delete:
        p.expectKind(TokenKind::Comma);
        s->e1 = p.parseExpression();
        break;
    case ListOp::Sort:
        if (p.acceptKind(TokenKind::Comma)) {
            s->flag1 = true;
            s->e1 = p.parseExpression();
            p.expectKind(TokenKind::Comma);
            s->e2 = p.parseExpression();
            if (p.acceptKind(TokenKind::Comma)) s->e3 = p.parseExpression();
        }
        break;
    case ListOp::Reverse:
        break;
    }
    return s;
}

} // namespace qv
