// The sound backend used when no audio device is available: the terminal
// bell for beeps and silent waits of the same length for tones.
#include "console/console.h"
#include "console/sound.h"

namespace qv {

namespace {

class FallbackSound final : public Sound {
  public:
    explicit FallbackSound(Console& console) : console_(console) {}

    void beep() override {
        // A bell byte in a pipe or a file would only corrupt the output.
        if (console_.isTerminal()) {
            console_.writeControl("\a");
            console_.flush();
        }
    }
    void tone(int /*freq*/, int64_t ms) override { rest(ms); }
    void rest(int64_t ms) override {
        if (ms > 0) {
            console_.sleepMs(ms);
        }
    }
    void playWave(const std::string& /*file*/, WaveMode /*mode*/) override {}
    void stopWave() override {}
    bool mediaOpen(const std::string& /*file*/) override { return false; }
    void mediaPlay(MediaMode /*mode*/) override {}
    void mediaClose() override {}
    void shutdown() override {}

  private:
    Console& console_;
};

} // namespace

std::unique_ptr<Sound> makeFallbackSound(Console& console) {
    return std::make_unique<FallbackSound>(console);
}

} // namespace qv
