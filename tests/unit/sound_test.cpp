// Sound as a listener hears it. The interpreter runs a script under SDL's
// disk audio driver (SDL_AUDIODRIVER=disk), which writes everything the
// device plays to a raw file in the format the backend opens: signed 16-bit
// native-endian stereo at 44100 Hz, no header. The tests find the bursts of
// sound in that file and measure each one: where it starts, how long it lasts
// and its pitch from the zero crossings. No sound card is needed.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

#ifdef QV_HAVE_VORBISENC
#include <vorbis/vorbisenc.h>
#endif

#include "pty_session.h"

namespace {

namespace fs = std::filesystem;

constexpr int kRate = 44100; // the device rate the backend opens
constexpr int kLoud = 1000;  // samples above this are sound (tones are ~9800)
constexpr int kMinGapMs = 5; // shorter quiet stretches belong to the burst

double framesToMs(int64_t frames) { return frames * 1000.0 / kRate; }

struct Burst {
    int64_t start = 0; // first loud frame
    int64_t end = 0;   // one past the last loud frame
    double startMs() const { return framesToMs(start); }
    double ms() const { return framesToMs(end - start); }
};

// Stretches of sound separated by at least kMinGapMs of quiet.
std::vector<Burst> findBursts(const std::vector<int16_t>& s) {
    std::vector<Burst> out;
    const int64_t minGap = kRate * kMinGapMs / 1000;
    for (int64_t i = 0; i < static_cast<int64_t>(s.size()); ++i) {
        if (std::abs(s[i]) <= kLoud) continue;
        if (!out.empty() && i - out.back().end < minGap)
            out.back().end = i + 1;
        else
            out.push_back({i, i + 1});
    }
    return out;
}

// Pitch between two frames from the zero crossings: half a period between
// neighbouring crossings.
double pitch(const std::vector<int16_t>& s, int64_t from, int64_t to) {
    int64_t first = -1, last = -1, crossings = 0;
    for (int64_t i = std::max<int64_t>(from, 1); i < to && i < static_cast<int64_t>(s.size());
         ++i) {
        if ((s[i - 1] < 0) != (s[i] < 0)) {
            if (first < 0) first = i;
            last = i;
            ++crossings;
        }
    }
    if (crossings < 3) return 0;
    return (crossings - 1) / 2.0 / ((last - first) / static_cast<double>(kRate));
}

double pitch(const std::vector<int16_t>& s, const Burst& b) { return pitch(s, b.start, b.end); }

int peak(const std::vector<int16_t>& s, int64_t from, int64_t to) {
    int p = 0;
    for (int64_t i = std::max<int64_t>(from, 0); i < to && i < static_cast<int64_t>(s.size()); ++i)
        p = std::max(p, std::abs(static_cast<int>(s[i])));
    return p;
}

std::string readFile(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    std::ostringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A mono 16-bit PCM sine of whole cycles (so that it loops without a seam).
void writeWav(const fs::path& path, double hz, int ms, int rate = 22050) {
    const int n = rate * ms / 1000;
    std::string data;
    for (int i = 0; i < n; ++i) {
        auto v = static_cast<int16_t>(
            std::lround(0.3 * 32767 * std::sin(2 * std::numbers::pi * hz * i / rate)));
        data.push_back(static_cast<char>(v & 0xFF));
        data.push_back(static_cast<char>((v >> 8) & 0xFF));
    }
    auto u32 = [](uint32_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8),
                           static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
    };
    auto u16 = [](uint16_t v) {
        return std::string{static_cast<char>(v), static_cast<char>(v >> 8)};
    };
    std::string wav = "RIFF" + u32(36 + static_cast<uint32_t>(data.size())) + "WAVE" + "fmt " +
                      u32(16) + u16(1) + u16(1) + u32(rate) + u32(rate * 2) + u16(2) + u16(16) +
                      "data" + u32(static_cast<uint32_t>(data.size())) + data;
    std::ofstream(path, std::ios::binary) << wav;
}

struct Played {
    int status = -1;
    std::string out, err;
    double seconds = 0;
    bool audioWritten = false;
    std::vector<int16_t> left; // the left channel of the device output
    std::vector<int16_t> right;
};

class SoundTest : public ::testing::Test {
  protected:
    void SetUp() override {
#ifndef QV_HAVE_SDL
        GTEST_SKIP() << "built without SDL2_mixer: the fallback backend plays no sound";
#endif
        std::string tmpl = (fs::temp_directory_path() / "quorvin-sound.XXXXXX").string();
        ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
        dir = tmpl;
    }
    void TearDown() override {
        if (!dir.empty()) fs::remove_all(dir);
    }

    // Runs the script in batch mode in the test folder with the given SDL
    // audio driver; the disk driver writes to out.raw there.
    Played run(const std::string& source, const std::string& driver = "disk") {
        std::ofstream(dir / "s.qvs", std::ios::binary) << source;
        fs::remove(dir / "out.raw");
        std::string cmd = "cd '" + dir.string() + "' && SDL_AUDIODRIVER=" + driver +
                          " SDL_DISKAUDIOFILE=out.raw '" QV_BINARY
                          "' --batch s.qvs </dev/null >stdout 2>stderr";
        auto t0 = std::chrono::steady_clock::now();
        int rc = std::system(cmd.c_str());
        Played r;
        r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        r.out = readFile(dir / "stdout");
        r.err = readFile(dir / "stderr");
        r.audioWritten = fs::exists(dir / "out.raw");
        std::string raw = r.audioWritten ? readFile(dir / "out.raw") : std::string();
        for (std::size_t i = 0; i + 4 <= raw.size(); i += 4) {
            int16_t l, rr;
            std::memcpy(&l, raw.data() + i, 2);
            std::memcpy(&rr, raw.data() + i + 2, 2);
            r.left.push_back(l);
            r.right.push_back(rr);
        }
        return r;
    }

    fs::path dir;
};

// A script that plays a sound, rests and then sounds 440 Hz for 100 ms
// (kThenTone after it): the sound must come whole, and the tone after it.
constexpr const char* kThenTone = " : SOUND 20, 100 : SOUND 440, 100";
void expectSoundThenTone(const Played& r, double hz, double ms, double msTolerance) {
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "");
    auto b = findBursts(r.left);
    ASSERT_EQ(b.size(), 2u);
    EXPECT_NEAR(pitch(r.left, b[0]), hz, hz * 0.01);
    EXPECT_NEAR(b[0].ms(), ms, msTolerance);
    EXPECT_NEAR(pitch(r.left, b[1]), 440, 5);
    EXPECT_NEAR(b[1].ms(), 100, 6);
}

struct Heard {
    double hz;
    double ms;
};

// Each script's sound, burst by burst.
TEST_F(SoundTest, TonesHaveTheirPitchAndLength) {
    struct Case {
        const char* source;
        std::vector<Heard> bursts;
    };
    const Case cases[] = {
        {"SOUND 440, 600", {{440, 600}}},
        {"BEEP", {{1000, 250}}},
        {"BELL", {{1000, 250}}},
        // Frequency and duration are rounded down; 37 Hz is the lowest tone.
        {"SOUND 37.9, 300.7", {{37, 300}}},
        {"SOUND 32767 / 2, 100 : SOUND 20, 200 : SOUND 2000, 100", {{16383, 100}, {2000, 100}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        Played r = run(c.source);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, ""); // the device opened: nothing to report
        ASSERT_TRUE(r.audioWritten);
        EXPECT_EQ(r.left, r.right);
        auto bursts = findBursts(r.left);
        ASSERT_EQ(bursts.size(), c.bursts.size());
        for (std::size_t i = 0; i < bursts.size(); ++i) {
            EXPECT_NEAR(pitch(r.left, bursts[i]), c.bursts[i].hz, c.bursts[i].hz * 0.01);
            // The fades take about a millisecond at each end below kLoud.
            EXPECT_NEAR(bursts[i].ms(), c.bursts[i].ms, 6);
        }
    }
}

TEST_F(SoundTest, OutOfRangeFrequenciesWaitInSilence) {
    // Below 37 Hz a silent wait of the same length; 30000 Hz is beyond what
    // the device rate can carry and plays as silence rather than as an alias
    // (which would be an audible 14100 Hz).
    for (const char* source : {"SOUND 440, 150 : SOUND 36, 300 : SOUND 880, 150",
                               "SOUND 440, 150 : SOUND 30000, 300 : SOUND 880, 150"}) {
        SCOPED_TRACE(source);
        Played r = run(source);
        EXPECT_EQ(r.status, 0);
        auto b = findBursts(r.left);
        ASSERT_EQ(b.size(), 2u);
        EXPECT_NEAR(pitch(r.left, b[0]), 440, 5);
        EXPECT_NEAR(pitch(r.left, b[1]), 880, 9);
        double gap = b[1].startMs() - b[0].startMs() - b[0].ms();
        // The rest follows the first tone exactly (the fades add a millisecond).
        // A script held up on a busy machine may add to it, never take away;
        // twice the rest would be a fault.
        EXPECT_GE(gap, 294);
        EXPECT_LT(gap, 600);
    }
}

TEST_F(SoundTest, DeviceOpensOnlyForSound) {
    // No sound statement, a zero-length tone and a silent wait: no device.
    Played r = run("PRINT 1 + 1 : SOUND 440, 0 : SOUND 440, -5 : SOUND 20, 10 : PLAYSOUND \"\"");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2\n");
    EXPECT_EQ(r.err, "");
    EXPECT_FALSE(r.audioWritten);
}

TEST_F(SoundTest, WithoutADeviceSoundFallsBackQuietly) {
    writeWav(dir / "a.wav", 880, 500);
    Played r = run("BEEP : SOUND 440, 300 : PLAYSOUND \"a.wav\" : PLAYSOUND \"x.mp3\"\n"
                   "SOUND 880, 100 : PRINT \"done\"",
                   "no-such-driver");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "Error playing audio file: x.mp3\ndone\n");
    // Said once on stderr; the only other line there is the place of the
    // PLAYSOUND message.
    EXPECT_EQ(r.err.rfind("quorvin: sound is unavailable (", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find("quorvin: sound is unavailable (", 1), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_NE(r.err.find("\n  at s.qvs:1: "), std::string::npos) << r.err;
    EXPECT_FALSE(r.audioWritten);
    // The tones still take their time.
    EXPECT_GE(r.seconds, 0.4);
}

// A ".wav" file plays as a wave; any other file goes the media way: opened,
// played (waiting, looping or neither) and closed. Here the media file is a
// WAV under another name, which the media player decodes by its content.
TEST_F(SoundTest, FilesPlaySyncAsyncAndLooped) {
    writeWav(dir / "a.wav", 880, 500);
    // At the device rate: the mixer's music stream (SDL2_mixer 2.6) drops
    // its last buffer, about 23 ms, when it has to resample a file.
    writeWav(dir / "a.sound", 880, 500, kRate);
    for (std::string file : {"a.wav", "a.sound"}) {
        std::string play = "PLAYSOUND \"" + file + "\"";
        {
            SCOPED_TRACE(file + " sync: the tone follows the sound");
            expectSoundThenTone(run(play + kThenTone), 880, 500, 6);
        }
        {
            SCOPED_TRACE(file + " async: the tone sounds over it");
            Played r = run(play + ", \" ASYNC \" : SOUND 20, 100 : SOUND 440, 100 : SOUND 20, 600");
            auto b = findBursts(r.left);
            ASSERT_EQ(b.size(), 1u);
            EXPECT_NEAR(b[0].ms(), 500, 6);
            EXPECT_NEAR(pitch(r.left, b[0].start, b[0].start + kRate * 80 / 1000), 880, 15);
        }
        {
            SCOPED_TRACE(file + " loop: on until stopped, then silence");
            Played r = run(play + ", \"loop\" : SOUND 20, 1300 : PLAYSOUND \"\"\n" +
                           "SOUND 20, 200 : SOUND 440, 100");
            auto b = findBursts(r.left);
            ASSERT_EQ(b.size(), 2u);
            EXPECT_NEAR(pitch(r.left, b[0]), 880, 9);
            EXPECT_GT(b[0].ms(), 1100);
            EXPECT_LT(b[0].ms(), 1500);
            EXPECT_NEAR(pitch(r.left, b[1]), 440, 5);
            EXPECT_NEAR(b[1].ms(), 100, 6);
        }
    }
}

TEST_F(SoundTest, NewWaveReplacesTheOld) {
    writeWav(dir / "a.wav", 880, 500);
    writeWav(dir / "b.wav", 440, 500);
    Played r = run("PLAYSOUND \"a.wav\", \"loop\" : SOUND 20, 400\n"
                   "PLAYSOUND \"b.wav\", \"loop\" : SOUND 20, 400 : PLAYSOUND \"\"");
    auto b = findBursts(r.left);
    ASSERT_FALSE(b.empty());
    int64_t start = b.front().start, end = b.back().end;
    EXPECT_GT(framesToMs(end - start), 650);
    EXPECT_LT(framesToMs(end - start), 1000);
    const int64_t ms250 = kRate / 4, ms50 = kRate / 20;
    EXPECT_NEAR(pitch(r.left, start + ms50, start + ms250), 880, 9);
    EXPECT_NEAR(pitch(r.left, end - ms250, end - ms50), 440, 5);
}

TEST_F(SoundTest, PlaybackEndsWithTheRunAndAtSystem) {
    writeWav(dir / "a.wav", 880, 500);
    for (const char* ending : {"", "SYSTEM 3"}) {
        SCOPED_TRACE(ending);
        Played r = run(std::string("PLAYSOUND \"a.wav\", \"loop\" : SOUND 20, 700\n") + ending);
        EXPECT_EQ(r.status, *ending ? 3 : 0);
        EXPECT_EQ(r.err, "");
        auto b = findBursts(r.left);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_GT(b[0].ms(), 550);
        EXPECT_LT(b[0].ms(), 900);
        // Stopped with a short fade, not cut off with a click.
        EXPECT_LT(peak(r.left, b[0].end - kRate / 500, b[0].end),
                  0.6 * peak(r.left, b[0].start + kRate / 10, b[0].end - kRate / 10));
    }
}

TEST_F(SoundTest, UnplayableWaveGivesTheDefaultSound) {
    std::ofstream(dir / "text.wav") << "not a sound\n";
    for (const char* source : {"PLAYSOUND \"missing.wav\"", "PLAYSOUND \"text.wav\", \"loop\""}) {
        SCOPED_TRACE(source);
        Played r = run(source);
        EXPECT_EQ(r.out, "");
        auto b = findBursts(r.left);
        ASSERT_EQ(b.size(), 1u);
        EXPECT_NEAR(pitch(r.left, b[0]), 1000, 10);
        EXPECT_NEAR(b[0].ms(), 250, 6);
    }
}

// On a terminal without an audio device BEEP and BELL still ring the bell;
// a build with SDL2_mixer says once, on the same screen, that sound is off.
TEST(SoundOnTerminal, WithoutADeviceTheBellRings) {
    std::string tmpl = (fs::temp_directory_path() / "quorvin-bell.XXXXXX").string();
    ASSERT_NE(::mkdtemp(tmpl.data()), nullptr);
    fs::path dir = tmpl;
    std::ofstream(dir / "s.qvs") << "BEEP : PRINT \"between\" : BELL : SOUND 440, 50\n";
    ::setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    qvtest::PtySession s;
    s.start("s.qvs", dir.string());
    ::unsetenv("SDL_AUDIODRIVER");
    EXPECT_TRUE(s.waitFor("Execution complete."));
    EXPECT_EQ(s.pressUntilExit("x"), 0);
    EXPECT_EQ(std::count(s.seen.begin(), s.seen.end(), '\a'), 2) << s.seen;
#ifdef QV_HAVE_SDL
    std::size_t at = s.seen.find("quorvin: sound is unavailable");
    EXPECT_NE(at, std::string::npos);
    EXPECT_EQ(s.seen.find("quorvin: sound is unavailable", at + 1), std::string::npos);
#endif
    fs::remove_all(dir);
}

#ifdef QV_HAVE_VORBISENC
// An Ogg Vorbis file of a sine, encoded with libvorbisenc.
void writeOgg(const fs::path& path, double hz, int ms, int rate = 44100) {
    std::ofstream f(path, std::ios::binary);
    vorbis_info vi;
    vorbis_info_init(&vi);
    ASSERT_EQ(vorbis_encode_init_vbr(&vi, 1, rate, 0.5f), 0);
    vorbis_comment vc;
    vorbis_comment_init(&vc);
    vorbis_dsp_state vd;
    vorbis_analysis_init(&vd, &vi);
    vorbis_block vb;
    vorbis_block_init(&vd, &vb);
    ogg_stream_state os;
    ogg_stream_init(&os, 1);
    ogg_packet header, comments, codebooks;
    vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
    ogg_stream_packetin(&os, &header);
    ogg_stream_packetin(&os, &comments);
    ogg_stream_packetin(&os, &codebooks);
    ogg_page page;
    auto writePage = [&] {
        f.write(reinterpret_cast<const char*>(page.header), page.header_len);
        f.write(reinterpret_cast<const char*>(page.body), page.body_len);
    };
    while (ogg_stream_flush(&os, &page) != 0)
        writePage();

    const int n = rate * ms / 1000;
    float** buf = vorbis_analysis_buffer(&vd, n);
    for (int i = 0; i < n; ++i)
        buf[0][i] = static_cast<float>(0.3 * std::sin(2 * std::numbers::pi * hz * i / rate));
    vorbis_analysis_wrote(&vd, n);
    vorbis_analysis_wrote(&vd, 0);
    ogg_packet packet;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
        vorbis_analysis(&vb, nullptr);
        vorbis_bitrate_addblock(&vb);
        while (vorbis_bitrate_flushpacket(&vd, &packet) == 1) {
            ogg_stream_packetin(&os, &packet);
            while (ogg_stream_pageout(&os, &page) != 0)
                writePage();
        }
    }
    while (ogg_stream_flush(&os, &page) != 0)
        writePage();
    ogg_stream_clear(&os);
    vorbis_block_clear(&vb);
    vorbis_dsp_clear(&vd);
    vorbis_comment_clear(&vc);
    vorbis_info_clear(&vi);
}
#endif

TEST_F(SoundTest, OggVorbisFilePlays) {
#ifndef QV_HAVE_VORBISENC
    GTEST_SKIP() << "libvorbisenc is not installed: no way to make an Ogg fixture";
#else
    writeOgg(dir / "t.ogg", 660, 400);
    // Vorbis is lossy and pads its blocks: a little more room for the length.
    expectSoundThenTone(run(std::string("PLAYSOUND \"t.ogg\"") + kThenTone), 660, 400, 15);
#endif
}

} // namespace
