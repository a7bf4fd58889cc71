// How far text moves a terminal's cursor: the display width of UTF-8 text.
//
// A terminal shows a wide (East Asian, emoji) character in two columns and a
// combining mark in none, on the character before it; each byte that isn't
// part of a valid character shows as one replacement character. The console
// counts columns the same way, so that print zones and TAB line up with what
// is on the screen (and in a file viewed on one). Text functions of the
// language still count bytes.
#pragma once

#include <cstdint>
#include <string_view>

namespace qv {

// Columns one code point takes: 0, 1 or 2. Control codes are the caller's
// business (they move the cursor rather than take room).
int codePointWidth(char32_t cp);

// A UTF-8 character that one write left unfinished, so that a character
// written a byte at a time is still counted once.
struct Utf8Pending {
    char32_t cp = 0;
    int have = 0;            // bytes of the character seen so far (0: none pending)
    int need = 0;            // continuation bytes still to come
    unsigned char lo = 0x80; // range of the next continuation byte
    unsigned char hi = 0xBF;
};

// The 1-based column after text is written at column col: a line feed or a
// carriage return goes to column 1, a tab to the next multiple of 8 plus 1,
// a backspace one column left (not past column 1); other control codes take
// no room. A pending character counts one column a byte until it is
// complete. Saturates at the largest int.
int advanceColumn(int col, std::string_view text, Utf8Pending& pending);

// Columns of text written from column 1 (no line feeds expected).
int64_t displayWidth(std::string_view text);

// Bytes of the character at pos: 2 to 4 for a valid multi-byte UTF-8
// character, else 1 (an ASCII character, or a byte that isn't part of one).
size_t utf8CharLength(std::string_view text, size_t pos);

} // namespace qv
