// The rational kernels against independent values (Python's fractions,
// computed once when these tests were written). Results are exact, except
// where no pair of 64-bit parts holds them (an Overflow, with the
// float-to-fraction expansion of the value).
#include "lib/rational.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "runtime/numtext.h"

namespace qv {
namespace {

// The wanted result of one operation. With overflow false, check() compares exact and leaves value
// unread; with it true, exact is a 0/1 filler and value is what the result must come near.
struct Expected {
    Fraction exact; // when it fits
    double value;
    bool overflow;
};

struct Row {
    Fraction a, b;
    Expected results[4]; // sum, difference, product, quotient
};

// The rows near the limits test the steps on the way. (2^62/3) / (2^62/5) has cross products 5 *
// 2^62 and 3 * 2^62, both too big for 64 bits, yet it reduces to 5/3 and must not count as an
// overflow. In (2^63-1)/2 + 1/2 the numerator reaches 2^63 before halving to 2^62. INT64_MIN - 1
// misses the range by one, while INT64_MIN + 1 fits.
const Row kTable[] = {
    {{-535284116, 829429671},
     {439841005, 182933969},
     {{{266895532186922951, 151730861722394199}, 1.759006237473516, false},
      {{-462738827951995759, 151730861722394199}, -3.0497343961482253, false},
      {{-235439903541976580, 151730861722394199}, -1.5516942358947114, false},
      {{-97921647882536404, 364817180069459355}, -0.268412929083802, false}}},
    {{-624063836, 65055289},
     {-175519158, 1946188981},
     {{{-1225964610612517778, 126609886607570509}, -9.683008519014127, false},
      {{-1203127711515064454, 126609886607570509}, -9.50263635607051, false},
      {{9957741730270008, 11509989691597319}, 0.8651390658967745, false},
      {{607273080531895558, 5709224774363331}, 106.36699456269282, false}}},
    {{473192683, 128227143},
     {-63997232, 85862001},
     {{{10807696133890169, 3669946360164381}, 2.9449193729921657, false},
      {{5426161426689651, 1223315453388127}, 4.435619129686631, false},
      {{-30283021914653456, 11009839080493143}, -2.7505417375543555, false},
      {{-13543090206979561, 2735394073089392}, -4.951056354261895, false}}},
    {{-132193563, 542705510},
     {970670923, 1109633623},
     {{{380102036059916981, 602204281283362730}, 0.6311845462969448, false},
      {{-673474880557854479, 602204281283362730}, -1.1183495393334075, false},
      {{-128316447811868649, 602204281283362730}, -0.21307794016079123, false},
      {{-146686422248968749, 526788458308885730}, -0.27845413075272474, false}}},
    {{-312753304, 270013953},
     {-474535621, 251705690},
     {{{-206853025048619573, 67964048349492570}, -3.0435653859951968, false},
      {{49409452682420053, 67964048349492570}, 0.7269939605177882, false},
      {{74206291666720892, 33982024174746285}, 2.183692510049688, false},
      {{78721786183099760, 128131238865519813}, 0.6143840243808322, false}}},
    {{-1777880636, 892993799},
     {319296055, 349801344},
     {{{-336775638784211839, 312370431073865856}, -1.0781290585874146, false},
      {{-907034433104537729, 312370431073865856}, -2.903714125521863, false},
      {{-141917568333922745, 78092607768466464}, -1.817298363946153, false},
      {{-621905035944374784, 285129397160162945}, -2.181132644120305, false}}},
    {{-1314887044, 1959635397},
     {1636209378, 1226871283},
     {{{1593176659359795614, 2404220393729604351}, 0.662658325133139, false},
      {{-4819570968704510518, 2404220393729604351}, -2.0046294346701035, false},
      {{-717143504134499544, 801406797909868117}, -0.8948557786193805, false},
      {{-806598577336178726, 1603186907016076533}, -0.5031219839721971, false}}},
    {{811913119, 289858189},
     {435131242, 1347703317},
     {{{1220344357375556461, 390642842774912913}, 3.123938861152295, false},
      {{968091649808674985, 390642842774912913}, 2.4782014254552363, false},
      {{353288763866563798, 390642842774912913}, 0.9043779257722829, false},
      {{1094218003592115723, 126126353783440738}, 8.67556994052877, false}}},
    {{4611686018427387904, 3},
     {4611686018427387904, 5},
     {{{0, 1}, 2.459565876494607e+18, true},
      {{0, 1}, 6.148914691236517e+17, true},
      {{0, 1}, 1.4178431955039102e+36, true},
      {{5, 3}, 1.6666666666666667, false}}},
    {{-4611686018427387904, 7},
     {3, 2305843009213693952},
     {{{0, 1}, -6.588122883467697e+17, true},
      {{0, 1}, -6.588122883467697e+17, true},
      {{-6, 7}, -0.8571428571428571, false},
      {{0, 1}, -5.063725698228251e+35, true}}},
    {{9223372036854775807, 2},
     {1, 2},
     {{{4611686018427387904, 1}, 4.611686018427388e+18, false},
      {{4611686018427387903, 1}, 4.611686018427388e+18, false},
      {{9223372036854775807, 4}, 2.305843009213694e+18, false},
      {{9223372036854775807, 1}, 9.223372036854776e+18, false}}},
    {{INT64_MIN, 1},
     {1, 1},
     {{{-9223372036854775807, 1}, -9.223372036854776e+18, false},
      {{0, 1}, -9.223372036854776e+18, true},
      {{INT64_MIN, 1}, -9.223372036854776e+18, false},
      {{INT64_MIN, 1}, -9.223372036854776e+18, false}}},
    {{-9223372036854775807, 1},
     {-1, 1},
     {{{INT64_MIN, 1}, -9.223372036854776e+18, false},
      {{-9223372036854775806, 1}, -9.223372036854776e+18, false},
      {{9223372036854775807, 1}, 9.223372036854776e+18, false},
      {{9223372036854775807, 1}, 9.223372036854776e+18, false}}},
    {{123456789012, 5},
     {-987654321098, 7},
     {{{-4074074082406, 35}, -116402116640.17143, false},
      {{5802469128574, 35}, 165784832244.97144, false},
      {{0, 1}, -3.483789461045311e+21, true},
      {{-432098761542, 2469135802745}, -0.1749999984049581, false}}},
};

// A result that fits must match in numerator and denominator separately, so an equal but unreduced
// fraction fails, as does one with its sign in the denominator. An overflowed result is compared
// by value, with a relative tolerance.
void check(RatFault fault, Fraction got, const Expected& want, const char* what, const Row& row) {
    // The same EXPECT lines serve the whole table, so a failure needs the operands to tell its
    // row.
    SCOPED_TRACE(::testing::Message() << what << " of " << row.a.n << "/" << row.a.d << " and "
                                      << row.b.n << "/" << row.b.d);
    if (want.overflow) {
        EXPECT_EQ(fault, RatFault::Overflow);
        // The expansion of the value, which saturates at the 64-bit range.
        double v = static_cast<double>(got.n) / static_cast<double>(got.d);
        // The wanted value gets the same limits as the result: a product near -3.48e21 is compared
        // as -2^63. A numerator of INT64_MAX becomes 2^63 as a double, which is the upper limit
        // here.
        double w = std::clamp(want.value, -9223372036854775808.0, 9223372036854775808.0);
        EXPECT_NEAR(v, w, 1e-12 * std::fabs(w));
    } else {
        EXPECT_EQ(fault, RatFault::None);
        EXPECT_EQ(got.n, want.exact.n);
        EXPECT_EQ(got.d, want.exact.d);
    }
}

TEST(RationalKernel, ArithmeticAgreesWithReference) {
    for (const Row& row : kTable) {
        Fraction out;
        check(fractionAdd(row.a, row.b, out), out, row.results[0], "sum", row);
        check(fractionSub(row.a, row.b, out), out, row.results[1], "difference", row);
        check(fractionMul(row.a, row.b, out), out, row.results[2], "product", row);
        check(fractionDiv(row.a, row.b, out), out, row.results[3], "quotient", row);
    }
    // Starts from 5/7 so that the checks for 0/1 show that a division by zero overwrites the old
    // result.
    Fraction out{5, 7};
    EXPECT_EQ(fractionDiv({1, 2}, {0, 1}, out), RatFault::DivisionByZero);
    EXPECT_EQ(out.n, 0);
    EXPECT_EQ(out.d, 1);
}

// A negative exponent swaps the parts and keeps the sign on top, so (-2/3)^-3 is -27/8. With 2^62
// as exponent, one multiplication per step would not end in reasonable time, and 2^62+1 on -1
// shows that the odd bit still counts. 3^39 is 4052555153018976267 and fits, while 3^40 is about
// 1.2e19 and does not.
TEST(RationalKernel, Powers) {
    struct Case {
        Fraction a;
        int64_t k;
        // Checked on a fault as well: the result then still has a defined value, such as 0/1 for
        // zero to a negative power.
        Fraction want;
        RatFault fault;
    };
    const Case cases[] = {
        {{2, 3}, -2, {9, 4}, RatFault::None},
        {{-2, 3}, 3, {-8, 27}, RatFault::None},
        {{-2, 3}, -3, {-27, 8}, RatFault::None},
        {{5, 7}, 0, {1, 1}, RatFault::None},
        {{1, 3}, 39, {1, 4052555153018976267}, RatFault::None},
        {{-2, 1}, 63, {INT64_MIN, 1}, RatFault::None}, // -2^63 fits
        {{1, 1}, INT64_C(4611686018427387904), {1, 1}, RatFault::None},
        {{-1, 1}, INT64_C(4611686018427387905), {-1, 1}, RatFault::None},
        {{0, 1}, -1, {0, 1}, RatFault::ZeroToNegative},
        {{2, 1}, 63, {INT64_MAX, 1}, RatFault::Overflow}, // 2^63: saturated expansion
        {{1, 3}, 40, {0, 1}, RatFault::Overflow},         // 3^40: below the expansion's reach
    };
    for (const Case& c : cases) {
        Fraction out;
        EXPECT_EQ(fractionPow(c.a, c.k, out), c.fault) << c.a.n << "/" << c.a.d << " ^ " << c.k;
        EXPECT_EQ(out.n, c.want.n) << c.a.n << "/" << c.a.d << " ^ " << c.k;
        EXPECT_EQ(out.d, c.want.d) << c.a.n << "/" << c.a.d << " ^ " << c.k;
    }
}

TEST(RationalKernel, ComparisonIsExact) {
    const int64_t two53 = INT64_C(9007199254740992);
    // 2^53+1 has no double of its own and rounds to 2^53, so a comparison through floating point
    // would answer 0 here and in the next two lines.
    EXPECT_EQ(fractionCompare({two53 + 1, 1}, {two53, 1}), 1);
    EXPECT_EQ(fractionCompare({two53, 1}, {two53 + 1, 1}), -1);
    EXPECT_EQ(fractionCompare({1, two53 + 1}, {1, two53}), -1);
    // With M for INT64_MAX, the cross products are M*(M-2) = M^2-2M and (M-1)^2 = M^2-2M+1. They
    // differ by one at about 2^126, so nothing may be rounded or cut to 64 bits on the way.
    EXPECT_EQ(fractionCompare({INT64_MAX, INT64_MAX - 1}, {INT64_MAX - 1, INT64_MAX - 2}), -1);
    EXPECT_EQ(fractionCompare({-3, 4}, {-3, 4}), 0);
    EXPECT_EQ(fractionCompare({INT64_MIN, 1}, {INT64_MAX, 1}), -1);
}

// The conversion seeks a simple fraction close to the value, not the exact binary one:
// 0.333333333333 gives 1/3 although it lies about 3.3e-13 away, and 1e-20 comes out as 0. NaN also
// yields 0/1, without a fault, so the return value doesn't reveal it.
TEST(RationalKernel, FloatToFraction) {
    struct Case {
        double x;
        Fraction want;
    };
    const Case cases[] = {
        {0.75, {3, 4}},
        {0.1, {1, 10}},
        {0.333333333333, {1, 3}},
        {3.141592653589793, {1146408, 364913}},
        {1.4142135623730951, {1607521, 1136689}},
        {1e-20, {0, 1}},
        {-2.5, {-5, 2}},
        {0, {0, 1}},
        {std::nan(""), {0, 1}},
    };
    for (const Case& c : cases) {
        Fraction f;
        EXPECT_EQ(fractionFromDouble(c.x, f), RatFault::None) << c.x;
        EXPECT_EQ(f.n, c.want.n) << c.x;
        EXPECT_EQ(f.d, c.want.d) << c.x;
    }
    Fraction f;
    EXPECT_EQ(fractionFromDouble(1e19, f), RatFault::Overflow);
    // The range is uneven: -2^63 is a valid numerator, and a double holds it exactly.
    EXPECT_EQ(fractionFromDouble(-9223372036854775808.0, f), RatFault::None);
    EXPECT_EQ(f.n, INT64_MIN);
}

// Reduction comes before the judgement whether the parts fit. 2/INT64_MIN becomes -1/2^62, which
// fits, but 1/INT64_MIN has nothing to cancel and would need the denominator 2^63. INT64_MIN/-1 is
// 2^63, one more than INT64_MAX, and saturates.
TEST(RationalKernel, Normalisation) {
    struct Case {
        int64_t n, d;
        Fraction want;
        RatFault fault;
    };
    const Case cases[] = {
        {4, 6, {2, 3}, RatFault::None},
        {2, -4, {-1, 2}, RatFault::None},
        {0, -5, {0, 1}, RatFault::None},
        {1, 0, {0, 1}, RatFault::ZeroDenominator},
        {INT64_MIN, 1, {INT64_MIN, 1}, RatFault::None},
        {2, INT64_MIN, {-1, INT64_C(4611686018427387904)}, RatFault::None},
        {1, INT64_MIN, {0, 1}, RatFault::Overflow}, // -1/2^63: below the expansion's reach
        {INT64_MIN, -1, {INT64_MAX, 1}, RatFault::Overflow},
    };
    for (const Case& c : cases) {
        Fraction f;
        EXPECT_EQ(fractionFromInts(c.n, c.d, f), c.fault) << c.n << "/" << c.d;
        EXPECT_EQ(f.n, c.want.n) << c.n << "/" << c.d;
        EXPECT_EQ(f.d, c.want.d) << c.n << "/" << c.d;
    }
    Fraction f;
    // Both parts are rounded before the fraction is reduced. Rounding halves away from zero would
    // give 8/-3 instead.
    EXPECT_EQ(fractionFromParts(7.5, -2.5, f), RatFault::None); // 8 / -2, ties to even
    EXPECT_EQ(f.n, -4);
    EXPECT_EQ(f.d, 1);
    EXPECT_EQ(fractionFromParts(1e30, 3, f), RatFault::Overflow);
    // 0.4 rounds to 0, so the zero check has to follow the rounding.
    EXPECT_EQ(fractionFromParts(1, 0.4, f), RatFault::ZeroDenominator);
}

// Two answers come back: the return value says whether the text has the stored shape, and fault
// whether its number could be held. A zero denominator therefore still returns true.
TEST(RationalKernel, StoredFormsReadBackExactly) {
    struct Case {
        const char* text;
        Fraction want;
        RatFault fault;
    };
    // The first two rows have odd parts beyond 2^53, which a double can't hold, so plain integers
    // must be read as integers. In 1.5/2 the numerator rounds to 2, and 2/2 reduces to 1/1.
    const Case cases[] = {
        {"RAT:1/16677181699666569", {1, INT64_C(16677181699666569)}, RatFault::None},
        {"RAT:-9007199254740993/2", {INT64_C(-9007199254740993), 2}, RatFault::None},
        {"RAT:9223372036854775807/1", {INT64_MAX, 1}, RatFault::None},
        {"RAT:-9223372036854775808/1", {INT64_MIN, 1}, RatFault::None},
        {"RAT:6/-4", {-3, 2}, RatFault::None},
        {"RAT:1.5/2", {1, 1}, RatFault::None}, // not plain: by VAL, rounded
        {"RAT:3/0", {0, 1}, RatFault::ZeroDenominator},
        {"RAT:99999999999999999999/1", {INT64_MAX, 1}, RatFault::Overflow},
    };
    for (const Case& c : cases) {
        Fraction f;
        RatFault fault = RatFault::None;
        ASSERT_TRUE(parseRationalStored(c.text, f, fault)) << c.text;
        EXPECT_EQ(fault, c.fault) << c.text;
        EXPECT_EQ(f.n, c.want.n) << c.text;
        EXPECT_EQ(f.d, c.want.d) << c.text;
    }
    // Every fraction survives its stored form.
    const Fraction samples[] = {{INT64_MAX, INT64_MAX - 1}, {INT64_MIN, 3}, {-1, INT64_MAX}};
    // The samples are in lowest terms with positive denominators. Parsing normalises, as 6/-4
    // above shows, so an unreduced sample would come back with other parts and fail.
    for (const Fraction& s : samples) {
        Fraction f;
        RatFault fault;
        ASSERT_TRUE(parseRationalStored(rationalStoredForm(s.n, s.d), f, fault));
        EXPECT_EQ(fault, RatFault::None);
        EXPECT_EQ(f.n, s.n);
        EXPECT_EQ(f.d, s.d);
    }
    Fraction f;
    RatFault fault;
    // The first text has no slash, the second has its prefix in lower case; both are refused by
    // the return value.
    EXPECT_FALSE(parseRationalStored("RAT:12", f, fault));
    EXPECT_FALSE(parseRationalStored("rat:1/2", f, fault));
}

} // namespace
} // namespace qv
