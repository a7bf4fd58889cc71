// RecordingConsole: a console for tests. It keeps everything written as a
// transcript with visible markers for the non-text operations, and takes its
// input from queues the test fills.
//
// Transcript markers: "{fg,bg}" when the colours change (the console starts
// at 7 on 0, so setting the same colours again records nothing), "{CLS}" for
// clear, "{AT r,c}" for locate, "{SLEEP n}" for sleepMs. text() is the same
// output without the markers.
#pragma once

#include "console/console.h"

#include <cstdint>
#include <deque>
#include <string>

namespace qv {

class RecordingConsole final : public Console {
  public:
    explicit RecordingConsole(int width = 80) : width_(width) {}

    // Lines handed out by readLine, then nullopt.
    std::deque<std::string> lines;
    // Keys handed out by pollKey, then "".
    std::deque<std::string> keys;
    // readLine writes the line it hands out, as a person's typing would
    // appear on the screen (no line end).
    bool echoInput = true;
    // What isTerminal() reports (a bell is only rung on a terminal).
    bool terminal = false;
    // What interactive() reports: whether the driver's final wait happens.
    bool interactiveSession = false;
    // Output beyond this many bytes fails as a full device would (ENOSPC).
    std::size_t outputLimit = SIZE_MAX;

    const std::string& transcript() const { return transcript_; }
    const std::string& text() const { return text_; }
    // The error stream: every diagnostic line with its line end.
    const std::string& diagnostics() const { return diagnostics_; }
    // How often waitKey was called. It never blocks; it uses up the next
    // queued key, as the key that ends a wait is.
    int waitKeyCount() const { return waitKeys_; }
    void setWidth(int width) { width_ = width; }

    int width() const override { return width_; }
    std::optional<std::string> readLine() override;
    std::string pollKey() override;
    void waitKey() override;
    void sleepMs(int64_t ms) override;
    bool isTerminal() const override { return terminal; }
    bool interactive() const override { return interactiveSession; }
    void writeDiagnostic(std::string_view line, bool dim = false) override;

  protected:
    void emit(std::string_view bytes) override;
    void applyColors(int fg, int bg) override;
    void doClear() override { transcript_ += "{CLS}"; }
    void doLocate(int64_t row, int64_t col) override;

  private:
    int width_;
    int waitKeys_ = 0;
    int shownFg_ = 7;
    int shownBg_ = 0;
    std::string transcript_;
    std::string text_;
    std::string diagnostics_;
};

} // namespace qv
