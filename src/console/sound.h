// Sound: beeps, tones, wave files and other media files.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace qv {

class Console;

enum class WaveMode { Sync, Async, Loop };
enum class MediaMode { Wait, Async, Loop };

class Sound {
  public:
    virtual ~Sound() = default;
    // 1000 Hz for 250 ms.
    virtual void beep() = 0;
    // freq 37..32767 Hz, blocks for ms milliseconds.
    virtual void tone(int freq, int64_t ms) = 0;
    // Silence for ms milliseconds, blocking; after a tone it starts exactly
    // where the tone ends, so rests keep a tune in time.
    virtual void rest(int64_t ms) = 0;
    // A new wave replaces the one playing; Sync returns when the sound ends.
    virtual void playWave(const std::string& file, WaveMode mode) = 0;
    virtual void stopWave() = 0;
    // Media files (anything but .wav): open fails -> false.
    virtual bool mediaOpen(const std::string& file) = 0;
    virtual void mediaPlay(MediaMode mode) = 0;
    virtual void mediaClose() = 0;
    // The end of a run (SYSTEM included): asynchronous and looping playback
    // stops, a tone still sounding is played to its end, and the audio device
    // is released. A later sound opens it again.
    virtual void shutdown() = 0;
};

// Terminal bell for beeps (only when the console is a terminal), silent waits
// for tones, no wave playback, media files that never open.
std::unique_ptr<Sound> makeFallbackSound(Console& console);

// The best sound backend this build and machine offer. With SDL2_mixer the
// audio device is opened on the first sound only; when it can't be opened
// the backend says so once on stderr and behaves as the fallback.
std::unique_ptr<Sound> makeSound(Console& console);

#ifdef QV_HAVE_SDL
// Sound through SDL2_mixer (see sdl_sound.cpp).
std::unique_ptr<Sound> makeSdlSound(Console& console);
#endif

} // namespace qv
