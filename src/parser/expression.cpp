/*
 * Turns tokens into an expression tree by recursive descent, with roughly one method per
 * precedence level. Control falls from parseExpression (OR, the loosest) through XOR, AND, NOT,
 * comparison, &, + and -, the multiplicative operators, then signs and powers, down to
 * parsePrimary, which re-enters parseExpression for parentheses and arguments. The methods share
 * the token position, the nesting depth and the unwinding flag: each successful enter() needs its
 * leave(), while a refused one goes to tooDeep(). A failed operand comes back as null and is
 * stored in its parent node unchecked, so a tree built after an error can hold null children.
 */
#include <array>

#include "eval/builtins.h"
#include "lib/rational.h"
#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// Entries must be lower case, because isReserved lowers only the name it is given. The array size
// must equal the number of entries: too small does not compile, too large leaves empty views at
// the end that would match an empty name.
constexpr std::array<std::string_view, 111> kReserved = {
    "pi", "tau", "euler", "epsilon", "null", "inf", "nan", "true", "false", "and", "or", "xor",
    "not", "mod", "div", "to", "step", "then", "else", "elseif", "endif", "end", "if", "for",
    "next", "while", "wend", "do", "loop", "until", "goto", "gosub", "return", "print", "input",
    "line", "let", "dim", "redim", "preserve", "erase", "swap", "inc", "dec", "break",
    "continue", "cycle", "select", "case", "is", "endselect", "endsel", "push", "append", "pop",
    "insert", "delete", "sort", "reverse", "split", "dict", "dset", "ddel", "keyremove",
    "dclear", "dkeys", "mat", "mxprint", "open", "close", "seek", "kill", "name", "as",
    "binary", "output", "random", "cls", "clear", "color", "colour", "locate", "at", "inverse",
    "normal", "beep", "bell", "alert", "sound", "playsound", "sleep", "wait", "pause", "nop",
    "stop", "system", "data", "read", "restore", "type", "endtype", "exit", "import", "sub",
    "endsub", "function", "endfunction", "local", "call", "byval", "byref"};

// Expects a name already in lower case. TRUE and FALSE are missing here because parsePrimary turns
// them into Boolean nodes before it asks.
NameConst constantFor(std::string_view lname) {
    static const std::pair<std::string_view, NameConst> table[] = {
        {"pi", NameConst::Pi},       {"tau", NameConst::Tau},     {"euler", NameConst::Euler},
        {"epsilon", NameConst::Epsilon}, {"null", NameConst::Null}, {"inf", NameConst::Inf},
        {"nan", NameConst::NaN},     {"date$", NameConst::Date},  {"time$", NameConst::Time},
        {"timer", NameConst::Timer}, {"rnd", NameConst::Rnd},     {"inkey$", NameConst::Inkey},
        {"inkey", NameConst::Inkey}};
    for (const auto& [n, c] : table)
        if (n == lname) return c;
    return NameConst::None;
}

} // namespace

bool isReserved(std::string_view name) {
    std::string l = toLower(trimBlanks(name));
    for (std::string_view r : kReserved)
        if (r == l) return true;
    return false;
}

// Gives one spelling per operator, whatever the source used: % comes back as mod, ** as ^ and DIV
// as a backslash.
const char* opText(Op op) {
    switch (op) {
    case Op::Or: return "or";
    case Op::Xor: return "xor";
    case Op::And: return "and";
    case Op::Not: return "not";
    case Op::Eq: return "=";
    case Op::Ne: return "<>";
    case Op::Lt: return "<";
    case Op::Gt: return ">";
    case Op::Le: return "<=";
    case Op::Ge: return ">=";
    case Op::Concat: return "&";
    case Op::Add: return "+";
    case Op::Sub: return "-";
    case Op::Mul: return "*";
    case Op::Div: return "/";
    case Op::IntDiv: return "\\";
    case Op::Mod: return "mod";
    case Op::Pow: return "^";
    }
    return "";
}

// Looks off tokens ahead without consuming anything. Only ASCII letters are folded, so the result
// does not depend on the locale.
bool Parser::isWord(std::string_view w, std::size_t off) const {
    const Token& t = peek(off);
    if (t.kind != TokenKind::Word) return false;
    if (t.text.size() != w.size()) {
        // Words never hold blanks, so only the plain comparison can match.
        return false;
    }
    for (std::size_t i = 0; i < w.size(); ++i) {
        char a = t.text[i], b = w[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a + 32);
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b + 32);
        if (a != b) return false;
    }
    return true;
}

// A token of the wrong kind is reported and counted, but still skipped, so the caller goes on
// behind it. While unwinding nothing is consumed or reported, which keeps the one nesting error
// from setting off a string of others.
const Token& Parser::expectKind(TokenKind k) {
    const Token& t = peek();
    if (unwinding) return t;
    if (t.kind != k) {
        std::string msg = "Expected token: ";
        // A non-negative number gets a blank of its own, so kind 3 reads "Expected token:  3" with
        // two blanks.
        msg += (static_cast<int64_t>(k) >= 0 ? " " : "");
        msg += std::to_string(static_cast<int64_t>(k));
        msg += " (got '" + t.text + "')";
        error(msg);
        in.countSyntaxError();
    }
    ++pos;
    return t;
}

// Takes the line from the current token, so call it before advancing past the offending one.
// Callers here that want the syntax error counted call countSyntaxError themselves.
void Parser::error(std::string_view msg) { in.messageAt(msg, peek().line); }

VarRef Parser::varRef(std::string_view name) { return in.makeVarRef(name); }

const VarRef& noVarRef() {
    static const VarRef none;
    return none;
}

// On false the depth is unchanged, so the caller must not call leave(). The interpreter's stack
// check can refuse a level before the depth bound is reached.
bool Parser::enter() {
    // The whole expression and 10000 levels inside it.
    if (depth > kMaxParseDepth || in.stackSpent()) return false;
    ++depth;
    return true;
}

ExprPtr makeBinary(Op op, ExprPtr l, ExprPtr r) {
    auto e = std::make_unique<Expr>(ExprKind::Operator);
    e->op = op;
    e->left = std::move(l);
    e->right = std::move(r);
    return e;
}

// Reports an expression nested past the parser's bound once, skips the rest
// of the line and lets the enclosing levels unwind quietly.
ExprPtr Parser::tooDeep() {
    // Enclosing levels may get here again while they return; the flag keeps the message and the
    // count to one.
    if (!unwinding) {
        error("Expression too deeply nested (more than 10000 levels)");
        in.countSyntaxError();
    }
    while (!atKind(TokenKind::Newline) && !atKind(TokenKind::EndOfInput)) advance();
    unwinding = true;
    return nullptr;
}

// A left-associative chain (1 + 2 + 3 ...) is built in a loop and is no
// nesting: the evaluator walks its left spine in a loop and a node frees its
// left spine in a loop, so a chain may be as long as a line.

ExprPtr Parser::parseExpression() {
    // Every parenthesis and every parsed argument comes through here, so this is where they cost a
    // level.
    if (!enter()) return tooDeep();
    ExprPtr l = parseXor();
    while (isWord("or")) {
        advance();
        l = makeBinary(Op::Or, std::move(l), parseXor());
    }
    leave();
    return l;
}

ExprPtr Parser::parseXor() {
    ExprPtr l = parseAnd();
    while (isWord("xor")) {
        advance();
        l = makeBinary(Op::Xor, std::move(l), parseAnd());
    }
    return l;
}

ExprPtr Parser::parseAnd() {
    ExprPtr l = parseNot();
    while (isWord("and")) {
        advance();
        l = makeBinary(Op::And, std::move(l), parseNot());
    }
    return l;
}

// NOT binds looser than comparison: NOT a = b is NOT (a = b). The operand goes in right and left
// stays unset. Repeated NOTs recurse, so each one takes a level.
ExprPtr Parser::parseNot() {
    if (isWord("not")) {
        if (!enter()) return tooDeep();
        advance();
        auto e = std::make_unique<Expr>(ExprKind::Operator);
        e->op = Op::Not;
        e->right = parseNot();
        leave();
        return e;
    }
    return parseComparison();
}

// Takes at most one comparison and does not loop: in a < b < c the second < is left for the
// caller.
ExprPtr Parser::parseComparison() {
    ExprPtr l = parseConcat();
    const Token& t = peek();
    Op op;
    if (t.kind == TokenKind::Equals) {
        op = Op::Eq;
    } else if (t.kind == TokenKind::Operator) {
        if (t.text == "=" || t.text == "==") op = Op::Eq;
        else if (t.text == "<>") op = Op::Ne;
        else if (t.text == "<") op = Op::Lt;
        else if (t.text == ">") op = Op::Gt;
        else if (t.text == "<=") op = Op::Le;
        else if (t.text == ">=") op = Op::Ge;
        else return l;
    } else {
        return l;
    }
    // The left side is already complete, so it is returned as it is; tooDeep has set unwinding,
    // which tells callers to stop.
    if (!enter()) {
        tooDeep();
        return l;
    }
    advance();
    // Accepts an equality that arrives as two separate = tokens.
    if (op == Op::Eq && (atKind(TokenKind::Equals) || isOperator("="))) advance();
    ExprPtr r = parseConcat();
    leave();
    return makeBinary(op, std::move(l), std::move(r));
}

ExprPtr Parser::parseConcat() {
    ExprPtr l = parseAdditive();
    while (isOperator("&")) {
        advance();
        l = makeBinary(Op::Concat, std::move(l), parseAdditive());
    }
    return l;
}

// Looping makes equal operators group to the left: 10 - 3 - 2 becomes (10 - 3) - 2. Recursing on
// the right would give 10 - (3 - 2).
ExprPtr Parser::parseAdditive() {
    ExprPtr l = parseTerm();
    while (isOperator("+") || isOperator("-")) {
        Op op = isOperator("+") ? Op::Add : Op::Sub;
        advance();
        l = makeBinary(op, std::move(l), parseTerm());
    }
    return l;
}

ExprPtr Parser::parseTerm() {
    ExprPtr l = parseUnary();
    while (true) {
        Op op;
        if (isOperator("*")) op = Op::Mul;
        else if (isOperator("/")) op = Op::Div;
        else if (isOperator("\\")) op = Op::IntDiv;
        else if (isOperator("%") || isWord("mod")) op = Op::Mod;
        else if (isWord("div")) op = Op::IntDiv;
        else break;
        advance();
        l = makeBinary(op, std::move(l), parseUnary());
    }
    return l;
}

// The operand of a sign includes any power, so -2 ^ 2 is -(2 ^ 2), while -a * b is (-a) * b. The
// exponent is parsed by this same method, which allows 2 ^ -1 and groups 2 ^ 3 ^ 2 as 2 ^ (3 ^ 2).
ExprPtr Parser::parseUnary() {
    if (isOperator("+") || isOperator("-")) {
        bool minus = isOperator("-");
        if (!enter()) return tooDeep();
        advance();
        ExprPtr operand = parseUnary();
        leave();
        // A plus sign leaves no node behind; a minus becomes a subtraction from a fresh Number
        // node.
        if (!minus) return operand;
        auto zero = std::make_unique<Expr>(ExprKind::Number);
        return makeBinary(Op::Sub, std::move(zero), std::move(operand));
    }
    ExprPtr base = parsePrimary();
    if (isOperator("^") || isOperator("**")) {
        if (!enter()) return tooDeep();
        advance();
        ExprPtr ex = parseUnary();
        leave();
        return makeBinary(Op::Pow, std::move(base), std::move(ex));
    }
    return base;
}

// The last letter picks the kind: i or j makes an imaginary number, r a rational, anything else a
// plain number. Lowering first lets capital suffixes and exponents match too.
ExprPtr Parser::parseNumberLiteral(const std::string& raw) {
    std::string t = toLower(raw);
    char last = t.empty() ? '\0' : t.back();
    if (last == 'i' || last == 'j') {
        auto e = std::make_unique<Expr>(ExprKind::Imaginary);
        e->num = decimalPrefixValue(std::string_view(t).substr(0, t.size() - 1));
        return e;
    }
    if (last == 'r') {
        std::string_view body = std::string_view(t).substr(0, t.size() - 1);
        Fraction f;
        RatFault fault;
        std::size_t slash = body.find('/');
        // 3/4r is split into 3 and 4; 0.5r and 1e3r go through a double; 7r becomes 7 over 1.
        if (slash != std::string::npos)
            fault = fractionFromTexts(body.substr(0, slash), body.substr(slash + 1),
                                      decimalPrefixValue, f);
        else if (body.find('.') != std::string::npos || body.find('e') != std::string::npos)
            fault = fractionFromDouble(decimalPrefixValue(body), f);
        else
            fault = fractionFromTexts(body, "1", decimalPrefixValue, f);
        // A fault is only reported; the Rational node is still built from f.
        if (const char* msg = ratFaultMessage(fault)) in.message(msg);
        auto e = std::make_unique<Expr>(ExprKind::Rational);
        e->rnum = f.n;
        e->rden = f.d;
        return e;
    }
    auto e = std::make_unique<Expr>(ExprKind::Number);
    e->num = decimalPrefixValue(t);
    return e;
}

// Expects the opening parenthesis to be consumed already and consumes the closing one. A # before
// an argument is accepted and dropped, leaving no trace in the tree.
void Parser::parseArguments(Expr& call) {
    if (acceptKind(TokenKind::RightParen)) return;
    while (true) {
        acceptKind(TokenKind::Hash);
        ExprPtr arg;
        // An argument written as name() is passed as a String node holding the name in its written
        // case, not as a call without arguments. The three tokens are skipped together.
        if (atKind(TokenKind::Word) && atKind(TokenKind::LeftParen, 1) &&
            atKind(TokenKind::RightParen, 2)) {
            arg = std::make_unique<Expr>(ExprKind::String);
            arg->text = peek().text;
            pos += 3;
        } else {
            arg = parseExpression();
        }
        call.args.push_back(std::move(arg));
        if (!acceptKind(TokenKind::Comma)) break;
        // After 16 arguments and a comma the loop ends, so a real 17th argument makes the
        // expectKind below report an error.
        if (call.args.size() >= 16) {
            // A 17th argument is not parsed; only its channel mark is passed.
            acceptKind(TokenKind::Hash);
            break;
        }
    }
    expectKind(TokenKind::RightParen);
}

// t is read after advance(), so the reference must stay valid when the position moves.
ExprPtr Parser::parsePrimary() {
    const Token& t = peek();
    switch (t.kind) {
    case TokenKind::Number:
        advance();
        return parseNumberLiteral(t.text);
    case TokenKind::String: {
        advance();
        auto e = std::make_unique<Expr>(ExprKind::String);
        e->text = t.text;
        return e;
    }
    case TokenKind::LeftParen: {
        // One level: the inner expression's.
        advance();
        ExprPtr inner = parseExpression();
        expectKind(TokenKind::RightParen);
        return inner;
    }
    case TokenKind::Word: {
        advance();
        std::string name = t.text;
        std::string lname = toLower(name);
        if (lname == "true" || lname == "false") {
            auto e = std::make_unique<Expr>(ExprKind::Boolean);
            e->boolValue = lname == "true";
            return e;
        }
        // Array elements and function calls look the same here and both become Call nodes. A field
        // is joined to the name before the builtin lookup, so pts(i).x is looked up as pts.x.
        if (atKind(TokenKind::LeftParen)) {
            advance();
            auto e = std::make_unique<Expr>(ExprKind::Call);
            e->text = lname;
            parseArguments(*e); // each argument is a level of its own
            // Arguments cut short by the nesting error are dropped with the whole call.
            if (unwinding) return nullptr;
            if (isOperator(".")) {
                advance();
                if (atKind(TokenKind::Word)) {
                    e->text += '.';
                    e->text += toLower(peek().text);
                    advance();
                } else {
                    error("Expected field name after array element");
                }
            }
            e->builtin = findBuiltin(e->text);
            return e;
        }
        if (isOperator(".")) {
            advance();
            if (!atKind(TokenKind::Word)) {
                error("Expected field name after '.'");
                return nullptr;
            }
            name += '.';
            name += peek().text;
            advance();
        }
        auto e = std::make_unique<Expr>(ExprKind::Variable, in.internVarRef(name));
        // Looks up the full name including any field, so p.pi stays an ordinary variable.
        e->constant = constantFor(toLower(trimBlanks(name)));
        return e;
    }
    default:
        error("Unexpected token in expression: '" + t.text + "'");
        in.countSyntaxError();
        // Skipping the bad token ensures progress; left in place, it could be met again by the
        // next parse.
        advance();
        return nullptr;
    }
}

} // namespace qv
