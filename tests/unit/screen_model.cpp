/*
 * Models a terminal in memory, so that tests can check how a program's output would look on the
 * screen. feed() takes raw bytes in chunks, sorts them into escape sequences, control characters
 * and UTF-8 text, and uses csi() and put() to change one shared state: the cell grid, cursor,
 * colours and a pending line wrap. Rows and columns count from 1. Escape sequences the model
 * doesn't handle are collected in unknown_ and don't stop it, so a test can assert that there were
 * none.
 */
#include "screen_model.h"

#include <algorithm>
#include <clocale>
#include <cwchar>
#include <locale.h>
#include <stdexcept>

namespace qvtest {

namespace {

const std::string kReplacement = "\xEF\xBF\xBD";

// Columns the C library gives a code point in its UTF-8 locale; -1 (not
// printable, such as an unassigned code point) shows as one.
int widthOf(char32_t cp) {
    // Made once and kept. wcwidth() follows the current locale, which need not be UTF-8 in the
    // test, and uselocale() switches the calling thread alone until the old one is put back below.
    static const locale_t utf8 = ::newlocale(LC_CTYPE_MASK, "C.UTF-8", nullptr);
    if (utf8 == nullptr) throw std::runtime_error("the C.UTF-8 locale is missing");
    const locale_t before = ::uselocale(utf8);
    const int w = ::wcwidth(static_cast<wchar_t>(cp));
    ::uselocale(before);
    return w < 0 ? 1 : w;
}

// Console colours count blue 1, green 2, red 4; ANSI the other way round.
int consoleColour(int ansi) { return ((ansi & 1) << 2) | (ansi & 2) | ((ansi & 4) >> 2); }

// Splits at semicolons; an empty parameter counts as 0, so "1;;5" gives 1, 0, 5. Even an empty
// string yields one entry, which is why csi() may read n[0] unchecked.
std::vector<int> numbers(const std::string& params) {
    std::vector<int> out;
    int n = 0;
    bool any = false;
    for (char c : params) {
        if (c == ';') {
            out.push_back(any ? n : 0);
            n = 0;
            any = false;
        } else if (c >= '0' && c <= '9') {
            // The cap keeps a long run of digits from overflowing int.
            n = std::min(n * 10 + (c - '0'), 100000);
            any = true;
        }
    }
    out.push_back(any ? n : 0);
    return out;
}

// Length of the UTF-8 character starting at s[i]: 1..4, 0 when s ends
// before it is complete, -1 when it is not valid (one byte is then shown
// as a replacement character).
int utf8Length(std::string_view s, size_t i, char32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    int len;
    // These bound the second byte. The narrower limits after E0 and F0 refuse overlong forms,
    // after ED the surrogates, and after F4 code points above 10FFFF.
    unsigned char lo = 0x80, hi = 0xBF;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        len = 2;
        cp = b & 0x1F;
    } else if (b >= 0xE0 && b <= 0xEF) {
        len = 3;
        cp = b & 0x0F;
        if (b == 0xE0) lo = 0xA0;
        if (b == 0xED) hi = 0x9F;
    } else if (b >= 0xF0 && b <= 0xF4) {
        len = 4;
        cp = b & 0x07;
        if (b == 0xF0) lo = 0x90;
        if (b == 0xF4) hi = 0x8F;
    } else {
        return -1;
    }
    for (int k = 1; k < len; ++k) {
        if (i + k >= s.size()) return 0;
        const auto c = static_cast<unsigned char>(s[i + k]);
        // A wrong byte is reported as soon as it is there, even in an incomplete character, so
        // feed() doesn't hold back bytes that can't become valid.
        if (c < lo || c > hi) return -1;
        lo = 0x80;
        hi = 0xBF;
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

} // namespace

Screen::Screen(int rows, int cols)
    : rows_(rows), cols_(cols), grid_(static_cast<size_t>(rows * cols)) {}

Screen::Cell Screen::blank() const {
    Cell c;
    c.fg = fg_;
    c.bg = bg_;
    return c;
}

const Screen::Cell& Screen::at(int row, int col) const {
    return grid_.at(static_cast<size_t>((row - 1) * cols_ + (col - 1)));
}

// Keeps the top left part common to both sizes, without reflowing lines. The copy reads through
// at(), which needs the old cols_, so the new sizes are stored after it.
void Screen::resize(int rows, int cols) {
    std::vector<Cell> grid(static_cast<size_t>(rows * cols));
    for (int r = 1; r <= std::min(rows, rows_); ++r)
        for (int c = 1; c <= std::min(cols, cols_); ++c)
            grid[static_cast<size_t>((r - 1) * cols + (c - 1))] = at(r, c);
    grid_ = std::move(grid);
    rows_ = rows;
    cols_ = cols;
    row_ = std::min(row_, rows_);
    col_ = std::min(col_, cols_);
    wrapPending_ = false;
}

// Leaves the column alone. On the last row the top row is dropped and a blank one in the current
// colours added, so the grid keeps its size.
void Screen::lineFeed() {
    if (row_ < rows_) {
        ++row_;
        return;
    }
    grid_.erase(grid_.begin(), grid_.begin() + cols_);
    grid_.insert(grid_.end(), static_cast<size_t>(cols_), blank());
    ++scrolled_;
}

void Screen::eraseCells(int r, int from, int to) {
    for (int c = from; c <= to; ++c)
        cell(r, c) = blank();
}

// Writing over either half of a wide character erases the whole of it.
void Screen::clearHalfOfWide(int r, int c) {
    if (c < 1 || c > cols_) return;
    // An empty text marks the right half of a wide character, whose head is one column to the
    // left. An empty neighbour on the right means this cell is the head.
    if (cell(r, c).text.empty() && c > 1) {
        cell(r, c - 1).text = " ";
        cell(r, c).text = " ";
    } else if (c < cols_ && cell(r, c + 1).text.empty()) {
        cell(r, c + 1).text = " ";
    }
}

void Screen::put(const std::string& ch, int width) {
    if (width == 0) {
        // A combining mark joins the character left of the cursor.
        int c = wrapPending_ ? col_ : col_ - 1;
        // A mark in column 1 has nothing to join and is dropped. On a wide character's right half
        // it moves to the head, so that half stays empty.
        if (c < 1) return;
        if (cell(row_, c).text.empty() && c > 1) --c;
        cell(row_, c).text += ch;
        return;
    }
    // The wrap waits for the next character: after 80 characters on 80 columns the cursor stays in
    // column 80, and a carriage return and line feed then move down one row, not two. A wide
    // character with one column left wraps too.
    if (wrapPending_ || (width == 2 && col_ == cols_)) {
        col_ = 1;
        lineFeed();
        wrapPending_ = false;
    }
    clearHalfOfWide(row_, col_);
    // The second cell may be the head of another wide character: writing at 4 and 5 over one at 5
    // and 6 must blank 6 as well.
    if (width == 2) clearHalfOfWide(row_, col_ + 1);
    Cell& head = cell(row_, col_);
    head.text = ch;
    // Reverse is resolved on writing, so with both colours at default it leaves no trace in the
    // cell.
    head.fg = reverse_ ? bg_ : fg_;
    head.bg = reverse_ ? fg_ : bg_;
    if (width == 2) {
        Cell& tail = cell(row_, col_ + 1);
        tail = head;
        tail.text = "";
    }
    col_ += width;
    if (col_ > cols_) {
        col_ = cols_;
        wrapPending_ = true;
    }
}

void Screen::sgr(const std::string& params) {
    // Codes apply from left to right: "0;97;44" resets, then sets foreground 15 and background 1.
    // An empty string counts as 0 and resets.
    for (int n : numbers(params)) {
        if (n == 0) {
            fg_ = bg_ = kDefault;
            reverse_ = false;
            dim_ = false;
        } else if (n == 7) {
            reverse_ = true;
        } else if (n == 27) {
            reverse_ = false;
        } else if (n == 2 || n == 22) {
            // Dim and normal intensity: the error stream's place lines. They
            // leave the colours alone.
            dim_ = n == 2;
        } else if (n >= 30 && n <= 37) {
            fg_ = consoleColour(n - 30);
        } else if (n >= 90 && n <= 97) {
            fg_ = 8 + consoleColour(n - 90);
        } else if (n == 39) {
            fg_ = kDefault;
        } else if (n >= 40 && n <= 47) {
            bg_ = consoleColour(n - 40);
        } else if (n >= 100 && n <= 107) {
            bg_ = 8 + consoleColour(n - 100);
        } else if (n == 49) {
            bg_ = kDefault;
        } else {
            unknown_.push_back("\\e[" + params + "m");
        }
    }
}

void Screen::csi(const std::string& params, char final) {
    wrapPending_ = false;
    if (!params.empty() && params[0] == '?') {
        if (params == "?25" && final == 'h')
            cursorVisible_ = true;
        else if (params == "?25" && final == 'l')
            cursorVisible_ = false;
        else
            unknown_.push_back("\\e[" + params + final);
        return;
    }
    const std::vector<int> n = numbers(params);
    const int first = n[0];
    // Movements take a missing or zero parameter as 1. J and K use first instead, because there 0
    // means from the cursor to the end.
    const int count = std::max(1, first);
    switch (final) {
    case 'm': sgr(params); break;
    case 'H':
    case 'f':
        row_ = std::clamp(std::max(1, first), 1, rows_);
        col_ = std::clamp(n.size() > 1 ? std::max(1, n[1]) : 1, 1, cols_);
        break;
    case 'A': row_ = std::max(1, row_ - count); break;
    case 'B': row_ = std::min(rows_, row_ + count); break;
    case 'C': col_ = std::min(cols_, col_ + count); break;
    case 'D': col_ = std::max(1, col_ - count); break;
    case 'G': col_ = std::clamp(count, 1, cols_); break;
    case 'J':
        if (first == 2 || first == 3) {
            for (int r = 1; r <= rows_; ++r)
                eraseCells(r, 1, cols_);
        } else if (first == 0) {
            eraseCells(row_, col_, cols_);
            for (int r = row_ + 1; r <= rows_; ++r)
                eraseCells(r, 1, cols_);
        } else {
            unknown_.push_back("\\e[" + params + final);
        }
        break;
    case 'K':
        if (first == 0)
            eraseCells(row_, col_, cols_);
        else if (first == 1)
            eraseCells(row_, 1, col_);
        else
            eraseCells(row_, 1, cols_);
        break;
    default: unknown_.push_back("\\e[" + params + final);
    }
}

void Screen::feed(std::string_view bytes) {
    // A sequence cut in two, such as \e[3 and then 1m, is read again from its start as \e[31m. The
    // breaks below leave i at the first byte of the unfinished piece, and the last line stores it
    // from there.
    std::string buf = partial_;
    buf.append(bytes);
    partial_.clear();
    std::string_view s = buf;
    size_t i = 0;
    while (i < s.size()) {
        const auto b = static_cast<unsigned char>(s[i]);
        if (b == 0x1b) {
            if (i + 1 >= s.size()) break;
            if (s[i + 1] != '[') {
                unknown_.push_back("\\e" + std::string(1, s[i + 1]));
                i += 2;
                continue;
            }
            size_t j = i + 2;
            while (j < s.size() && static_cast<unsigned char>(s[j]) >= 0x20 &&
                   static_cast<unsigned char>(s[j]) <= 0x3F)
                ++j;
            if (j >= s.size()) break;
            csi(std::string(s.substr(i + 2, j - i - 2)), s[j]);
            i = j + 1;
            continue;
        }
        if (b < 0x20 || b == 0x7f) {
            switch (b) {
            case '\r':
                col_ = 1;
                wrapPending_ = false;
                break;
            case '\n':
                lineFeed();
                wrapPending_ = false;
                break;
            case '\b':
                // With a wrap pending, backspace just cancels it and the cursor stays in the last
                // column.
                if (col_ > 1 && !wrapPending_) --col_;
                wrapPending_ = false;
                break;
            case '\t':
                // Stops are at columns 9, 17 and so on: from 8 it goes to 9, from 9 to 17.
                col_ = std::min(cols_, (col_ - 1) / 8 * 8 + 9);
                wrapPending_ = false;
                break;
            case '\a': ++bells_; break;
            default: break;
            }
            ++i;
            continue;
        }
        char32_t cp = 0;
        const int len = utf8Length(s, i, cp);
        if (len == 0) break;
        if (len < 0) {
            put(kReplacement, 1);
            ++i;
            continue;
        }
        if (cp >= 0x80 && cp < 0xA0) { // C1 controls show nothing
            i += static_cast<size_t>(len);
            continue;
        }
        put(std::string(s.substr(i, static_cast<size_t>(len))), widthOf(cp));
        i += static_cast<size_t>(len);
    }
    partial_ = std::string(s.substr(i));
}

std::string Screen::cellText(int r, int c) const { return at(r, c).text; }

std::string Screen::row(int r) const {
    std::string out = text(r, 1, cols_);
    // For a blank row npos + 1 is 0, so the whole string goes.
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}

std::string Screen::text(int r, int c, int n) const {
    std::string out;
    for (int k = c; k < c + n && k <= cols_; ++k)
        out += cellText(r, k);
    return out;
}

int Screen::findRow(std::string_view text, int fromRow) const {
    for (int r = std::max(1, fromRow); r <= rows_; ++r)
        if (this->text(r, 1, cols_).find(text) != std::string::npos) return r;
    return 0;
}

// rfind() at position 0 tests whether the rest of the row starts with the text. A wide character's
// right half adds nothing, so the text would also match from there, one column early; the check
// for an empty cell prevents that.
int Screen::findCol(int r, std::string_view text) const {
    // Columns, not bytes: walk the cells until the text starts.
    for (int c = 1; c <= cols_; ++c)
        if (this->text(r, c, cols_).rfind(text, 0) == 0 && !at(r, c).text.empty()) return c;
    return 0;
}

std::string Screen::dump() const {
    std::string out;
    for (int r = 1; r <= rows_; ++r) {
        const std::string line = row(r);
        if (line.empty()) continue;
        out += (r < 10 ? " " : "") + std::to_string(r) + "|" + line + "\n";
    }
    out += "cursor " + std::to_string(row_) + "," + std::to_string(col_);
    for (const std::string& u : unknown_)
        out += " unknown:" + u;
    return out;
}

} // namespace qvtest
