// Console: the text screen and keyboard the interpreter talks to.
//
// The base class keeps the cursor column itself so that print zones and TAB
// lay out the same on a terminal, a pipe or a file; the column counts what a
// terminal shows (display widths of UTF-8 characters). Implementations provide
// the raw operations (emit bytes, apply colours, clear, move the cursor,
// read keys and lines).
#pragma once

#include <cstddef>
#include "console/display_width.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace qv {

// Extended keys (arrows, editing keys) are reported by pollKey() as two
// bytes: kExtendedKeyPrefix followed by the key's scan code.
inline constexpr char kExtendedKeyPrefix = '\xFF';
namespace scancode {
inline constexpr int Up = 72, Down = 80, Left = 75, Right = 77, Home = 71, End = 79, PgUp = 73,
                     PgDn = 81, Del = 83, Ins = 82;
}

inline constexpr size_t kMaxLineBytes = size_t(256) << 20; // 256 MiB

class Console {
  public:
    virtual ~Console() = default;

    // Text at the cursor; a '\n' inside the text ends the line.
    void write(std::string_view text);
    void writeLine(std::string_view text) {
        write(text);
        newline();
    }
    void newline();
    // Bytes that don't move the cursor (the terminal bell): passed to the
    // output as they are, the column is left unchanged.
    void writeControl(std::string_view bytes) { emit(bytes); }
    // Decimal digits, a blank before a number >= 0, a minus sign otherwise.
    void writeInt(int64_t n);
    // Blanks up to the next zone column 1 + 14k strictly after the cursor,
    // or a line end when that column is past the width.
    void nextZone();
    // Column n >= 1 (modulo the width when beyond it, a multiple of the width
    // being the last column); a line end first when the cursor is already
    // right of n. Values below 1 count as 1.
    void tab(int64_t n);

    // Colours 0..15; foreground alone keeps the background.
    void setColors(int fg, int bg);
    void setForeground(int fg) { setColors(fg, bg_); }
    int foreground() const { return fg_; }
    int background() const { return bg_; }

    void clear();
    void locate(int64_t row, int64_t col);

    int column() const { return col_; } // 1-based
    virtual int width() const { return 80; }

    // Reads one line with echo; no line end is written. nullopt when the
    // input has ended (a partial last line is still returned as a line).
    // Of a line longer than kMaxLineBytes only the first kMaxLineBytes + 1
    // bytes are read.
    virtual std::optional<std::string> readLine() = 0;
    // "" when no key is waiting, else one key (see kExtendedKeyPrefix).
    virtual std::string pollKey() = 0;
    // Blocks until a key is pressed and uses the key up. Returns at once
    // when no one can answer (see interactive()) or no key can ever arrive.
    virtual void waitKey() = 0;
    virtual void sleepMs(int64_t ms) = 0;
    // Whether output goes to a real terminal (bells and escapes allowed).
    virtual bool isTerminal() const { return false; }
    // Whether a person is at the keyboard watching the output: input and
    // output both terminals. Key waits only happen then; with the output in
    // a file, a wait would look like a hang.
    virtual bool interactive() const { return false; }
    virtual void flush() {}
    // The error number of the first write to the output that failed, or 0.
    // From then on output is dropped; the run loop ends the run on it.
    int outputError() const { return outputError_; }

    // One line on the error stream (standard error), after everything
    // written so far, so that the two streams keep their order where they
    // meet. A dim line shows dimmed on a terminal. The cursor column of the
    // console's own output is left alone.
    virtual void writeDiagnostic(std::string_view line, bool dim = false) = 0;
    // Columns a diagnostic line may take: the error stream's terminal width,
    // or 80.
    virtual int diagnosticWidth() const { return 80; }

  protected:
    virtual void emit(std::string_view bytes) = 0;
    virtual void applyColors(int fg, int bg) = 0;
    virtual void doClear() = 0;
    virtual void doLocate(int64_t row, int64_t col) = 0;

    int outputError_ = 0;
    int col_ = 1;
    Utf8Pending utf8_; // a character the last write left unfinished
    int fg_ = 7;
    int bg_ = 0;
};

} // namespace qv
