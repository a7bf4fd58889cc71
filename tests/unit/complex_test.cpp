// The complex kernels against independent values (Python's cmath, computed
// once when these tests were written), and the results that are exact.
#include "lib/complex.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qv {
namespace {

// Close to the reference in both parts: relative 1e-12, absolute near 0.
::testing::AssertionResult near(Cplx got, Cplx want) {
    // The allowed error is 1e-12 times the larger of 1 and |w|: a wanted -27.0168 may be off by
    // about 2.7e-11, a wanted 0.000187 by 1e-12. A NaN on either side makes the comparison false
    // and so fails, and so do two equal infinities, as their difference is NaN. Infinite results
    // therefore need EXPECT_EQ.
    auto close = [](double g, double w) {
        return std::fabs(g - w) <= 1e-12 * std::fmax(1.0, std::fabs(w));
    };
    if (close(got.re, want.re) && close(got.im, want.im)) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got (" << got.re << ", " << got.im << "), want ("
                                         << want.re << ", " << want.im << ")";
}

// These wrappers give kernels without a fault argument the signature of Fn, so that one table can
// hold them all; the unnamed reference is left as the caller set it.
Cplx exp_(Cplx z, unsigned&) { return cplxExp(z); }
// cplxLog reports the logarithm of zero by returning false. That is turned into a fault bit here,
// added with |= so that bits already set survive, and l is returned either way.
Cplx log_(Cplx z, unsigned& f) {
    Cplx l;
    if (!cplxLog(z, l)) f |= kCplxLogOfZero;
    return l;
}
Cplx sqrt_(Cplx z, unsigned&) { return cplxSqrt(z); }
Cplx sin_(Cplx z, unsigned&) { return cplxSin(z); }
Cplx cos_(Cplx z, unsigned&) { return cplxCos(z); }
Cplx sinh_(Cplx z, unsigned&) { return cplxSinh(z); }
Cplx cosh_(Cplx z, unsigned&) { return cplxCosh(z); }

using Fn = Cplx (*)(Cplx, unsigned&);
// The order is a contract: index f selects the function here, its label in kNames and its
// reference in Row::want. Moving an entry means moving it in all three, in every row of kTable.
const Fn kFunctions[] = {exp_,  log_,  sqrt_,    sin_,     cos_,     cplxTan,
                         sinh_, cosh_, cplxTanh, cplxAsin, cplxAcos, cplxAtan};
// Used only in the failure message, so a wrong order here would not fail a test but would blame
// the wrong function.
const char* const kNames[] = {"exp",  "log",  "sqrt", "sin",  "cos",  "tan",
                              "sinh", "cosh", "tanh", "asin", "acos", "atan"};

// One point and its twelve reference values in the order of kFunctions. For z = 3+4i, want[2] is
// the square root 2+i, since (2+i)^2 = 3+4i. A row with fewer than twelve values still compiles,
// with the rest value-initialised, so a new function needs a new value in each row as well as a
// larger bound.
struct Row {
    Cplx z;
    Cplx want[12];
};

// Points off every branch cut, in all four quadrants.
const Row kTable[] = {
    {{0.5, 0.3},
     {{1.5750835902973683, 0.48723045064424825},
      {-0.5394048306859651, 0.5404195002705842},
      {0.7358991743046496, 0.2038322711011802},
      {0.5011619801599462, 0.2672416992709515},
      {0.917370851271881, -0.14599480570180629},
      {0.48759231649213874, 0.3689103968255638},
      {0.4978213596502317, 0.3332362582744821},
      {1.0772622306471364, 0.15399419236976608},
      {0.4961970657735076, 0.23840508333812332},
      {0.4930392405856184, 0.3342998177749379},
      {1.0777570862092782, -0.3342998177749379},
      {0.49371165990052035, 0.24094826646478956}}},
    {{-0.5, 0.3},
     {{0.5794408709969049, 0.17924206590471603},
      {-0.5394048306859651, 2.601173153319209},
      {0.2038322711011802, 0.7358991743046496},
      {-0.5011619801599462, 0.2672416992709515},
      {0.917370851271881, 0.14599480570180629},
      {-0.48759231649213874, 0.3689103968255638},
      {-0.4978213596502317, 0.3332362582744821},
      {1.0772622306471364, -0.15399419236976608},
      {-0.4961970657735076, 0.23840508333812332},
      {-0.4930392405856184, 0.3342998177749379},
      {2.063835567380515, -0.3342998177749379},
      {-0.49371165990052035, 0.24094826646478956}}},
    {{-0.5, -0.3},
     {{0.5794408709969049, -0.17924206590471603},
      {-0.5394048306859651, -2.601173153319209},
      {0.2038322711011802, -0.7358991743046496},
      {-0.5011619801599462, -0.2672416992709515},
      {0.917370851271881, -0.14599480570180629},
      {-0.48759231649213874, -0.3689103968255638},
      {-0.4978213596502317, -0.3332362582744821},
      {1.0772622306471364, 0.15399419236976608},
      {-0.4961970657735076, -0.23840508333812332},
      {-0.4930392405856184, -0.3342998177749379},
      {2.063835567380515, 0.3342998177749379},
      {-0.49371165990052035, -0.24094826646478956}}},
    {{0.5, -0.3},
     {{1.5750835902973683, -0.48723045064424825},
      {-0.5394048306859651, -0.5404195002705842},
      {0.7358991743046496, -0.2038322711011802},
      {0.5011619801599462, -0.2672416992709515},
      {0.917370851271881, 0.14599480570180629},
      {0.48759231649213874, -0.3689103968255638},
      {0.4978213596502317, -0.3332362582744821},
      {1.0772622306471364, -0.15399419236976608},
      {0.4961970657735076, -0.23840508333812332},
      {0.4930392405856184, -0.3342998177749379},
      {1.0777570862092782, 0.3342998177749379},
      {0.49371165990052035, -0.24094826646478956}}},
    {{3.0, 4.0},
     {{-13.128783081462158, -15.200784463067954},
      {1.6094379124341003, 0.9272952180016122},
      {2.0, 1.0},
      {3.853738037919377, -27.016813258003932},
      {-27.034945603074224, -3.851153334811777},
      {-0.0001873462046294784, 0.999355987381473},
      {-6.5481200409110025, -7.61923172032141},
      {-6.580663040551157, -7.581552742746545},
      {1.000709536067233, 0.00490825806749606},
      {0.6339838656391766, 2.305509031243477},
      {0.9368124611557198, -2.305509031243477},
      {1.4483069952314644, 0.15899719167999918}}},
    {{-3.0, -4.0},
     {{-0.032542999640154786, 0.03767897757486585},
      {1.6094379124341003, -2.214297435588181},
      {1.0, -2.0},
      {-3.853738037919377, 27.016813258003932},
      {-27.034945603074224, -3.851153334811777},
      {0.0001873462046294784, -0.999355987381473},
      {6.5481200409110025, 7.61923172032141},
      {-6.580663040551157, -7.581552742746545},
      {-1.000709536067233, -0.00490825806749606},
      {-0.6339838656391766, -2.305509031243477},
      {2.2047801924340735, 2.305509031243477},
      {-1.4483069952314644, -0.15899719167999918}}},
    {{2.0, -1.0},
     {{3.992324048441272, -6.217676312367968},
      {0.8047189562170503, -0.4636476090008061},
      {1.455346690225355, -0.34356074972251244},
      {1.4031192506220405, 0.4890562590412937},
      {-0.64214812471552, 1.0686074213827783},
      {-0.24345820118572534, -1.16673625724092},
      {1.9596010414216063, -3.165778513216168},
      {2.0327230070196656, -3.0518977991518},
      {1.0147936161466335, -0.0338128260798967},
      {1.063440023577752, -1.4693517443681852},
      {0.5073563032171445, 1.4693517443681852},
      {1.1780972450961724, -0.17328679513998632}}},
    {{-0.001, 2.0},
     {{-0.4157308977146731, 0.9083885838960578},
      {0.6931473055599296, 1.57129632675323},
      {0.9997500312578101, 1.000250031242185},
      {-0.0037621950640510477, 3.6268585944169662},
      {3.7621938099859427, 0.003626859803370315},
      {-7.065078274415841e-05, 0.9640276481851429},
      {0.000416146905904952, 0.9092978814744329},
      {-0.416147044620578, -0.0009092975783752604},
      {-0.005774369710115184, -2.1850272460377234},
      {-0.00044721357462999074, 1.4436355646215249},
      {1.5712435403695266, -1.4436355646215249},
      {-1.570462993622057, 0.5493059221119561}}},
    {{1.5, 0.25},
     {{4.342364210495382, 1.1087876201493594},
      {0.4191645952022216, 0.16514867741462683},
      {1.2289610719169575, 0.10171192794985977},
      {1.0288293962476212, 0.017869088397805058},
      {0.07295927644889197, -0.251979519570583},
      {1.025332061229339, 3.786108936814774},
      {2.0630853133346414, 0.5819954525995883},
      {2.2792788971607405, 0.526792167549771},
      {0.9152719132613141, 0.043802176925167184},
      {1.3546256105463585, 0.9937304660372428},
      {0.21617071624853815, -0.9937304660372428},
      {0.9916033841961419, 0.07605284360074788}}},
};

TEST(ComplexKernel, FunctionsAgreeWithReference) {
    for (const Row& row : kTable) {
        for (int f = 0; f < 12; ++f) {
            // Fresh for each call, so a fault is reported against the function and point that
            // raised it.
            unsigned faults = kCplxOk;
            EXPECT_TRUE(near(kFunctions[f](row.z, faults), row.want[f]))
                << kNames[f] << "(" << row.z.re << ", " << row.z.im << ")";
            EXPECT_EQ(faults, kCplxOk);
        }
    }
    unsigned faults = kCplxOk;
    // Both parts of the natural logarithm are divided by ln 10: 1.6094/2.3026 = 0.69897 for the
    // modulus 5, and 0.9273/2.3026 = 0.40272 for the angle.
    EXPECT_TRUE(near(cplxLog10({3, 4}, faults), {0.6989700043360187, 0.4027191962733731}));
    EXPECT_DOUBLE_EQ(cplxAbs({3, 4}), 5);
    // Squaring 1e300 directly would give 1e600, far past the largest double (about 1.8e308), so
    // the modulus has to be found without forming the plain squares.
    EXPECT_DOUBLE_EQ(cplxAbs({-1e300, 1e300}), 1.4142135623730951e300); // no overflow
}

// Whole exponents are compared with EXPECT_EQ instead of near: results such as (3+i)^2 = 8+6i must
// come out without the rounding that a trip through log and exp would bring.
TEST(ComplexKernel, WholePowersAreExact) {
    unsigned faults = kCplxOk;
    struct Case {
        Cplx z, w, want;
    };
    // The inputs are chosen so that the true results fit a double exactly. (0.5+0.25i)^10 is
    // (2+i)^10 / 4^10 = (-237-3116i)/1048576, and (1+i)^-2 is 1/(2i) = -0.5i. The exponent 1024 is
    // the last one on the exact path, and 0^0 counts as 1.
    const Case cases[] = {
        {{3, 1}, {2, 0}, {8, 6}},
        {{1, 2}, {3, 0}, {-11, -2}},
        {{1, 1}, {-2, 0}, {0, -0.5}},
        {{0.5, 0.25}, {10, 0}, {-0.00022602081298828125, -0.002971649169921875}},
        {{0, 1}, {1024, 0}, {1, 0}},
        {{2, 3}, {0, 0}, {1, 0}},
        {{0, 0}, {0, 0}, {1, 0}},
        {{0, 0}, {2, 0}, {0, 0}},
    };
    for (const Case& c : cases) {
        Cplx p = cplxPow(c.z, c.w, faults);
        // Equality treats 0 and -0 as the same, so the sign of a zero part is not pinned down.
        EXPECT_EQ(p.re, c.want.re) << c.z.re << "," << c.z.im << " ^ " << c.w.re;
        EXPECT_EQ(p.im, c.want.im) << c.z.re << "," << c.z.im << " ^ " << c.w.re;
    }
    EXPECT_EQ(faults, kCplxOk);
    // Past 1024, and for fractional or complex exponents: exp(w log z).
    EXPECT_TRUE(near(cplxPow({1, 0}, {1025, 0}, faults), {1, 0}));
    // The square root of 2i: log gives ln 2 + i*pi/2, half of that is the modulus sqrt(2) at 45
    // degrees, which is 1+i up to rounding; hence near.
    EXPECT_TRUE(near(cplxPow({0, 2}, {0.5, 0}, faults), {1, 1}));
    // 2^i is exp(i ln 2), so the parts are cos(0.6931) and sin(0.6931).
    EXPECT_TRUE(near(cplxPow({2, 0}, {0, 1}, faults), {0.7692389013639721, 0.6389612763136348}));
    EXPECT_EQ(faults, kCplxOk);
}

// A zero base with a whole negative exponent must raise the division fault and still return 0 in
// both parts, not an infinity or NaN.
TEST(ComplexKernel, ZeroToNegativePowerDividesByZero) {
    unsigned faults = kCplxOk;
    Cplx p = cplxPow({0, 0}, {-3, 0}, faults);
    EXPECT_EQ(faults, kCplxDivByZero);
    EXPECT_EQ(p.re, 0);
    EXPECT_EQ(p.im, 0);
    // Cleared so that the next check sees only what the second call reports.
    faults = kCplxOk;
    p = cplxPow({0, 0}, {-1.5, 0}, faults); // not whole: the plain rule, silently 0
    EXPECT_EQ(faults, kCplxOk);
    EXPECT_EQ(p.re, 0);
}

TEST(ComplexKernel, Faults) {
    Cplx q;
    EXPECT_FALSE(cplxDiv({1, 2}, {0, 0}, q));
    EXPECT_EQ(q.re, 0);
    unsigned faults = kCplxOk;
    Cplx l = cplxLog10({0, 0}, faults);
    EXPECT_EQ(faults, kCplxLogOfZero);
    // The result is a true negative infinity alongside the fault bit, so a caller that ignores the
    // bit gets -inf and not a finite number.
    EXPECT_EQ(l.re, -std::numeric_limits<double>::infinity());
    EXPECT_EQ(l.im, 0);
    // atan(i): the quotient inside divides by zero, then its log is of 0.
    faults = kCplxOk;
    // Only the faults matter here; the returned value is not checked.
    cplxAtan({0, 1}, faults);
    // Equality with both bits joined requires each of them and rules out any other.
    EXPECT_EQ(faults, kCplxDivByZero | kCplxLogOfZero);
}

// The negative real axis is the branch cut: the root jumps from 2i to -2i as the imaginary part
// goes from 0 to just below it.
TEST(ComplexKernel, SquareRootFollowsTheSignOfTheImaginaryPart) {
    Cplx r = cplxSqrt({-4, 0});
    EXPECT_EQ(r.re, 0);
    EXPECT_EQ(r.im, 2);
    // Even -1e-300 must select the lower side, although it is far too small to change the modulus
    // 4. The exact real part is about 2.5e-301, not 0, and is not compared.
    r = cplxSqrt({-4, -1e-300});
    EXPECT_EQ(r.im, -2);
    r = cplxSqrt({0, 0});
    EXPECT_EQ(r.re, 0);
    EXPECT_EQ(r.im, 0);
}

// e^710 already exceeds the largest double, so a quotient of such terms could become inf/inf, a
// NaN. The limits are required exactly: tanh goes to 1 or -1 by the sign of the real part, tan to
// i or -i by the sign of the imaginary part, and neither counts as a fault.
TEST(ComplexKernel, TangentsGiveTheirLimitsWhereTheFormulaOverflows) {
    unsigned faults = kCplxOk;
    struct Case {
        Fn f;
        Cplx z, want;
    };
    const Case cases[] = {
        {cplxTanh, {710, 0}, {1, 0}},    {cplxTanh, {-800, 3}, {-1, 0}},
        {cplxTanh, {1e300, -2}, {1, 0}}, {cplxTan, {0, 800}, {0, 1}},
        {cplxTan, {2, -900}, {0, -1}},   {cplxTan, {0.5, 1e10}, {0, 1}},
    };
    for (const Case& c : cases) {
        Cplx r = c.f(c.z, faults);
        EXPECT_EQ(r.re, c.want.re) << c.z.re << "," << c.z.im;
        EXPECT_EQ(r.im, c.want.im) << c.z.re << "," << c.z.im;
    }
    EXPECT_EQ(faults, kCplxOk);
    // Below the overflow the formula stands; a NaN argument stays NaN.
    EXPECT_TRUE(near(cplxTanh({20, 1}, faults), {1, 0}));
    // NaN compares false with any bound, so a changed overflow test must not let it fall into the
    // branch that returns 1 or -1.
    EXPECT_TRUE(std::isnan(cplxTanh({std::nan(""), 1}, faults).re));
}

// Large arguments, where the sum inside the logarithm of the arcsine
// formula cancels: reflected for a negative real part, and taken through
// the other root of the product (s + iz)(s - iz) = 1 in the upper half plane.
TEST(ComplexKernel, InverseSineAndCosineOfLargeArguments) {
    // The two references of a case check each other: asin z + acos z = pi/2, so the real parts add
    // up to 1.5707963 and the imaginary parts are opposite.
    struct Case {
        Cplx z, asin, acos;
    };
    // For z = -1e8 the sum iz + sqrt(1-z^2) has a size of only about 5e-9, while doubles near 1e8
    // lie 1.5e-8 apart, so adding directly loses it entirely. The expected imaginary part is
    // ln(2e8) = 19.1138. That row also fixes the sign chosen on the cut, where the imaginary part
    // of z is 0.
    const Case cases[] = {
        {{-1e8, 0},
         {-1.5707963267948966, 19.11382792451231},
         {3.141592653589793, -19.11382792451231}},
        {{1e5, 1},
         {1.5707863267948965, 12.206072645555174},
         {1.0000000000166666e-05, -12.206072645555174}},
        {{-1e5, -1},
         {-1.5707863267948965, -12.206072645555174},
         {3.141582653589793, 12.206072645555174}},
        {{1e8, 1e8},
         {0.7853981633974483, 19.460401514792284},
         {0.7853981633974484, -19.460401514792284}},
        {{-1e8, 1e8},
         {-0.7853981633974483, 19.460401514792284},
         {2.356194490192345, -19.460401514792284}},
        {{-1e8, -1e8},
         {-0.7853981633974483, -19.460401514792284},
         {2.356194490192345, 19.460401514792284}},
        {{0, 1e8}, {0, 19.11382792451231}, {1.5707963267948966, -19.11382792451231}},
        {{1e4, 3},
         {1.5704963268023966, 9.903487595036127},
         {0.0002999999925000002, -9.903487595036127}},
        {{-2e4, -7},
         {-1.5704463268087507, -10.59663479372107},
         {3.1412426536036473, 10.59663479372107}},
    };
    for (const Case& c : cases) {
        unsigned faults = kCplxOk;
        EXPECT_TRUE(near(cplxAsin(c.z, faults), c.asin)) << "asin " << c.z.re << "," << c.z.im;
        EXPECT_TRUE(near(cplxAcos(c.z, faults), c.acos)) << "acos " << c.z.re << "," << c.z.im;
        EXPECT_EQ(faults, kCplxOk) << c.z.re << "," << c.z.im;
    }
    // Odd and reflected exactly: asin(-z) = -asin(z), acos(-z) = pi - acos(z).
    unsigned faults = kCplxOk;
    Cplx a = cplxAsin({0.25, 0.5}, faults), b = cplxAsin({-0.25, -0.5}, faults);
    // Exact equality holds only if both points go through the same arithmetic and differ by a
    // final negation; near would hide a last-bit difference.
    EXPECT_EQ(a.re, -b.re);
    EXPECT_EQ(a.im, -b.im);
    Cplx c = cplxAcos({0.25, 0.5}, faults), d = cplxAcos({-0.25, -0.5}, faults);
    // The kernel must make this same subtraction from the double nearest pi, with the same
    // rounding, for the two sides to be equal.
    EXPECT_EQ(d.re, 3.141592653589793 - c.re);
    EXPECT_EQ(d.im, -c.im);
}

} // namespace
} // namespace qv
