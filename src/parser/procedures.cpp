// SUB / FUNCTION, DEF FN and TYPE declarations, LOCAL and CALL.
//
// Records of this family:
//   Call     name = procedure name in lower case; args = argument expressions
//            (at most 16); procIndex = run-time cache of the procedure index
//            (-1 until looked up).
//   Local    vars = the local names (at most 32).
//   Nop      left in place of a SUB, FUNCTION, DEF FN or TYPE declaration,
//            whose contents go into in.procs / in.types. DEF FNname(params) =
//            expression is a FUNCTION whose body is one RETURN of the expression.
// DimAs (parsed with DIM) and ExitProc (parsed with EXIT) are executed in
// runtime/procedures.cpp.
#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// Most parameters / arguments a procedure keeps; further ones are parsed and dropped.
constexpr std::size_t kMaxParams = 16;
constexpr std::size_t kMaxLocalNames = 32;
constexpr std::size_t kMaxTypeFields = 32;

void skipLineEnds(Parser& p) {
    while (p.atKind(TokenKind::Newline) || p.atKind(TokenKind::Colon))
        p.advance();
}

// END SUB / ENDSUB (or the FUNCTION forms) at the cursor; consumed when found.
bool acceptBodyEnd(Parser& p, bool isFunction) {
    const char* joined = isFunction ? "endfunction" : "endsub";
    const char* second = isFunction ? "function" : "sub";
    if (p.isWord(joined)) {
        p.advance();
        return true;
    }
    if (p.isWord("end") && p.isWord(second, 1)) {
        p.advance();
        p.advance();
        return true;
    }
    return false;
}

// Parses a body up to its terminator into proc.body, with the body's own
// label map in force. False when the end of the text comes first.
bool parseBody(Parser& p, Procedure& proc) {
    auto* outerLabels = p.labels;
    p.labels = &proc.labels;
    bool terminated = false;
    while (true) {
        // A body written at the top of the program reads no token before
        // its next statement again.
        if (p.stmtDepth == 1) p.toks.release(p.pos);
        skipLineEnds(p);
        if (p.atKind(TokenKind::EndOfInput)) break;
        if (acceptBodyEnd(p, proc.isFunction)) {
            terminated = true;
            break;
        }
        const Token& t = p.peek();
        if (t.kind == TokenKind::Label) {
            std::string name = trimBlanks(t.text);
            if (!name.empty() && name.back() == ':') name.pop_back();
            proc.labels[name] = static_cast<int64_t>(proc.body.size());
            p.advance();
            continue;
        }
        StmtPtr s = p.parseStatement();
        if (s) {
            appendStatement(proc.body, std::move(s));
            continue;
        }
        // A failed body statement counts once; its own message (if any) was
        // printed by its parser. Resume at the line end.
        p.in.countSyntaxError();
        while (!p.atKind(TokenKind::Newline) && !p.atKind(TokenKind::EndOfInput))
            p.advance();
    }
    p.labels = outerLabels;
    return terminated;
}

// The parameters after "(" up to and including ")"; false (with the
// message printed) when a parameter is not a name.
bool parseParameters(Parser& p, Procedure& proc) {
    if (p.acceptKind(TokenKind::RightParen)) return true;
    while (true) {
        if (!p.acceptWord("byref")) p.acceptWord("byval");
        if (!p.atKind(TokenKind::Word)) {
            p.error("Expected parameter name in " + proc.name);
            return false;
        }
        Param param;
        param.var = p.varRef(p.peek().text);
        p.advance();
        if (p.acceptWord("as") && p.atKind(TokenKind::Word)) p.advance();
        if (proc.params.size() < kMaxParams) proc.params.push_back(std::move(param));
        if (!p.acceptKind(TokenKind::Comma)) break;
    }
    p.expectKind(TokenKind::RightParen);
    return true;
}

} // namespace

int findProcedure(Interpreter& in, std::string_view name) {
    std::string key = toLower(trimBlanks(name));
    for (std::size_t i = 0; i < in.procs.size(); ++i)
        if (in.procs[i].key == key) return static_cast<int>(i);
    return -1;
}

int findType(Interpreter& in, std::string_view name) {
    std::string key = toLower(trimBlanks(name));
    for (std::size_t i = 0; i < in.types.size(); ++i)
        if (in.types[i].name == key) return static_cast<int>(i);
    return -1;
}

StmtPtr parseType(Parser& p) {
    p.advance(); // TYPE
    if (!p.atKind(TokenKind::Word)) {
        p.error("Expected type name after TYPE");
        return nullptr;
    }
    TypeDef def;
    def.name = toLower(trimBlanks(p.peek().text));
    p.advance();
    while (true) {
        skipLineEnds(p);
        if (p.atKind(TokenKind::EndOfInput)) {
            p.error("Unterminated TYPE block: " + def.name);
            return nullptr;
        }
        if (p.isWord("endtype")) {
            p.advance();
            break;
        }
        if (p.isWord("end") && p.isWord("type", 1)) {
            p.advance();
            p.advance();
            break;
        }
        if (!p.atKind(TokenKind::Word)) {
            p.error("Expected field name in TYPE " + def.name);
            return nullptr;
        }
        TypeField field;
        field.name = trimBlanks(p.peek().text);
        field.isText = endsWithDollar(field.name);
        p.advance();
        if (p.acceptWord("as")) {
            if (!p.atKind(TokenKind::Word)) {
                p.error("Expected type after AS in TYPE " + def.name);
                return nullptr;
            }
            if (toLower(trimBlanks(p.peek().text)) == "string") {
                field.isText = true;
                if (!endsWithDollar(field.name)) field.name += '$';
            }
            p.advance();
        }
        if (def.fields.size() < kMaxTypeFields) def.fields.push_back(std::move(field));
    }
    p.in.types.push_back(std::move(def));
    return std::make_unique<Stmt>(StmtKind::Nop);
}

StmtPtr parseProcedure(Parser& p) {
    Procedure proc;
    proc.isFunction = p.isWord("function");
    const std::string keyword = proc.isFunction ? "FUNCTION" : "SUB";
    p.advance();
    if (!p.atKind(TokenKind::Word)) {
        p.error("Expected procedure name after " + keyword);
        return nullptr;
    }
    proc.name = trimBlanks(p.peek().text);
    proc.key = toLower(proc.name);
    p.advance();

    if (p.acceptKind(TokenKind::LeftParen) && !parseParameters(p, proc)) return nullptr;
    if (proc.isFunction && p.acceptWord("as") && p.atKind(TokenKind::Word)) p.advance();
    if (proc.isFunction) proc.result = p.varRef(proc.name);

    if (!parseBody(p, proc)) {
        p.error("Unterminated " + keyword + ": " + proc.name);
        return nullptr;
    }
    resolveBlocks(p.in, proc.body, proc.labels);
    // Only now does the procedure become visible to the parser's lookups.
    p.in.procs.push_back(std::move(proc));
    return std::make_unique<Stmt>(StmtKind::Nop);
}

bool isDefFn(const Parser& p) {
    // DEF followed by a name starting with FN; anything else starting with
    // the word "def" (a variable or a SUB named def) is parsed as before.
    if (!p.atKind(TokenKind::Word, 1)) return false;
    std::string name = toLower(trimBlanks(p.peek(1).text));
    return name.starts_with("fn");
}

StmtPtr parseDefFn(Parser& p) {
    p.advance(); // DEF
    Procedure proc;
    proc.isFunction = true;
    proc.name = trimBlanks(p.peek().text);
    proc.key = toLower(proc.name);
    p.advance();
    if (proc.key == "fn" || proc.key == "fn$") {
        p.error("Expected function name after DEF FN");
        return nullptr;
    }
    if (findProcedure(p.in, proc.key) >= 0) {
        p.error("Duplicate definition: " + proc.name);
        return nullptr;
    }
    // A plain FNname (without parentheses) reads a variable, so a function
    // without parameters is written and called with "()".
    if (!p.acceptKind(TokenKind::LeftParen)) {
        p.error("Expected ( after DEF " + proc.name);
        return nullptr;
    }
    if (!parseParameters(p, proc)) return nullptr;
    if (!p.acceptKind(TokenKind::Equals)) {
        p.error("Expected = after DEF " + proc.name + "(...)");
        return nullptr;
    }
    // The body is one RETURN of the expression.
    auto body = std::make_unique<Stmt>(StmtKind::Return);
    body->e1 = p.parseExpression();
    proc.body.push_back(std::move(body));
    proc.result = p.varRef(proc.name);
    p.in.procs.push_back(std::move(proc));
    return std::make_unique<Stmt>(StmtKind::Nop);
}

StmtPtr parseLocal(Parser& p) {
    p.advance(); // LOCAL
    auto s = std::make_unique<Stmt>(StmtKind::Local);
    while (true) {
        if (!p.atKind(TokenKind::Word)) {
            p.error("Expected variable name after LOCAL");
            return nullptr;
        }
        VarRef v = p.varRef(p.peek().text);
        p.advance();
        if (p.acceptWord("as") && p.atKind(TokenKind::Word)) p.advance();
        if (s->vars().size() < kMaxLocalNames) s->vars().push_back(std::move(v));
        if (!p.acceptKind(TokenKind::Comma)) break;
    }
    return s;
}

bool isParenthesisedRandomize(const Parser& p) {
    // RANDOMIZE (seed): unless the parentheses are followed by what makes
    // an assignment to an array named randomize.
    if (!p.isWord("randomize") || !p.atKind(TokenKind::LeftParen, 1)) return false;
    int depth = 0;
    for (std::size_t k = 1;; ++k) {
        const Token& t = p.peek(k);
        if (t.kind == TokenKind::Newline || t.kind == TokenKind::EndOfInput) return false;
        if (t.kind == TokenKind::LeftParen) ++depth;
        if (t.kind == TokenKind::RightParen && --depth == 0) {
            TokenKind next = p.peek(k + 1).kind;
            return next != TokenKind::Equals && next != TokenKind::CompoundAssign &&
                   next != TokenKind::IncDec && !p.isOperator(".", k + 1);
        }
    }
}

StmtPtr parseCall(Parser& p) {
    if (p.acceptWord("call")) {
        if (!p.atKind(TokenKind::Word)) {
            p.error("Expected SUB name");
            return nullptr;
        }
    }
    auto s = std::make_unique<Stmt>(StmtKind::Call);
    s->name() = toLower(trimBlanks(p.peek().text));
    p.advance();
    auto addArgument = [&](ExprPtr e) {
        if (s->args().size() < kMaxParams) s->args().push_back(std::move(e));
    };
    if (p.acceptKind(TokenKind::LeftParen)) {
        if (!p.acceptKind(TokenKind::RightParen)) {
            while (true) {
                addArgument(p.parseExpression());
                if (!p.acceptKind(TokenKind::Comma)) break;
            }
            p.expectKind(TokenKind::RightParen);
        }
        return s;
    }
    // Arguments without parentheses run to the end of the statement (or to
    // the ELSE of a single-line IF).
    if (p.atStatementEnd() || p.isWord("else")) return s;
    while (true) {
        addArgument(p.parseExpression());
        if (!p.acceptKind(TokenKind::Comma)) break;
    }
    return s;
}

} // namespace qv
