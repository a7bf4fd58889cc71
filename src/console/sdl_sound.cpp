// Sound through SDL2 and SDL2_mixer.
//
// SDL2 and SDL2_mixer are loaded, and the audio device opened, on the first
// sound and never before: with what they depend on (sound servers, codecs,
// windowing) they are dozens of libraries, and scripts without sound start
// as fast as ever and print nothing extra. The device is opened in one fixed
// format, signed 16-bit stereo at 44100 Hz (SDL converts for the hardware),
// which is also what SDL's disk driver writes: a raw file with no header
// that tests read back sample by sample.
//
// Tones are synthesised in the mixer's post-mix hook from a queue of
// segments, so consecutive tones join without gaps; waves play on one mixer
// channel, other media files through the mixer's music stream.
#include "console/sound.h"

#ifdef QV_HAVE_SDL

#include <SDL.h>
#include <SDL_mixer.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <numbers>
#include <thread>
#include <unistd.h>

#include "console/console.h"

namespace qv {

namespace {

constexpr int kRate = 44100;
constexpr int kChannels = 2;
constexpr int kFrameBytes = kChannels * 2;
constexpr int kBufferFrames = 1024; // about 23 ms between mixer calls
constexpr double kToneLevel = 0.3 * 32767;
constexpr int64_t kToneFadeFrames = kRate * 5 / 1000;  // 5 ms in and out
constexpr int64_t kWaveFadeFrames = kRate * 10 / 1000; // 10 ms when a wave is stopped
constexpr int kMusicFadeMs = 40;
constexpr int kWaveChannel = 0;
// The audio thread calls the mixer every buffer; this long without a call
// means the device has hung, and nothing waits on it any more.
constexpr auto kStallLimit = std::chrono::milliseconds(1500);

// The SDL2 and SDL2_mixer functions this backend calls, looked up in the
// libraries when the first sound is played (SDL2 comes in as a dependency of
// SDL2_mixer). The headers give the types; nothing is linked at build time.
#define QV_SDL_FUNCTIONS(X)                                                                        \
    X(SDL_SetHint)                                                                                 \
    X(SDL_InitSubSystem)                                                                           \
    X(SDL_QuitSubSystem)                                                                           \
    X(SDL_Quit)                                                                                    \
    X(SDL_GetError)                                                                                \
    X(SDL_RWFromFile)                                                                              \
    X(Mix_Init)                                                                                    \
    X(Mix_Quit)                                                                                    \
    X(Mix_OpenAudioDevice)                                                                         \
    X(Mix_CloseAudio)                                                                              \
    X(Mix_AllocateChannels)                                                                        \
    X(Mix_SetPostMix)                                                                              \
    X(Mix_LoadWAV_RW)                                                                              \
    X(Mix_FreeChunk)                                                                               \
    X(Mix_PlayChannelTimed)                                                                        \
    X(Mix_Playing)                                                                                 \
    X(Mix_HaltChannel)                                                                             \
    X(Mix_RegisterEffect)                                                                          \
    X(Mix_UnregisterAllEffects)                                                                    \
    X(Mix_LoadMUS)                                                                                 \
    X(Mix_FreeMusic)                                                                               \
    X(Mix_PlayMusic)                                                                               \
    X(Mix_PlayingMusic)                                                                            \
    X(Mix_FadeOutMusic)                                                                            \
    X(Mix_HaltMusic)

struct SdlLibrary {
#define QV_SDL_POINTER(name) decltype(&::name) name = nullptr;
    QV_SDL_FUNCTIONS(QV_SDL_POINTER)
#undef QV_SDL_POINTER
    void (*SDL_TLSCleanup)() = nullptr; // optional

    // False, with the reason, when the library or one of the functions is
    // missing. The library stays loaded for the life of the process: its
    // audio thread and exit handlers must not lose their code.
    bool load(std::string& why) {
        if (SDL_Quit != nullptr) return true;
        void* mixer = ::dlopen("libSDL2_mixer-2.0.so.0", RTLD_NOW | RTLD_LOCAL);
        if (mixer == nullptr) {
            const char* err = ::dlerror();
            why = err != nullptr ? err : "SDL2_mixer can't be loaded";
            return false;
        }
#define QV_SDL_LOOKUP(name)                                                                        \
    name = reinterpret_cast<decltype(name)>(::dlsym(mixer, #name));                                \
    if (name == nullptr) {                                                                         \
        why = "SDL2_mixer has no " #name;                                                          \
        SDL_Quit = nullptr;                                                                        \
        return false;                                                                              \
    }
        QV_SDL_FUNCTIONS(QV_SDL_LOOKUP)
#undef QV_SDL_LOOKUP
        // Older SDL2 releases lack it; without it a thread's SDL data is
        // left for the system to take back at exit.
        SDL_TLSCleanup = reinterpret_cast<decltype(SDL_TLSCleanup)>(::dlsym(mixer, "SDL_TLSCleanup"));
        return true;
    }
};

// One tone: a sine with raised-cosine fades at both ends. A pitch the device
// rate can't carry (at or above half of it) would only alias into a wrong,
// audible pitch, so it plays as silence of the same length.
struct ToneSegment {
    double cyclesPerFrame = 0;
    double amplitude = 0;
    int64_t frames = 0;
    int64_t pos = 0;
    int64_t fade = 0;
    double phase = 0; // in cycles, [0, 1)

    double next() {
        double env = 1.0;
        if (pos < fade) {
            env = 0.5 * (1 - std::cos(std::numbers::pi * static_cast<double>(pos) / fade));
        } else if (frames - pos <= fade) {
            env = 0.5 * (1 - std::cos(std::numbers::pi * static_cast<double>(frames - pos) / fade));
        }
        double v = amplitude * env * std::sin(2 * std::numbers::pi * phase);
        phase += cyclesPerFrame;
        if (phase >= 1) phase -= 1;
        ++pos;
        return v;
    }
};

int16_t loadSample(const Uint8* p) {
    int16_t s;
    std::memcpy(&s, p, sizeof s);
    return s;
}

void storeSample(Uint8* p, double v) {
    auto s = static_cast<int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    std::memcpy(p, &s, sizeof s);
}

// Sends stderr to /dev/null while it lives. Opening a device makes SDL and
// the sound libraries below it (ALSA above all) report every driver they
// probe and reject; the outcome is reported once, by us.
class QuietStderr {
  public:
    QuietStderr() {
        std::fflush(stderr);
        saved_ = ::dup(STDERR_FILENO);
        int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (saved_ >= 0 && null >= 0) ::dup2(null, STDERR_FILENO);
        if (null >= 0) ::close(null);
    }
    ~QuietStderr() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
    }
    QuietStderr(const QuietStderr&) = delete;
    QuietStderr& operator=(const QuietStderr&) = delete;

  private:
    int saved_ = -1;
};

struct ChunkFree {
    const SdlLibrary* lib = nullptr;
    void operator()(Mix_Chunk* c) const { lib->Mix_FreeChunk(c); }
};
struct MusicFree {
    const SdlLibrary* lib = nullptr;
    void operator()(Mix_Music* m) const { lib->Mix_FreeMusic(m); }
};

class SdlSound final : public Sound {
  public:
    explicit SdlSound(Console& console)
        : console_(console), fallback_(makeFallbackSound(console)), wave_(nullptr, {&lib_}),
          music_(nullptr, {&lib_}) {}

    ~SdlSound() override {
        shutdown();
        if (hung_) {
            // The audio thread may hold the mixer's lock forever: freeing
            // through the mixer could hang the exit, so leave it to the system.
            (void)wave_.release();
            (void)music_.release();
            return;
        }
        if (sdlTouched_) lib_.SDL_Quit();
    }

    SdlSound(const SdlSound&) = delete;
    SdlSound& operator=(const SdlSound&) = delete;

    void beep() override {
        if (!start()) return fallback_->beep();
        tone(1000, 250);
    }

    void tone(int freq, int64_t ms) override {
        if (ms < 1) return;
        if (!start()) return fallback_->tone(freq, ms);
        play(freq, ms);
    }

    // A rest needs no device: before the first sound it is a plain wait.
    void rest(int64_t ms) override {
        if (ms < 1) return;
        if (state_ != State::Open) return fallback_->rest(ms);
        play(0, ms);
    }

    void playWave(const std::string& file, WaveMode mode) override {
        if (!start()) return fallback_->playWave(file, mode);
        stopWave();
        Mix_Chunk* chunk = lib_.Mix_LoadWAV_RW(lib_.SDL_RWFromFile(file.c_str(), "rb"), 1);
        if (chunk == nullptr) {
            // A file that can't be played gives the default sound instead, so
            // the listener still hears that something was meant to play.
            beep();
            return;
        }
        wave_.reset(chunk);
        waveFading_ = false;
        waveSilent_ = false;
        if (lib_.Mix_PlayChannelTimed(kWaveChannel, chunk, mode == WaveMode::Loop ? -1 : 0, -1) <
            0) {
            wave_.reset();
            return;
        }
        // Registered after the start, which drops the effects of a channel
        // still playing; one that ended before this point may keep its own.
        lib_.Mix_UnregisterAllEffects(kWaveChannel);
        lib_.Mix_RegisterEffect(kWaveChannel, &SdlSound::waveFadeEffect, nullptr, this);
        if (mode == WaveMode::Sync) {
            console_.flush();
            if (!waitFor([&] { return lib_.Mix_Playing(kWaveChannel) == 0; })) return;
            wave_.reset();
        }
    }

    void stopWave() override {
        if (state_ != State::Open) return fallback_->stopWave();
        if (!wave_) return;
        if (lib_.Mix_Playing(kWaveChannel) != 0) {
            waveGain_ = 1.0;
            waveFading_ = true;
            if (!waitFor([&] { return waveSilent_.load() || lib_.Mix_Playing(kWaveChannel) == 0; }))
                return;
        }
        lib_.Mix_HaltChannel(kWaveChannel);
        wave_.reset();
        waveFading_ = false;
        waveSilent_ = false;
    }

    bool mediaOpen(const std::string& file) override {
        if (!start()) return fallback_->mediaOpen(file);
        mediaClose();
        Mix_Music* music = lib_.Mix_LoadMUS(file.c_str());
        if (music == nullptr) return false;
        music_.reset(music);
        return true;
    }

    void mediaPlay(MediaMode mode) override {
        if (state_ != State::Open) return fallback_->mediaPlay(mode);
        if (!music_) return;
        if (lib_.Mix_PlayMusic(music_.get(), mode == MediaMode::Loop ? -1 : 0) != 0) return;
        if (mode == MediaMode::Wait) {
            console_.flush();
            waitFor([&] { return lib_.Mix_PlayingMusic() == 0; });
        }
    }

    void mediaClose() override {
        if (state_ != State::Open) return fallback_->mediaClose();
        if (!music_) return;
        if (lib_.Mix_PlayingMusic() != 0) {
            lib_.Mix_FadeOutMusic(kMusicFadeMs);
            if (!waitFor([&] { return lib_.Mix_PlayingMusic() == 0; })) return;
        }
        lib_.Mix_HaltMusic();
        music_.reset();
    }

    // Called on the thread that ran the script, which ends after the run:
    // SDL's data for that thread (its error text) is freed here, or it
    // would be lost with the thread.
    void shutdown() override {
        closeDevice();
        if (sdlTouched_ && !hung_ && lib_.SDL_TLSCleanup != nullptr) lib_.SDL_TLSCleanup();
    }

  private:
    void closeDevice() {
        if (state_ != State::Open) return;
        stopWave();
        mediaClose();
        if (state_ != State::Open) return;
        // The last tone to its end, then one more buffer, which pushes the
        // end of the last one through SDL's converter when the hardware
        // wants another format. Closing lets SDL play out what it holds.
        if (waitFor([&] { return framesLeft_.load() == 0; })) {
            uint64_t seen = mixCalls_.load();
            waitFor([&] { return mixCalls_.load() > seen; });
        }
        if (hung_) return;
        lib_.Mix_SetPostMix(nullptr, nullptr);
        lib_.Mix_CloseAudio();
        lib_.Mix_Quit();
        lib_.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        state_ = State::Closed;
    }

    enum class State { Closed, Open, Unavailable };

    // Opens the device when it is not open yet; false when there is none.
    bool start() {
        if (state_ == State::Open) return true;
        if (state_ == State::Unavailable) return false;
        std::string why;
        {
            QuietStderr quiet;
            why = openDevice();
        }
        if (!why.empty()) {
            unavailable(why);
            return false;
        }
        lib_.Mix_AllocateChannels(1);
        framesLeft_ = 0;
        tones_.clear();
        lib_.Mix_SetPostMix(&SdlSound::postMix, this);
        state_ = State::Open;
        return true;
    }

    // Loads the libraries and opens the device; the reason when that fails.
    std::string openDevice() {
        std::string why;
        if (!lib_.load(why)) return why;
        sdlTouched_ = true;
        // SIGINT and SIGTERM stay the interpreter's.
        lib_.SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        lib_.SDL_SetHint(SDL_HINT_AUDIO_DEVICE_APP_NAME, "Quorvin");
        if (lib_.SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return orNoDevice(lib_.SDL_GetError());
        lib_.Mix_Init(MIX_INIT_FLAC | MIX_INIT_MP3 | MIX_INIT_OGG | MIX_INIT_OPUS);
        // No format changes allowed: SDL converts to whatever the hardware
        // takes, and the mixer always sees kRate, S16, stereo.
        if (lib_.Mix_OpenAudioDevice(kRate, AUDIO_S16SYS, kChannels, kBufferFrames, nullptr, 0) ==
            0)
            return {};
        why = orNoDevice(lib_.SDL_GetError());
        lib_.Mix_Quit();
        lib_.SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return why;
    }

    static std::string orNoDevice(const char* err) {
        return err != nullptr && *err != '\0' ? err : "no audio device";
    }

    void unavailable(const std::string& why) {
        state_ = State::Unavailable;
        console_.flush(); // the script's output so far comes first on a shared screen
        std::fprintf(stderr,
                     "quorvin: sound is unavailable (%s); beeps use the terminal bell, tones "
                     "and sound files are silent\n",
                     why.c_str());
        std::fflush(stderr);
    }

    // Queues a tone (silence for freq 0) and blocks for its length.
    void play(int freq, int64_t ms) {
        ToneSegment seg;
        seg.frames = ms > INT64_MAX / kRate ? INT64_MAX / 2 : ms * kRate / 1000;
        seg.frames = std::max<int64_t>(seg.frames, 1);
        seg.fade = std::min(kToneFadeFrames, seg.frames / 2);
        if (freq > 0 && 2 * static_cast<int64_t>(freq) < kRate) {
            seg.cyclesPerFrame = static_cast<double>(freq) / kRate;
            seg.amplitude = kToneLevel;
        }
        {
            std::lock_guard lock(toneMutex_);
            tones_.push_back(seg);
            framesLeft_ += seg.frames;
        }
        // What the script printed before the sound is shown while it plays,
        // on a pipe too (a terminal gets every write at once anyway).
        console_.flush();
        // Back to the script once at most two mixer buffers of this segment
        // are left: the next one is then queued in time to follow it without
        // a gap, even when the script is slow to get going again, and the
        // listener, a buffer or two behind the mixer, hears it end about now.
        if (!waitFor([&] { return framesLeft_.load() <= 2 * bufferFrames_.load(); })) {
            int64_t left;
            {
                std::lock_guard lock(toneMutex_);
                left = framesLeft_.load();
                tones_.clear();
                framesLeft_ = 0;
            }
            fallback_->rest(left * 1000 / kRate);
        }
    }

    // Polls until done() holds. A device whose audio thread has stopped
    // calling the mixer ends the wait (false) and turns sound off, so no
    // statement ever hangs on it.
    template <class Done> bool waitFor(Done done) {
        using Clock = std::chrono::steady_clock;
        uint64_t seen = mixCalls_.load();
        auto lastCall = Clock::now();
        while (!done()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            uint64_t calls = mixCalls_.load();
            if (calls != seen) {
                seen = calls;
                lastCall = Clock::now();
            } else if (Clock::now() - lastCall > kStallLimit) {
                hung_ = true;
                unavailable("the audio device stopped responding");
                return false;
            }
        }
        return true;
    }

    static void SDLCALL postMix(void* self, Uint8* stream, int len) {
        static_cast<SdlSound*>(self)->mixTones(stream, len);
    }

    // Audio thread: adds the queued tones to the mixed buffer.
    void mixTones(Uint8* stream, int len) {
        int frames = len / kFrameBytes;
        bufferFrames_ = frames;
        {
            std::lock_guard lock(toneMutex_);
            int i = 0;
            while (i < frames && !tones_.empty()) {
                ToneSegment& seg = tones_.front();
                int n = static_cast<int>(std::min<int64_t>(frames - i, seg.frames - seg.pos));
                for (int k = 0; k < n; ++k, ++i) {
                    double v = seg.next();
                    Uint8* frame = stream + static_cast<std::ptrdiff_t>(i) * kFrameBytes;
                    for (int c = 0; c < kChannels; ++c)
                        storeSample(frame + 2 * c, loadSample(frame + 2 * c) + v);
                }
                framesLeft_ -= n;
                if (seg.pos == seg.frames) tones_.pop_front();
            }
        }
        mixCalls_.fetch_add(1);
    }

    // Audio thread: once a stop is asked for, ramps the wave channel down to
    // silence instead of cutting it off with a click.
    static void SDLCALL waveFadeEffect(int /*channel*/, void* stream, int len, void* data) {
        auto* self = static_cast<SdlSound*>(data);
        if (!self->waveFading_.load()) return;
        auto* bytes = static_cast<Uint8*>(stream);
        double gain = self->waveGain_;
        const double step = 1.0 / kWaveFadeFrames;
        for (int i = 0; i + kFrameBytes <= len; i += kFrameBytes) {
            gain = std::max(0.0, gain - step);
            for (int c = 0; c < kChannels; ++c)
                storeSample(bytes + i + 2 * c, loadSample(bytes + i + 2 * c) * gain);
        }
        self->waveGain_ = gain;
        if (gain == 0.0) self->waveSilent_ = true;
    }

    SdlLibrary lib_;
    Console& console_;
    std::unique_ptr<Sound> fallback_;
    State state_ = State::Closed;
    bool sdlTouched_ = false;
    bool hung_ = false;

    std::mutex toneMutex_;
    std::deque<ToneSegment> tones_;
    std::atomic<int64_t> framesLeft_{0};
    std::atomic<int> bufferFrames_{kBufferFrames};
    std::atomic<uint64_t> mixCalls_{0};

    std::unique_ptr<Mix_Chunk, ChunkFree> wave_;
    std::atomic<bool> waveFading_{false};
    std::atomic<bool> waveSilent_{false};
    double waveGain_ = 1.0; // audio thread only while fading

    std::unique_ptr<Mix_Music, MusicFree> music_;
};

} // namespace

std::unique_ptr<Sound> makeSdlSound(Console& console) {
    return std::make_unique<SdlSound>(console);
}

} // namespace qv

#endif // QV_HAVE_SDL
