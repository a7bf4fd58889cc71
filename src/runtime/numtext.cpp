#include "runtime/numtext.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace qv {

void appendNumberText(std::string& out, double x) {
    char buf[64];
    if (std::isnan(x)) {
        out += "nan"; // whatever its sign bit, so that VAL reads it back
        return;
    }
    if (std::isinf(x)) {
        out += x < 0 ? "-inf" : "inf";
        return;
    }
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 16);
    std::size_t len = static_cast<std::size_t>(res.ptr - buf);
    if (len > 0 && buf[len - 1] == '.') --len;
    out.append(buf, len);
}

std::string numberToText(double x) {
    std::string s;
    appendNumberText(s, x);
    return s;
}

double roundTo16Digits(double x) {
    if (!std::isfinite(x)) return x;
    if (x == std::trunc(x) && std::fabs(x) < 1e15) return x;
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, x, std::chars_format::general, 16);
    double y = 0;
    std::from_chars(buf, res.ptr, y);
    return y;
}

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
    std::string t(r);
    for (char& c : t) {
        if (c == 'D') c = 'E';
        else if (c == 'd') c = 'e';
    }
    return std::strtod(t.c_str(), nullptr);
}

double decimalPrefixValue(std::string_view s) {
    // digits [. digits] [e [sign] digits]; an exponent without digits is ignored.
    std::size_t i = 0;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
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
        return v.num != 0 ? "true" : "false";
    case ValueKind::Rational:
        return rationalStoredForm(v.rnum, v.rden);
    case ValueKind::Complex:
        return complexStoredForm(v.num, v.im);
    case ValueKind::Number:
        return numberToText(v.num);
    case ValueKind::Text:
        return v.text;
    }
    return v.text;
}

std::string displayText(const Value& v) {
    switch (v.kind) {
    case ValueKind::Boolean:
        return v.num != 0 ? "true" : "false";
    case ValueKind::Rational:
        return rationalDisplayForm(v.rnum, v.rden);
    case ValueKind::Complex:
        return complexDisplayForm(v.num, v.im);
    case ValueKind::Number:
        return numberToText(v.num);
    case ValueKind::Text:
        return v.text;
    }
    return v.text;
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
