// FOR / NEXT, FOR ... IN, WHILE / WEND, DO / LOOP, BREAK / CONTINUE, EXIT and SELECT CASE.
//
// Record fields used by these kinds (jump indices are filled by resolveBlocks):
//   For          target.var = loop variable; e1 start, e2 limit, e3 step (a Number
//                node 1 when no STEP is written); jump1 = NEXT index
//   ForIn        target.var = loop variable; name2 = array name; jump1 = NEXT index
//   Next         jump1 = the FOR (or FOR IN) it closes and opener = that
//                statement, both set by resolveBlocks;
//                thenList = the further NEXTs of "NEXT j, i", which the
//                statement frame moves into the vector right after this one
//   While        e1 condition; jump1 = WEND index
//   Wend         jump1 = WHILE index; opener = the WHILE
//   Do, Loop     cond (None / While / Until); e1 condition; jump1 = partner
//                (the LOOP for a DO, the DO for a LOOP); a LOOP's opener = the DO
//   Break,       e1 = level, absent when none is written; EXIT FOR / WHILE / DO
//   Continue     give a Break without level
//   ExitProc     flag1 = true for EXIT FUNCTION, false for EXIT SUB
//   SelectCase   e1 selected expression; jump1 = first CASE (or END SELECT),
//                jump2 = END SELECT
//   Case         flag1 = CASE ELSE; clauses (at most 16); jump1 = next CASE (or
//                END SELECT), jump2 = END SELECT
// END SELECT is recognised by the statement frame and has no fields.
#include "parser/parser.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

constexpr std::size_t kMaxCaseClauses = 16;

ExprPtr numberNode(double x) {
    auto e = std::make_unique<Expr>(ExprKind::Number);
    e->num = x;
    return e;
}

// DO and LOOP: nothing, or WHILE / UNTIL and a condition.
void parseLoopCondition(Parser& p, Stmt& s) {
    if (p.acceptWord("while")) s.cond = LoopCond::While;
    else if (p.acceptWord("until")) s.cond = LoopCond::Until;
    else return;
    s.e1 = p.parseExpression();
}

// The relational operator after CASE IS; false when there is none.
bool acceptRelation(Parser& p, Op& op) {
    if (p.atKind(TokenKind::Equals)) {
        op = Op::Eq;
    } else if (p.atKind(TokenKind::Operator)) {
        const std::string& t = p.peek().text;
        if (t == "<>") op = Op::Ne;
        else if (t == "<") op = Op::Lt;
        else if (t == "<=") op = Op::Le;
        else if (t == ">") op = Op::Gt;
        else if (t == ">=") op = Op::Ge;
        else return false;
    } else {
        return false;
    }
    p.advance();
    return true;
}

} // namespace

StmtPtr parseFor(Parser& p) {
    p.advance();
    if (!p.atKind(TokenKind::Word)) {
        p.error("Expected variable after FOR");
        return nullptr;
    }
    std::string name = p.peek().text;
    p.advance();

    if (p.isWord("in")) {
        p.advance();
        if (!p.atKind(TokenKind::Word)) {
            p.error("Expected array name after IN");
            return nullptr;
        }
        auto s = std::make_unique<Stmt>(StmtKind::ForIn);
        s->target().var = p.varRef(name);
        s->name2() = trimBlanks(p.peek().text);
        p.advance();
        if (p.atKind(TokenKind::LeftParen) && p.atKind(TokenKind::RightParen, 1)) {
            p.advance();
            p.advance();
        }
        return s;
    }

    auto s = std::make_unique<Stmt>(StmtKind::For);
    s->target().var = p.varRef(name);
    p.expectKind(TokenKind::Equals);
    s->e1 = p.parseExpression();
    if (!p.acceptWord("to")) {
        p.error("Expected TO");
        return nullptr;
    }
    s->e2 = p.parseExpression();
    s->e3 = p.acceptWord("step") ? p.parseExpression() : numberNode(1);
    return s;
}

StmtPtr parseNext(Parser& p) {
    p.advance();
    // NEXT always closes the innermost FOR; a variable name after it is
    // decoration and is not checked. "NEXT j, i" closes one loop per name,
    // as NEXT j : NEXT i would.
    auto s = std::make_unique<Stmt>(StmtKind::Next);
    if (!p.atKind(TokenKind::Word) || isReserved(p.peek().text)) return s;
    p.advance();
    while (p.acceptKind(TokenKind::Comma)) {
        if (!p.atKind(TokenKind::Word) || isReserved(p.peek().text)) {
            p.error("Expected variable after NEXT");
            return nullptr;
        }
        p.advance();
        s->thenList().push_back(std::make_unique<Stmt>(StmtKind::Next));
    }
    return s;
}

StmtPtr parseWhile(Parser& p) {
    p.advance();
    auto s = std::make_unique<Stmt>(StmtKind::While);
    s->e1 = p.parseExpression();
    return s;
}

StmtPtr parseDoLoop(Parser& p, StmtKind kind) {
    p.advance();
    auto s = std::make_unique<Stmt>(kind);
    parseLoopCondition(p, *s);
    return s;
}

StmtPtr parseBreakContinue(Parser& p, StmtKind kind) {
    p.advance();
    auto s = std::make_unique<Stmt>(kind);
    s->e1 = parseOptionalExpression(p);
    return s;
}

StmtPtr parseExit(Parser& p) {
    p.advance();
    if (p.isWord("for") || p.isWord("while") || p.isWord("do")) {
        p.advance();
        return std::make_unique<Stmt>(StmtKind::Break);
    }
    if (p.isWord("sub") || p.isWord("function")) {
        auto s = std::make_unique<Stmt>(StmtKind::ExitProc);
        s->flag1 = p.isWord("function");
        p.advance();
        return s;
    }
    return nullptr;
}

StmtPtr parseSelectCase(Parser& p) {
    p.advance(); // SELECT
    p.advance(); // CASE
    auto s = std::make_unique<Stmt>(StmtKind::SelectCase);
    s->e1 = p.parseExpression();
    return s;
}

StmtPtr parseCase(Parser& p) {
    p.advance();
    auto s = std::make_unique<Stmt>(StmtKind::Case);
    if (p.acceptWord("else")) {
        s->flag1 = true;
        return s;
    }
    while (true) {
        CaseClause c;
        if (p.acceptWord("is")) {
            if (!acceptRelation(p, c.op)) {
                p.error("Expected relational operator after CASE IS");
                return nullptr;
            }
            c.kind = CaseClause::Kind::Relation;
            c.e1 = p.parseExpression();
        } else {
            c.e1 = p.parseExpression();
            if (p.acceptWord("to")) {
                c.kind = CaseClause::Kind::Range;
                c.e2 = p.parseExpression();
            }
        }
        s->clauses().push_back(std::move(c));
        // Past the last clause a CASE can hold, the rest of the line is left
        // to the statement frame.
        if (s->clauses().size() == kMaxCaseClauses) break;
        if (!p.acceptKind(TokenKind::Comma)) break;
    }
    return s;
}

} // namespace qv
