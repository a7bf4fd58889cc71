// The lexer: token kinds and texts for the forms a script can contain.
#include "lexer/lexer.h"

#include <gtest/gtest.h>

#include <string>

namespace qv {
namespace {

// "kind:text" for every token, joined by blanks. Kinds are written as short
// names so that a failure reads like the token list itself.
std::string dump(const TokenList& toks) {
    static const char* const names[] = {"W", "N",  "S",  "Op", "(", ")",  ",", ";", ":",
                                        "=", "NL", "L",  "EOI", "{", "}", "CA", "ID", "#"};
    std::string out;
    for (const Token& t : toks) {
        if (!out.empty()) out += ' ';
        out += names[static_cast<int>(t.kind)];
        if (t.kind == TokenKind::Word || t.kind == TokenKind::Number ||
            t.kind == TokenKind::String || t.kind == TokenKind::Operator ||
            t.kind == TokenKind::Label || t.kind == TokenKind::CompoundAssign ||
            t.kind == TokenKind::IncDec)
            out += ":" + t.text;
    }
    return out;
}

struct LexCase {
    std::string source;
    std::string tokens;
};

TEST(Lexer, TokenSequences) {
    const LexCase cases[] = {
        {"", "EOI"},
        {"x=1 ' note", "W:x = N:1 EOI"},
        {"x=1 ' note\n", "W:x = N:1 NL EOI"},
        // Numbers as written, with exponents, rational and imaginary suffixes.
        {"12 .5 3.", "N:12 N:.5 N:3. EOI"},
        {"1.5e-3 2E10 1e+4", "N:1.5e-3 N:2E10 N:1e+4 EOI"},
        {"1e ", "N:1e EOI"},
        {"3/4r 2r 0.25R 10/3R", "N:3/4r N:2r N:0.25R N:10/3R EOI"},
        {"5i 1.5J 2j", "N:5i N:1.5J N:2j EOI"},
        {"1.2.3", "N:1.2 N:.3 EOI"},
        {"3/4", "N:3 Op:/ N:4 EOI"},
        {"3/4x", "N:3 Op:/ N:4 W:x EOI"},
        {"1.5/2r", "N:1.5 Op:/ N:2r EOI"}, // no rational slash after a dot
        {"0x1F", "N:0 W:x1F EOI"},
        {"1e5e", "N:1e5 W:e EOI"},
        // Operators and compound forms.
        {"i++", "W:i ID:++ EOI"},
        {"i+=2", "W:i CA:+= N:2 EOI"},
        {"a**2", "W:a Op:** N:2 EOI"},
        {"a!=b", "W:a Op:<> W:b EOI"},
        {"a<>b", "W:a Op:<> W:b EOI"},
        {"a--b", "W:a ID:-- W:b EOI"},
        {"a<=b>=c<d>e", "W:a Op:<= W:b Op:>= W:c Op:< W:d Op:> W:e EOI"},
        {"-= *= /= \\= ^= &=", "CA:-= CA:*= CA:/= CA:\\= CA:^= CA:&= EOI"},
        {"a==b", "W:a = = W:b EOI"},
        {"+ - * / \\ ^ & % !", "Op:+ Op:- Op:* Op:/ Op:\\ Op:^ Op:& Op:% Op:! EOI"},
        {"( ) { } , ; : #", "( ) { } , ; : # EOI"},
        {"$ ? . @", "Op:$ Op:? Op:. Op:@ EOI"},
        {"\xC3\xA9", "Op:\xC3 Op:\xA9 EOI"},
        {"!\"x\"", "S:x EOI"}, // "!" before a quote is dropped
        {"x\\ny", "W:x Op:\\ W:ny EOI"}, // only a real line feed ends a line
        // Words: one "$" ends a word; REM starts a comment as a whole word only.
        {"a$b", "W:a$ W:b EOI"},
        {"_x1 Name$", "W:_x1 W:Name$ EOI"},
        {"x = 1 REM comment : y = 2\nz", "W:x = N:1 NL W:z EOI"},
        {"Rem all\nremark = 1", "NL W:remark = N:1 EOI"},
        // Labels: a word and a colon at the start of a line, keywords included.
        {"start: PRINT 1", "L:start: W:PRINT N:1 EOI"},
        {"start : PRINT", "W:start : W:PRINT EOI"},
        {"CLS:", "L:CLS: EOI"},
        {"PRINT 1\nb$: x", "W:PRINT N:1 NL L:b$: W:x EOI"},
        {"x: y: z", "L:x: W:y : W:z EOI"},
        {"10 PRINT", "N:10 W:PRINT EOI"},
        // Comments: line, block over lines (the line end stays), unclosed.
        {"a /' one\ntwo '/ b", "W:a NL W:b EOI"},
        {"/' never closed\nx", "NL EOI"},
        {"' only\n' comments", "NL EOI"},
        {"/'x'/ lbl: y", "L:lbl: W:y EOI"}, // a comment keeps the line start
        // CR LF line ends: the CR disappears outside strings only.
        {"a\r\nb", "W:a NL W:b EOI"},
        {"\"x\r\ny\"", "S:x\r\ny EOI"},
    };
    for (const LexCase& c : cases) {
        EXPECT_EQ(dump(tokenize(c.source)), c.tokens) << "source: " << c.source;
    }
}

TEST(Lexer, StringEscapesAndQuotes) {
    const LexCase cases[] = {
        {R"("a""b")", "a\"b"},
        {R"("""")", "\""},
        {R"("")", ""},
        {R"("t\tq\q")", "t\tqq"},
        {R"("\n\r\\\"\0")", std::string("\n\r\\\"\0", 5)},
        {R"("\x41\x6a\x4A")", "AjJ"},
        {R"("\xZZ.")", std::string("\0.", 2)},
        {R"("\x4G")", "\x04"},
        {R"("\x4")", "\x04"}, // the closing quote is one of the two characters
        {"\"\\x4", "x4"},    // fewer than two characters after x: the x stays
        {"\"ab\\", "ab\\"},    // a backslash at the very end stays
        {"\"open", "open"},    // unterminated: what was collected
        {"\"a ' not a comment\"", "a ' not a comment"},
    };
    for (const LexCase& c : cases) {
        TokenList toks = tokenize(c.source);
        ASSERT_EQ(toks.size(), 2u) << c.source;
        EXPECT_EQ(toks[0].kind, TokenKind::String) << c.source;
        EXPECT_EQ(toks[0].text, c.tokens) << c.source;
    }
}

} // namespace
} // namespace qv
