// IF / ELSEIF / GOTO / GOSUB / RETURN / SYSTEM syntax, and block resolution.
//
// Record fields used by these kinds:
//   If        e1 condition; name = label (label form); flag1 = single-line form
//             (thenList holds its statements); elseList or elseGoto = the ELSE
//             part; jump1 = next branch (block form) or label target (-2: look
//             up when first run); jump2 = END IF
//   ElseIf    e1 condition; jump1 = next branch; jump2 = END IF
//   Else      jump2 = END IF
//   Goto,     name = label; jump1 = target (-2: look up when first run)
//   Gosub
//   Return,   e1 = value / exit code, absent when none is written
//   System
//   On        e1 = the selector; flag1 = ON ... GOSUB; thenList = one Goto
//             (or Gosub) record per label, in order
#include <unordered_map>

#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// A name that makes THEN/ELSE a jump: not reserved, not an earlier
// procedure, followed by ':', a line end, the end of the text or ELSE.
bool isLabelJump(Parser& p, bool allowElse) {
    const Token& t = p.peek();
    if (t.kind != TokenKind::Word || isReserved(t.text) || findProcedure(p.in, t.text) >= 0)
        return false;
    TokenKind k = p.peek(1).kind;
    return k == TokenKind::Colon || k == TokenKind::Newline || k == TokenKind::EndOfInput ||
           (allowElse && p.isWord("else", 1));
}

StmtPtr makeGoto(std::string label) {
    auto s = std::make_unique<Stmt>(StmtKind::Goto);
    s->name() = trimBlanks(label);
    s->jump1 = -2; // looked up when first run
    return s;
}

// Statements separated by ':' on one line, up to ELSE or the line end.
void parseBranchList(Parser& p, StmtList& list) {
    while (true) {
        if (p.isWord("else") || p.atStatementEnd()) {
            if (!p.acceptKind(TokenKind::Colon)) return;
            continue;
        }
        StmtPtr s = p.parseStatement();
        if (s) appendStatement(list, std::move(s), 32);
        if (!s && !p.atKind(TokenKind::Colon)) return;
        if (p.isWord("else")) return;
        if (!p.acceptKind(TokenKind::Colon)) return;
    }
}

} // namespace

StmtPtr parseIf(Parser& p) {
    p.advance();
    auto s = std::make_unique<Stmt>(StmtKind::If);
    s->e1 = p.parseExpression();
    if (!p.unwinding && p.acceptWord("goto")) {
        // IF cond GOTO label: the label form with THEN left out.
        if (!p.atKind(TokenKind::Number) && !p.atKind(TokenKind::Word)) {
            p.error("Expected label or line number after GOTO");
            return nullptr;
        }
        s->name() = trimBlanks(p.peek().text);
        p.advance();
    } else if (!p.acceptWord("then")) {
        if (!p.unwinding) p.error("Expected THEN after IF");
        return nullptr;
    } else if (p.atKind(TokenKind::Newline) || p.atKind(TokenKind::EndOfInput)) {
        return s; // block form
    } else if (p.atKind(TokenKind::Number)) {
        s->name() = p.peek().text;
        p.advance();
    } else if (isLabelJump(p, true)) {
        s->name() = trimBlanks(p.peek().text);
        p.advance();
    } else {
        s->flag1 = true; // single-line form: the THEN list decides
        parseBranchList(p, s->thenList());
    }
    s->jump1 = -2;
    if (p.acceptWord("else")) {
        if (p.atKind(TokenKind::Number)) {
            s->elseGoto() = makeGoto(p.peek().text);
            p.advance();
        } else if (isLabelJump(p, false)) {
            s->elseGoto() = makeGoto(p.peek().text);
            p.advance();
        } else {
            parseBranchList(p, s->elseList());
        }
    }
    return s;
}

StmtPtr parseElseIf(Parser& p) {
    p.advance();
    auto s = std::make_unique<Stmt>(StmtKind::ElseIf);
    s->e1 = p.parseExpression();
    if (!p.acceptWord("then")) {
        if (!p.unwinding) p.error("Expected THEN after ELSEIF");
        return nullptr;
    }
    return s;
}

StmtPtr parseGotoGosub(Parser& p, bool gosub) {
    p.advance();
    const Token& t = p.peek();
    if (t.kind != TokenKind::Word && t.kind != TokenKind::Number) {
        p.error(gosub ? "Expected label or line number after GOSUB"
                      : "Expected label or line number after GOTO");
        return nullptr;
    }
    auto s = std::make_unique<Stmt>(gosub ? StmtKind::Gosub : StmtKind::Goto);
    s->name() = trimBlanks(t.text);
    s->jump1 = -2;
    p.advance();
    return s;
}

bool isOnJump(const Parser& p) {
    // ON must be followed, on the same statement, by GOTO or GOSUB outside
    // parentheses; anything else starting with the word "on" (an assignment
    // to a variable named on, a call of a SUB named on) is parsed as before.
    int depth = 0;
    for (std::size_t k = 1;; ++k) {
        const Token& t = p.peek(k);
        switch (t.kind) {
        case TokenKind::Newline:
        case TokenKind::Colon:
        case TokenKind::EndOfInput: return false;
        case TokenKind::LeftParen: ++depth; break;
        case TokenKind::RightParen: --depth; break;
        case TokenKind::Word:
            if (depth == 0 && (p.isWord("goto", k) || p.isWord("gosub", k))) return true;
            if (depth == 0 && p.isWord("else", k)) return false;
            break;
        default: break;
        }
    }
}

StmtPtr parseOn(Parser& p) {
    p.advance(); // ON
    if (p.isWord("error") && (p.isWord("goto", 1) || p.isWord("gosub", 1))) {
        p.error("ON ERROR is not supported");
        return nullptr;
    }
    auto s = std::make_unique<Stmt>(StmtKind::On);
    s->e1 = p.parseExpression();
    if (p.unwinding) return nullptr;
    if (p.acceptWord("gosub")) {
        s->flag1 = true;
    } else if (!p.acceptWord("goto")) {
        p.error("Expected GOTO or GOSUB after ON expression");
        return nullptr;
    }
    const StmtKind kind = s->flag1 ? StmtKind::Gosub : StmtKind::Goto;
    do {
        if (!p.atKind(TokenKind::Word) && !p.atKind(TokenKind::Number)) {
            p.error(s->flag1 ? "Expected label or line number after GOSUB"
                             : "Expected label or line number after GOTO");
            return nullptr;
        }
        StmtPtr jump = makeGoto(p.peek().text);
        jump->kind = kind;
        s->thenList().push_back(std::move(jump));
        p.advance();
    } while (p.acceptKind(TokenKind::Comma));
    return s;
}

// The optional expression of RETURN, SYSTEM, SLEEP, BREAK and CONTINUE.
static ExprPtr optionalExpression(Parser& p) {
    if (p.atStatementEnd() || p.isWord("else")) return nullptr;
    return p.parseExpression();
}

ExprPtr parseOptionalExpression(Parser& p) { return optionalExpression(p); }

StmtPtr parseOptionalExprStatement(Parser& p, StmtKind kind) {
    p.advance();
    auto s = std::make_unique<Stmt>(kind);
    s->e1 = optionalExpression(p);
    return s;
}


// ---- Block resolution ----

const char* jumpLabel(const Stmt& s, std::string& label) {
    if (s.kind == StmtKind::Goto) {
        label = s.name();
        return "Undefined label in GOTO: ";
    }
    if (s.kind == StmtKind::Gosub) {
        label = s.name();
        return "Undefined label in GOSUB: ";
    }
    if (s.kind == StmtKind::If && !trimBlanks(s.name()).empty()) {
        label = trimBlanks(s.name());
        return "Undefined label in IF...GOTO: ";
    }
    return nullptr;
}

void resolveBlocks(Interpreter& in, StmtList& list,
                   const std::unordered_map<std::string, int64_t>& labels) {
    const int64_t n = static_cast<int64_t>(list.size());
    auto at = [&](int64_t i) -> Stmt& { return *list[static_cast<std::size_t>(i)]; };
    // The message names the place of statement i.
    auto report = [&](std::string_view msg, int64_t i) {
        in.messageAt(msg, at(i).line);
        ++in.syntaxErrors; // block errors count without the 65535 cap
    };

    // 1. Labels.
    for (int64_t i = 0; i < n; ++i) {
        Stmt& s = at(i);
        std::string label;
        const char* what = jumpLabel(s, label);
        if (s.kind == StmtKind::On) {
            for (StmtPtr& jump : s.thenList()) {
                auto it = labels.find(jump->name());
                if (it == labels.end())
                    report((s.flag1 ? "Undefined label in ON...GOSUB: "
                                    : "Undefined label in ON...GOTO: ") +
                           jump->name(),
                           i);
                else
                    jump->jump1 = it->second;
            }
        }
        if (!what) continue;
        auto it = labels.find(label);
        if (it == labels.end()) report(std::string(what) + label, i);
        else s.jump1 = it->second;
    }

    // 2. WHILE and DO.
    std::vector<int64_t> stack;
    for (int64_t i = 0; i < n; ++i) {
        Stmt& s = at(i);
        if (s.kind == StmtKind::While || s.kind == StmtKind::Do) {
            stack.push_back(i);
        } else if (s.kind == StmtKind::Wend || s.kind == StmtKind::Loop) {
            bool wend = s.kind == StmtKind::Wend;
            if (stack.empty()) {
                report(wend ? "WEND without WHILE" : "LOOP without DO", i);
                continue;
            }
            int64_t open = stack.back();
            stack.pop_back();
            if (at(open).kind == (wend ? StmtKind::While : StmtKind::Do)) {
                at(open).jump1 = i;
                s.jump1 = open;
                s.makeMore().opener = &at(open);
            } else {
                report(wend ? "WEND does not match DO" : "LOOP does not match WHILE", i);
            }
        }
    }
    if (!stack.empty()) report("Unclosed WHILE or DO loop", stack.back());

    // 3. Block IF.
    struct OpenIf {
        std::vector<int64_t> branches;
    };
    std::vector<OpenIf> ifs;
    for (int64_t i = 0; i < n; ++i) {
        Stmt& s = at(i);
        if (s.kind == StmtKind::If) {
            const Stmt& c = s; // reads leave absent side records absent
            if (!s.flag1 && trimBlanks(c.name()).empty() && c.thenList().empty())
                ifs.push_back(OpenIf{{i}});
        } else if (s.kind == StmtKind::ElseIf || s.kind == StmtKind::Else) {
            if (ifs.empty()) {
                report("ELSEIF/ELSE without IF", i);
                continue;
            }
            Stmt& last = at(ifs.back().branches.back());
            if (last.kind == StmtKind::If || last.kind == StmtKind::ElseIf) last.jump1 = i;
            ifs.back().branches.push_back(i);
        } else if (s.kind == StmtKind::EndIf) {
            if (ifs.empty()) {
                report("END IF without IF", i);
                continue;
            }
            Stmt& last = at(ifs.back().branches.back());
            if (last.kind == StmtKind::If || last.kind == StmtKind::ElseIf) last.jump1 = i;
            for (int64_t b : ifs.back().branches) at(b).jump2 = i;
            ifs.pop_back();
        }
    }
    if (!ifs.empty()) report("IF without END IF", ifs.back().branches.front());

    // 4. FOR.
    stack.clear();
    for (int64_t i = 0; i < n; ++i) {
        Stmt& s = at(i);
        if (s.kind == StmtKind::For || s.kind == StmtKind::ForIn) {
            stack.push_back(i);
        } else if (s.kind == StmtKind::Next) {
            if (stack.empty()) {
                report("NEXT without FOR", i);
                continue;
            }
            at(stack.back()).jump1 = i;
            s.jump1 = stack.back();
            s.makeMore().opener = &at(stack.back());
            stack.pop_back();
        }
    }
    if (!stack.empty()) report("FOR without NEXT", stack.back());

    // 5. SELECT CASE.
    struct OpenSelect {
        int64_t select;
        std::vector<int64_t> cases;
    };
    std::vector<OpenSelect> selects;
    for (int64_t i = 0; i < n; ++i) {
        Stmt& s = at(i);
        if (s.kind == StmtKind::SelectCase) {
            selects.push_back(OpenSelect{i, {}});
        } else if (s.kind == StmtKind::Case) {
            if (selects.empty()) {
                report("CASE without SELECT CASE", i);
                continue;
            }
            OpenSelect& o = selects.back();
            if (o.cases.empty()) at(o.select).jump1 = i;
            else at(o.cases.back()).jump1 = i;
            o.cases.push_back(i);
        } else if (s.kind == StmtKind::EndSelect) {
            if (selects.empty()) {
                report("END SELECT without SELECT CASE", i);
                continue;
            }
            OpenSelect& o = selects.back();
            at(o.select).jump2 = i;
            if (!o.cases.empty()) {
                at(o.cases.back()).jump1 = i;
                for (int64_t c : o.cases) at(c).jump2 = i;
            } else {
                at(o.select).jump1 = i;
            }
            selects.pop_back();
        }
    }
    if (!selects.empty()) report("SELECT CASE without END SELECT", selects.back().select);
}

} // namespace qv
