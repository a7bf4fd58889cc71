// Assignment, LET, compound operators, ++/--, INC/DEC, SWAP and the
// substring assignments.
//
// Record fields used by these kinds:
//   Assign           target (variable, indices, ".field" in the name); e1 value;
//                    compound + op + text (the operator as written) for "+=" etc.;
//                    flag2 = the value appends to the target itself (isSelfAppend,
//                    isElementSelfAppend)
//   IncDec           target; e1 amount (absent: 1); flag1 = decrement
//   Swap             target, target2 (index1 absent for a scalar or whole array)
//   SubstringAssign  which (1 LEFT$, 2 MID$, 3 RIGHT$); target.var; e1 count or
//                    start; e2 length (MID$ only); e3 value
#include <vector>

#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

bool isAssignFollower(const Parser& p) {
    TokenKind k = p.peek(1).kind;
    return k == TokenKind::Equals || k == TokenKind::CompoundAssign ||
           k == TokenKind::IncDec || k == TokenKind::LeftParen || p.isOperator(".", 1);
}

Op compoundOp(const std::string& text) {
    switch (text[0]) {
    case '+': return Op::Add;
    case '-': return Op::Sub;
    case '*': return Op::Mul;
    case '/': return Op::Div;
    case '^': return Op::Pow;
    case '\\': return Op::IntDiv;
    default: return Op::Concat; // "&="
    }
}

// True when the expression reads the variable in `slot` anywhere.
bool mentionsSlot(const Expr* root, int slot) {
    return anyNode(root, [slot](const Expr& e) {
        return e.kind == ExprKind::Variable && e.constant == NameConst::None && e.var.slot == slot;
    });
}

// A literal that is no text: a chain holding one never appends (x = x + 1).
bool isNumericLiteral(const Expr& e) {
    return e.kind == ExprKind::Number || e.kind == ExprKind::Boolean ||
           e.kind == ExprKind::Imaginary || e.kind == ExprKind::Rational;
}

// `v = v + a & b ...` (a chain of + and & whose leftmost operand is v itself
// and whose other operands don't read v): the executor may append to v's
// text in place instead of copying it for every operator. (A later v would
// read the text already appended to.)
bool isSelfAppend(const Expr& value, const VarRef& target) {
    const Expr* e = &value;
    bool any = false;
    while (e && e->kind == ExprKind::Operator && (e->op == Op::Add || e->op == Op::Concat)) {
        if (!e->right || isNumericLiteral(*e->right) || mentionsSlot(e->right.get(), target.slot))
            return false;
        any = true;
        e = e->left.get();
    }
    return any && e && e->kind == ExprKind::Variable && e->constant == NameConst::None &&
           e->var.slot == target.slot;
}

// An index that reads the same each time and changes nothing: a number
// literal or a plain variable.
bool isSimpleIndex(const Expr* e) {
    return e && (e->kind == ExprKind::Number ||
                 (e->kind == ExprKind::Variable && e->constant == NameConst::None));
}

bool sameSimpleIndex(const Expr* a, const Expr* b) {
    if (!isSimpleIndex(a) || !isSimpleIndex(b) || a->kind != b->kind) return false;
    return a->kind == ExprKind::Number ? a->num == b->num : a->var.slot == b->var.slot;
}

// True when the expression names the array `key` (lower case) anywhere.
bool mentionsArray(const Expr* root, const std::string& key) {
    return anyNode(root, [&key](const Expr& e) {
        return e.kind == ExprKind::Call && Interpreter::arrayKey(e.text) == key;
    });
}

// `a$(i) = a$(i) + p & q ...` (the same array and the same simple indices on
// both sides, no other operand naming the array, no record field): the
// executor may append to the element's text in place.
bool isElementSelfAppend(const Expr& value, const Target& t) {
    if (!t.index1 || t.var.name.find('.') != std::string::npos) return false;
    const std::string key = Interpreter::arrayKey(t.var.name);
    const Expr* e = &value;
    bool any = false;
    while (e && e->kind == ExprKind::Operator && (e->op == Op::Add || e->op == Op::Concat)) {
        if (!e->right || isNumericLiteral(*e->right) || mentionsArray(e->right.get(), key))
            return false;
        any = true;
        e = e->left.get();
    }
    if (!any || !e || e->kind != ExprKind::Call || Interpreter::arrayKey(e->text) != key)
        return false;
    const std::size_t n = t.index2 ? 2 : 1;
    return e->args.size() == n && sameSimpleIndex(e->args[0].get(), t.index1.get()) &&
           (n == 1 || sameSimpleIndex(e->args[1].get(), t.index2.get()));
}

// "(" [index [, index]] ")" after a target name.
void parseIndices(Parser& p, Target& t) {
    p.advance(); // "("
    t.index1 = p.parseExpression();
    if (p.acceptKind(TokenKind::Comma)) t.index2 = p.parseExpression();
    p.expectKind(TokenKind::RightParen);
}

// A call written as "name()" or "name(args)" in statement position.
StmtPtr parenthesisedCall(Parser& p, const std::string& name) {
    auto s = std::make_unique<Stmt>(StmtKind::Call);
    s->name() = toLower(trimBlanks(name));
    p.advance(); // "("
    if (!p.acceptKind(TokenKind::RightParen)) {
        while (true) {
            ExprPtr e = p.parseExpression();
            if (s->args().size() < 16) s->args().push_back(std::move(e));
            if (!p.acceptKind(TokenKind::Comma)) break;
        }
        p.expectKind(TokenKind::RightParen);
    }
    return s;
}

} // namespace

bool parseTargetTail(Parser& p, std::string name, Target& t, std::string_view statement) {
    if (p.atKind(TokenKind::LeftParen)) parseIndices(p, t);
    if (p.isOperator(".")) {
        p.advance();
        if (!p.atKind(TokenKind::Word)) {
            p.error("Expected field name after '.' in " + std::string(statement));
            return false;
        }
        name += "." + p.peek().text;
        p.advance();
    }
    t.var = p.varRef(name);
    return true;
}

StmtPtr parseAssignmentOrCall(Parser& p) {
    std::string w = toLower(trimBlanks(p.peek().text));
    if (w == "call" || (!isReserved(w) && !isAssignFollower(p))) return parseCall(p);

    if (w == "let") {
        p.advance();
        if (!p.atKind(TokenKind::Word)) {
            p.error("Expected variable after LET");
            return nullptr;
        }
    } else if (!isAssignFollower(p)) {
        return nullptr;
    }
    std::string name = trimBlanks(p.peek().text);
    if (isReserved(name)) {
        p.error("Cannot use reserved word as variable: " + name);
        return nullptr;
    }
    p.advance();
    auto s = std::make_unique<Stmt>(StmtKind::Assign);
    Target& t = s->target();
    bool indexed = false;
    if (p.atKind(TokenKind::LeftParen)) {
        if (p.atKind(TokenKind::RightParen, 1)) {
            auto c = std::make_unique<Stmt>(StmtKind::Call);
            c->name() = toLower(name);
            p.advance();
            p.advance();
            return c;
        }
        if (findProcedure(p.in, name) >= 0) return parenthesisedCall(p, name);
        parseIndices(p, t);
        indexed = true;
    }
    if (p.isOperator(".")) {
        p.advance();
        if (!p.atKind(TokenKind::Word)) {
            p.error(indexed ? "Expected field name after array element"
                            : "Expected field name after '" + name + ".'");
            return nullptr;
        }
        name += "." + p.peek().text;
        p.advance();
    }
    t.var = p.varRef(name);
    const Token& opTok = p.peek();
    if (opTok.kind == TokenKind::IncDec) {
        s->kind = StmtKind::IncDec;
        s->flag1 = opTok.text == "--";
        p.advance();
        return s;
    }
    if (opTok.kind == TokenKind::CompoundAssign) {
        s->compound = true;
        s->op = compoundOp(opTok.text);
        s->text() = opTok.text;
        p.advance();
    } else if (opTok.kind == TokenKind::Equals) {
        p.advance();
    } else {
        p.error("Expected = in assignment");
        return nullptr;
    }
    s->e1 = p.parseExpression();
    // flag2: self-append fast path (see isSelfAppend).
    s->flag2 = s->e1 && !s->compound &&
               (t.index1 ? isElementSelfAppend(*s->e1, t) : isSelfAppend(*s->e1, t.var));
    return s;
}

StmtPtr parseIncDecStatement(Parser& p) {
    bool dec = p.isWord("dec");
    p.advance();
    if (!p.atKind(TokenKind::Word)) {
        p.error("Expected variable after INC/DEC");
        return nullptr;
    }
    auto s = std::make_unique<Stmt>(StmtKind::IncDec);
    s->flag1 = dec;
    s->target().var = p.varRef(p.peek().text);
    p.advance();
    if (p.atKind(TokenKind::LeftParen)) parseIndices(p, s->target());
    if (p.acceptKind(TokenKind::Comma)) s->e1 = p.parseExpression();
    return s;
}

StmtPtr parseSwap(Parser& p) {
    p.advance();
    auto s = std::make_unique<Stmt>(StmtKind::Swap);
    auto side = [&](Target& t, const char* msg) {
        if (!p.atKind(TokenKind::Word)) {
            p.error(msg);
            return false;
        }
        t.var = p.varRef(p.peek().text);
        p.advance();
        if (p.atKind(TokenKind::LeftParen)) {
            p.advance();
            if (!p.acceptKind(TokenKind::RightParen)) {
                t.index1 = p.parseExpression();
                p.expectKind(TokenKind::RightParen);
            }
        }
        return true;
    };
    if (!side(s->target(), "Expected first variable/array in SWAP")) return nullptr;
    if (!p.acceptKind(TokenKind::Comma)) {
        p.error("Expected comma in SWAP");
        return nullptr;
    }
    if (!side(s->target2(), "Expected second variable/array in SWAP")) return nullptr;
    return s;
}

StmtPtr parseSubstringAssign(Parser& p) {
    std::string kw = toUpper(trimBlanks(p.peek().text));
    auto s = std::make_unique<Stmt>(StmtKind::SubstringAssign);
    s->which = kw == "LEFT$" ? 1 : kw == "MID$" ? 2 : 3;
    p.advance();
    p.advance(); // "("
    if (!p.atKind(TokenKind::Word)) {
        p.error("Expected string variable in " + kw + " assignment");
        return nullptr;
    }
    s->target().var = p.varRef(p.peek().text);
    p.advance();
    p.expectKind(TokenKind::Comma);
    s->e1 = p.parseExpression();
    if (s->which == 2 && p.acceptKind(TokenKind::Comma)) s->e2 = p.parseExpression();
    p.expectKind(TokenKind::RightParen);
    if (!p.acceptKind(TokenKind::Equals)) {
        p.error("Expected '=' after " + kw + "(...)");
        return nullptr;
    }
    s->e3 = p.parseExpression();
    return s;
}

} // namespace qv
