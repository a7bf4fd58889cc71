// Tokens and the lexer: one left-to-right pass that never fails.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// The numeric values are shown in "Expected token: " messages.
enum class TokenKind : int64_t {
    Word = 0,
    Number = 1,
    String = 2,
    Operator = 3,
    LeftParen = 4,
    RightParen = 5,
    Comma = 6,
    Semicolon = 7,
    Colon = 8,
    Equals = 9,
    Newline = 10,
    Label = 11,
    EndOfInput = 12,
    LeftBrace = 13,
    RightBrace = 14,
    CompoundAssign = 15,
    IncDec = 16,
    Hash = 17,
};

struct Token {
    std::string text;
    TokenKind kind;
    // The line the token starts on: an index into the run's LineTable.
    int32_t line = 0;
};

using TokenList = std::vector<Token>;

TokenList tokenize(std::string_view source);

inline bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isIdentStart(char c) { return isLetter(c) || c == '_'; }

} // namespace qv
