// The variable store holds typed cells but must behave exactly like a map
// from names to texts. This test drives the cells and a plain text map with
// the same random operations and compares every read.
#include "console/recording_console.h"
#include "console/sound.h"
#include "driver/driver.h"
#include "lib/rational.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace qv {
namespace {

// The reading rule, applied to the text the model holds.
Value readText(bool textVar, const std::string& t) {
    if (textVar) return Value::str(t);
    // The order of the tests is the rule. A text that neither stored form accepts falls through to
    // the two boolean words, then to the empty text, and last to textToNumber.
    Fraction f;
    RatFault fault;
    if (parseRationalStored(t, f, fault)) return Value::rational(f.n, f.d);
    double re, im;
    if (parseComplexStored(t, re, im)) return Value::complex(re, im);
    // Case is folded but the whole text must match, so "FALSE" reads as a boolean while "True "
    // with its trailing blank goes on to textToNumber.
    if (toLower(t) == "true") return Value::boolean(true);
    if (toLower(t) == "false") return Value::boolean(false);
    if (t.empty()) return Value::number(0);
    return Value::number(textToNumber(t));
}

// Plain == would fail here because NaN doesn't equal itself. Two NaNs count as the same whatever
// their bits; other values must match bit for bit, with no tolerance for rounding.
bool sameDouble(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::memcmp(&a, &b, sizeof a) == 0; // tells -0 from 0
}

std::string describe(const Value& v) {
    // Indexed by the numeric value of kind, so the entries must stay in the order of the
    // enumerators, and a new kind needs its own entry or the lookup runs past the array.
    static const char* const kinds[] = {"number", "text", "boolean", "complex", "rational"};
    return std::string(kinds[static_cast<int>(v.kind)]) + " num=" + numberToText(v.num()) +
           " im=" + numberToText(v.im()) + " " + std::to_string(v.rnum()) + "/" +
           std::to_string(v.rden()) + " text=\"" + v.text() + "\"";
}

// All fields are compared whatever the kind, so a number 0 and a boolean false differ, and so do
// two numbers with different leftover text.
bool sameValue(const Value& a, const Value& b) {
    return a.kind == b.kind && sameDouble(a.num(), b.num()) && sameDouble(a.im(), b.im()) &&
           a.rnum() == b.rnum() && a.rden() == b.rden() && a.text() == b.text();
}

TEST(VariableCells, BehaveLikeATextMap) {
    const double inf = std::numeric_limits<double>::infinity();
    // Values that are hard to carry through text and back: signed zero, subnormals, infinities,
    // NaN and sums with long digits. 9007199254740993 is 2^53 + 1, which a double can't hold, so
    // it is already 9007199254740992 here.
    const std::vector<double> numbers = {
        0, -0.0, 1, -1, 0.5, 0.1 + 0.2, 1.0 / 3, 2.0 / 3, 1e16 + 1, 12345678901234567.0,
        9007199254740993.0, 1e15, 1e-7, 123.456, 1e300, inf, -inf, std::nan(""),
        std::numeric_limits<double>::denorm_min(), -2.5e-310};
    // Well-formed texts are mixed with near misses such as "CPLX:1", which has one part where
    // "CPLX:1,2" has two.
    const std::vector<std::string> texts = {
        "",       " ",       "12abc", "abc",     "true",       "FALSE", "True ",  "RAT:3/4",
        "RAT:6/-8", "RAT:x",  "CPLX:1,2", "CPLX:1", "  5",  "&H10",     "1e400", "nan",
        "-inf",   "-0",      "0.30000000000000004", "1D2", "0x10"};
    // "a" and "A" are separate variables but share one lower-case key for AS STRING, as do "t" and
    // "T". The "$" names read as text whether declared or not.
    const std::vector<std::string> names = {"a", "A", "b", "c$", "D$", "p.x", "t", "T"};

    for (unsigned seed = 1; seed <= 5; ++seed) {
        RecordingConsole con;
        auto snd = makeFallbackSound(con);
        Interpreter in(con, *snd, true);
        // The references are made once per seed and used for every step, so they must keep working
        // after CLEAR and must notice later changes to the declarations.
        std::vector<VarRef> refs;
        for (const std::string& n : names) refs.push_back(in.makeVarRef(n));

        std::map<std::string, std::string> model; // name -> text ("" when absent)
        std::map<std::string, bool> declaredText;  // lower-case name -> AS STRING
        std::mt19937 gen(seed);
        // Gives an index from 0 to n - 1. n must not be 0, since n - 1 would wrap round to a huge
        // bound.
        auto pick = [&](std::size_t n) {
            return std::uniform_int_distribution<std::size_t>(0, n - 1)(gen);
        };
        auto randomNumber = [&]() {
            // One draw in three is a random value scaled down by up to 10^29, for example 500000 /
            // 10^29 = 5e-24. The others come from the list of edge cases.
            if (pick(3) == 0) {
                std::uniform_real_distribution<double> d(-1e6, 1e6);
                return d(gen) / std::pow(10.0, static_cast<double>(pick(30)));
            }
            return numbers[pick(numbers.size())];
        };

        for (int step = 0; step < 20000; ++step) {
            std::size_t k = pick(names.size());
            const VarRef& v = refs[k];
            const std::string& name = names[k];
            // Looking up an absent name adds it with an empty text, which the model treats as
            // never assigned. CLEAR destroys the string t refers to, so nothing after the switch
            // may use t.
            std::string& t = model[name];
            const unsigned op = static_cast<unsigned>(pick(10));
            SCOPED_TRACE("seed " + std::to_string(seed) + " step " + std::to_string(step) +
                         " op " + std::to_string(op) + " name " + name);
            switch (op) {
            case 0: { // a number stored by assignment, FOR, INPUT ...
                double x = randomNumber();
                in.setVarNumber(v, x);
                t = numberToText(x);
                break;
            }
            case 1: { // a text
                std::string s = texts[pick(texts.size())];
                in.setVarText(v, s);
                t = s;
                break;
            }
            case 2: { // a value of any kind by valueToText
                Value val;
                switch (pick(5)) {
                case 0: val = Value::boolean(pick(2) == 1); break;
                case 1: val = Value::rational(-3, 4); break;
                case 2: val = Value::complex(1.5, randomNumber()); break;
                case 3: val = Value::number(randomNumber()); break;
                default: val = Value::str(texts[pick(texts.size())]); break;
                }
                // The name isn't matched to the kind, so c$ can receive a boolean or a complex
                // number and must then read back as its text.
                in.setVarValue(v, val);
                t = valueToText(val);
                break;
            }
            case 3: { // INC: the number of the text plus an amount
                // The cell's sum starts from varNumber and the model's from its text, so any
                // difference between the two carries into later reads.
                double x = in.varNumber(v) + 0.25;
                in.setVarNumber(v, x);
                t = numberToText(textToNumber(t) + 0.25);
                break;
            }
            case 4: { // AS STRING declared or not, for the names without "$"
                // Declaring "T" also changes how "t" reads. The stored text stays as it is; only
                // the reading rule switches.
                std::string l = toLower(name);
                bool on = pick(2) == 1;
                if (on) in.stringRegistry[l] = "1";
                else in.stringRegistry.erase(l);
                declaredText[l] = on;
                break;
            }
            case 5:
                // Happens about once in 500 steps, some 40 times per seed, so values and
                // declarations have time to build up in between.
                if (pick(50) == 0) { // CLEAR
                    in.clearData();
                    model.clear();
                    declaredText.clear();
                }
                break;
            default: { // reads: as a text, by the reading rule, through VAL
                // Operations 6 to 9 land here, so about four steps in ten are reads. The ASSERT
                // forms leave the test at the first mismatch.
                bool textVar = endsWithDollar(name) || declaredText[toLower(name)];
                ASSERT_EQ(in.isTextVar(v), textVar);
                ASSERT_EQ(in.varText(v), t);
                Value got = in.readVar(v);
                Value want = readText(textVar, t);
                ASSERT_TRUE(sameValue(got, want))
                    << "got " << describe(got) << ", text \"" << t << "\" gives "
                    << describe(want);
                // varNumber doesn't depend on the variable's type: even c$ must give the number of
                // its text.
                ASSERT_TRUE(sameDouble(in.varNumber(v), textToNumber(t))) << t;
                break;
            }
            }
        }
    }
}

// Equal slots mean two references share one cell, so the slot checks settle which spellings name
// the same variable.
TEST(VariableCells, NamesAreExactAndNeverAssignedReadsEmpty) {
    RecordingConsole con;
    auto snd = makeFallbackSound(con);
    Interpreter in(con, *snd, true);
    VarRef total = in.makeVarRef("Total");
    VarRef lower = in.makeVarRef("total");
    VarRef padded = in.makeVarRef("  Total ");
    VarRef text = in.makeVarRef("s$");
    EXPECT_NE(total.slot, lower.slot);
    EXPECT_EQ(total.slot, padded.slot); // surrounding blanks don't count
    in.setVarNumber(total, 5);
    EXPECT_EQ(in.varText(lower), "");
    EXPECT_TRUE(sameValue(in.readVar(lower), Value::number(0)));
    EXPECT_TRUE(sameValue(in.readVar(text), Value::str("")));
    EXPECT_EQ(in.varText(padded), "5");
}

// A script run in batch mode; what it printed.
std::string runScript(const std::string& source) {
    // The interpreter is declared last, so it is destroyed before the console and the sound it was
    // given.
    RecordingConsole con;
    auto snd = makeFallbackSound(con);
    Interpreter in(con, *snd, true);
    runProgram(in, source);
    return con.text();
}

// The setters in the first test accept any kind for any name; these scripts show that statements
// do check types.
TEST(VariableTypes, MismatchesEndTheRun) {
    struct Case {
        const char* source;
        const char* message;
    };
    // Some rows pin which check comes first: INC n, "a" & 1 reports the '&' operand, not INC. The
    // two SWAP rows show that the message names the variables in the order written.
    const Case cases[] = {
        {"x = \"5\"", "Type mismatch: cannot assign string to numeric variable x"},
        {"z = \"true\"", "Type mismatch: cannot assign string to numeric variable z"},
        {"x$ = 5", "Type mismatch: cannot assign number to string variable x$"},
        {"x$ = (1 < 2)", "Type mismatch: cannot assign number to string variable x$"},
        {"n &= \"x\"", "Type mismatch in &=: n"},
        {"n += \"x\"", "Type mismatch in +=: n"},
        {"n = 1 : n ^= \"2\"", "Type mismatch in ^=: n"},
        {"s$ -= \"x\"", "Type mismatch in -=: s$"},
        {"s$ \\= 2", "Type mismatch in \\=: s$"},
        {"s$ &= 1", "Type mismatch in &=: s$"},
        {"s$ += 1", "Type mismatch in +=: s$"},
        {"INC s$", "Type mismatch in INC/DEC"},
        {"DEC s$, 2", "Type mismatch in INC/DEC"},
        {"a = 1 : SWAP a, b$", "Type mismatch in SWAP: a, b$"},
        {"SWAP b$, a", "Type mismatch in SWAP: b$, a"},
        {"s$ = \"a\" : s$ = s$ + 1", "Type mismatch: cannot mix number and string with '+'"},
        {"INC n, \"a\" & 1", "Type mismatch: '&' operator requires string operands"},
    };
    for (const Case& c : cases) {
        // The output must be exactly the message and a newline, so a run that went on to the PRINT
        // line would fail. EXPECT lets the remaining cases run after a failure.
        EXPECT_EQ(runScript(std::string(c.source) + "\nPRINT \"not reached\"\n"),
                  std::string(c.message) + "\n")
            << c.source;
    }
}

} // namespace
} // namespace qv
