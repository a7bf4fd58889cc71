// The line table of a run: where every line of the expanded source text came
// from (which file, which line there), and the place line that follows a
// message on the error stream.
//
// Tokens, statements and expression nodes hold one int32_t line: the 0-based
// index of a line of the expanded text, to be looked up here.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

struct SourcePlace {
    int32_t file = -1; // index into the table's files, -1 when unknown
    int32_t line = 0;  // 1-based line number in that file
};

class LineTable {
  public:
    // Registers a file by the path it is shown with; returns its index.
    int32_t addFile(std::string path);
    // The next line of the expanded text came from line `line` of `file`.
    void addLine(int32_t file, int32_t line) { places_.push_back(SourcePlace{file, line}); }
    // The expanded text itself, whose lines the places describe in order.
    // Without places, line i of the text is shown as line i + 1 of no file.
    void setText(std::string text);
    std::string_view text() const { return text_; }

    std::size_t fileCount() const { return files_.size(); }
    const std::string& fileName(int32_t file) const;
    // Clamped into the text: the end of the text belongs to its last line.
    SourcePlace place(int32_t index) const;
    std::string_view lineText(int32_t index) const;

    // "  at FILE:LINE: <text>" for line `index` of the expanded text, shortened
    // to fit width columns; "" for a negative index or an empty text.
    std::string placeLine(int32_t index, int width) const;
    // The same line for a place given directly (file "" shows as "line N").
    static std::string formatPlace(std::string_view file, int32_t line, std::string_view text,
                                   int width);

  private:
    int32_t clampIndex(int32_t index) const;

    std::vector<std::string> files_;
    std::vector<SourcePlace> places_;
    std::string text_;
    std::vector<std::size_t> starts_; // offset of every line of text_
};

} // namespace qv
