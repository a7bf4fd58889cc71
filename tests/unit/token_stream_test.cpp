// The token stream a run parses from: the same tokens as the whole list,
// tokens that stay put while held, and released tokens that are gone.
#include "lexer/lexer.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace qv {
namespace {

// Many lines, so that the stream fills and recycles several chunks, with a
// string literal that spans a line end and a comment on the way.
std::string longScript() {
    std::string s;
    for (int i = 0; i < 3000; ++i)
        s += "PRINT \"line\"; " + std::to_string(i) + "; a(i) + 2 ' note\n";
    s += "x$ = \"two\nlines\" : END";
    return s;
}

TEST(TokenStream, GivesTheWholeListInOrderWhileReleasingBehind) {
    const std::string src = longScript();
    const TokenList all = tokenize(src);
    TokenStream stream(src);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const Token& t = stream.at(i);
        ASSERT_EQ(t.kind, all[i].kind) << i;
        ASSERT_EQ(t.text, all[i].text) << i;
        ASSERT_EQ(t.line, all[i].line) << i;
        // The parser releases at statement starts: here at each line end.
        if (t.kind == TokenKind::Newline) stream.release(i + 1);
    }
    // Past the end, and after releasing past it, every read is the end token.
    EXPECT_EQ(stream.at(all.size() + 5).kind, TokenKind::EndOfInput);
    stream.release(all.size() + 10);
    EXPECT_EQ(stream.at(all.size() + 20).kind, TokenKind::EndOfInput);
    EXPECT_EQ(stream.at(all.size() + 20).line, all.back().line);
}

TEST(TokenStream, HeldTokensStayPutWhileTheStreamGrows) {
    const std::string src = longScript();
    TokenStream stream(src);
    const Token& first = stream.at(0);
    const Token& far = stream.at(5000); // several chunks further on
    EXPECT_EQ(first.text, "PRINT");
    EXPECT_EQ(&first, &stream.at(0));
    EXPECT_EQ(&far, &stream.at(5000));
    EXPECT_EQ(first.text, "PRINT");
}

TEST(TokenStream, AReleasedTokenIsAProgrammingFault) {
    const std::string src = longScript();
    TokenStream stream(src);
    stream.at(2000);
    stream.release(1500);
    EXPECT_NO_THROW(stream.at(1500));
    EXPECT_THROW(stream.at(10), std::logic_error);
}

TEST(TokenStream, EmptyTextIsTheEndTokenAlone) {
    TokenStream stream("");
    EXPECT_EQ(stream.at(0).kind, TokenKind::EndOfInput);
    EXPECT_EQ(stream.at(3).kind, TokenKind::EndOfInput);
}

} // namespace
} // namespace qv
