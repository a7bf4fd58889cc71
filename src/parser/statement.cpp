// The statement frame: the program loop, labels, recovery, and the table of
// first words that hands each statement to its family.
#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

// Hands out one shared empty record, built on the first call. It lives until the program ends, so
// the reference stays valid, and const keeps one caller from changing what the others see.
const Target& noTarget() {
    static const Target none;
    return none;
}

const StmtMore& noStmtMore() {
    static const StmtMore none;
    return none;
}

// Replaces the target record the statement already owns, if any, with an empty one. A reference
// taken from an earlier call dangles afterwards.
Target& Stmt::makeTarget() {
    target_ = std::make_unique<Target>();
    return *target_;
}

StmtMore& Stmt::newMore() {
    more_ = std::make_unique<StmtMore>();
    return *more_;
}

namespace {

// For statements that are a single word. It consumes exactly one token, so a two-word form such as
// END IF must have its first word skipped by the caller.
StmtPtr simple(Parser& p, StmtKind k) {
    p.advance();
    return std::make_unique<Stmt>(k);
}

// The first word followed by a second word, both compared ignoring case.
bool twoWords(Parser& p, std::string_view second) { return p.isWord(second, 1); }

// Gives every node of the tree that has no line yet the given one. A node
// that has a line already heads a subtree that has one throughout. The walk
// keeps its own stack: operator chains can make very deep trees.
void stampLines(Expr* root, int32_t line) {
    // A negative line means not stamped yet. Null is accepted, so callers pass optional
    // expressions without testing them.
    if (!root || root->line >= 0) return;
    // Leaves return here, before the vector below costs an allocation.
    if (!root->left && !root->right && root->args.empty()) { // a leaf, the common case
        root->line = line;
        return;
    }
    std::vector<Expr*> todo{root};
    while (!todo.empty()) {
        Expr* e = todo.back();
        todo.pop_back();
        // An inner node may have been stamped earlier although its root was not; its whole subtree
        // is then left as it is.
        if (e->line >= 0) continue;
        e->line = line;
        if (e->left) todo.push_back(e->left.get());
        if (e->right) todo.push_back(e->right.get());
        for (ExprPtr& a : e->args)
            if (a) todo.push_back(a.get());
    }
}

void stampLines(const Target& t, int32_t line) {
    stampLines(t.index1.get(), line);
    stampLines(t.index2.get(), line);
}

// The statement, its expressions and the records nested in it take the line
// of its first token; statements parsed on their own have theirs already.
// Side records are read, never made, here.
void stampLines(Stmt& s, int32_t line) {
    // Nested statements that came through parseStatement stop here, so an inner statement keeps
    // its own line when the enclosing one is stamped afterwards.
    if (s.line >= 0) return;
    s.line = line;
    for (Expr* e : {s.e1.get(), s.e2.get(), s.e3.get()})
        stampLines(e, line);
    for (PrintItem& item : s.items) {
        stampLines(item.expr.get(), line);
        stampLines(item.expr2.get(), line);
    }
    if (s.hasTarget()) stampLines(s.target(), line);
    const StmtMore* m = s.more();
    if (!m) return;
    stampLines(m->e4.get(), line);
    for (const ExprPtr& e : m->args)
        stampLines(e.get(), line);
    stampLines(m->target2, line);
    for (const Target& t : m->targets)
        stampLines(t, line);
    for (const DimEntry& d : m->dims) {
        for (Expr* e : {d.lower1.get(), d.upper1.get(), d.lower2.get(), d.upper2.get()})
            stampLines(e, line);
        for (const ExprPtr& e : d.inits)
            stampLines(e.get(), line);
    }
    for (const CaseClause& c : m->clauses) {
        stampLines(c.e1.get(), line);
        stampLines(c.e2.get(), line);
    }
    // Recursion happens only through nested statements, whose depth parseStatement limits; the
    // expressions below them are walked without recursion.
    for (const StmtList* list : {&m->thenList, &m->elseList})
        for (const StmtPtr& n : *list)
            if (n) stampLines(*n, line);
    if (m->elseGoto) stampLines(*m->elseGoto, line);
}

} // namespace

// Returns null without a message when the current token is not a word, and the caller decides what
// to report. A statement that is returned has its line set throughout.
StmtPtr Parser::parseStatement() {
    const Token& t = peek();
    if (t.kind != TokenKind::Word) return nullptr;
    // Tested before the depth is raised, so this early return has nothing to undo.
    if (stmtDepth > kMaxParseDepth || in.stackSpent()) {
        // Counted here: a failed statement nested in another is dropped
        // without a count of its own.
        if (!unwinding) {
            error("Statement too deeply nested (more than 10000 levels)");
            in.countSyntaxError();
        }
        while (!atKind(TokenKind::Newline) && !atKind(TokenKind::EndOfInput)) advance();
        // Stays set while the enclosing statements give up, so that one overflow is reported and
        // counted once. The next statement that passes the depth test clears it.
        unwinding = true;
        return nullptr;
    }
    unwinding = false;
    ++stmtDepth;
    // Lowers the depth on every way out, a null result or an exception included; a missed
    // decrement would make later statements look nested.
    struct DepthGuard {
        int& d;
        ~DepthGuard() { --d; }
    } guard{stmtDepth};

    // Messages printed while the statement is parsed name its line.
    const int32_t line = t.line;
    in.curLine = line;
    // DATA expressions are kept in the interpreter's list, outside the statement, so the walk over
    // the statement can't reach them. Remembering the size lets the loop below stamp just those
    // added meanwhile: with 4 before and 7 after, entries 4 to 6.
    const std::size_t dataBefore = in.dataExprs.size();
    StmtPtr s = dispatchStatement(toLower(trimBlanks(t.text)));
    if (s) stampLines(*s, line);
    for (std::size_t i = dataBefore; i < in.dataExprs.size(); ++i)
        stampLines(in.dataExprs[i].get(), line);
    return s;
}

// Expects w trimmed and in lower case, with its token still current. The order of tests matters: a
// word that also begins a longer form is tried with its second word first, and words whose extra
// condition fails (DEF, ON, SELECT, MAT) drop through to the assignment or call at the end.
StmtPtr Parser::dispatchStatement(const std::string& w) {
    Parser& p = *this;

    if (w == "type") return parseType(p);
    if (w == "sub" || w == "function") return parseProcedure(p);
    if (w == "def" && isDefFn(p)) return parseDefFn(p);
    if (w == "local") return parseLocal(p);
    if (w == "data") return parseData(p);
    if (w == "read") return parseRead(p);
    if (w == "restore") return parseRestore(p);
    if (w == "print") return parsePrint(p);
    if (w == "input" || w == "line") return parseInput(p);
    if (w == "open") return parseOpen(p);
    if (w == "close") return parseClose(p);
    if (w == "seek" || w == "kill" || w == "name") return parseFileOp(p);
    if (w == "goto") return parseGotoGosub(p, false);
    if (w == "gosub") return parseGotoGosub(p, true);
    if (w == "on" && isOnJump(p)) return parseOn(p);
    if (w == "return") return parseOptionalExprStatement(p, StmtKind::Return);
    if (w == "exit") return parseExit(p);
    if (w == "if") return parseIf(p);
    if (w == "elseif") return parseElseIf(p);
    if (w == "else") return simple(p, StmtKind::Else);
    if (w == "endif") return simple(p, StmtKind::EndIf);
    // Must come before the plain END test further down, which would otherwise take END IF as the
    // end of the program and leave IF behind.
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
    if (w == "next") {
        // The name written after NEXT closes nothing by itself; it is kept
        // so that --check can compare it with the FOR it closes.
        std::string var;
        // Read by looking ahead, before parseNext consumes the tokens. A reserved word after NEXT
        // is not taken for a variable name.
        if (atKind(TokenKind::Word, 1) && !isReserved(peek(1).text)) var = trimBlanks(peek(1).text);
        StmtPtr s = parseNext(p);
        if (s) s->name() = std::move(var);
        return s;
    }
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
    if ((w == "mat" && twoWords(p, "print")) || w == "mxprint") return parseMatPrint(p);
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
    // Without the parenthesis the word is handled like any other name below.
    if ((w == "left$" || w == "mid$" || w == "right$") && atKind(TokenKind::LeftParen, 1))
        return parseSubstringAssign(p);
    if (w == "randomize" && isParenthesisedRandomize(p)) return parseCall(p);
    return parseAssignmentOrCall(p);
}

// A NEXT can carry further statements in its thenList; they are moved out to follow it as ordinary
// entries. With 5 entries in the list and a NEXT carrying 2, the list grows to 8; with a limit of
// 6 only the NEXT is added and the rest are dropped silently. s must not be null.
void appendStatement(StmtList& list, StmtPtr s, std::size_t limit) {
    StmtList extra;
    // Taken out before s is moved into the list, since s is empty after that.
    if (s->kind == StmtKind::Next && s->more()) extra.swap(s->more()->thenList);
    if (list.size() < limit) list.push_back(std::move(s));
    for (StmtPtr& e : extra)
        if (list.size() < limit) list.push_back(std::move(e));
}

void Parser::parseProgram() {
    labels = &in.labels;
    // Consumes the newline too, so parsing resumes at the start of the next line; statements after
    // a colon on the failed line are lost.
    auto skipLine = [&] {
        while (!atKind(TokenKind::EndOfInput)) {
            bool nl = atKind(TokenKind::Newline);
            advance();
            if (nl) break;
        }
    };
    while (true) {
        // Nothing before a statement of the program is read again.
        toks.release(pos);
        // An overflow in the previous statement must not silence one in the next.
        unwinding = false;
        while (atKind(TokenKind::Newline) || atKind(TokenKind::Colon)) advance();
        const Token& t = peek();
        if (t.kind == TokenKind::EndOfInput) break;
        // A number at the start of a statement is a label as well. Its value is the index the next
        // statement will get: after 12 statements, "again:" is stored as "again" with 12. A
        // repeated name takes the later position, and a label at the very end points one past the
        // last statement.
        if (t.kind == TokenKind::Label || t.kind == TokenKind::Number) {
            std::string name = trimBlanks(t.text);
            if (!name.empty() && name.back() == ':') name.pop_back();
            (*labels)[name] = static_cast<int64_t>(in.program.size());
            // The same label also marks the next DATA expression to be read in, under its
            // lower-case name.
            in.dataLabels[toLower(name)] = static_cast<int64_t>(in.dataExprs.size());
            advance();
            continue;
        }
        if (t.kind == TokenKind::Word) {
            std::size_t start = pos;
            // Word and line are copied now because the parser has moved on by the time the message
            // needs them.
            std::string first = t.text;
            const int32_t line = t.line;
            StmtPtr s = parseStatement();
            if (s) {
                appendStatement(in.program, std::move(s));
                continue;
            }
            in.messageAt("Syntax error near: '" + first + "'", line);
            in.countSyntaxError();
            if (pos == start) advance();
            skipLine();
            continue;
        }
        error("Syntax error: unexpected token '" + t.text + "'");
        in.countSyntaxError();
        skipLine();
    }
    // Runs once the whole program is stored, when every label is known and appending can no longer
    // shift the end of the list.
    resolveBlocks(in, in.program, in.labels);
}

} // namespace qv
