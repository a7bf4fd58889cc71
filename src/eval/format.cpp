#include "eval/format.h"

#include <cmath>

#include "runtime/numtext.h"

namespace qv {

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
    std::string s = numberToText(r);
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
