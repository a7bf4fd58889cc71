// TerminalConsole: the console of the running process, on its standard input
// and output (or on the descriptors given).
//
// Output is buffered. On a terminal every piece of text is written out at
// once (so a prompt or a half-finished line is visible during a long
// computation), colour changes travel with the next text; elsewhere the buffer
// is written when it is large, before every read and sleep, and at exit.
// Escape sequences are written only when the output is a terminal: a pipe or
// a file gets exactly the text. NO_COLOR (set and not empty) turns off the
// colours only; clear and cursor moves still work.
//
// Keyboard: when the input is a terminal, key reads put it into key mode
// (no line buffering, no echo; Ctrl-C still interrupts). Key mode stays on
// between key reads, so keys pressed between two INKEY$ polls don't echo onto
// the screen. readLine always ends with the terminal's own settings back in
// place, and so do restoreTerminal(), the destructor, exit(), and the signals
// that end the process (INT, TERM, HUP, QUIT, PIPE, ABRT and the faults,
// where their disposition was the default); a suspend (Ctrl-Z) gives the
// terminal back and resumes key mode on continue.
//
// Input that is not a terminal (a pipe, a file): readLine takes the bytes up
// to '\n' (a '\r' before it is dropped; a last line without '\n' is still a
// line, then nullopt), pollKey one byte or "" (a line feed reads as Enter,
// 13). A terminal for input with the output redirected keeps its own line
// editing and echo for readLine, so typed text doesn't land in the output
// file. waitKey waits only when input and output are both terminals.
//
// One TerminalConsole per process: the first one created is the one whose
// output is flushed and whose terminal is restored on the exit paths.
#pragma once

#include "console/console.h"

#include <string>
#include <termios.h>

namespace qv {

// The SGR sequence for console colours fg and bg (0..15), for example
// "\x1b[93;44m" for yellow on blue.
std::string ansiColorSequence(int fg, int bg);

class TerminalConsole final : public Console {
  public:
    explicit TerminalConsole(int inFd = 0, int outFd = 1, int errFd = 2);
    ~TerminalConsole() override;
    TerminalConsole(const TerminalConsole&) = delete;
    TerminalConsole& operator=(const TerminalConsole&) = delete;

    // The terminal's columns, 80 when the output is not a terminal.
    int width() const override;
    std::optional<std::string> readLine() override;
    std::string pollKey() override;
    void waitKey() override;
    void sleepMs(int64_t ms) override;
    bool isTerminal() const override { return outTty_; }
    bool interactive() const override { return inTty_ && outTty_; }
    void flush() override;
    void writeDiagnostic(std::string_view line, bool dim = false) override;
    int diagnosticWidth() const override;

    // Writes out the buffer, leaves key mode and resets the colours if any
    // were set; the console stays usable.
    void restoreTerminal();

  protected:
    void emit(std::string_view bytes) override;
    void applyColors(int fg, int bg) override;
    void doClear() override;
    void doLocate(int64_t row, int64_t col) override;

  private:
    // nextByte results besides a byte value 0..255.
    static constexpr int kTimedOut = -1;
    static constexpr int kInputEnded = -2;

    int nextByte(int timeoutMs);
    void unget(unsigned char byte);
    bool hasPending() const { return pendingPos_ < pending_.size(); }
    // One decoded key; "" for a key without a code, nullopt when none came.
    std::optional<std::string> readKey(int timeoutMs);
    std::string decodeEscape();
    std::optional<std::string> readEditedLine();
    std::optional<std::string> readPlainLine();
    void enterKeyMode();
    void leaveKeyMode();
    void writeOut(std::string_view bytes);

    int in_;
    int out_;
    int err_;
    bool inTty_;
    bool outTty_;
    bool colours_; // colour escapes: a terminal without NO_COLOR
    bool errEscapes_; // the error stream is a terminal and NO_COLOR is unset or empty
    bool ownsExitPaths_ = false;

    std::string outBuf_;
    std::string pending_; // bytes read from the input but not yet used
    size_t pendingPos_ = 0;
    bool inputEnded_ = false;

    bool keyMode_ = false;
    struct termios original_ {};

    bool colorsShown_ = false;
    int shownFg_ = -1;
    int shownBg_ = -1;
};

} // namespace qv
