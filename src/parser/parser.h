// The token cursor, reserved words, and the entry points of every statement
// family's parser.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "lexer/lexer.h"
#include "parser/ast.h"

namespace qv {

class Interpreter;

bool isReserved(std::string_view name);

class Parser {
  public:
    Parser(Interpreter& interp, const TokenList& tokens)
        : in(interp), ownTokens_(std::make_unique<TokenStream>(tokens)), toks(*ownTokens_) {}
    Parser(Interpreter& interp, TokenStream& tokens) : in(interp), toks(tokens) {}

    Interpreter& in;

  private:
    std::unique_ptr<TokenStream> ownTokens_;

  public:
    TokenStream& toks;
    std::size_t pos = 0;
    int depth = 0;     // nesting of the expression being parsed
    int stmtDepth = 0; // nesting of the statements being parsed
    // Set when an expression was too deeply nested and the rest of its line
    // was skipped: the enclosing levels then unwind without demanding their
    // closing tokens, so the one depth message stands alone.
    bool unwinding = false;
    // Labels the statements being parsed define: the program's, or a
    // procedure body's while it is parsed.
    std::unordered_map<std::string, int64_t>* labels = nullptr;

    const Token& peek(std::size_t k = 0) const { return toks.at(pos + k); }
    void advance() { ++pos; }
    bool atKind(TokenKind k, std::size_t off = 0) const { return peek(off).kind == k; }
    bool acceptKind(TokenKind k) {
        if (peek().kind != k) return false;
        ++pos;
        return true;
    }
    bool isWord(std::string_view w, std::size_t off = 0) const;
    bool acceptWord(std::string_view w) {
        if (!isWord(w)) return false;
        ++pos;
        return true;
    }
    bool isOperator(std::string_view op, std::size_t off = 0) const {
        const Token& t = peek(off);
        return t.kind == TokenKind::Operator && t.text == op;
    }
    // Reports "Expected token: " and counts on a mismatch; always advances.
    const Token& expectKind(TokenKind k);
    // ':', a line end or the end of the text.
    bool atStatementEnd() const {
        TokenKind k = peek().kind;
        return k == TokenKind::Colon || k == TokenKind::Newline || k == TokenKind::EndOfInput;
    }

    // A message line printed while parsing (not counted by itself).
    void error(std::string_view msg);

    ExprPtr parseExpression();
    // One statement; nullptr when it fails (recovery is the caller's job).
    StmtPtr parseStatement();
    // Statements up to the end of the tokens; fills the program.
    void parseProgram();

    VarRef varRef(std::string_view name);

  private:
    // The statement family for first word w (lower case) at the cursor.
    StmtPtr dispatchStatement(const std::string& w);
    ExprPtr parseXor();
    ExprPtr parseAnd();
    ExprPtr parseNot();
    ExprPtr parseComparison();
    ExprPtr parseConcat();
    ExprPtr parseAdditive();
    ExprPtr parseTerm();
    ExprPtr parseUnary();
    ExprPtr parsePrimary();
    ExprPtr parseNumberLiteral(const std::string& text);
    void parseArguments(Expr& call);
    bool enter();
    void leave() { --depth; }
    ExprPtr tooDeep();
};

// Appends a parsed statement to a statement list, and after it the further
// statements it carries (the extra NEXTs of "NEXT j, i"); at most `limit`
// statements are kept in the list.
void appendStatement(StmtList& list, StmtPtr s, std::size_t limit = SIZE_MAX);

// Maximum nesting inside an expression (parentheses, argument lists, NOTs,
// unary signs, powers) and of statements inside a statement.
inline constexpr int kMaxParseDepth = 10000;

ExprPtr makeBinary(Op op, ExprPtr l, ExprPtr r);

// ---- Family parsers: each consumes its keyword(s) and the rest of the
// statement, and returns nullptr when the statement is malformed. ----

// Branching
StmtPtr parseIf(Parser& p);
StmtPtr parseElseIf(Parser& p);
StmtPtr parseGotoGosub(Parser& p, bool gosub);
// ON expr GOTO / GOSUB label, label, ...; isOnJump tells that form from
// other statements starting with the word "on".
bool isOnJump(const Parser& p);
StmtPtr parseOn(Parser& p);
// RETURN, SYSTEM, SLEEP/WAIT/PAUSE: the keyword and an optional expression
// (none at ':', a line end, the end of the text or ELSE).
StmtPtr parseOptionalExprStatement(Parser& p, StmtKind kind);
// That optional expression alone (also for BREAK / CONTINUE levels).
ExprPtr parseOptionalExpression(Parser& p);

// Assignment
StmtPtr parseAssignmentOrCall(Parser& p);
StmtPtr parseIncDecStatement(Parser& p);
StmtPtr parseSwap(Parser& p);
StmtPtr parseSubstringAssign(Parser& p);
// The rest of a write target after its name (READ, INPUT): optional indices
// "(i [, j])" and ".field"; false, with the message printed, when "." is not
// followed by a field name.
bool parseTargetTail(Parser& p, std::string name, Target& t, std::string_view statement);

// PRINT, INPUT, console
StmtPtr parsePrint(Parser& p);
StmtPtr parseInput(Parser& p);
StmtPtr parseTwoExprStatement(Parser& p, StmtKind kind); // COLOR, LOCATE, SOUND, PLAYSOUND
StmtPtr parseAlert(Parser& p);

// Loops and SELECT CASE
StmtPtr parseFor(Parser& p);
StmtPtr parseNext(Parser& p);
StmtPtr parseWhile(Parser& p);
StmtPtr parseDoLoop(Parser& p, StmtKind kind);
StmtPtr parseBreakContinue(Parser& p, StmtKind kind);
StmtPtr parseExit(Parser& p);
StmtPtr parseSelectCase(Parser& p);
StmtPtr parseCase(Parser& p);

// Arrays
StmtPtr parseDim(Parser& p);
StmtPtr parseRedim(Parser& p);
StmtPtr parseErase(Parser& p);
StmtPtr parseListStatement(Parser& p);

// Procedures and TYPE records
StmtPtr parseType(Parser& p);
StmtPtr parseProcedure(Parser& p);
// DEF FNname(params) = expression; isDefFn tells it from other statements
// starting with the word "def".
bool isDefFn(const Parser& p);
StmtPtr parseDefFn(Parser& p);
StmtPtr parseLocal(Parser& p);
StmtPtr parseCall(Parser& p); // CALL name ... and name args
// RANDOMIZE (seed), which is otherwise taken for an array element.
bool isParenthesisedRandomize(const Parser& p);
int findProcedure(Interpreter& in, std::string_view name);
int findType(Interpreter& in, std::string_view name);

// DATA, READ, RESTORE
StmtPtr parseData(Parser& p);
StmtPtr parseRead(Parser& p);
StmtPtr parseRestore(Parser& p);

// Strings and dictionaries
StmtPtr parseSplit(Parser& p);
StmtPtr parseDictStatement(Parser& p);

// File channels
StmtPtr parseOpen(Parser& p);
StmtPtr parseClose(Parser& p);
StmtPtr parseFileOp(Parser& p); // SEEK, KILL, NAME
// Matrices
StmtPtr parseMatPrint(Parser& p); // MAT PRINT, MXPRINT

// The label a GOTO, GOSUB or label-form IF names (into label), with the
// start of the message for a label that doesn't exist; nullptr for any
// other statement.
const char* jumpLabel(const Stmt& s, std::string& label);
// Block resolution over one statement vector with its labels.
void resolveBlocks(Interpreter& in, StmtList& list,
                   const std::unordered_map<std::string, int64_t>& labels);

} // namespace qv
