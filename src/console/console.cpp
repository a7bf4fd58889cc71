// The cursor bookkeeping shared by every console: the column, print zones,
// TAB, colours, clear and locate. Implementations only see the raw
// operations (emit, applyColors, doClear, doLocate).
#include "console/console.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>

namespace qv {

namespace {

constexpr int kZoneWidth = 14;
constexpr int64_t kMaxColumn = std::numeric_limits<int>::max();

int64_t saneWidth(int width) { return width > 0 ? width : 80; }

} // namespace

void Console::write(std::string_view text) {
    if (text.empty()) {
        return;
    }
    emit(text);
    // The column follows what a terminal shows: display widths of UTF-8
    // characters, not bytes (see display_width.h).
    col_ = advanceColumn(col_, text, utf8_);
}

void Console::newline() { write("\n"); }

void Console::writeInt(int64_t n) {
    char buf[24];
    char* start = buf;
    if (n >= 0) {
        *start++ = ' ';
    }
    auto [end, ec] = std::to_chars(start, buf + sizeof buf, n);
    (void)ec; // 24 bytes always hold a blank and any 64-bit integer
    write(std::string_view(buf, static_cast<size_t>(end - buf)));
}

void Console::nextZone() {
    const int64_t next = 1 + kZoneWidth * ((int64_t(col_) - 1) / kZoneWidth + 1);
    if (next > saneWidth(width())) {
        newline();
        return;
    }
    write(std::string(static_cast<size_t>(next - col_), ' '));
}

void Console::tab(int64_t n) {
    const int64_t w = saneWidth(width());
    if (n < 1) {
        n = 1;
    }
    if (n > w) {
        // Beyond the width the column wraps; a multiple of the width lands
        // on the last column rather than on a column 0 that doesn't exist.
        n %= w;
        if (n == 0) {
            n = w;
        }
    }
    if (n < col_) {
        newline();
    }
    if (n > col_) {
        write(std::string(static_cast<size_t>(n - col_), ' '));
    }
}

void Console::setColors(int fg, int bg) {
    fg_ = fg & 15;
    bg_ = bg & 15;
    applyColors(fg_, bg_);
}

void Console::clear() {
    doClear();
    col_ = 1;
    utf8_ = {};
}

void Console::locate(int64_t row, int64_t col) {
    row = std::clamp<int64_t>(row, 1, kMaxColumn);
    col = std::clamp<int64_t>(col, 1, kMaxColumn);
    doLocate(row, col);
    // A terminal stops the cursor at its last column; so does the count.
    col_ = static_cast<int>(std::min(col, saneWidth(width())));
    utf8_ = {};
}

} // namespace qv
