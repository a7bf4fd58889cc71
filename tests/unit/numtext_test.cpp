// Number text and the VAL conversion: the two rules every stored and
// printed number goes through.
#include "runtime/numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>

namespace qv {
namespace {

TEST(NumberText, SixteenSignificantDigits) {
    struct Case {
        double x;
        const char* text;
    };
    const Case cases[] = {
        {100, "100"},
        {0.1, "0.1"},
        {0.1 + 0.2, "0.3"},
        {1.0 / 3, "0.3333333333333333"},
        {2.0 / 3, "0.6666666666666666"},
        {1e21, "1e+21"},
        {1e15, "1000000000000000"},
        {1e16, "1e+16"},
        {9007199254740993.0, "9007199254740992"},
        {12345678901234567.0, "1.234567890123457e+16"},
        {-0.0, "-0"},
        {-2.5, "-2.5"},
        {1e-5, "1e-05"},
        {0.0001, "0.0001"},
        {123456.789, "123456.789"},
        {5e-324, "4.940656458412465e-324"},
        {std::numeric_limits<double>::max(), "1.797693134862316e+308"},
    };
    for (const Case& c : cases) EXPECT_EQ(numberToText(c.x), c.text) << c.text;
}

TEST(NumberText, InfinityAndNaNReadBackThroughVal) {
    const double inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(textToNumber(numberToText(inf)), inf);
    EXPECT_EQ(textToNumber(numberToText(-inf)), -inf);
    EXPECT_TRUE(std::isnan(textToNumber(numberToText(std::nan("")))));
    EXPECT_TRUE(std::isnan(textToNumber(numberToText(-std::nan("")))));
}

TEST(Val, ConversionRules) {
    struct Case {
        const char* text;
        double value;
    };
    const Case cases[] = {
        {"", 0},
        {"   ", 0},
        {"12abc", 12},
        {"abc", 0},
        {"  -3e-2", -0.03},
        {"1.5D3", 1500},
        {"2d-1", 0.2},
        {"+7", 7},
        {".5", 0.5},
        {"1e", 1},
        {"&HFF", 255},
        {"&hff", 255},
        {"&H1g", 1},
        {"&B101", 5},
        {"&b102", 2},
        {"&O17", 15},
        {"&17", 15},    // octal without a letter
        {"&18", 1},     // 8 is not an octal digit
        {"&", 0},
        {"&H", 0},
        {"&HFFFFFFFFFFFFFFFF", -1},
        {"&H10000000000000000", 0}, // wraps like a 64-bit register
        {"0x1F", 0},
        {"0X1", 0},
        {"  0x1F", 0},
        {"\t0x1F", 0}, // other white space before it is left to strtod
        {"-0x1F", 0},
        {"+\n0x1F", 0},
        {"RAT:1/2", 0},
        {"true", 0},
        {"1,5", 1},
    };
    for (const Case& c : cases) EXPECT_EQ(textToNumber(c.text), c.value) << '"' << c.text << '"';
}

// Number literals: the longest decimal prefix, read as strtod reads it;
// plain digit strings of up to 15 digits are read without strtod.
TEST(DecimalPrefix, AgreesWithStrtodOnTheValidPrefix) {
    struct Case {
        const char* text;
        const char* prefix;
    };
    const Case cases[] = {
        {"0", "0"}, {"7", "7"}, {"007", "007"}, {"123456789012345", "123456789012345"},
        {"999999999999999", "999999999999999"}, {"1234567890123456", "1234567890123456"},
        {"98765432109876543210", "98765432109876543210"}, {"12abc", "12"}, {"12r", "12"},
        {"12.5", "12.5"}, {"12.", "12."}, {".5", ".5"}, {"12e3", "12e3"}, {"12e", "12"},
        {"12e+", "12"}, {"1.5e-3x", "1.5e-3"}, {"12/7r", "12"}, {"", ""}, {".", "."},
    };
    for (const Case& c : cases) {
        const std::string prefix = c.prefix;
        const double expected =
            prefix.empty() || prefix == "." ? 0 : std::strtod(prefix.c_str(), nullptr);
        EXPECT_EQ(decimalPrefixValue(c.text), expected) << c.text;
    }
}

TEST(NumberText, RoundTo16DigitsAgreesWithTheText) {
    // A number cell holds roundTo16Digits(x); it must be the double that the
    // text numberToText(x) reads back as, and print as that same text.
    std::mt19937_64 gen(12345);
    std::uniform_real_distribution<double> mant(-1, 1);
    std::uniform_int_distribution<int> expo(-320, 308);
    for (int i = 0; i < 20000; ++i) {
        double x = std::ldexp(mant(gen), expo(gen) / 3) * std::pow(10.0, expo(gen) % 20);
        if (!std::isfinite(x)) continue;
        std::string t = numberToText(x);
        double r = roundTo16Digits(x);
        ASSERT_EQ(r, textToNumber(t)) << t;
        ASSERT_EQ(numberToText(r), t) << t;
    }
    EXPECT_EQ(roundTo16Digits(0.1 + 0.2), 0.3);
    EXPECT_EQ(roundTo16Digits(1e16 + 1), 1e16);
}

TEST(ValueText, StoredFormsOfEachKind) {
    EXPECT_EQ(valueToText(Value::boolean(true)), "true");
    EXPECT_EQ(valueToText(Value::boolean(false)), "false");
    EXPECT_EQ(valueToText(Value::number(2.0 / 3)), "0.6666666666666666");
    EXPECT_EQ(valueToText(Value::str("12abc")), "12abc");
    EXPECT_EQ(valueToText(Value::rational(3, 4)), "RAT:3/4");
    EXPECT_EQ(valueToText(Value::complex(1, -2)), "CPLX:1,-2");
}

} // namespace
} // namespace qv
