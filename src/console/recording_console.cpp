/*
 * Input is popped from the front of the test's queues, while text arrives through Console::write
 * and emit, which appends it to both transcript_ and text_; markers go to transcript_ alone and so
 * never count toward outputLimit.
 */
#include "console/recording_console.h"

#include <algorithm>
#include <cerrno>

namespace qv {

std::optional<std::string> RecordingConsole::readLine() {
    if (lines.empty()) {
        return std::nullopt;
    }
    std::string line = std::move(lines.front());
    lines.pop_front();
    // Echo takes the normal output path, so it moves the column and can itself hit outputLimit.
    if (echoInput) {
        write(line);
    }
    return line;
}

std::string RecordingConsole::pollKey() {
    if (keys.empty()) {
        return "";
    }
    std::string key = std::move(keys.front());
    keys.pop_front();
    return key;
}

void RecordingConsole::waitKey() {
    ++waitKeys_;
    if (!keys.empty()) {
        keys.pop_front();
    }
}

void RecordingConsole::writeDiagnostic(std::string_view line, bool) {
    diagnostics_ += line;
    diagnostics_ += '\n';
}

void RecordingConsole::sleepMs(int64_t ms) { transcript_ += "{SLEEP " + std::to_string(ms) + "}"; }

void RecordingConsole::emit(std::string_view bytes) {
    if (outputError_ != 0) {
        return;
    }
    // The min keeps the unsigned subtraction from wrapping if the limit is lowered below what is
    // already written. A write that doesn't fit is dropped whole: with limit 10 and 8 bytes held,
    // 3 bytes fail and none are kept.
    if (bytes.size() > outputLimit - std::min(outputLimit, text_.size())) {
        outputError_ = ENOSPC;
        return;
    }
    transcript_ += bytes;
    text_ += bytes;
}

void RecordingConsole::applyColors(int fg, int bg) {
    if (fg == shownFg_ && bg == shownBg_) {
        return;
    }
    shownFg_ = fg;
    shownBg_ = bg;
    transcript_ += "{" + std::to_string(fg) + "," + std::to_string(bg) + "}";
}

// The column comes before the cut to the width: at width 80, locate(5, 200) records {AT 5,200}
// while column() gives 80.
void RecordingConsole::doLocate(int64_t row, int64_t col) {
    transcript_ += "{AT " + std::to_string(row) + "," + std::to_string(col) + "}";
}

} // namespace qv
