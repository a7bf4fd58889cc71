// Tokens and the lexer: one left-to-right pass that never fails.
#pragma once

#include <cstdint>
#include <memory>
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

class Lexer;

// Where the lexer puts each token: the next slot to fill.
class TokenSink {
  public:
    virtual Token& next() = 0;

  protected:
    ~TokenSink() = default;
};

// The tokens of a text as the parser asks for them, by index from the first
// token: the text is scanned only as far as asked, and the tokens before a
// released index are forgotten, so that a long script is never held as a
// whole list of tokens. It can also serve a list made beforehand.
class TokenStream final : TokenSink {
  public:
    explicit TokenStream(std::string_view source);
    explicit TokenStream(const TokenList& tokens);
    ~TokenStream();
    TokenStream(const TokenStream&) = delete;
    TokenStream& operator=(const TokenStream&) = delete;

    // Token i; past the end, the end token. References stay valid until
    // the token is released.
    const Token& at(std::size_t i) {
        std::size_t j = i - base_;
        if (i >= base_ && j < count_) return chunks_[j / kChunk][j % kChunk];
        return fill(i);
    }
    // Forgets the tokens before index i: none of them is asked for again.
    void release(std::size_t i);

  private:
    // Tokens are held in fixed chunks, so that a token never moves while it
    // is held and whole chunks are recycled once released.
    static constexpr std::size_t kChunk = 256;

    const Token& fill(std::size_t i);
    Token& next() override;

    const TokenList* list_ = nullptr;
    std::vector<std::unique_ptr<Token[]>> chunks_;
    std::unique_ptr<Token[]> spare_; // a released chunk, for reuse
    std::size_t base_ = 0;  // index of chunks_[0][0], a multiple of kChunk
    std::size_t count_ = 0; // tokens held from base_ on
    std::unique_ptr<Lexer> lexer_;
};

inline bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
inline bool isDigit(char c) { return c >= '0' && c <= '9'; }
inline bool isIdentStart(char c) { return isLetter(c) || c == '_'; }

} // namespace qv
