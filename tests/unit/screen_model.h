// A model of the screen a person sees, for the terminal tests: a grid of
// cells fed with the bytes a program writes to its terminal. It understands
// what the console writes (UTF-8 text, line feed, carriage return,
// backspace, tab, bell, colours, clearing, cursor moves and visibility) the
// way a common terminal does: a wide character takes two cells, a combining
// mark joins the character before it, a byte that isn't part of valid UTF-8
// shows as one replacement character, writing into the last column leaves
// the cursor there until the next character wraps, a line feed on the last
// row scrolls. Sequences it doesn't know are kept in unknown(), so a test
// can insist there are none.
//
// Widths come from the C library's UTF-8 locale, independently of the
// interpreter's own tables. Rows and columns count from 1.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qvtest {

class Screen {
  public:
    static constexpr int kDefault = -1; // the terminal's own colour

    struct Cell {
        std::string text = " "; // a character with its combining marks; "" for a wide tail
        int fg = kDefault;      // console colour 0..15, or kDefault
        int bg = kDefault;
    };

    explicit Screen(int rows = 24, int cols = 80);

    void feed(std::string_view bytes);
    // The terminal got a new size: the text stays where it is, cut or padded.
    void resize(int rows, int cols);

    int rows() const { return rows_; }
    int cols() const { return cols_; }
    const Cell& at(int row, int col) const;
    // The row's text, trailing blanks removed; a wide character appears once.
    std::string row(int r) const;
    // The text of the cells from column c to column c + n - 1 of row r.
    std::string text(int r, int c, int n) const;
    // The first row holding text (trailing blanks included), 0 when none.
    int findRow(std::string_view text, int fromRow = 1) const;
    // Column where text starts in row r, 0 when absent.
    int findCol(int r, std::string_view text) const;
    // Every row, numbered, for failure messages.
    std::string dump() const;

    int cursorRow() const { return row_; }
    int cursorCol() const { return col_; }
    bool cursorVisible() const { return cursorVisible_; }
    // The colours that the next text would get.
    int fg() const { return fg_; }
    int bg() const { return bg_; }
    int bells() const { return bells_; }
    int scrolled() const { return scrolled_; }
    const std::vector<std::string>& unknown() const { return unknown_; }

  private:
    void put(const std::string& ch, int width);
    void lineFeed();
    void eraseCells(int r, int from, int to);
    void clearHalfOfWide(int r, int c);
    void csi(const std::string& params, char final);
    void sgr(const std::string& params);
    std::string cellText(int r, int c) const;
    Cell blank() const;
    Cell& cell(int r, int c) { return grid_[static_cast<size_t>((r - 1) * cols_ + (c - 1))]; }

    int rows_;
    int cols_;
    std::vector<Cell> grid_;
    int row_ = 1;
    int col_ = 1;
    bool wrapPending_ = false;
    bool cursorVisible_ = true;
    int fg_ = kDefault;
    int bg_ = kDefault;
    bool reverse_ = false;
    bool dim_ = false;
    int bells_ = 0;
    int scrolled_ = 0;
    std::string partial_; // an escape sequence or UTF-8 character cut off by the end of a feed
    std::vector<std::string> unknown_;
};

} // namespace qvtest
