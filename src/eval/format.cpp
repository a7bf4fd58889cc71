#include "eval/format.h"

#include <cmath>
#include <cstdlib>

#include "runtime/numtext.h"

namespace qv {

namespace {

// The number text with its exponent written out ("5.3e-05" -> "0.000053",
// "1e+21" -> "1000000000000000000000"), keeping its digits. Zeros appended
// for the decimals would otherwise land in the exponent and change the value.
std::string plainDecimal(const std::string& s) {
    std::size_t e = s.find('e');
    if (e == std::string::npos) return s;
    std::size_t start = s[0] == '-' ? 1 : 0;
    std::string digits;
    for (std::size_t i = start; i < e; ++i)
        if (s[i] != '.') digits += s[i];
    long point = 1 + std::strtol(s.c_str() + e + 1, nullptr, 10); // digits before the point
    std::string out(s, 0, start);
    const long n = static_cast<long>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else {
        out.append(digits, 0, static_cast<std::size_t>(point));
        out += '.';
        out.append(digits, static_cast<std::size_t>(point));
    }
    return out;
}

} // namespace

std::string formatNumber(double x, std::string_view fmt) {
    std::string f = trimBlanks(fmt);
    // Infinities and NaN have no decimals to show.
    if (f.empty() || !std::isfinite(x))
        return numberToText(x);
    double sign = x > 0 ? 1 : x < 0 ? -1 : 0;
    std::size_t dot = f.find('.');
    if (dot == std::string::npos)
        return numberToText(std::trunc(x + sign * 0.5));
    std::size_t c = f.size() - dot - 1;
    double m = std::pow(10.0, static_cast<double>(c));
    // When the scaling overflows, x has no digits that far right: nothing to round.
    double scaled = x * m;
    double r = std::isfinite(scaled) ? std::trunc(scaled + sign * 0.5) / m : x;
    std::string s = plainDecimal(numberToText(r));
    std::size_t sdot = s.find('.');
    if (sdot == std::string::npos) {
        s += '.';
        s.append(c, '0');
    } else {
        std::size_t have = s.size() - sdot - 1;
        if (have < c)
            s.append(c - have, '0');
    }
    return s;
}

} // namespace qv
