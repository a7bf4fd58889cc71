// INPUT and LINE INPUT into array elements and record fields, with lines
// typed at the keyboard (the recording console hands them out).
#include "console/recording_console.h"
#include "console/sound.h"
#include "driver/driver.h"
#include "runtime/interpreter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv {
namespace {

// Runs a script interactively with the given input lines; returns what it
// wrote (typed lines are echoed as a person's typing would be).
std::string runWithInput(const std::string& source, std::vector<std::string> lines) {
    RecordingConsole con;
    con.lines.assign(lines.begin(), lines.end());
    auto snd = makeFallbackSound(con);
    Interpreter in(con, *snd, false);
    runProgram(in, source);
    return con.text();
}

TEST(InputTargets, FieldsGoToElementsAndRecordFields) {
    struct Case {
        const char* source;
        std::vector<std::string> lines;
        const char* output;
    };
    const Case cases[] = {
        // The index of a(n) is evaluated after n has its value.
        {"DIM a(3)\nINPUT n, a(n)\nPRINT n; \"|\"; a(2); \"|\"; a(1)",
         {"2, 7.5"},
         "? 2, 7.5\n2|7.5|0\n"},
        // One text target takes the whole line, commas and quotes included.
        {"DIM b$(2)\nLINE INPUT b$(1)\nINPUT b$(2)\nPRINT b$(1); \"|\"; b$(2)",
         {"x, \"y\"", " a,b "},
         "? x, \"y\"\n?  a,b \nx, \"y\"| a,b \n"},
        // Several targets split the line; quotes keep a comma in a text.
        {"DIM b$(2), m(1, 1)\nINPUT b$(1), m(1, 0)\nPRINT b$(1); \"|\"; m(1, 0)",
         {"\"p, q\", 12abc"},
         "? \"p, q\", 12abc\np, q|12\n"},
        // Too few fields: asked again, nothing stored from the short line.
        {"DIM a(2)\nINPUT \"Two\", a(1), a(2)\nPRINT a(1); a(2)",
         {"5", "5, 6"},
         "Two5\n?Redo from start\nTwo5, 6\n56\n"},
        // Elements of an array of records, and a record variable's fields.
        {"TYPE t\nv\nname AS STRING\nEND TYPE\nDIM r(2) AS t\nDIM q AS t\n"
         "INPUT r(1).v, r(2).name$, q.v, q.name$\nPRINT r(1).v; r(2).name$; q.v; q.name$",
         {"3, Ann, 4, Bo"},
         "? 3, Ann, 4, Bo\n3Ann4Bo\n"},
        // An error stops the statement; the targets before it keep their values.
        {"DIM a(2)\nINPUT a(1), a(5)\nPRINT \"not reached\"",
         {"1, 2"},
         "? 1, 2\nRuntime error: Subscript out of range in INPUT: a\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(runWithInput(c.source, c.lines), c.output) << c.source;
    }
}

} // namespace
} // namespace qv
