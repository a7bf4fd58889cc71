// The random generator: MT19937 draws after the linear-congruential state
// fill, checked against the standard library's own MT19937 engine loaded
// with the same state; and RND's reseeding as a script sees it.
#include "console/recording_console.h"
#include "console/sound.h"
#include "driver/driver.h"
#include "eval/random.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace qv {
namespace {

// std::mt19937 with its 624 state words set by the seeding rule (word 0 is
// the seed, word i = word i-1 * 1664525 + 1013904223 mod 2^32). The stream
// form is the state words followed by the position; 624 makes the first
// draw start with a full twist.
std::mt19937 referenceEngine(uint32_t seed) {
    std::ostringstream state;
    uint32_t w = seed;
    for (int i = 0; i < 624; ++i) {
        state << w << ' ';
        w = w * 1664525u + 1013904223u;
    }
    state << 624;
    std::mt19937 eng;
    std::istringstream in(state.str());
    in >> eng;
    EXPECT_FALSE(in.fail()) << "the engine did not accept the state";
    return eng;
}

TEST(Mt19937, DrawsMatchTheReferenceEngineAcrossSeveralTwists) {
    for (uint32_t seed : {0u, 1u, 5489u, 0xFFFFFFFDu, 0x80000000u}) {
        Mt19937 gen;
        gen.seed(seed);
        std::mt19937 ref = referenceEngine(seed);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(gen.nextU32(), ref()) << "seed " << seed << ", draw " << i;
        }
    }
}

TEST(Mt19937, ReseedingRestartsTheSequence) {
    Mt19937 gen;
    gen.seed(42);
    std::vector<uint32_t> first;
    for (int i = 0; i < 700; ++i)
        first.push_back(gen.nextU32());
    gen.seed(42);
    for (int i = 0; i < 700; ++i)
        ASSERT_EQ(gen.nextU32(), first[static_cast<size_t>(i)]) << i;
}

TEST(Mt19937, DoubleIsTheWordOver2To32) {
    Mt19937 gen;
    gen.seed(7);
    std::mt19937 ref = referenceEngine(7);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(gen.nextDouble(), ref() / 4294967296.0);
}

TEST(SeedFromNumber, TruncatesAndKeepsTheLow32Bits) {
    struct Case {
        double s;
        uint32_t seed;
    };
    const Case cases[] = {
        {7, 7u},
        {7.9, 7u},
        {-3, 0xFFFFFFFDu},
        {-3.7, 0xFFFFFFFDu},
        {4294967296.0 + 5, 5u},
        {-4294967296.0 * 3, 0u},
        {0, 0u},
    };
    for (const Case &c : cases)
        EXPECT_EQ(seedFromNumber(c.s, 123.456), c.seed) << c.s;
}

TEST(SeedFromNumber, MinusOneUsesTheClockBits) {
    // xor of the high and low halves of the reading's bit pattern
    const double reading = 1.5; // 0x3FF8000000000000
    EXPECT_EQ(seedFromNumber(-1, reading), 0x3FF80000u);
    EXPECT_EQ(seedFromNumber(-1.5, reading), 0x3FF80000u); // truncates to -1
    EXPECT_NE(seedFromNumber(-1, 2.0), seedFromNumber(-1, 3.0));
}

TEST(SeedFromNumber, NanAndHugeValuesAreDefined) {
    EXPECT_EQ(seedFromNumber(std::numeric_limits<double>::quiet_NaN(), 0), 0u);
    EXPECT_EQ(seedFromNumber(-1e300, 0), 0u);         // saturates to INT64_MIN
    EXPECT_EQ(seedFromNumber(1e300, 0), 0xFFFFFFFFu); // saturates to INT64_MAX
}

std::string runScript(const std::string &source) {
    RecordingConsole con;
    auto sound = makeFallbackSound(con);
    Interpreter in(con, *sound, true);
    runProgram(in, source);
    return con.text();
}

TEST(Rnd, NegativeArgumentReseedsAndDrawsAsTheReference) {
    // RND(-3) seeds with -3 and returns the first draw; RND and RND(2) go on.
    std::mt19937 ref = referenceEngine(0xFFFFFFFDu);
    std::string expected;
    for (int round = 0; round < 2; ++round) {
        if (round == 1)
            ref = referenceEngine(0xFFFFFFFDu);
        for (int i = 0; i < 3; ++i)
            expected += numberToText(ref() / 4294967296.0) + "\n";
    }
    EXPECT_EQ(runScript("PRINT RND(-3)\nPRINT RND\nPRINT RND(2)\n"
                        "PRINT RND(-3)\nPRINT rnd\nPRINT RND(0)\n"),
              expected);
}

TEST(Randomize, SeedsAsRndWithTheNegatedSeed) {
    // RANDOMIZE s seeds with -s, truncated: 3 and 3.9 seed with -3, -5 with
    // 5; 1 seeds with -1 as a number, not from the clock.
    struct Case {
        const char *statement;
        uint32_t seed;
    };
    const Case cases[] = {
        {"RANDOMIZE 3", 0xFFFFFFFDu},
        {"RANDOMIZE 3.9", 0xFFFFFFFDu},
        {"RANDOMIZE -5", 5u},
        {"RANDOMIZE 1", 0xFFFFFFFFu},
        {"RANDOMIZE 0", 0u},
    };
    for (const Case &c : cases) {
        std::mt19937 ref = referenceEngine(c.seed);
        std::string expected;
        for (int i = 0; i < 3; ++i)
            expected += numberToText(ref() / 4294967296.0) + "\n";
        EXPECT_EQ(runScript(std::string(c.statement) + "\nPRINT RND\nPRINT RND\nPRINT RND(2)\n"),
                  expected)
            << c.statement;
    }
}

} // namespace
} // namespace qv
