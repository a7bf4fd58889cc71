#include "runtime/numtext.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qv {

double roundTo16DigitsByText(double x) {
    if (!std::isfinite(x)) return x;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 16);
    double y = 0;
    std::from_chars(buf, res.ptr, y);
    return y;
}

// The 16-digit rule in integer arithmetic.
//
// What the text path computes. Let a = |x| = m * 2^e with m an integer,
// 2^52 <= m < 2^53 (x normal), P = floor(log10 a) and k = P - 15. to_chars
// with 16 significant digits writes the exact value a / 10^k rounded to an
// integer q, ties to even (10^15 <= a / 10^k < 10^16, so q has 16 digits, or
// q = 10^16 when the rounding carries into a new digit; fixed or exponent
// notation and dropped trailing zeros leave the value q * 10^k unchanged).
// from_chars reads that text back as the double nearest to q * 10^k, ties to
// even, and the sign is carried through both. So the text path gives
// sign(x) * nearest(q * 10^k).
//
// What this function computes, for -27 <= k <= 27 (1e-12 <= a < 1e43), with
// every intermediate below 2^128 and every power 5^i (i <= 27 < 27.6) below
// 2^64:
//
// 1. k. With b = e + 52 = floor(log2 a), log10 a lies in [b log10 2,
//    (b+1) log10 2), an interval shorter than 1, so P is floor(b log10 2) or
//    one more. Starting from the first, or from -27 when it is below that
//    (still not above the true k if that is in range), floor(a / 10^k)
//    tells which: 10^15 <= a / 10^k < 10^16 exactly when
//    10^15 <= floor(a / 10^k) < 10^16, both bounds being integers. So the
//    k tried are the true one and at most one below it, or, from -27, one
//    step down out of the range; a k outside the range, or a third try,
//    takes the text path.
//
// 2. q, exactly. a / 10^k = N / (d * 2^u) with integers N, d, u:
//    for k >= 0, N = m * 2^max(e-k, 0), d = 5^k, u = max(k-e, 0);
//    for k < 0, N = m * 5^-k * 2^max(e-k, 0), d = 1, u = max(k-e, 0).
//    With Q = floor(N / d) and R = N mod d, floor(N / (d * 2^u)) =
//    floor(Q / 2^u) = Q >> u, and the fraction left over is
//    (L + R/d) / 2^u with L = Q mod 2^u. For u >= 1 it exceeds 1/2 exactly
//    when L > 2^(u-1), or L = 2^(u-1) and R > 0 (L is an integer and
//    0 <= R/d < 1), and equals 1/2 exactly when L = 2^(u-1) and R = 0: then
//    the tie goes to the even q. For u = 0 the fraction is R/d, compared with
//    1/2 as 2R against d. Bounds (a / 10^k < 10^17 < 2^57, k being at most
//    one below the true k): for k >= 0, N / d < 2^57 * 2^u, so
//    N < 2^57 * 5^27 < 2^120 when e > k, and N = m < 2^53 otherwise; Q is
//    below 2^64 (one 128-by-64-bit division; checked all the same), and
//    a >= 10^(15+k) forces e > 3.3k - 3.5, so u < 4. For k < 0,
//    N = m * 5^-k < 2^116, and a left shift would leave a / 10^k =
//    N * 2^(e-k) < 2^57; a right shift u of 120 or more (a k far above the
//    true one, from -27) means floor(a / 10^k) = 0.
//
// 3. nearest(q * 10^k), q <= 10^16 < 2^54. For k >= 0, V = q * 5^k * 2^k
//    and G = q * 5^k < 2^54 * 2^63 = 2^117; if G has at most 53 bits, V is
//    a double already. For k < 0, V = q / (5^-k 2^-k): with B and n the bit
//    lengths of d = 5^-k and q, W = q * 2^(55+B-n) < 2^(55+B) <= 2^118, and
//    G = floor(W / d), with remainder R', lies in [2^54, 2^56) (below 2^64:
//    one 128-by-64-bit division), V = (G + R'/d) * 2^(-(55+B-n)+k).
//    In both cases G (54 to 117 bits) is rounded to 53 significant bits:
//    with s = bitlength(G) - 53, M = G >> s and L = G mod 2^s, the value
//    exceeds the midpoint M + 1/2 (in units of 2^s) exactly when
//    L > 2^(s-1), or L = 2^(s-1) and R' > 0; it is exactly the midpoint when
//    L = 2^(s-1) and R' = 0 (R' is 0 for k >= 0), and then goes to the even
//    M. The doubles of that binade are exactly the M' * 2^s with
//    2^52 <= M' < 2^53 (and 2^53 * 2^s starts the next one), and V lies
//    between 1e-12 and 1e43, far from subnormals and overflow, so M * 2^s
//    (times the power of two outside G) is the double nearest V with ties to
//    even: the rule from_chars follows. It is assembled from its bits, exact.
//
// Hence both paths give the same double for every x they are given in that
// range; the unit tests also compare them on many millions of values.
namespace {

__extension__ typedef unsigned __int128 u128;

constexpr int kExactMin = -27;
constexpr int kExactMax = 27;
constexpr uint64_t kTen15 = 1000000000000000ULL;
constexpr uint64_t kTen16 = 10000000000000000ULL;

constexpr uint64_t kPow5[28] = {1ULL,
                                5ULL,
                                25ULL,
                                125ULL,
                                625ULL,
                                3125ULL,
                                15625ULL,
                                78125ULL,
                                390625ULL,
                                1953125ULL,
                                9765625ULL,
                                48828125ULL,
                                244140625ULL,
                                1220703125ULL,
                                6103515625ULL,
                                30517578125ULL,
                                152587890625ULL,
                                762939453125ULL,
                                3814697265625ULL,
                                19073486328125ULL,
                                95367431640625ULL,
                                476837158203125ULL,
                                2384185791015625ULL,
                                11920928955078125ULL,
                                59604644775390625ULL,
                                298023223876953125ULL,
                                1490116119384765625ULL,
                                7450580596923828125ULL};

int bitLength(u128 v) {
    uint64_t hi = static_cast<uint64_t>(v >> 64);
    if (hi != 0) return 128 - __builtin_clzll(hi);
    uint64_t lo = static_cast<uint64_t>(v);
    return lo == 0 ? 0 : 64 - __builtin_clzll(lo);
}

// floor(n / d) and n mod d, for a quotient below 2^64 (the high half of n
// below d): one hardware division where there is one.
uint64_t divideTo64(u128 n, uint64_t d, uint64_t& rem) {
#if defined(__x86_64__)
    uint64_t q;
    __asm__("divq %4"
            : "=a"(q), "=d"(rem)
            : "a"(static_cast<uint64_t>(n)), "d"(static_cast<uint64_t>(n >> 64)), "rm"(d));
    return q;
#else
    rem = static_cast<uint64_t>(n % d);
    return static_cast<uint64_t>(n / d);
#endif
}

// round(N / (d * 2^u)), ties to even, from Q = floor(N / d) and R = N mod d;
// floorPart receives floor(N / (d * 2^u)), capped at 10^17.
uint64_t roundQuotient(u128 q, uint64_t r, uint64_t d, int u, uint64_t& floorPart) {
    u128 f = q >> u;
    if (f >= kTen16 * 10) {
        floorPart = kTen16 * 10;
        return 0;
    }
    uint64_t fl = static_cast<uint64_t>(f);
    floorPart = fl;
    bool up;
    if (u == 0) {
        u128 twice = static_cast<u128>(r) * 2;
        up = twice > d || (twice == d && (fl & 1));
    } else {
        u128 low = q & ((static_cast<u128>(1) << u) - 1);
        u128 half = static_cast<u128>(1) << (u - 1);
        up = low > half || (low == half && (r > 0 || (fl & 1)));
    }
    return up ? fl + 1 : fl;
}

// The 16-digit integer q of a = m * 2^e for the decimal exponent k, and
// floor(a / 10^k) (capped) in floorPart to check that k was the right one.
uint64_t digitsFor(uint64_t m, int e, int k, uint64_t& floorPart) {
    int shift = e - k; // the power of two left once 10^k = 5^k 2^k is taken out
    u128 n = m;
    if (k < 0) n *= kPow5[-k];
    int u = 0;
    if (shift > 0) {
        // N / d = a / 10^k stays below 10^17 < 2^57, so N below 2^120;
        // guarded all the same.
        if (bitLength(n) + shift > 120) {
            floorPart = kTen16 * 10;
            return 0;
        }
        n <<= shift;
    } else {
        u = -shift;
        if (u >= 120) {
            floorPart = 0;
            return 0;
        }
    }
    if (k <= 0) return roundQuotient(n, 0, 1, u, floorPart);
    uint64_t d = kPow5[k];
    if (static_cast<uint64_t>(n >> 64) >= d) { // a quotient of 2^64 or more: k far too small
        floorPart = kTen16 * 10;
        return 0;
    }
    uint64_t r;
    uint64_t q = divideTo64(n, d, r);
    return roundQuotient(q, r, d, u, floorPart);
}

int bitLength(uint64_t v) { return v == 0 ? 0 : 64 - __builtin_clzll(v); }

// The double nearest g * 2^p, ties to even, for g of at least 54 bits whose
// value stays in the normal range; sticky tells of a nonzero part below g.
// (g is 128-bit wide, or 64-bit where it fits: fewer instructions.)
template <typename Wide> double nearestDouble(Wide g, bool sticky, int p) {
    int s = bitLength(g) - 53;
    uint64_t mant = static_cast<uint64_t>(g >> s);
    Wide low = g & ((static_cast<Wide>(1) << s) - 1);
    Wide half = static_cast<Wide>(1) << (s - 1);
    if (low > half || (low == half && (sticky || (mant & 1)))) ++mant;
    int exp = s + p;
    if (mant == (1ULL << 53)) {
        mant >>= 1;
        ++exp;
    }
    // mant * 2^exp with 2^52 <= mant < 2^53: the biased exponent is exp + 52 + 1023.
    uint64_t bits = (static_cast<uint64_t>(exp + 52 + 1023) << 52) | (mant & ((1ULL << 52) - 1));
    return std::bit_cast<double>(bits);
}

// |x| rounded to 16 significant digits as q * 10^k (10^15 <= q <= 10^16),
// the digits to_chars writes; false outside the range of the integer method.
bool sixteenDigits(double x, uint64_t& q, int& k) {
    uint64_t bits = std::bit_cast<uint64_t>(x);
    int biased = static_cast<int>((bits >> 52) & 0x7ff);
    // Zeros, subnormals, infinities and NaN are all far outside the range.
    if (biased == 0 || biased == 0x7ff) return false;
    uint64_t m = (bits & ((1ULL << 52) - 1)) | (1ULL << 52); // |x| = m * 2^e, 2^52 <= m < 2^53
    int e = biased - 1075;
    int b = e + 52; // floor(log2 |x|)
    // floor(b * log10 2), exact for |b| < 1650. It is never above the true
    // k, so starting from the range's lower end instead is safe: k only
    // grows from there, or leaves the range.
    k = std::max(((b * 78913) >> 18) - 15, kExactMin);
    for (int attempt = 0;; ++attempt) {
        if (k < kExactMin || k > kExactMax || attempt == 2) return false;
        uint64_t fl = 0;
        q = digitsFor(m, e, k, fl);
        if (fl >= kTen16)
            ++k;
        else if (fl < kTen15)
            --k;
        else
            return true;
    }
}

// Two digits at a time, from the right.
constexpr char kDigitPairs[] = "00010203040506070809"
                               "10111213141516171819"
                               "20212223242526272829"
                               "30313233343536373839"
                               "40414243444546474849"
                               "50515253545556575859"
                               "60616263646566676869"
                               "70717273747576777879"
                               "80818283848586878889"
                               "90919293949596979899";

// Writes the decimal digits of v so that they end just before end; returns
// where they start.
char* digitsBefore(char* end, uint64_t v) {
    while (v >= 100) {
        std::size_t pair = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        *--end = kDigitPairs[pair + 1];
        *--end = kDigitPairs[pair];
    }
    if (v >= 10) {
        *--end = kDigitPairs[v * 2 + 1];
        *--end = kDigitPairs[v * 2];
    } else {
        *--end = static_cast<char>('0' + v);
    }
    return end;
}

// %.16g of q * 10^k (as from sixteenDigits): exponent notation when the
// decimal exponent is below -4 or 16 and over, fixed otherwise; trailing
// zeros of the fraction and a trailing dot dropped.
char* writeSixteenDigits(char* p, uint64_t q, int k) {
    if (q == kTen16) { // the rounding carried into a new digit
        q = kTen15;
        ++k;
    }
    int exp10 = k + 15;
    char digits[20];
    char* end = digits + sizeof digits;
    char* start = digitsBefore(end, q); // 16 digits
    while (end[-1] == '0')
        --end; // q >= 10^15, so the first digit stays
    int n = static_cast<int>(end - start);
    if (exp10 < -4 || exp10 >= 16) {
        *p++ = start[0];
        if (n > 1) {
            *p++ = '.';
            std::memcpy(p, start + 1, static_cast<std::size_t>(n - 1));
            p += n - 1;
        }
        *p++ = 'e';
        *p++ = exp10 < 0 ? '-' : '+';
        int mag = exp10 < 0 ? -exp10 : exp10; // at least two digits
        if (mag >= 100) *p++ = static_cast<char>('0' + mag / 100);
        *p++ = static_cast<char>('0' + mag / 10 % 10);
        *p++ = static_cast<char>('0' + mag % 10);
        return p;
    }
    if (exp10 < 0) {
        *p++ = '0';
        *p++ = '.';
        for (int i = exp10 + 1; i < 0; ++i)
            *p++ = '0';
        std::memcpy(p, start, static_cast<std::size_t>(n));
        return p + n;
    }
    int whole = exp10 + 1;
    if (n <= whole) {
        std::memcpy(p, start, static_cast<std::size_t>(n));
        p += n;
        for (int i = n; i < whole; ++i)
            *p++ = '0';
        return p;
    }
    std::memcpy(p, start, static_cast<std::size_t>(whole));
    p += whole;
    *p++ = '.';
    std::memcpy(p, start + whole, static_cast<std::size_t>(n - whole));
    return p + (n - whole);
}

} // namespace

void appendNumberTextByCharconv(std::string& out, double x) {
    if (std::isnan(x)) {
        out += "nan"; // whatever its sign bit, so that VAL reads it back
        return;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 16);
    std::size_t len = static_cast<std::size_t>(res.ptr - buf);
    if (len > 0 && buf[len - 1] == '.') --len;
    out.append(buf, len);
}

void appendNumberText(std::string& out, double x) {
    char buf[32];
    char* p = buf;
    double a = std::fabs(x);
    if (a < 1e16 && static_cast<double>(static_cast<uint64_t>(a)) == a) {
        // Whole numbers below 10^16 have at most 16 digits: written as they are.
        char* end = buf + sizeof buf;
        char* start = digitsBefore(end, static_cast<uint64_t>(a));
        if (std::signbit(x)) *--start = '-';
        out.append(start, static_cast<std::size_t>(end - start));
        return;
    }
    uint64_t q;
    int k;
    if (!sixteenDigits(x, q, k)) {
        appendNumberTextByCharconv(out, x);
        return;
    }
    if (x < 0) *p++ = '-';
    p = writeSixteenDigits(p, q, k);
    out.append(buf, static_cast<std::size_t>(p - buf));
}

std::string numberToText(double x) {
    std::string s;
    appendNumberText(s, x);
    return s;
}

bool roundTo16DigitsExact(double x, double& out) {
    uint64_t q;
    int k;
    if (!sixteenDigits(x, q, k)) return false;
    double y;
    if (k >= 0) {
        // q * 5^k has at least 50 bits; with 2^k it is the exact value.
        u128 g = static_cast<u128>(q) * kPow5[k];
        if (bitLength(g) <= 53)
            y = static_cast<double>(static_cast<uint64_t>(g)) * std::ldexp(1.0, k);
        else
            y = nearestDouble(g, false, k);
    } else {
        // q / 5^j scaled by 2^s to a quotient of 55 or 56 bits (from 2^54 up
        // to 2^56): below 2^64, and more than the 53 bits kept.
        uint64_t d = kPow5[-k];
        int s = 55 + bitLength(d) - bitLength(q);
        uint64_t r;
        uint64_t g = divideTo64(static_cast<u128>(q) << s, d, r);
        y = nearestDouble(g, r != 0, k - s);
    }
    out = x < 0 ? -y : y;
    return true;
}

double roundTo16DigitsGeneral(double x) {
    double y;
    if (roundTo16DigitsExact(x, y)) return y;
    return roundTo16DigitsByText(x);
}

namespace {

constexpr double kPow10[23] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                               1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                               1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

// The value of a plain decimal at the start of t (digits, a point, digits,
// ending at anything but an exponent), when its digits make an integer w of
// at most 2^53 and at most 22 of them follow the point: then w and the power
// of ten are both exact doubles, and one division rounds w / 10^f correctly,
// to the double strtod gives. Anything else answers false.
bool plainDecimal(std::string_view t, double& out) {
    uint64_t w = 0;
    int significant = 0, afterPoint = 0;
    bool any = false, point = false;
    for (char c : t) {
        if (c >= '0' && c <= '9') {
            any = true;
            if (point) ++afterPoint;
            if (w == 0 && c == '0') continue;
            if (++significant > 19) return false; // w stays below 10^19 < 2^64
            w = w * 10 + static_cast<uint64_t>(c - '0');
        } else if (c == '.' && !point) {
            point = true;
        } else {
            if (c == 'e' || c == 'E' || c == 'd' || c == 'D') return false;
            break;
        }
    }
    if (!any || afterPoint > 22 || w > (1ULL << 53)) return false;
    out = static_cast<double>(w) / kPow10[afterPoint];
    return true;
}

} // namespace

static int digitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'z') return c - 'a' + 10;
    if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
    return 99;
}

double textToNumber(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size() && s[i] == ' ') ++i;
    if (i >= s.size()) return 0;
    std::string_view r = s.substr(i);
    if (r.size() >= 2 && r[0] == '&') {
        int base = 8;
        std::size_t p = 1;
        char c = r[1];
        if (c == 'B' || c == 'b') base = 2, p = 2;
        else if (c == 'H' || c == 'h') base = 16, p = 2;
        else if (c == 'O' || c == 'o') base = 8, p = 2;
        uint64_t acc = 0; // wraps like a 64-bit register
        for (; p < r.size(); ++p) {
            int d = digitValue(r[p]);
            if (d >= base) break;
            acc = acc * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
        }
        return static_cast<double>(static_cast<int64_t>(acc));
    }
    if (r.size() >= 2 && r[0] == '0' && (r[1] == 'x' || r[1] == 'X')) return 0;
    // Decimal only: after blanks and a sign, "0x" is the number 0 (strtod
    // alone would read it as hexadecimal).
    std::size_t p = 0;
    while (p < r.size() && (r[p] == ' ' || (r[p] >= '\t' && r[p] <= '\r'))) ++p;
    bool neg = false;
    if (p < r.size() && (r[p] == '+' || r[p] == '-')) neg = r[p++] == '-';
    if (p + 1 < r.size() && r[p] == '0' && (r[p + 1] == 'x' || r[p + 1] == 'X'))
        return neg ? -0.0 : 0.0;
    double plain;
    if (plainDecimal(r.substr(p), plain)) return neg ? -plain : plain;
    // strtod wants a terminated text, with D exponents written as E; a short
    // one is copied on the stack.
    char small[64];
    std::string large;
    char* t = small;
    if (r.size() < sizeof small) {
        std::memcpy(small, r.data(), r.size());
        small[r.size()] = '\0';
    } else {
        large.assign(r);
        t = large.data();
    }
    for (std::size_t j = 0; j < r.size(); ++j) {
        if (t[j] == 'D')
            t[j] = 'E';
        else if (t[j] == 'd')
            t[j] = 'e';
    }
    return std::strtod(t, nullptr);
}

double decimalPrefixValue(std::string_view s) {
    // digits [. digits] [e [sign] digits]; an exponent without digits is ignored.
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i > 0 && i <= 15 && (i == s.size() || (s[i] != '.' && s[i] != 'e' && s[i] != 'E'))) {
        // Up to 15 digits alone: a whole number below 10^15, exact in a double.
        int64_t n = 0;
        for (std::size_t k = 0; k < i; ++k)
            n = n * 10 + (s[k] - '0');
        return static_cast<double>(n);
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    }
    std::size_t mant = i;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-')) ++j;
        std::size_t k = j;
        while (k < s.size() && s[k] >= '0' && s[k] <= '9') ++k;
        if (k > j) mant = k;
    }
    std::string t(s.substr(0, mant));
    if (t.empty() || t == ".") return 0;
    return std::strtod(t.c_str(), nullptr);
}

std::string rationalStoredForm(int64_t n, int64_t d) {
    return "RAT:" + std::to_string(n) + "/" + std::to_string(d);
}

std::string rationalDisplayForm(int64_t n, int64_t d) {
    if (d == 1) return std::to_string(n);
    return std::to_string(n) + "/" + std::to_string(d);
}

std::string complexStoredForm(double re, double im) {
    std::string s = "CPLX:";
    appendNumberText(s, re);
    s += ',';
    appendNumberText(s, im);
    return s;
}

std::string complexDisplayForm(double re, double im) {
    // Parts below 1e-15 are rounding noise and show as 0; a NaN part is
    // shown, never taken for 0.
    if (std::fabs(re) < 1e-15) re = 0;
    if (im == 0 || std::fabs(im) < 1e-15) return numberToText(re);
    if (re == 0) {
        if (im == 1) return "i";
        if (im == -1) return "-i";
        return numberToText(im) + "i";
    }
    std::string s = numberToText(re);
    s += im < 0 ? " - " : " + ";
    double mag = std::fabs(im);
    if (mag != 1) appendNumberText(s, mag);
    s += 'i';
    return s;
}

namespace {

// One part of a rational stored form or literal: a plain integer (an
// optional sign and digits) is read exactly; anything else, or an integer
// beyond 64 bits, through its value as a double.
bool exactIntegerPart(std::string_view t, int64_t& out) {
    std::size_t start = !t.empty() && (t[0] == '-' || t[0] == '+') ? 1 : 0;
    if (start == t.size()) return false;
    for (std::size_t i = start; i < t.size(); ++i)
        if (t[i] < '0' || t[i] > '9') return false;
    if (t[0] == '+') t.remove_prefix(1);
    auto res = std::from_chars(t.data(), t.data() + t.size(), out);
    return res.ec == std::errc() && res.ptr == t.data() + t.size();
}

} // namespace

RatFault fractionFromTexts(std::string_view n, std::string_view d,
                           double (*toNumber)(std::string_view), Fraction& out) {
    int64_t in, id;
    if (exactIntegerPart(n, in) && exactIntegerPart(d, id)) return fractionFromInts(in, id, out);
    return fractionFromParts(toNumber(n), toNumber(d), out);
}

bool parseRationalStored(std::string_view s, Fraction& f, RatFault& fault) {
    if (s.size() < 4 || s.compare(0, 4, "RAT:") != 0) return false;
    std::size_t slash = s.find('/', 4);
    if (slash == std::string_view::npos) return false;
    fault = fractionFromTexts(s.substr(4, slash - 4), s.substr(slash + 1), textToNumber, f);
    return true;
}

bool parseComplexStored(std::string_view s, double& re, double& im) {
    if (s.size() < 5 || s.compare(0, 5, "CPLX:") != 0) return false;
    std::size_t comma = s.find(',', 5);
    if (comma == std::string_view::npos) return false;
    re = textToNumber(s.substr(5, comma - 5));
    im = textToNumber(s.substr(comma + 1));
    return true;
}

bool parseBooleanWord(std::string_view s, bool& b) {
    if (s.size() == 4 && toLower(s) == "true") {
        b = true;
        return true;
    }
    if (s.size() == 5 && toLower(s) == "false") {
        b = false;
        return true;
    }
    return false;
}

std::string valueToText(const Value& v) {
    switch (v.kind) {
    case ValueKind::Boolean:
        return v.num() != 0 ? "true" : "false";
    case ValueKind::Rational:
        return rationalStoredForm(v.rnum(), v.rden());
    case ValueKind::Complex:
        return complexStoredForm(v.num(), v.im());
    case ValueKind::Number:
        return numberToText(v.num());
    case ValueKind::Text:
        return v.text();
    }
    return v.text();
}

std::string toLower(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    return r;
}

std::string toUpper(std::string_view s) {
    std::string r(s);
    for (char& c : r)
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    return r;
}

std::string trimBlanks(std::string_view s) {
    std::size_t a = 0, b = s.size();
    while (a < b && s[a] == ' ') ++a;
    while (b > a && s[b - 1] == ' ') --b;
    return std::string(s.substr(a, b - a));
}

bool endsWithDollar(std::string_view s) { return !s.empty() && s.back() == '$'; }

} // namespace qv
