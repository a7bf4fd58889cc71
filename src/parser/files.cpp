// OPEN, CLOSE, SEEK, KILL and NAME. (PRINT #, INPUT # and LINE INPUT # are
// parsed with their console forms.)
//
// Record fields: see runtime/files.cpp.
#include "lib/files.h"
#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

StmtPtr parseOpen(Parser& p) {
    p.advance();
    auto s = std::make_unique<Stmt>(StmtKind::Open);
    s->e1 = p.parseExpression();
    if (!p.acceptWord("for")) {
        p.error("Expected FOR in OPEN statement");
        return nullptr;
    }
    std::string word = toLower(p.peek().text);
    ChannelMode mode = channelModeFromWord(word);
    if (mode == ChannelMode::None) {
        // The message names three of the five words that are accepted.
        p.error("Expected INPUT, OUTPUT or APPEND after FOR");
        return nullptr;
    }
    p.advance();
    s->which = static_cast<int>(mode);
    s->text() = std::move(word);
    if (!p.acceptWord("as")) {
        p.error("Expected AS in OPEN statement");
        return nullptr;
    }
    p.acceptKind(TokenKind::Hash);
    s->e2 = p.parseExpression();
    return s;
}

StmtPtr parseClose(Parser& p) {
    p.advance();
    auto s = std::make_unique<Stmt>(StmtKind::Close);
    // Without operands it closes every channel; ELSE ends the list as it
    // ends a PRINT list, for IF c THEN CLOSE ELSE ...
    if (p.atStatementEnd() || p.isWord("else")) return s;
    // At most 16 channels: a comma after the 16th stays behind.
    do {
        p.acceptKind(TokenKind::Hash);
        s->args().push_back(p.parseExpression());
    } while (s->args().size() < 16 && p.acceptKind(TokenKind::Comma));
    return s;
}

StmtPtr parseFileOp(Parser& p) {
    std::string w = toLower(trimBlanks(p.peek().text));
    p.advance();
    auto s = std::make_unique<Stmt>(StmtKind::FileOp);
    if (w == "seek") {
        s->which = static_cast<int>(FileOpKind::Seek);
        p.acceptKind(TokenKind::Hash);
        s->e1 = p.parseExpression();
        p.expectKind(TokenKind::Comma);
        s->e2 = p.parseExpression();
    } else if (w == "kill") {
        s->which = static_cast<int>(FileOpKind::Kill);
        s->e1 = p.parseExpression();
    } else {
        s->which = static_cast<int>(FileOpKind::Name);
        s->e1 = p.parseExpression();
        if (!p.acceptWord("as")) {
            p.error("Expected AS in NAME statement");
            return nullptr;
        }
        s->e2 = p.parseExpression();
    }
    return s;
}

} // namespace qv
