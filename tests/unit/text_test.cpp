// Text handles and the values that hold them: sharing, and changes that
// never show through another holder.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/text.h"
#include "runtime/value.h"

namespace qv {
namespace {

TEST(Text, ChangesThroughOneHandleNeverShowThroughAnother) {
    Text a(std::string("abc"));
    Text b = a; // shared
    EXPECT_FALSE(a.unique());
    const char* before = a.str().data();
    a.edit() += "def";
    EXPECT_EQ(a.str(), "abcdef");
    EXPECT_EQ(b.str(), "abc");
    EXPECT_EQ(b.str().data(), before); // the untouched holder kept the buffer
    EXPECT_TRUE(a.unique());
    EXPECT_TRUE(b.unique());

    // Alone on its buffer, a handle changes it in place.
    const char* own = a.str().data();
    a.edit().resize(2);
    EXPECT_EQ(a.str().data(), own);

    Text c = b;
    c.assign("new");
    EXPECT_EQ(b.str(), "abc");
    EXPECT_EQ(c.str(), "new");
}

TEST(Text, TakeMovesOutOnlyWhenAlone) {
    Text a(std::string(100, 'x'));
    Text b = a;
    std::string got = a.take(); // shared: copied
    EXPECT_EQ(got, std::string(100, 'x'));
    EXPECT_EQ(b.str(), std::string(100, 'x'));
    EXPECT_TRUE(a.empty());
    const char* buf = b.str().data();
    std::string moved = b.take(); // alone: the buffer itself
    EXPECT_EQ(moved.data(), buf);
    EXPECT_TRUE(b.empty());
}

TEST(Text, EmptyTextsAndManyHolders) {
    Text e;
    EXPECT_TRUE(e.empty());
    EXPECT_EQ(e.str(), "");
    e.edit() += "grown";
    EXPECT_EQ(e.str(), "grown");
    EXPECT_TRUE(Text(std::string()).empty());

    std::vector<Text> many(1000, Text(std::string("shared")));
    many[500].edit() += "!";
    for (std::size_t i = 0; i < many.size(); ++i)
        EXPECT_EQ(many[i].str(), i == 500 ? "shared!" : "shared");
    many.clear(); // every count dropped; the sanitizer run checks nothing leaks
}

TEST(Value, TwentyFourBytesAndEveryPartReadable) {
    EXPECT_EQ(sizeof(Value), 24u);
    struct Row {
        Value v;
        ValueKind kind;
        double num, im;
        int64_t rnum, rden;
        const char* text;
    };
    const Row rows[] = {
        {Value::number(2.5), ValueKind::Number, 2.5, 0, 0, 1, ""},
        {Value::boolean(true), ValueKind::Boolean, 1, 0, 0, 1, ""},
        {Value::complex(1, -2), ValueKind::Complex, 1, -2, 0, 1, ""},
        {Value::rational(-3, 4), ValueKind::Rational, -0.75, 0, -3, 4, ""},
        {Value::str("hi"), ValueKind::Text, 0, 0, 0, 1, "hi"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(r.v.kind, r.kind);
        EXPECT_EQ(r.v.num(), r.num);
        EXPECT_EQ(r.v.im(), r.im);
        EXPECT_EQ(r.v.rnum(), r.rnum);
        EXPECT_EQ(r.v.rden(), r.rden);
        EXPECT_EQ(r.v.text(), r.text);
    }
}

TEST(Value, CopiesAndAssignmentsAcrossKinds) {
    Value t = Value::str("text");
    Value u = t; // shares
    u.editText() += "!";
    EXPECT_EQ(t.text(), "text");
    EXPECT_EQ(u.text(), "text!");

    u = Value::number(3); // text to number: the text is let go
    EXPECT_EQ(u.num(), 3);
    EXPECT_EQ(u.text(), "");
    u = t; // number to text
    EXPECT_EQ(u.text(), "text");
    t = Value::complex(1, 1);
    EXPECT_EQ(u.text(), "text");
    Value& same = u;
    u = same; // assignment to itself keeps the value
    EXPECT_EQ(u.text(), "text");
    Value m = std::move(u);
    EXPECT_EQ(m.text(), "text");
    EXPECT_EQ(m.takeText(), "text");
    EXPECT_EQ(m.text(), "");
    EXPECT_EQ(Value::number(1).takeText(), "");
}

// floorToInt takes a shortcut inside the 64-bit range; it gives what the
// floor, saturated, gives everywhere: fractions of either sign, -0, whole
// numbers near 2^53 and near the ends of the range, infinities and NaN.
TEST(Value, FloorToIntAgreesWithFloorEverywhere) {
    const double inf = std::numeric_limits<double>::infinity();
    std::vector<double> xs = {0.0, -0.0, 0.5, -0.5, 1.0, -1.0, 2.7, -2.7, 1e-300, -1e-300,
                              4503599627370495.5, -4503599627370495.5, 9007199254740993.0,
                              -9007199254740993.0, 8.99e18, -8.99e18, 9.0e18, -9.0e18,
                              9.3e18, -9.3e18, 1e300, -1e300, inf, -inf, std::nan("")};
    for (double edge : {9.0e18, -9.0e18, 9223372036854775807.0, -9223372036854775808.0}) {
        double up = edge, down = edge;
        for (int i = 0; i < 50; ++i) {
            xs.push_back(up = std::nextafter(up, inf));
            xs.push_back(down = std::nextafter(down, -inf));
        }
    }
    std::mt19937_64 gen(7);
    std::uniform_real_distribution<double> wide(-1e7, 1e7);
    for (int i = 0; i < 10000; ++i)
        xs.push_back(wide(gen));
    for (double x : xs)
        EXPECT_EQ(floorToInt(x), saturateToInt64(std::floor(x))) << x;
}

} // namespace
} // namespace qv
