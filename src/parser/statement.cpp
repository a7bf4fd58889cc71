// The statement frame: the program loop, labels, recovery, and the table of
// first words that hands each statement to its family.
#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

StmtPtr simple(Parser& p, StmtKind k) {
    p.advance();
    return std::make_unique<Stmt>(k);
}

// The first word followed by a second word, both compared ignoring case.
bool twoWords(Parser& p, std::string_view second) { return p.isWord(second, 1); }

} // namespace

StmtPtr Parser::parseStatement() {
    const Token& t = peek();
    if (t.kind != TokenKind::Word) return nullptr;
    if (stmtDepth > kMaxParseDepth || in.stackSpent()) {
        // Counted here: a failed statement nested in another is dropped
        // without a count of its own.
        if (!unwinding) {
            error("Statement too deeply nested (more than 10000 levels)");
            in.countSyntaxError();
        }
        while (!atKind(TokenKind::Newline) && !atKind(TokenKind::EndOfInput)) advance();
        unwinding = true;
        return nullptr;
    }
    unwinding = false;
    ++stmtDepth;
    struct DepthGuard {
        int& d;
        ~DepthGuard() { --d; }
    } guard{stmtDepth};

    std::string w = toLower(trimBlanks(t.text));
    Parser& p = *this;

    if (w == "type") return parseType(p);
    if (w == "sub" || w == "function") return parseProcedure(p);
    if (w == "local") return parseLocal(p);
    if (w == "data") return parseData(p);
    if (w == "read") return parseRead(p);
    if (w == "restore") return parseRestore(p);
    if (w == "print") return parsePrint(p);
    if (w == "input" || w == "line") return parseInput(p);
    if (w == "open" || w == "close" || w == "seek" || w == "kill" || w == "name")
        return nullptr; // file channels are not available in this build
    if (w == "goto") return parseGotoGosub(p, false);
    if (w == "gosub") return parseGotoGosub(p, true);
    if (w == "return") return parseOptionalExprStatement(p, StmtKind::Return);
    if (w == "exit") return parseExit(p);
    if (w == "if") return parseIf(p);
    if (w == "elseif") return parseElseIf(p);
    if (w == "else") return simple(p, StmtKind::Else);
    if (w == "endif") return simple(p, StmtKind::EndIf);
    if (w == "end" && twoWords(p, "if")) {
        advance();
        return simple(p, StmtKind::EndIf);
    }
    if (w == "select" && twoWords(p, "case")) return parseSelectCase(p);
    if (w == "case") return parseCase(p);
    if (w == "endselect" || w == "endsel") return simple(p, StmtKind::EndSelect);
    if (w == "end" && twoWords(p, "select")) {
        advance();
        return simple(p, StmtKind::EndSelect);
    }
    if (w == "for") return parseFor(p);
    if (w == "next") return parseNext(p);
    if (w == "while") return parseWhile(p);
    if (w == "wend") return simple(p, StmtKind::Wend);
    if (w == "do") return parseDoLoop(p, StmtKind::Do);
    if (w == "loop") return parseDoLoop(p, StmtKind::Loop);
    if (w == "break") return parseBreakContinue(p, StmtKind::Break);
    if (w == "continue" || w == "cycle") return parseBreakContinue(p, StmtKind::Continue);
    if (w == "dim") return parseDim(p);
    if (w == "redim") return parseRedim(p);
    if (w == "erase") return parseErase(p);
    if (w == "swap") return parseSwap(p);
    if (w == "push" || w == "append" || w == "pop" || w == "insert" || w == "delete" ||
        w == "sort" || w == "reverse")
        return parseListStatement(p);
    if (w == "inc" || w == "dec") return parseIncDecStatement(p);
    if (w == "split") return parseSplit(p);
    if (w == "dict" || w == "dset" || w == "ddel" || w == "keyremove" || w == "dclear" ||
        w == "dkeys")
        return parseDictStatement(p);
    if ((w == "mat" && twoWords(p, "print")) || w == "mxprint")
        return nullptr; // matrices are not available in this build
    if (w == "cls") return simple(p, StmtKind::Cls);
    if (w == "clear") return simple(p, StmtKind::Clear);
    if (w == "inverse") return simple(p, StmtKind::Inverse);
    if (w == "normal") return simple(p, StmtKind::Normal);
    if (w == "beep" || w == "bell") return simple(p, StmtKind::Beep);
    if (w == "stop") return simple(p, StmtKind::Stop);
    if (w == "end") return simple(p, StmtKind::End);
    if (w == "nop") return simple(p, StmtKind::Nop);
    if (w == "sleep" || w == "wait" || w == "pause")
        return parseOptionalExprStatement(p, StmtKind::Sleep);
    if (w == "alert") return parseAlert(p);
    if (w == "system") return parseOptionalExprStatement(p, StmtKind::System);
    if (w == "locate" || w == "at") return parseTwoExprStatement(p, StmtKind::Locate);
    if (w == "color" || w == "colour") return parseTwoExprStatement(p, StmtKind::Color);
    if (w == "sound") return parseTwoExprStatement(p, StmtKind::Sound);
    if (w == "playsound") return parseTwoExprStatement(p, StmtKind::PlaySound);
    if ((w == "left$" || w == "mid$" || w == "right$") && atKind(TokenKind::LeftParen, 1))
        return parseSubstringAssign(p);
    return parseAssignmentOrCall(p);
}

void Parser::parseProgram() {
    labels = &in.labels;
    auto skipLine = [&] {
        while (!atKind(TokenKind::EndOfInput)) {
            bool nl = atKind(TokenKind::Newline);
            advance();
            if (nl) break;
        }
    };
    while (pos < toks.size()) {
        unwinding = false;
        while (atKind(TokenKind::Newline) || atKind(TokenKind::Colon)) advance();
        const Token& t = peek();
        if (t.kind == TokenKind::EndOfInput) break;
        if (t.kind == TokenKind::Label || t.kind == TokenKind::Number) {
            std::string name = trimBlanks(t.text);
            if (!name.empty() && name.back() == ':') name.pop_back();
            (*labels)[name] = static_cast<int64_t>(in.program.size());
            in.dataLabels[toLower(name)] = static_cast<int64_t>(in.dataExprs.size());
            advance();
            continue;
        }
        if (t.kind == TokenKind::Word) {
            std::size_t start = pos;
            std::string first = t.text;
            StmtPtr s = parseStatement();
            if (s) {
                in.program.push_back(std::move(s));
                continue;
            }
            error("Syntax error near: '" + first + "'");
            in.countSyntaxError();
            if (pos == start) advance();
            skipLine();
            continue;
        }
        error("Syntax error: unexpected token '" + t.text + "'");
        in.countSyntaxError();
        skipLine();
    }
    resolveBlocks(in, in.program, in.labels);
}

} // namespace qv
