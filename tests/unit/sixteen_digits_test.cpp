// The 16-digit store rule and the number text done in integer arithmetic,
// against the same done through std::to_chars and back, on values drawn where
// the two could part: decimal ties and near-ties, binary midpoints, powers of
// ten, integers near 2^53, subnormals, the extremes and the edges of the
// integer method's range.
#include "runtime/numtext.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <string>

namespace qv {
namespace {

// Compares the two ways of both on x and its negation; counts the values
// the integer method took.
struct Comparer {
    long exactTaken = 0;
    long compared = 0;

    void check(double x) {
        one(x);
        one(-x);
    }

    void one(double x) {
        std::string text, expected;
        appendNumberText(text, x);
        appendNumberTextByCharconv(expected, x);
        if (text != expected) {
            ADD_FAILURE() << "text of " << expected << ": " << text;
            if (++failures > 20) FAIL() << "too many differences";
        }
        if (!std::isfinite(x)) return;
        ++compared;
        double fast;
        if (!roundTo16DigitsExact(x, fast)) return;
        ++exactTaken;
        double slow = roundTo16DigitsByText(x);
        if (std::bit_cast<uint64_t>(fast) != std::bit_cast<uint64_t>(slow)) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%a", x);
            ADD_FAILURE() << "x = " << buf << " (" << numberToText(x) << "): integer method "
                          << numberToText(fast) << ", text " << numberToText(slow);
            if (++failures > 20) FAIL() << "too many differences";
        }
    }

    int failures = 0;
};

double fromText(const std::string& s) {
    double y = 0;
    std::from_chars(s.data(), s.data() + s.size(), y);
    return y;
}

// Each value and a few of its neighbours, ulp by ulp.
void withNeighbours(Comparer& c, double x, int around) {
    double up = x, down = x;
    c.check(x);
    for (int i = 0; i < around; ++i) {
        up = std::nextafter(up, std::numeric_limits<double>::infinity());
        down = std::nextafter(down, 0.0);
        c.check(up);
        c.check(down);
    }
}

TEST(RoundTo16Digits, IntegerMethodTakesTheRangeItClaims) {
    double y;
    for (double x : {1e-12 * 1.0000001, 2e-12, 0.1, 0.3, 1.5, 123456.789, 1e15 + 0.5, 1e16, 9e42,
                     -4.25e-7, -7.77e30})
        EXPECT_TRUE(roundTo16DigitsExact(x, y)) << x;
    for (double x : {0.0, -0.0, 9e-13, 1e-300, 5e-324, 1e44, 1e300,
                     std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_FALSE(roundTo16DigitsExact(x, y)) << x;
}

// Short numbers (whole below 10^15; below 10^6 with at most ten binary
// places) are taken as their own 16-digit form without rounding: the text
// way must agree on every one of them, and on their neighbours across the
// edges of that range, which go the general way.
TEST(RoundTo16Digits, ShortNumbersAreTheirOwnForm) {
    std::mt19937_64 gen(20261216);
    auto same = [](double x) {
        const double text = roundTo16DigitsByText(x);
        EXPECT_EQ(std::bit_cast<uint64_t>(roundTo16Digits(x)), std::bit_cast<uint64_t>(text))
            << numberToText(x);
    };
    for (int i = 0; i < 200000; ++i) {
        const int places = static_cast<int>(gen() % 11);
        const double x =
            std::ldexp(static_cast<double>(gen() % (uint64_t{1000000} << places)), -places);
        ASSERT_TRUE(shortNumber(x)) << x;
        EXPECT_EQ(roundTo16DigitsByText(x), x) << numberToText(x);
        same(x);
        same(-x);
        same(std::nextafter(x, 1e7));
    }
    for (double edge : {1e6, 1e15}) {
        double up = edge, down = edge;
        for (int i = 0; i < 2000; ++i) {
            same(up = std::nextafter(up, 1e300));
            same(down = std::nextafter(down, 0.0));
        }
    }
    EXPECT_FALSE(shortNumber(1e6 - 1.0 / 2048)); // eleven binary places
    EXPECT_FALSE(shortNumber(1e6 + 0.5));
    EXPECT_TRUE(shortNumber(999999.9990234375)); // 999999 + 1023/1024
}

TEST(RoundTo16Digits, KnownRoundings) {
    struct Case {
        double x;
        double stored;
    };
    const Case cases[] = {
        {0.1 + 0.2, 0.3},
        {1.0 / 3, 0.3333333333333333},
        {0.7 + 0.1, 0.7999999999999999},
        {1e16 + 2, 1e16},
        {12345678901234567.0, 1.234567890123457e16},
        {1125899906842624.5, 1125899906842624}, // a tie: to the even digit
        {1125899906842625.5, 1125899906842626}, // a tie: to the even digit
        {9999999999999999.5, 1e16},             // carries into a 17th digit
        {-2.0 / 3, -0.6666666666666666},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(roundTo16Digits(c.x), c.stored) << numberToText(c.x);
        EXPECT_EQ(roundTo16DigitsByText(c.x), c.stored) << numberToText(c.x);
    }
}

TEST(NumberText, EachNotation) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {123456789012345.6, "123456789012345.6"},
        {1000000000000000.5, "1000000000000000"}, // a tie: to the even digit
        {9999999999999998, "9999999999999998"},
        {1.5e16, "1.5e+16"},
        {123456789012345678.0, "1.234567890123457e+17"},
        {-2.5e42, "-2.5e+42"},
        {0.5, "0.5"},
        {-0.000123, "-0.000123"},
        {0.00001234, "1.234e-05"},
        {1.0 / 7 * 1e-9, "1.428571428571429e-10"},
        {1e-300 / 3, "3.333333333333333e-301"},
        {4.5e300, "4.5e+300"},
        {-7.0, "-7"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(numberToText(c.x), c.text) << c.text;
}

TEST(RoundTo16Digits, IntegerMethodAgreesWithCharconvOnHardCases) {
    std::mt19937_64 gen(20261216);
    Comparer c;

    // Exact decimal ties: x = odd / 2^(j+1) whose 17-digit expansion ends
    // in 5, i.e. odd * 5^j between 2e15 and 2e16; and the integers + 1/2.
    for (int j = 0; j <= 30; ++j) {
        double p5 = std::pow(5.0, j);
        double lo = std::ceil(2e15 / p5), hi = std::floor(2e16 / p5);
        if (hi < lo || hi >= 9007199254740992.0) continue;
        std::uniform_int_distribution<uint64_t> odd(static_cast<uint64_t>(lo),
                                                    static_cast<uint64_t>(hi));
        for (int i = 0; i < 20000; ++i) {
            uint64_t v = odd(gen) | 1;
            withNeighbours(c, std::ldexp(static_cast<double>(v), -(j + 1)), 2);
        }
    }

    // Near-ties and carries in any decade: 17-digit decimals ending in 5,
    // runs of nines and of zeros, read to the nearest double, and their
    // neighbours.
    std::uniform_int_distribution<uint64_t> digits16(1000000000000000ULL, 9999999999999999ULL);
    std::uniform_int_distribution<int> decade(-340, 320);
    const char* fixedDigits[] = {"99999999999999995", "99999999999999985", "10000000000000005",
                                 "10000000000000015", "99999999999999999", "10000000000000000",
                                 "12345678901234565", "50000000000000005"};
    for (int i = 0; i < 250000; ++i) {
        std::string s = std::to_string(digits16(gen)) + "5e" + std::to_string(decade(gen));
        withNeighbours(c, fromText(s), 1);
    }
    for (int p = -340; p <= 320; ++p)
        for (const char* d : fixedDigits)
            withNeighbours(c, fromText(std::string(d) + "e" + std::to_string(p)), 3);

    // Powers of ten and their neighbours.
    for (int p = -330; p <= 310; ++p)
        withNeighbours(c, fromText("1e" + std::to_string(p)), 8);

    // Binary midpoints: a 16-digit decimal nearest the point halfway between
    // two doubles makes the read-back the hard part.
    std::uniform_real_distribution<double> unit(1, 2);
    std::uniform_int_distribution<int> binade(-60, 160);
    for (int i = 0; i < 250000; ++i) {
        double y = std::ldexp(unit(gen), binade(gen));
        long double mid = (static_cast<long double>(y) + std::nextafter(y, 1e300)) / 2;
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.15Le", mid);
        withNeighbours(c, fromText(buf), 1);
    }

    // Integers and half-integers near 2^53, 1e15, 1e16 and 1e17.
    for (double base : {9007199254740992.0, 1e15, 1e16, 1e17, 4503599627370496.0})
        for (int d = -3000; d <= 3000; ++d) {
            c.check(base + d);
            c.check(base + d + 0.5);
            c.check(base + d + 0.25);
        }

    // The edges of the integer method's range.
    for (const char* edge : {"1e-12", "9.9999999999999995e-13", "1.0000000000000005e-12", "1e43",
                             "9.9999999999999995e42", "1e42"})
        withNeighbours(c, fromText(edge), 2000);

    // Random bit patterns: every exponent, subnormals included.
    std::uniform_int_distribution<uint64_t> bits;
    for (int i = 0; i < 400000; ++i)
        c.check(std::bit_cast<double>(bits(gen)));
    // Uniform over the decades the integer method covers.
    std::uniform_real_distribution<double> logMag(-13, 44);
    for (int i = 0; i < 400000; ++i)
        c.check(std::pow(10.0, logMag(gen)));

    EXPECT_GT(c.compared, 4000000);
    // Most of these values fall inside the integer method's range; a
    // generator that missed it would test nothing.
    EXPECT_GT(c.exactTaken, c.compared / 2);
}

TEST(Val, PlainDecimalsReadAsStrtodReadsThem) {
    // VAL reads short plain decimals without strtod; every text here must
    // still give strtod's double, bit for bit.
    std::mt19937_64 gen(7);
    std::uniform_int_distribution<int> len(0, 20), pick(0, 9);
    const char* tails[] = {"", "", "", " ", "x", "e5", "E-3", "d2", ",5", "abc", ".7", "e"};
    std::uniform_int_distribution<std::size_t> tail(0, std::size(tails) - 1);
    auto check = [](const std::string& t) {
        double expected = std::strtod(t.c_str(), nullptr);
        double got = textToNumber(t);
        if (t.find_first_of("dD") != std::string::npos) return; // D exponents: VAL's own rule
        ASSERT_EQ(std::bit_cast<uint64_t>(got), std::bit_cast<uint64_t>(expected)) << t;
    };
    for (int i = 0; i < 300000; ++i) {
        std::string t;
        if (pick(gen) == 0) t += "  ";
        if (pick(gen) < 3) t += pick(gen) < 5 ? '-' : '+';
        for (int n = len(gen); n > 0; --n)
            t += static_cast<char>('0' + (pick(gen) < 3 ? 0 : pick(gen)));
        if (pick(gen) < 7) t += '.';
        for (int n = len(gen); n > 0; --n)
            t += static_cast<char>('0' + (pick(gen) < 3 ? 0 : pick(gen)));
        t += tails[tail(gen)];
        check(t);
    }
    std::uniform_real_distribution<double> logMag(-30, 30);
    for (int i = 0; i < 300000; ++i)
        check(numberToText(std::pow(10.0, logMag(gen))));
    for (const char* edge : {"9007199254740992", "9007199254740993", "900719925474099.3",
                             "0.9007199254740993", "9007199254740992.5", "1e22", "0.1e-3",
                             "1.0000000000000000000000001", "0.00000000000000000000001"})
        check(edge);
    EXPECT_EQ(textToNumber("0.1"), 0.1);
    EXPECT_EQ(std::bit_cast<uint64_t>(textToNumber("-0.0")), std::bit_cast<uint64_t>(-0.0));
    EXPECT_EQ(textToNumber("123456789012345678"), 123456789012345678.0);
}

} // namespace
} // namespace qv
