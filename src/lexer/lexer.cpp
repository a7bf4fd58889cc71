/*
 * Turns program text into tokens, either as one finished list or on demand. A scanner keeps its
 * position in the text and a mode that picks the next step, and each request runs steps until at
 * least one token has come out. Tokens are written into slots handed out by a sink, which is
 * either a growing list or the token stream itself. The stream keeps them in equal chunks, finds
 * them by absolute index and reuses chunks the reader has released. Scanning finishes with an end
 * token, which also answers reads beyond the end.
 */
#include "lexer/lexer.h"

#include <algorithm>
#include <cstdint>
#include <stdexcept>

namespace qv {

namespace {

enum class Mode { Normal, InString, LineComment, BlockComment };

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

// Holds a view of the source, not a copy, so the text must stay alive and unchanged until scanning
// is done.
class Lexer {
  public:
    Lexer(std::string_view src, TokenSink& out) : s_(src), out_(out) {}

    // Scans until at least one more token is out; false once the end token
    // has been given.
    bool more() {
        if (finished_) return false;
        // A step may give no token (a blank, an opening quote) or several (a block comment with
        // many line feeds), so progress is measured by the count of tokens.
        const uint64_t before = emitted_;
        while (pos_ < s_.size() && emitted_ == before) {
            switch (mode_) {
            case Mode::Normal:
                normal();
                break;
            case Mode::InString:
                string();
                break;
            case Mode::LineComment:
                lineComment();
                break;
            case Mode::BlockComment:
                blockComment();
                break;
            }
        }
        if (emitted_ != before) return true;
        // The text ended inside an open string: what was gathered still goes out as a string,
        // ahead of the end token.
        if (mode_ == Mode::InString) emit(TokenKind::String, buf_);
        tokStart_ = s_.size();
        emit(TokenKind::EndOfInput, {});
        finished_ = true;
        return true;
    }

  private:
    // Past the end this gives '\0', which may also occur as a real byte of the source; has() tells
    // the two apart.
    char at(std::size_t i) const { return i < s_.size() ? s_[i] : '\0'; }
    bool has(std::size_t i) const { return i < s_.size(); }

    // The token's text is copied into the slot's string, whose room is kept
    // from token to token.
    void emit(TokenKind k, std::string_view text) {
        Token& t = out_.next();
        t.text.assign(text.data(), text.size());
        t.kind = k;
        t.line = lineOf(tokStart_);
        ++emitted_;
        // Blanks emit nothing and leave this flag alone, so an indented label is still recognised
        // at the start of its line.
        lineStart_ = (k == TokenKind::Newline);
    }

    // Line index of position p; positions are asked for in increasing order.
    int32_t lineOf(std::size_t p) {
        if (p > s_.size()) p = s_.size();
        // Counts only the stretch since the last call, so the whole text is counted once. An
        // earlier position would get the later line number, hence the rule on order.
        if (scanned_ < p) {
            const auto feeds = std::count(s_.data() + scanned_, s_.data() + p, '\n');
            line_ = static_cast<int32_t>(std::min<int64_t>(int64_t{line_} + feeds, INT32_MAX));
            scanned_ = p;
        }
        return line_;
    }

    void newline() {
        tokStart_ = pos_;
        // The token's text is a backslash and an n, not a line feed. Since lineOf counts the feeds
        // before the token, it carries the number of the line it ends.
        emit(TokenKind::Newline, "\\n");
        ++pos_;
    }

    void normal() {
        tokStart_ = pos_; // a string token keeps its opening quote's position
        char c = s_[pos_];
        bool hasD = has(pos_ + 1);
        char d = at(pos_ + 1);
        // A carriage return counts as a blank, so a CR LF line end gives a single Newline token.
        if (c == '\r' || c == ' ' || c == '\t') {
            ++pos_;
        } else if (c == '\n') {
            newline();
        } else if (c == '/' && hasD && d == '\'') {
            pos_ += 2;
            mode_ = Mode::BlockComment;
        } else if (c == '\'') {
            ++pos_;
            mode_ = Mode::LineComment;
        } else if (c == '"') {
            ++pos_;
            buf_.clear();
            mode_ = Mode::InString;
        } else if (isDigit(c) || (c == '.' && hasD && isDigit(d))) {
            number();
        } else if (!isIdentStart(c)) {
            punctuation(c, hasD, d);
        } else {
            word();
        }
    }

    void string() {
        while (pos_ < s_.size()) {
            // Plain characters, a run at a time.
            std::size_t run = pos_;
            while (run < s_.size() && s_[run] != '"' && s_[run] != '\\') ++run;
            buf_.append(s_.data() + pos_, run - pos_);
            pos_ = run;
            // The mode stays InString here, which is how more() learns that the closing quote is
            // absent.
            if (pos_ >= s_.size()) break;
            char c = s_[pos_];
            if (c == '"') {
                // A doubled quote stands for one quote within the string: "a""b" yields a"b.
                if (has(pos_ + 1) && s_[pos_ + 1] == '"') {
                    buf_ += '"';
                    pos_ += 2;
                    continue;
                }
                ++pos_;
                emit(TokenKind::String, buf_);
                buf_.clear();
                mode_ = Mode::Normal;
                return;
            }
            // A backslash as the very last character has nothing to escape and is kept as a plain
            // character below.
            if (c == '\\' && has(pos_ + 1)) {
                char e = s_[pos_ + 1];
                pos_ += 2;
                switch (e) {
                case 'n': buf_ += '\n'; break;
                case 'r': buf_ += '\r'; break;
                case 't': buf_ += '\t'; break;
                case '"': buf_ += '"'; break;
                case '\\': buf_ += '\\'; break;
                case '0': buf_ += '\0'; break;
                case 'x':
                    if (has(pos_ + 1)) {
                        int v = 0;
                        int h1 = hexDigit(s_[pos_]);
                        if (h1 >= 0) {
                            // \x41 gives 4 and then 4 * 16 + 1 = 65, the letter A.
                            v = h1;
                            int h2 = hexDigit(s_[pos_ + 1]);
                            if (h2 >= 0) v = v * 16 + h2;
                        }
                        buf_ += static_cast<char>(v);
                        pos_ += 2;
                    } else {
                        buf_ += 'x';
                    }
                    break;
                default:
                    // An unknown escape loses its backslash and keeps the character: \q gives q.
                    buf_ += e;
                }
                continue;
            }
            buf_ += c;
            ++pos_;
        }
    }

    void lineComment() {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
        if (pos_ < s_.size()) {
            // The line feed is not part of the comment: it still goes out as a token and ends the
            // statement before it.
            newline();
            mode_ = Mode::Normal;
        }
    }

    void blockComment() {
        while (pos_ < s_.size()) {
            char c = s_[pos_];
            if (c == '\'' && at(pos_ + 1) == '/' && has(pos_ + 1)) {
                pos_ += 2;
                mode_ = Mode::Normal;
                return;
            }
            if (c == '\n') {
                // Line feeds inside the comment go out as Newline tokens too, so a comment over
                // several lines also separates statements.
                newline();
                continue;
            }
            ++pos_;
        }
    }

    void number() {
        // Each flag shuts out forms that cannot follow: after an exponent neither a dot nor a
        // slash is taken. So 1.5e-3 is one token, while 1.2.3 splits into 1.2 and .3.
        bool dot = false, exp = false, slash = false;
        std::size_t start = pos_;
        while (pos_ < s_.size()) {
            char ch = s_[pos_];
            if (isDigit(ch)) {
                ++pos_;
            } else if (ch == '.' && !dot && !exp && !slash) {
                ++pos_;
                dot = true;
            } else if ((ch == 'e' || ch == 'E') && !exp && !slash) {
                ++pos_;
                if (pos_ < s_.size() && (s_[pos_] == '+' || s_[pos_] == '-')) ++pos_;
                exp = true;
            } else if (ch == '/' && !dot && !exp && !slash && isDigit(at(pos_ + 1)) &&
                       has(pos_ + 1) && rationalSlash(pos_ + 1)) {
                ++pos_;
                slash = true;
            } else if (ch == 'r' || ch == 'R' || ch == 'i' || ch == 'I' || ch == 'j' ||
                       ch == 'J') {
                // A suffix letter belongs to the number and ends it, whatever follows.
                ++pos_;
                break;
            } else {
                break;
            }
        }
        emit(TokenKind::Number, s_.substr(start, pos_ - start));
    }

    // Digits starting at i followed directly by r or R.
    bool rationalSlash(std::size_t i) const {
        while (i < s_.size() && isDigit(s_[i])) ++i;
        // The look-ahead decides before the slash is consumed: 3/4r is one number, but 3/4 becomes
        // a number, an operator and a number.
        return i < s_.size() && (s_[i] == 'r' || s_[i] == 'R');
    }

    void punctuation(char c, bool hasD, char d) {
        auto one = [&](TokenKind k) {
            emit(k, s_.substr(pos_, 1));
            ++pos_;
        };
        auto two = [&](TokenKind k, std::string_view text) {
            emit(k, text);
            pos_ += 2;
        };
        // Two-character forms are tried before the single character, so that += does not fall
        // apart into + and =.
        switch (c) {
        case '(': return one(TokenKind::LeftParen);
        case ')': return one(TokenKind::RightParen);
        case '{': return one(TokenKind::LeftBrace);
        case '}': return one(TokenKind::RightBrace);
        case ',': return one(TokenKind::Comma);
        case ';': return one(TokenKind::Semicolon);
        case ':': return one(TokenKind::Colon);
        case '#': return one(TokenKind::Hash);
        case '=': return one(TokenKind::Equals);
        case '+':
            if (hasD && d == '+') return two(TokenKind::IncDec, "++");
            if (hasD && d == '=') return two(TokenKind::CompoundAssign, "+=");
            return one(TokenKind::Operator);
        case '-':
            if (hasD && d == '-') return two(TokenKind::IncDec, "--");
            if (hasD && d == '=') return two(TokenKind::CompoundAssign, "-=");
            return one(TokenKind::Operator);
        case '*':
            if (hasD && d == '*') return two(TokenKind::Operator, "**");
            if (hasD && d == '=') return two(TokenKind::CompoundAssign, "*=");
            return one(TokenKind::Operator);
        case '/':
        case '\\':
        case '^':
        case '&':
            if (hasD && d == '=') return two(TokenKind::CompoundAssign, s_.substr(pos_, 2));
            return one(TokenKind::Operator);
        case '<':
            if (hasD && d == '>') return two(TokenKind::Operator, "<>");
            if (hasD && d == '=') return two(TokenKind::Operator, "<=");
            return one(TokenKind::Operator);
        case '>':
            if (hasD && d == '=') return two(TokenKind::Operator, ">=");
            return one(TokenKind::Operator);
        case '!':
            // Stored under the spelling <>, so that later stages see one form of "not equal".
            if (hasD && d == '=') return two(TokenKind::Operator, "<>");
            if (hasD && d == '"') {
                // The mark before a quote is dropped, and the next step opens the string at the
                // quote. No token goes out, so the flag is cleared by hand.
                ++pos_;
                lineStart_ = false;
                return;
            }
            return one(TokenKind::Operator);
        default:
            return one(TokenKind::Operator);
        }
    }

    void word() {
        std::size_t start = pos_;
        while (pos_ < s_.size() && (isIdentStart(s_[pos_]) || isDigit(s_[pos_]))) ++pos_;
        if (pos_ < s_.size() && s_[pos_] == '$') ++pos_;
        std::string_view w = s_.substr(start, pos_ - start);
        // Setting bit 0x20 folds the case of letters. The length test keeps longer names such as
        // "remark" as ordinary words. The check precedes the label test, so "rem:" starts a
        // comment as well.
        if (w.size() == 3 && (w[0] | 0x20) == 'r' && (w[1] | 0x20) == 'e' && (w[2] | 0x20) == 'm') {
            mode_ = Mode::LineComment;
            return;
        }
        // The colon must touch the name. Elsewhere on a line, or after a blank, it goes out as a
        // separate Colon token.
        if (lineStart_ && pos_ < s_.size() && s_[pos_] == ':') {
            ++pos_;
            emit(TokenKind::Label, s_.substr(start, pos_ - start)); // the name and its ':'
            return;
        }
        emit(TokenKind::Word, w);
    }

    std::string_view s_;
    std::size_t pos_ = 0;
    std::size_t tokStart_ = 0; // where the token being scanned began
    std::size_t scanned_ = 0;  // line_ counts the line feeds before this position
    int32_t line_ = 0;
    Mode mode_ = Mode::Normal;
    bool lineStart_ = true;
    bool finished_ = false;
    std::string buf_;
    TokenSink& out_;
    uint64_t emitted_ = 0;
};

namespace {

struct ListSink : TokenSink {
    TokenList& list;
    explicit ListSink(TokenList& l) : list(l) {}
    // The slot is filled before the next one is requested, so growth of the list does not disturb
    // a token being written.
    Token& next() override { return list.emplace_back(); }
};

} // namespace

TokenList tokenize(std::string_view source) {
    TokenList out;
    out.reserve(256);
    ListSink sink(out);
    Lexer lexer(source, sink);
    while (lexer.more()) {
    }
    return out;
}

// The lexer's constructor just stores the reference to this stream, so no token is written before
// the stream is fully built.
TokenStream::TokenStream(std::string_view source)
    : lexer_(std::make_unique<Lexer>(source, static_cast<TokenSink&>(*this))) {}

// Keeps a pointer to the list, which must outlive the stream. No lexer exists in this form.
TokenStream::TokenStream(const TokenList& tokens) : list_(&tokens) {}

// Defined here, where Lexer is a complete type, as the deletion by its unique_ptr requires.
TokenStream::~TokenStream() = default;

Token& TokenStream::next() {
    // All chunks are full, so one more is needed; a released one is preferred to a new allocation.
    // Tokens already stored do not move, as each chunk is its own block.
    if (count_ == chunks_.size() * kChunk)
        chunks_.push_back(spare_ ? std::move(spare_) : std::make_unique<Token[]>(kChunk));
    Token& t = chunks_[count_ / kChunk][count_ % kChunk];
    ++count_;
    return t;
}

const Token& TokenStream::fill(std::size_t i) {
    // The list must not be empty, since back() stands in for the end token; lists from tokenize()
    // meet this.
    if (list_) return i < list_->size() ? (*list_)[i] : list_->back();
    if (i < base_) throw std::logic_error("token read after its release");
    // Indices are absolute while count_ covers just the tokens still held, so the two are compared
    // after subtracting base_. Scanning goes no further than the requested token needs.
    while (i - base_ >= count_ && lexer_->more()) {
    }
    std::size_t j = i - base_;
    if (j >= count_) j = count_ - 1; // the end token
    return chunks_[j / kChunk][j % kChunk];
}

void TokenStream::release(std::size_t i) {
    // Whole chunks go, and the end token always stays: everything past the
    // end reads as it.
    while (chunks_.size() > 1 && i >= base_ + kChunk && count_ > kChunk) {
        // Keeps one chunk for next() to reuse. Its slots are then overwritten, so references to
        // released tokens must not be kept.
        spare_ = std::move(chunks_.front());
        chunks_.erase(chunks_.begin());
        // Both change by the same amount, so base_ + count_, the total number of tokens scanned,
        // stays the same.
        base_ += kChunk;
        count_ -= kChunk;
    }
}

} // namespace qv
