// Conversions between numbers, values and the text that variables hold.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "lib/rational.h"
#include "runtime/value.h"

namespace qv {

// %.16g without a trailing dot: "100", "0.1", "1e+21", "-0".
std::string numberToText(double x);
void appendNumberText(std::string& out, double x);
// The same text through std::to_chars alone; appendNumberText writes the
// same bytes faster and falls back on this one (kept apart for the tests).
void appendNumberTextByCharconv(std::string& out, double x);
// The double that numberToText(x) reads back as (16 significant digits).
double roundTo16DigitsGeneral(double x);
// Whether a number of magnitude a (|x|) is its own 16-digit form because its
// decimal text is short: a whole number below 10^15, or a number below 10^6
// with at most ten binary places (m / 2^10 has at most ten decimal places,
// so at most 6 + 10 significant digits, all of which the text keeps).
inline bool shortNumber(double a) {
    if (a < 1e15 && static_cast<double>(static_cast<int64_t>(a)) == a) return true;
    if (!(a < 1e6)) return false;
    const double scaled = a * 1024; // exact: a power of two
    return static_cast<double>(static_cast<int64_t>(scaled)) == scaled;
}
inline double roundTo16Digits(double x) {
    if (shortNumber(std::fabs(x))) return x; // the common case
    return roundTo16DigitsGeneral(x);
}
// The two ways roundTo16Digits takes, callable apart for the tests: through
// the text itself, and in integer arithmetic, which gives the same double
// and answers false outside the range where that is proven (see numtext.cpp).
double roundTo16DigitsByText(double x);
bool roundTo16DigitsExact(double x, double& out);
// The VAL conversion: &H/&O/&B prefixes, "0x" gives 0, D exponents, strtod.
double textToNumber(std::string_view s);
// Decimal value of the longest valid decimal prefix (number literals).
double decimalPrefixValue(std::string_view s);

// Stored and display forms of rationals and complex numbers.
std::string rationalStoredForm(int64_t n, int64_t d);
std::string rationalDisplayForm(int64_t n, int64_t d);
std::string complexStoredForm(double re, double im);
std::string complexDisplayForm(double re, double im);
// "RAT:" prefix and a "/" after it. f is the normalised fraction; fault
// tells of a zero denominator or of parts beyond 64 bits.
bool parseRationalStored(std::string_view s, Fraction& f, RatFault& fault);
// The fraction n/d written as two texts (a stored form, a literal): plain
// integers are read exactly, anything else through toNumber and rounded.
RatFault fractionFromTexts(std::string_view n, std::string_view d,
                           double (*toNumber)(std::string_view), Fraction& out);
// "CPLX:" prefix and a "," after it; parts by VAL.
bool parseComplexStored(std::string_view s, double& re, double& im);
// "true"/"false" in any case.
bool parseBooleanWord(std::string_view s, bool& b);

// The text a value leaves in a variable, argument copy, DATA item or entry.
std::string valueToText(const Value& v);

std::string toLower(std::string_view s);
std::string toUpper(std::string_view s);
std::string trimBlanks(std::string_view s); // spaces only
bool endsWithDollar(std::string_view s);

} // namespace qv
