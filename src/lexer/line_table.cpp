/*
 * Turns a line index of the expanded text into the file and line it came from, and into the place
 * line that follows a message. setText notes the offset at which each line starts; place and
 * lineText clamp an index and look it up in the recorded places and offsets. placeLine joins both
 * results and passes them to formatPlace, which needs no table and does the trimming, blanking and
 * shortening.
 */
#include "lexer/line_table.h"

#include <algorithm>
#include <cstring>

namespace qv {

namespace {

constexpr std::string_view kEllipsis = "...";
// However long the path, this much of the source line stays visible.
constexpr std::size_t kMinTextColumns = 16;
constexpr int kDefaultWidth = 80;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// One column per character of a UTF-8 text: continuation bytes take none.
std::size_t columns(std::string_view s) {
    std::size_t n = 0;
    for (char c : s)
        if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++n;
    return n;
}

// The first `count` characters of s, never cutting a character in two.
std::string_view firstColumns(std::string_view s, std::size_t count) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        // The cut falls on the first byte of the next character, so the last kept one stays whole:
        // with characters of 1, 2 and 1 bytes, a count of 2 cuts at index 3.
        if (n == count) return s.substr(0, i);
        ++n;
    }
    return s;
}

// Control characters would move the cursor or start escape sequences on a
// terminal: each shows as a blank.
void appendVisible(std::string& out, std::string_view s) {
    for (char c : s) {
        // Where char is signed, bytes from 0x80 up are negative and would pass as below 0x20,
        // blanking UTF-8 text; hence the cast.
        unsigned char u = static_cast<unsigned char>(c);
        out += (u < 0x20 || u == 0x7F) ? ' ' : c;
    }
}

} // namespace

int32_t LineTable::addFile(std::string path) {
    files_.push_back(std::move(path));
    return static_cast<int32_t>(files_.size() - 1);
}

void LineTable::setText(std::string text) {
    text_ = std::move(text);
    starts_.clear();
    places_.shrink_to_fit();
    if (text_.empty()) return;
    starts_.push_back(0);
    // Every line feed but a last one starts a line.
    const char* data = text_.data();
    // The search stops short of the final byte, so a line feed there opens no empty extra line:
    // "a\nb\n" gives the starts 0 and 2.
    const char* last = data + text_.size() - 1;
    for (const char* p = data; p < last;) {
        p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(last - p)));
        if (!p) break;
        ++p;
        starts_.push_back(static_cast<std::size_t>(p - data));
    }
    starts_.shrink_to_fit();
}

const std::string& LineTable::fileName(int32_t file) const {
    static const std::string none;
    if (file < 0 || static_cast<std::size_t>(file) >= files_.size()) return none;
    return files_[static_cast<std::size_t>(file)];
}

int32_t LineTable::clampIndex(int32_t index) const {
    if (index < 0) return 0;
    // Without text there is no upper bound, so place can still number an index as index + 1.
    if (!starts_.empty() && static_cast<std::size_t>(index) >= starts_.size())
        return static_cast<int32_t>(starts_.size() - 1);
    return index;
}

SourcePlace LineTable::place(int32_t index) const {
    index = clampIndex(index);
    if (places_.empty()) return SourcePlace{-1, index + 1};
    // With fewer places than lines, the lines left over share the last place.
    std::size_t i = std::min(static_cast<std::size_t>(index), places_.size() - 1);
    return places_[i];
}

std::string_view LineTable::lineText(int32_t index) const {
    if (starts_.empty()) return {};
    std::size_t start = starts_[static_cast<std::size_t>(clampIndex(index))];
    std::size_t end = text_.find('\n', start);
    if (end == std::string::npos) end = text_.size();
    return std::string_view(text_).substr(start, end - start);
}

std::string LineTable::placeLine(int32_t index, int width) const {
    if (index < 0 || starts_.empty()) return {};
    SourcePlace p = place(index);
    return formatPlace(fileName(p.file), p.line, lineText(index), width);
}

std::string LineTable::formatPlace(std::string_view file, int32_t line, std::string_view text,
                                   int width) {
    std::string out = "  at ";
    if (file.empty()) {
        out += "line ";
    } else {
        appendVisible(out, file);
        out += ':';
    }
    out += std::to_string(line);

    std::size_t b = 0, e = text.size();
    while (b < e && isBlank(text[b]))
        ++b;
    while (e > b && isBlank(text[e - 1]))
        --e;
    text = text.substr(b, e - b);
    if (text.empty()) return out;
    out += ": ";

    std::size_t used = columns(out);
    std::size_t total = static_cast<std::size_t>(width > 0 ? width : kDefaultWidth);
    // The comparison comes before the subtraction, which is unsigned and would wrap. With total 80
    // and used 20 the room is 60; with total 30 it is 16, and the result may run past the width.
    std::size_t room = total > used + kMinTextColumns ? total - used : kMinTextColumns;
    if (columns(text) > room) {
        appendVisible(out, firstColumns(text, room - kEllipsis.size()));
        out += kEllipsis;
    } else {
        appendVisible(out, text);
    }
    return out;
}

} // namespace qv
