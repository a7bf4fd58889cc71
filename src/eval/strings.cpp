// The string family of built-ins: slicing, searching, case, trimming,
// character codes, number text and radix conversions.
//
// Positions count bytes from 1. Counts and positions are rounded down through
// the saturating helpers of value.h, so NaN, infinities and huge numbers give
// ordinary (empty or whole-text) results instead of undefined behaviour.
// Texts that would grow beyond the interpreter's text bound end the run with
// a clear message instead of exhausting memory.
#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

#include "eval/builtins.h"
#include "eval/format.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// Number part of argument i (a text gives 0); 0 when the argument is missing.
double argNum(const Value *a, int argc, int i) {
    if (i >= argc || !a[i].isNumeric())
        return 0;
    return a[i].num();
}

// Text part of argument i (a number gives ""); "" when missing.
const std::string &argText(const Value *a, int argc, int i) {
    // The result is a reference, so the missing case needs a string that outlives the call.
    static const std::string empty;
    if (i >= argc || !a[i].isText())
        return empty;
    return a[i].text();
}

// Rounding goes down, not toward zero: 2.7 gives 2 but -0.5 gives -1, which matters where a
// negative count or position has its own meaning.
int64_t argFloor(const Value *a, int argc, int i) { return floorToInt(argNum(a, argc, i)); }

// True (after the fatal message) when a result of `bytes` bytes is too long.
bool tooLong(Interpreter &in, uint64_t bytes) {
    // The caller has to drop its result and return at once when this is true. Where the size is
    // known beforehand the check comes before the allocation.
    return in.textTooLong(static_cast<std::size_t>(bytes));
}

Value text(std::string s) { return Value::str(std::move(s)); }
Value noText() { return Value::str({}); }

// The INSTR search: 1-based position of p in s at or after `start`, or 0.
int64_t searchFrom(const std::string &s, const std::string &p, int64_t start) {
    // An empty pattern counts as not found, although std::string::find would report a match for
    // it.
    if (s.empty() || p.empty() || start < 1)
        return 0;
    if (start > static_cast<int64_t>(s.size()) || p.size() > s.size())
        return 0;
    // Converts the 1-based start to a 0-based index and the hit back again. For "banana", "an" and
    // start 3, find begins at index 2, hits index 3 and the result is 4.
    std::size_t at = s.find(p, static_cast<std::size_t>(start - 1));
    return at == std::string::npos ? 0 : static_cast<int64_t>(at) + 1;
}

// ---- Length and slices ----

Value fnLen(Interpreter &, const Expr &, const Value *a, int argc) {
    return Value::number(static_cast<double>(argText(a, argc, 0).size()));
}

Value fnLeftRight(const Value *a, int argc, bool left) {
    if (argc < 2)
        return noText();
    const std::string &s = argText(a, argc, 0);
    int64_t n = argFloor(a, argc, 1);
    if (n <= 0 || s.empty())
        return noText();
    // Has to come before the slicing: for RIGHT$ a count above the length would make s.size() - k
    // wrap round. With "hello" and 2, the right-hand slice starts at 5 - 2 = 3 and gives "lo".
    if (n >= static_cast<int64_t>(s.size()))
        return text(s);
    std::size_t k = static_cast<std::size_t>(n);
    return text(left ? s.substr(0, k) : s.substr(s.size() - k));
}

Value fnLeft(Interpreter &, const Expr &, const Value *a, int argc) {
    return fnLeftRight(a, argc, true);
}
Value fnRight(Interpreter &, const Expr &, const Value *a, int argc) {
    return fnLeftRight(a, argc, false);
}

Value fnMid(Interpreter &, const Expr &, const Value *a, int argc) {
    if (argc < 2)
        return noText();
    const std::string &s = argText(a, argc, 0);
    int64_t p = argFloor(a, argc, 1);
    // -1 stands for a missing count and means the rest of the text. A negative count given by the
    // program is treated alike, while a count of 0 gives an empty text.
    int64_t n = argc >= 3 ? argFloor(a, argc, 2) : -1;
    if (s.empty() || p < 1 || p > static_cast<int64_t>(s.size()))
        return noText();
    if (n == 0)
        return noText();
    std::size_t from = static_cast<std::size_t>(p - 1);
    if (n < 0)
        return text(s.substr(from));
    // substr cuts the count to what is left, so a huge n needs no check of its own. "hello" with p
    // = 2 and n = 3 gives "ell".
    return text(s.substr(from, static_cast<std::size_t>(n)));
}

// Slicing with 1-based positions; negative positions count from the end.
Value fnSlice(Interpreter &, const Expr &, const Value *a, int argc) {
    if (argc < 2)
        return noText();
    const std::string &s = argText(a, argc, 0);
    const int64_t n = static_cast<int64_t>(s.size());
    int64_t from = argFloor(a, argc, 1);
    // From here on `from` is a 0-based index. Positions 0 and 1 both mean the first character, and
    // negative values are resolved further down, once the text is known not to be empty.
    if (from > 0)
        --from;
    int64_t to = 0;
    if (argc >= 3) {
        // The 1-based inclusive end equals the 0-based exclusive end, so a positive value needs no
        // change. For "hello" with -3 and -2, `to` becomes -2 + 6 = 4 and `from` becomes -3 + 5 =
        // 2, which gives "ll".
        to = argFloor(a, argc, 2);
        if (to < 0)
            to += n + 1; // -1: up to and including the last character
    }
    if (s.empty())
        return noText();
    if (from < 0) {
        // A start further back than the text is long is moved to the first character instead of
        // giving an empty result.
        from += n;
        if (from < 0)
            from = 0;
    }
    if (from >= n)
        return noText();
    int64_t end = n;
    if (argc >= 3) {
        // Also covers an end of 0 and an end still negative after the adjustment, since `from` is
        // at least 0 here. Past this test end - from is positive, so the cast below cannot wrap.
        if (from >= to)
            return noText();
        if (to < n)
            end = to;
    }
    return text(s.substr(static_cast<std::size_t>(from), static_cast<std::size_t>(end - from)));
}

Value fnReplace(Interpreter &in, const Expr &, const Value *a, int argc) {
    if (argc < 3)
        return noText();
    const std::string &s = argText(a, argc, 0);
    const std::string &f = argText(a, argc, 1);
    const std::string &r = argText(a, argc, 2);
    if (s.empty() || f.empty())
        return text(s);
    // Only a longer replacement can make the text grow, so the counting pass is skipped otherwise.
    // It steps over whole matches just as the replacing loop does, so both see the same hits.
    if (r.size() > f.size()) {
        uint64_t hits = 0;
        for (std::size_t at = s.find(f); at != std::string::npos; at = s.find(f, at + f.size()))
            ++hits;
        const uint64_t grow = r.size() - f.size();
        const uint64_t limit = in.maxTextBytes;
        // Dividing the room left by the hits avoids a product that could overflow. With a limit of
        // 100, 40 bytes of text, 7 hits and a growth of 9, 60 / 7 = 8 is below 9, so the text is
        // refused; it would have had 40 + 63 = 103 bytes. The size test comes first so that limit
        // - s.size() cannot wrap.
        if (hits > 0 && (s.size() > limit || grow > (limit - s.size()) / hits)) {
            // The exact size is not computed; one byte above the bound is enough to set off the
            // message.
            tooLong(in, limit + 1);
            return noText();
        }
    }
    std::string out;
    out.reserve(s.size());
    std::size_t pos = 0;
    // The search runs over the source and goes on after each match, so inserted text is not
    // searched again and matches do not overlap: "aaa" with "aa" replaced by "b" gives "ba".
    for (std::size_t at = s.find(f); at != std::string::npos; at = s.find(f, pos)) {
        out.append(s, pos, at - pos);
        out += r;
        pos = at + f.size();
    }
    out.append(s, pos, std::string::npos);
    return text(std::move(out));
}

// The n-th blank-separated word, or the n-th field between delimiters.
Value fnWord(Interpreter &, const Expr &, const Value *a, int argc) {
    if (argc < 2)
        return noText();
    const std::string &s = argText(a, argc, 0);
    int64_t n = argFloor(a, argc, 1);
    const std::string &given = argText(a, argc, 2);
    // A missing, empty or numeric delimiter argument selects the blank-separated mode, the same as
    // passing a single space.
    const std::string d = given.empty() ? std::string(" ") : given;
    if (n <= 0 || s.empty())
        return noText();
    // Here runs of spaces and tabs act as one separator, and leading ones are skipped. With
    // another delimiter each occurrence separates, so field 2 of "a,,b" is empty and field 3 is
    // "b".
    if (d == " ") {
        auto blank = [](char c) { return c == ' ' || c == '\t'; };
        std::size_t i = 0;
        // The loop has no upper bound on k because the scan reaches the end of the text first: a
        // huge n costs at most one pass.
        for (int64_t k = 1;; ++k) {
            while (i < s.size() && blank(s[i]))
                ++i;
            if (i >= s.size())
                return noText();
            std::size_t start = i;
            while (i < s.size() && !blank(s[i]))
                ++i;
            if (k == n)
                return text(s.substr(start, i - start));
        }
    }
    std::size_t start = 0;
    for (int64_t k = 1;; ++k) {
        std::size_t at = s.find(d, start);
        // Tested before the end-of-text check, because the last field has no delimiter after it
        // and must still be returned.
        if (k == n)
            return text(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos)
            return noText();
        start = at + d.size();
    }
}

Value fnJoin(Interpreter &in, const Expr &call, const Value *a, int argc) {
    if (argc < 1)
        return noText();
    // The array is passed by name and looked up here, so the argument is not read as an ordinary
    // text value.
    std::string name = arrayNameArg(call, a, argc);
    const ArrayVar *arr = in.findArray(name);
    if (!arr || arr->dims != 1) {
        in.message("Expected 1D array in JOIN$: " + name);
        return noText();
    }
    const std::string &sep = argText(a, argc, 1);
    // An upper bound below the lower one counts as an empty array. Otherwise the smaller of the
    // two sizes keeps the index inside the stored elements.
    const int64_t count = arr->hi1 < arr->lo1 ? 0 : std::min(arr->rows(), arr->count());
    std::string out;
    for (int64_t i = 0; i < count; ++i) {
        if (i > 0)
            out += sep;
        const std::size_t k = static_cast<std::size_t>(i);
        if (arr->isText)
            out += arr->texts[k].str();
        else
            appendNumberText(out, arr->nums[k]);
        // Checked after each element, since number texts have no length known in advance. The
        // result thus passes the bound by one separator and one element at most before the loop
        // stops.
        if (tooLong(in, out.size()))
            return noText();
    }
    return text(std::move(out));
}

Value fnFormat(Interpreter &, const Expr &, const Value *a, int argc) {
    if (argc < 2)
        return noText();
    // A text is returned unchanged and the format argument is ignored.
    if (a[0].isText())
        return text(a[0].text());
    return text(formatNumber(a[0].num(), argText(a, argc, 1)));
}

// ---- Searching ----

Value fnInstr(Interpreter &, const Expr &, const Value *a, int argc) {
    if (argc < 2)
        return Value::number(0);
    // The argument order depends on the count: with two, the text comes first and the search
    // starts at 1; with three, the start position comes first and moves the texts along by one.
    if (argc < 3)
        return Value::number(
            static_cast<double>(searchFrom(argText(a, argc, 0), argText(a, argc, 1), 1)));
    int64_t start = argFloor(a, argc, 0);
    if (start < 1)
        return Value::number(0);
    return Value::number(
        static_cast<double>(searchFrom(argText(a, argc, 1), argText(a, argc, 2), start)));
}

Value fnRinstr(Interpreter &, const Expr &, const Value *a, int argc) {
    if (argc < 2)
        return Value::number(0);
    const std::string &s = argText(a, argc, 0);
    const std::string &p = argText(a, argc, 1);
    // 0 means no limit, and so does a negative start: the search then covers the whole text.
    int64_t start = argc >= 3 ? argFloor(a, argc, 2) : 0;
    if (s.empty() || p.empty() || p.size() > s.size())
        return Value::number(0);
    // The last position at which p still fits, at least 1 because p is no longer than s. For
    // "banana" and "an" it is 6 - 2 + 1 = 5. A start of 3 lowers it to 3, so rfind looks back from
    // index 2, hits index 1 and the result is 2.
    int64_t last = static_cast<int64_t>(s.size() - p.size()) + 1;
    if (start > 0 && start < last)
        last = start;
    std::size_t at = s.rfind(p, static_cast<std::size_t>(last - 1));
    return Value::number(at == std::string::npos ? 0 : static_cast<double>(at) + 1);
}

// ---- Case and blanks ----

Value fnUcase(Interpreter &, const Expr &, const Value *a, int argc) {
    return text(toUpper(argText(a, argc, 0)));
}
Value fnLcase(Interpreter &, const Expr &, const Value *a, int argc) {
    return text(toLower(argText(a, argc, 0)));
}

Value trimSpaces(const Value *a, int argc, bool front, bool back) {
    const std::string &s = argText(a, argc, 0);
    // Keeps b <= e throughout: for a text of spaces alone the front loop stops at e and the result
    // is empty. Tabs and line ends are not removed.
    std::size_t b = 0, e = s.size();
    if (front)
        while (b < e && s[b] == ' ')
            ++b;
    if (back)
        while (e > b && s[e - 1] == ' ')
            --e;
    return text(s.substr(b, e - b));
}

Value fnTrim(Interpreter &, const Expr &, const Value *a, int argc) {
    return trimSpaces(a, argc, true, true);
}
Value fnLtrim(Interpreter &, const Expr &, const Value *a, int argc) {
    return trimSpaces(a, argc, true, false);
}
Value fnRtrim(Interpreter &, const Expr &, const Value *a, int argc) {
    return trimSpaces(a, argc, false, true);
}

// ---- Characters and numbers ----

// Code x rounded down when it lies in 0..255 (NaN never does).
bool charCode(double x, char &c) {
    // Written as a negated range so that NaN, which fails both comparisons, is refused too. The
    // test precedes the rounding: 255.9 passes and gives 255, while -0.5 is refused.
    if (!(x >= 0 && x < 256))
        return false;
    c = static_cast<char>(static_cast<unsigned char>(std::floor(x)));
    return true;
}

Value fnChr(Interpreter &in, const Expr &, const Value *a, int argc) {
    if (argc < 1)
        return noText();
    char c;
    if (!charCode(argNum(a, argc, 0), c)) {
        in.message("Illegal function call in CHR$ (0..255)");
        return noText();
    }
    return text(std::string(1, c));
}

Value fnAsc(Interpreter &in, const Expr &, const Value *a, int argc) {
    if (argc < 1)
        return Value::number(0);
    const std::string &s = argText(a, argc, 0);
    if (s.empty()) {
        in.message("Illegal function call in ASC (empty string)");
        return Value::number(0);
    }
    // Without the cast to unsigned, bytes from 128 up could come out negative where char is
    // signed: byte 0xE9 has to give 233.
    return Value::number(static_cast<unsigned char>(s[0]));
}

Value fnVal(Interpreter &, const Expr &, const Value *a, int argc) {
    if (argc < 1)
        return Value::number(0);
    // A number passes through as it is, without a detour through text that could cost precision.
    if (a[0].isNumeric())
        return Value::number(a[0].num());
    return Value::number(textToNumber(a[0].text()));
}

Value fnStr(Interpreter &, const Expr &, const Value *a, int argc) {
    if (argc < 1)
        return noText();
    // A text argument counts as the number 0, the same rule as in argNum.
    if (a[0].isText())
        return text("0");
    return text(numberToText(a[0].num()));
}

Value fnString(Interpreter &in, const Expr &, const Value *a, int argc) {
    if (argc < 2)
        return noText();
    std::string piece;
    // A text is repeated whole, not just its first character. A number gives the character with
    // that code; outside 0..255 the piece stays empty and so does the result, without the message
    // that CHR$ gives.
    if (a[1].isText()) {
        piece = a[1].text();
    } else {
        char c;
        if (charCode(a[1].num(), c))
            piece.assign(1, c);
    }
    int64_t n = argFloor(a, argc, 0);
    if (n <= 0 || piece.empty())
        return noText();
    // The division avoids overflow in n * size, and the piece is known not to be empty here. With
    // a bound of 10 and a piece of 3 bytes, 10 / 3 = 3, so n = 4 is refused.
    if (static_cast<uint64_t>(n) > in.maxTextBytes / piece.size()) {
        tooLong(in, static_cast<uint64_t>(in.maxTextBytes) + 1);
        return noText();
    }
    std::string out;
    out.reserve(static_cast<std::size_t>(n) * piece.size());
    for (int64_t i = 0; i < n; ++i)
        out += piece;
    return text(std::move(out));
}

Value fnSpace(Interpreter &in, const Expr &, const Value *a, int argc) {
    int64_t n = argFloor(a, argc, 0);
    if (n <= 0)
        return noText();
    // The bound is checked before the string is built, so a huge count does not reach the
    // allocation.
    if (tooLong(in, static_cast<uint64_t>(n)))
        return noText();
    return text(std::string(static_cast<std::size_t>(n), ' '));
}

// ---- Radix conversions ----

constexpr char kDigits[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";

// The digits come out lowest first and are reversed at the end: 10 in base 2 collects 0, 1, 0, 1
// and gives "1010". The base must lie in 2..36, the range kDigits covers; zero needs its own case
// because the loop would yield nothing.
std::string digitsOf(uint64_t v, unsigned base) {
    if (v == 0)
        return "0";
    std::string d;
    while (v != 0) {
        d += kDigits[v % base];
        v /= base;
    }
    return std::string(d.rbegin(), d.rend());
}

// BIN$, HEX$, OCT$: the 64-bit two's complement of x rounded to nearest
// (ties to even); with a width above 0, exactly that many low digits.
Value radixText(Interpreter &in, const Value *a, int argc, unsigned base) {
    if (argc < 1)
        return noText();
    // The conversion to unsigned is modulo 2^64, so -1 becomes 2^64 - 1 and prints as sixteen F
    // digits in hex.
    const uint64_t v = static_cast<uint64_t>(roundEvenToInt(argNum(a, argc, 0)));
    std::string d = digitsOf(v, base);
    const int64_t w = argc >= 2 ? argFloor(a, argc, 1) : 0;
    if (w <= 0)
        return text(std::move(d));
    if (tooLong(in, static_cast<uint64_t>(w)))
        return noText();
    const std::size_t width = static_cast<std::size_t>(w);
    // Cuts from the left to keep the low digits: 255 in hex with width 1 gives "F", and 10 with
    // width 4 gives "000A".
    if (d.size() > width)
        return text(d.substr(d.size() - width));
    return text(std::string(width - d.size(), '0') + d);
}

Value fnBin(Interpreter &in, const Expr &, const Value *a, int argc) {
    return radixText(in, a, argc, 2);
}
Value fnHex(Interpreter &in, const Expr &, const Value *a, int argc) {
    return radixText(in, a, argc, 16);
}
Value fnOct(Interpreter &in, const Expr &, const Value *a, int argc) {
    return radixText(in, a, argc, 8);
}

// BASE$: x truncated toward zero, digits of its magnitude, zero-padded to w,
// then the sign.
Value fnBase(Interpreter &in, const Expr &, const Value *a, int argc) {
    if (argc < 2)
        return noText();
    const int64_t b = argFloor(a, argc, 1);
    const int64_t w = argc >= 3 ? argFloor(a, argc, 2) : 0;
    // Guards digitsOf, which would divide by zero for base 0, loop forever for base 1 and read
    // past the digit table above 36.
    if (b < 2 || b > 36) {
        in.message("Base out of range in BASE$ (must be 2..36)");
        return noText();
    }
    const int64_t v = truncToInt(argNum(a, argc, 0));
    // The magnitude in unsigned arithmetic: |INT64_MIN| has no int64 form.
    const uint64_t mag = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
    std::string d = digitsOf(mag, static_cast<unsigned>(b));
    // The width is a minimum and does not cut digits off. The sign is added afterwards and not
    // counted: -5 in base 2 with width 4 goes from "101" to "0101" to "-0101".
    if (w > 0 && static_cast<uint64_t>(w) > d.size()) {
        if (tooLong(in, static_cast<uint64_t>(w)))
            return noText();
        d.insert(0, static_cast<std::size_t>(w) - d.size(), '0');
    }
    if (v < 0)
        d.insert(0, 1, '-');
    return text(std::move(d));
}

} // namespace

// Finds a built-in by exact match, so the name must come in lower case and with its $ where the
// table has one. nullptr means the name is not in this family.
BuiltinFn stringBuiltin(std::string_view n) {
    struct Entry {
        std::string_view name;
        BuiltinFn fn;
    };
    // Built once, on the first call. Several names may share a function, and the views stay valid
    // because they point at literals.
    static const Entry entries[] = {
        {"len", fnLen},         {"left$", fnLeft},       {"right$", fnRight}, {"mid$", fnMid},
        {"slice$", fnSlice},    {"replace$", fnReplace}, {"word$", fnWord},   {"token$", fnWord},
        {"join$", fnJoin},      {"format$", fnFormat},   {"instr", fnInstr},  {"rinstr", fnRinstr},
        {"instrrev", fnRinstr}, {"ucase$", fnUcase},     {"lcase$", fnLcase}, {"trim$", fnTrim},
        {"ltrim$", fnLtrim},    {"rtrim$", fnRtrim},     {"chr$", fnChr},     {"asc", fnAsc},
        {"val", fnVal},         {"cnum", fnVal},         {"str$", fnStr},     {"string$", fnString},
        {"space$", fnSpace},    {"spc$", fnSpace},       {"bin$", fnBin},     {"bin", fnBin},
        {"hex$", fnHex},        {"hex", fnHex},          {"oct$", fnOct},     {"oct", fnOct},
        {"base$", fnBase},
    };
    for (const Entry &e : entries)
        if (e.name == n)
            return e.fn;
    return nullptr;
}

} // namespace qv
