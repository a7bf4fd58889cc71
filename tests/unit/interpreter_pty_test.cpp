// The interpreter as a person sees it: the binary runs a script in
// interactive mode on a pseudo-terminal while the test types keys and reads
// the screen through the screen model (text at rows and columns, colours per
// cell, the cursor). Every wait has a deadline, so a fault fails the test
// instead of hanging it.
#include <gtest/gtest.h>

#include "pty_session.h"
#include "screen_model.h"

#include <fcntl.h>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>

namespace {

using qvtest::PtyOptions;
using qvtest::PtySession;
using qvtest::Screen;
using qvtest::ScriptSession;

// Every cell of n columns from (row, col) has the colours fg on bg.
::testing::AssertionResult coloured(const Screen& s, int row, int col, int n, int fg, int bg) {
    for (int c = col; c < col + n; ++c) {
        const Screen::Cell& cell = s.at(row, c);
        if (cell.fg != fg || cell.bg != bg)
            return ::testing::AssertionFailure()
                   << "row " << row << " col " << c << " (\"" << cell.text << "\") is " << cell.fg
                   << " on " << cell.bg << ", not " << fg << " on " << bg << "\n"
                   << s.dump();
    }
    return ::testing::AssertionSuccess();
}

// The first row of a script's own output: the banner takes rows 1 and 2,
// the loading line row 4, with empty rows 3 and 5.
constexpr int kFirstRow = 6;

TEST(InterpreterOnTerminal, BannerValueColoursCompletionAndFinalWait) {
    ScriptSession s;
    s.startScript("PRINT 42; 2 > 1; 1 > 2; 3/4r; 2i; \"t\"\n");
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << s.screen.dump();
    const Screen& sc = s.screen;
    EXPECT_EQ(sc.row(1), "Quorvin v0.8.4");
    EXPECT_EQ(sc.row(2), "Quorvin");
    EXPECT_EQ(sc.row(3), "");
    EXPECT_EQ(sc.row(4), "Loading \"script.qvs\"...");
    EXPECT_EQ(sc.row(5), "");
    EXPECT_TRUE(coloured(sc, 1, 1, 14, 11, 0));
    EXPECT_TRUE(coloured(sc, 2, 1, 7, 11, 0));
    EXPECT_TRUE(coloured(sc, 4, 1, 23, 3, 0));

    // Each value kind in its own colour: number, true, false, rational,
    // complex, text.
    EXPECT_EQ(sc.row(kFirstRow), "42truefalse3/42it");
    EXPECT_TRUE(coloured(sc, kFirstRow, 1, 2, 14, 0));
    EXPECT_TRUE(coloured(sc, kFirstRow, 3, 4, 10, 0));
    EXPECT_TRUE(coloured(sc, kFirstRow, 7, 5, 12, 0));
    EXPECT_TRUE(coloured(sc, kFirstRow, 12, 3, 13, 0));
    EXPECT_TRUE(coloured(sc, kFirstRow, 15, 2, 11, 0));
    EXPECT_TRUE(coloured(sc, kFirstRow, 17, 1, 7, 0));

    // An empty line, the completion line in light green, then a wait for a
    // key with the cursor below it.
    EXPECT_EQ(sc.row(kFirstRow + 1), "");
    EXPECT_EQ(sc.row(kFirstRow + 2), "Execution complete.");
    EXPECT_TRUE(coloured(sc, kFirstRow + 2, 1, 19, 10, 0));
    ASSERT_TRUE(s.waitForKeyMode()) << "no key wait after the completion line";
    EXPECT_TRUE(s.running()) << "ended without waiting for a key";
    // The line end after the completion line may still be on its way from
    // the terminal when key mode is already on.
    s.waitUntil([&] { return sc.cursorRow() == kFirstRow + 3; });
    EXPECT_EQ(sc.cursorRow(), kFirstRow + 3);
    EXPECT_EQ(s.pressUntilExit("k"), 0);
    // The colours are given back to the terminal; the cursor was never hidden.
    EXPECT_EQ(sc.fg(), Screen::kDefault);
    EXPECT_EQ(sc.bg(), Screen::kDefault);
    EXPECT_TRUE(sc.cursorVisible());
    EXPECT_TRUE(sc.unknown().empty()) << sc.dump();
}

TEST(InterpreterOnTerminal, StopLineAndRuntimeErrorBeforeTheCompletionLine) {
    ScriptSession s;
    s.startScript("COLOR 14, 1\nPRINT \"x\"\nSTOP\nPRINT \"not reached\"\n");
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << s.screen.dump();
    const Screen& sc = s.screen;
    EXPECT_EQ(sc.row(kFirstRow), "x");
    // Light red on the background in use; the completion line keeps it too.
    EXPECT_EQ(sc.row(kFirstRow + 1), "Break (STOP) at statement  2");
    EXPECT_TRUE(coloured(sc, kFirstRow + 1, 1, 28, 12, 1));
    // Its place follows on the error stream, which shares the screen.
    EXPECT_EQ(sc.row(kFirstRow + 2), "  at script.qvs:3: STOP");
    EXPECT_EQ(sc.row(kFirstRow + 3), "");
    EXPECT_EQ(sc.row(kFirstRow + 4), "Execution complete.");
    EXPECT_TRUE(coloured(sc, kFirstRow + 4, 1, 19, 10, 1));
    EXPECT_EQ(sc.findRow("not reached"), 0);
    EXPECT_EQ(s.endFinalWait(), 0);

    ScriptSession e;
    e.startScript("PRINT \"go\"\nx = \"a\" + 1\nPRINT \"not reached\"\n");
    ASSERT_TRUE(e.waitForRow("Execution complete.")) << e.screen.dump();
    EXPECT_EQ(e.screen.row(kFirstRow + 1), "Type mismatch: cannot mix number and string with '+'");
    EXPECT_EQ(e.screen.row(kFirstRow + 2), "  at script.qvs:2: x = \"a\" + 1");
    EXPECT_EQ(e.screen.findRow("not reached"), 0);
    EXPECT_EQ(e.endFinalWait(), 1);
}

TEST(InterpreterOnTerminal, UsageWaitsOnlyForAnOptionAlone) {
    ScriptSession s;
    PtyOptions o;
    o.args = {"-x"};
    s.startScript("", o);
    ASSERT_TRUE(s.waitForRow("Where <script> is a relative path to a .qvs script to run."));
    // The unknown option is named on the error stream, which shares the screen.
    EXPECT_EQ(s.screen.row(1), "unknown option: -x");
    EXPECT_EQ(s.screen.row(2), "Usage: Quorvin [--batch] <script>");
    EXPECT_TRUE(coloured(s.screen, 2, 1, 33, 11, 0));
    ASSERT_TRUE(s.waitForKeyMode());
    EXPECT_TRUE(s.running());
    EXPECT_EQ(s.pressUntilExit("k"), 2); // no script to run

    ScriptSession bare;
    o.args = {};
    bare.start(o); // no argument at all: the usage, no wait
    EXPECT_EQ(bare.finish(), 2);
    EXPECT_EQ(bare.screen.row(1), "Usage: Quorvin [--batch] <script>");
}

TEST(InterpreterOnTerminal, ColorByNameAndNumberAndColorItems) {
    ScriptSession s;
    s.startScript("COLOR \"yellow\", \"blue\" : PRINT \"a\"\n"
                  "COLOR 14, 1 : PRINT \"b\"\n"
                  "COLOR \"purple\" : PRINT \"c\"\n"
                  "COLOR 17 : PRINT \"d\"\n"
                  "COLOR -1, 0 : PRINT \"e\"\n"
                  "COLOR \" LightRed \" : PRINT \"f\"\n"
                  "COLOR 0 : PRINT \"g\"\n"
                  // Items: a text takes the current colours again, a number
                  // its own yellow on the background in use; blanks show the
                  // item's colours.
                  "COLOR 12 : PRINT COLOR(9); \"w\"; 5; COLOR(10, 4); SPC(3); \"x\"; "
                  "COLOR(\"white\", \"brown\"); TAB(12); \"|\"; COLOR(2, 6); 7\n");
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << s.screen.dump();
    const Screen& sc = s.screen;
    struct Expect {
        const char* text;
        int fg, bg;
    };
    const Expect rows[] = {{"a", 14, 1}, {"b", 14, 1}, {"c", 7, 1}, {"d", 1, 1},
                           {"e", 15, 0}, {"f", 12, 0}, {"g", 7, 0}};
    int r = kFirstRow;
    for (const Expect& e : rows) {
        EXPECT_EQ(sc.row(r), e.text);
        EXPECT_TRUE(coloured(sc, r, 1, 1, e.fg, e.bg));
        ++r;
    }
    EXPECT_EQ(sc.row(r), "w5   x     |7");
    EXPECT_TRUE(coloured(sc, r, 1, 1, 12, 0)); // w
    EXPECT_TRUE(coloured(sc, r, 2, 1, 14, 0)); // 5
    EXPECT_TRUE(coloured(sc, r, 3, 3, 10, 4)); // SPC(3) in COLOR(10, 4)
    EXPECT_TRUE(coloured(sc, r, 6, 1, 12, 0)); // x
    EXPECT_TRUE(coloured(sc, r, 7, 5, 7, 6));  // TAB(12) in COLOR("white", "brown")
    EXPECT_TRUE(coloured(sc, r, 12, 1, 12, 0));
    EXPECT_TRUE(coloured(sc, r, 13, 1, 14, 6)); // a number keeps the item's background
    EXPECT_EQ(s.endFinalWait(), 0);
}

TEST(InterpreterOnTerminal, InverseAndNormal) {
    ScriptSession s;
    s.startScript("INVERSE : PRINT SPC(2); : PRINT USING \"##.#\"; 3.14159; : PRINT \"t\"\n"
                  "NORMAL : PRINT SPC(2); \"n\"\n");
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << s.screen.dump();
    const Screen& sc = s.screen;
    // Black on white until a value restores the current colours.
    EXPECT_EQ(sc.row(kFirstRow), "  3.1t");
    EXPECT_TRUE(coloured(sc, kFirstRow, 1, 5, 0, 7));
    EXPECT_TRUE(coloured(sc, kFirstRow, 6, 1, 7, 0));
    EXPECT_EQ(sc.row(kFirstRow + 1), "  n");
    EXPECT_TRUE(coloured(sc, kFirstRow + 1, 1, 3, 7, 0));
    EXPECT_EQ(s.endFinalWait(), 0);
}

const char* const kDrawing = "PRINT \"junk\"\n"
                             "COLOR 15, 1 : CLS : PRINT \"top\"\n"
                             "LOCATE 5, 20 : PRINT \"x\";\n"
                             "LOCATE 0, 0 : PRINT \"T\";\n"
                             "LOCATE 7, 20 : PRINT \"a\", \"b\"\n";

// CLS and LOCATE on the screen: the same layout with colours or without.
void expectDrawing(const Screen& sc) {
    EXPECT_EQ(sc.findRow("junk"), 0) << sc.dump();
    EXPECT_EQ(sc.findRow("Quorvin"), 0) << sc.dump();
    EXPECT_EQ(sc.row(1), "Top");
    EXPECT_EQ(sc.text(5, 20, 1), "x") << sc.dump();
    EXPECT_EQ(sc.row(5).find_first_not_of(' '), 19u);
    EXPECT_EQ(sc.text(7, 20, 1), "a");
    EXPECT_EQ(sc.text(7, 29, 1), "b"); // zones count from the located column
    EXPECT_EQ(sc.row(9), "Execution complete.");
    EXPECT_TRUE(sc.unknown().empty()) << sc.dump();
}

TEST(InterpreterOnTerminal, ClsInTheCurrentColoursAndLocate) {
    ScriptSession s;
    s.startScript(kDrawing);
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << s.screen.dump();
    expectDrawing(s.screen);
    // The whole screen blank in white on blue.
    EXPECT_TRUE(coloured(s.screen, 1, 1, 3, 15, 1));
    for (int r = 2; r <= 24; r += 3)
        EXPECT_TRUE(coloured(s.screen, r, 40, 41, 15, 1));
    EXPECT_EQ(s.endFinalWait(), 0);
}

TEST(InterpreterOnTerminal, NoColorKeepsClearingAndCursorMoves) {
    // NO_COLOR set and not empty: no colour, but CLS and LOCATE still work.
    ScriptSession s;
    PtyOptions o;
    o.noColor = "1";
    s.startScript(kDrawing, o);
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << s.screen.dump();
    expectDrawing(s.screen);
    EXPECT_FALSE(std::regex_search(s.seen, std::regex("\x1b\\[[0-9;]*m"))) << "a colour was set";
    EXPECT_TRUE(coloured(s.screen, 1, 1, 3, Screen::kDefault, Screen::kDefault));
    EXPECT_TRUE(coloured(s.screen, 9, 1, 19, Screen::kDefault, Screen::kDefault));
    EXPECT_EQ(s.endFinalWait(), 0);

    // An empty NO_COLOR doesn't count.
    ScriptSession e;
    o.noColor = "";
    e.startScript(kDrawing, o);
    ASSERT_TRUE(e.waitForRow("Execution complete.")) << e.screen.dump();
    expectDrawing(e.screen);
    EXPECT_TRUE(coloured(e.screen, 3, 1, 80, 15, 1));
    EXPECT_EQ(e.endFinalWait(), 0);
}

TEST(InterpreterOnTerminal, ZonesAndTabFollowWhatTheScreenShows) {
    // On a 40-column terminal, with wide characters, combining marks and
    // emoji; LEN still counts bytes.
    ScriptSession s;
    PtyOptions o;
    o.cols = 40;
    s.startScript("PRINT \"a\", \"b\", \"c\", \"d\"\n"
                  "PRINT TAB(45); \"t\"\n"
                  "PRINT \"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\", \"|\"\n"
                  "PRINT \"\xc3\xa9\"; TAB(10); \"x\"\n"
                  "PRINT \"cafe\xcc\x81\"; TAB(8); \"|\"\n"
                  "PRINT \"\xf0\x9f\x98\x80\xf0\x9f\x98\x80\", \"|\"; SPC(2); \"|\"\n"
                  "PRINT LEN(\"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e\"), LEN(\"\xc3\xa9\")\n",
                  o);
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << s.screen.dump();
    const Screen& sc = s.screen;
    int r = kFirstRow;
    EXPECT_EQ(sc.row(r), "a             b             c");
    EXPECT_EQ(sc.row(r + 1), "d"); // zone 43 is past 40 columns
    EXPECT_EQ(sc.row(r + 2), "    t");
    EXPECT_EQ(sc.findCol(r + 3, "|"), 15) << sc.dump();
    EXPECT_EQ(sc.findCol(r + 4, "x"), 10) << sc.dump();
    EXPECT_EQ(sc.findCol(r + 5, "|"), 8) << sc.dump();
    EXPECT_EQ(sc.findCol(r + 6, "|"), 15) << sc.dump();
    EXPECT_EQ(sc.text(r + 6, 18, 1), "|") << sc.dump();
    EXPECT_EQ(sc.row(r + 7), "9             2");
    EXPECT_EQ(s.endFinalWait(), 0);
}

TEST(InterpreterOnTerminal, ZonesFollowAResizeWhileTheScriptRuns) {
    ScriptSession s;
    s.startScript("PRINT \"a\", \"b\", \"c\", \"d\"\n"
                  "SLEEP\n"
                  "PRINT \"a\", \"b\", \"c\", \"d\"\n"
                  "PRINT TAB(45); \"t\"\n");
    ASSERT_TRUE(s.waitUntil([&] { return s.screen.findCol(kFirstRow, "d") == 43; }))
        << s.screen.dump();
    ASSERT_TRUE(s.waitForKeyMode());
    s.resize(24, 40);
    s.type(" ");
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << s.screen.dump();
    const Screen& sc = s.screen;
    EXPECT_EQ(sc.row(kFirstRow + 1), "a             b             c");
    EXPECT_EQ(sc.row(kFirstRow + 2), "d");
    EXPECT_EQ(sc.row(kFirstRow + 3), "    t");
    EXPECT_EQ(s.endFinalWait(), 0);
}

TEST(InterpreterOnTerminal, InputPromptTypingBackspaceAndRedo) {
    ScriptSession s;
    s.startScript("INPUT \"Name\"; n$\n"
                  "PRINT \"[\" + n$ + \"]\"; LEN(n$)\n"
                  "INPUT \"Age\", a\n"
                  "PRINT a * 2\n"
                  "INPUT a, b\n"
                  "PRINT a + b\n"
                  "INPUT; \"Same line\"; s$\n"
                  "PRINT \"|\"\n"
                  "LINE INPUT \"Say\", l$\n"
                  "PRINT \"[\" + l$ + \"]\"\n");
    Screen& sc = s.screen;
    const int r = kFirstRow;
    ASSERT_TRUE(s.waitForRow("Name? ")) << sc.dump();
    ASSERT_TRUE(s.waitForKeyMode());
    EXPECT_EQ(sc.cursorCol(), 7);

    // Typing shows at the cursor; a backspace takes back one character,
    // whatever its width, and the screen stays in step with the line.
    struct Step {
        const char* keys;
        const char* shown;
        int cursorCol;
    };
    const Step steps[] = {
        {"Bobx", "Name? Bobx", 11},
        {"\x7f", "Name? Bob", 10},
        {"\xf0\x9f\x98\x80", "Name? Bob\xf0\x9f\x98\x80", 12}, // an emoji, two columns
        {"\x7f", "Name? Bob", 10},
        {"\xe6\x97\xa5\xe6\x9c\xac", "Name? Bob\xe6\x97\xa5\xe6\x9c\xac", 14},
        {"\x7f", "Name? Bob\xe6\x97\xa5", 12},
        {"\x7f", "Name? Bob", 10},
        {"e\xcc\x81", "Name? Bobe\xcc\x81", 11}, // e and a combining accent: one column
        {"\x7f", "Name? Bob", 10},               // ... taken back together
        {"!", "Name? Bob!", 11},
    };
    for (const Step& st : steps) {
        s.type(st.keys);
        ASSERT_TRUE(s.waitUntil([&] {
            return sc.row(r) == st.shown && sc.cursorCol() == st.cursorCol;
        })) << "after typing "
            << ::testing::PrintToString(std::string(st.keys)) << "\n"
            << sc.dump();
    }
    s.type("\r");
    ASSERT_TRUE(s.waitForRow("Age")) << sc.dump();
    EXPECT_EQ(sc.row(r + 1), "[Bob!]4");

    // A prompt with a comma: no "? ".
    EXPECT_EQ(sc.row(r + 2), "Age");
    EXPECT_EQ(sc.cursorCol(), 4);
    ASSERT_TRUE(s.waitForKeyMode());
    s.type("21\r");
    ASSERT_TRUE(s.waitForRow("42")) << sc.dump();

    // Too few fields: asked again.
    ASSERT_TRUE(s.waitUntil([&] { return sc.row(r + 4) == "?"; })) << sc.dump();
    ASSERT_TRUE(s.waitForKeyMode());
    s.type("1\r");
    ASSERT_TRUE(s.waitForRow("?Redo from start")) << sc.dump();
    EXPECT_EQ(sc.row(r + 4), "? 1");
    EXPECT_EQ(sc.row(r + 5), "?Redo from start");
    ASSERT_TRUE(s.waitUntil([&] { return sc.row(r + 6) == "?"; })) << sc.dump();
    ASSERT_TRUE(s.waitForKeyMode());
    s.type("2, 3\r");
    ASSERT_TRUE(s.waitUntil([&] { return sc.row(r + 7) == "5"; })) << sc.dump();

    // INPUT; leaves the cursor on the line after Enter.
    ASSERT_TRUE(s.waitForRow("Same line? ")) << sc.dump();
    ASSERT_TRUE(s.waitForKeyMode());
    s.type("xy\r");
    ASSERT_TRUE(s.waitUntil([&] { return sc.row(r + 8) == "Same line? xy|"; })) << sc.dump();

    // LINE INPUT keeps the whole line, commas and quotes too.
    ASSERT_TRUE(s.waitForRow("Say")) << sc.dump();
    ASSERT_TRUE(s.waitForKeyMode());
    s.type("a, \"b\"\r");
    ASSERT_TRUE(s.waitForRow("[a, \"b\"]")) << sc.dump();
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << sc.dump();
    EXPECT_EQ(s.endFinalWait(), 0);
}

TEST(InterpreterOnTerminal, KeysThatEndAlertAndSleepAreUsedUp) {
    ScriptSession s;
    s.startScript("ALERT \"hi\"\n"
                  "INPUT \"next\"; a$\n"
                  "PRINT \"[\" + a$ + \"]\"\n"
                  "SLEEP\n"
                  "PRINT \"woke\"\n"
                  "PRINT \"[\" + INKEY$(5) + \"]\"\n"
                  "SLEEP 30\n"
                  "PRINT \"slept\"\n");
    Screen& sc = s.screen;
    const int r = kFirstRow;
    ASSERT_TRUE(s.waitForRow("(Pulsa una tecla para continuar...)")) << sc.dump();
    // An empty line, the alert in white on red, the hint in white on black.
    EXPECT_EQ(sc.row(r), "");
    EXPECT_EQ(sc.row(r + 1), " [!] ALERTA: hi");
    EXPECT_TRUE(coloured(sc, r + 1, 1, 16, 7, 4));
    EXPECT_EQ(sc.row(r + 2), " (Pulsa una tecla para continuar...)");
    EXPECT_TRUE(coloured(sc, r + 2, 1, 36, 7, 0));
    ASSERT_TRUE(s.waitForKeyMode());
    EXPECT_TRUE(s.running());
    EXPECT_EQ(sc.findRow("next"), 0) << "ALERT didn't wait";

    s.type("x"); // ends the alert and is gone with it
    ASSERT_TRUE(s.waitForRow("next? ")) << sc.dump();
    s.type("abc\r");
    ASSERT_TRUE(s.waitForRow("[abc]")) << sc.dump();

    ASSERT_TRUE(s.waitForKeyMode()); // the bare SLEEP
    EXPECT_EQ(sc.findRow("woke"), 0);
    s.type("\x1b[A"); // an arrow key: its whole sequence ends the wait
    ASSERT_TRUE(s.waitForRow("woke")) << sc.dump();
    s.type("y");
    ASSERT_TRUE(s.waitForRow("[y]")) << sc.dump();
    ASSERT_TRUE(s.waitForRow("slept")) << sc.dump(); // a timed SLEEP needs no key
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << sc.dump();
    EXPECT_EQ(s.endFinalWait(), 0);
}

std::string readFile(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

const char* const kWaitingScript = "PRINT \"a\"\nALERT \"x\"\nSLEEP\nPRINT \"b\"\n";

TEST(InterpreterOnTerminal, OutputToAFileNeverWaits) {
    // quorvin script.qvs > out.txt at a terminal: no wait at all (it would
    // look like a hang); the file gets the bytes as always, without escapes.
    ScriptSession s;
    s.writeScript(kWaitingScript);
    const std::string dir = s.dir;
    s.startChild([dir] {
        if (::chdir(dir.c_str()) != 0) return 120;
        const int fd = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd < 0 || ::dup2(fd, 1) < 0) return 122;
        PtyOptions o;
        o.args = {"script.qvs"};
        return PtySession::execInterpreter(o);
    });
    EXPECT_EQ(s.finish(), 0) << "the run waited for a key";
    EXPECT_EQ(readFile(dir + "/out.txt"), "Quorvin v0.8.4\nQuorvin\n\nLoading \"script.qvs\"...\n\n"
                                          "a\n\n [!] ALERTA: x \n (Pulsa una tecla para "
                                          "continuar...)\nb\n\nExecution complete.\n");
}

TEST(InterpreterOnTerminal, InputFromAPipeNeverWaits) {
    // The input a pipe that stays open and silent: a wait would never end.
    ScriptSession s;
    s.writeScript(kWaitingScript);
    int quiet[2];
    ASSERT_EQ(::pipe(quiet), 0);
    const std::string dir = s.dir;
    s.startChild([dir, quiet] {
        if (::chdir(dir.c_str()) != 0 || ::dup2(quiet[0], 0) < 0) return 120;
        ::close(quiet[0]);
        PtyOptions o;
        o.args = {"script.qvs"};
        return PtySession::execInterpreter(o);
    });
    ::close(quiet[0]);
    EXPECT_EQ(s.finish(), 0) << "the run waited for a key\n" << s.screen.dump();
    ::close(quiet[1]);
    EXPECT_EQ(s.screen.row(kFirstRow), "a");
    EXPECT_EQ(s.screen.row(kFirstRow + 2), " [!] ALERTA: x");
    EXPECT_EQ(s.screen.row(kFirstRow + 4), "b");
    EXPECT_EQ(s.screen.row(kFirstRow + 6), "Execution complete.");
}

TEST(InterpreterOnTerminal, RuntimeErrorPlaceIsDimAndFailsTheRun) {
    ScriptSession s;
    s.startScript("PRINT \"go\"\nx = \"a\" + 1\nPRINT \"not reached\"\n");
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << s.screen.dump();
    size_t err = s.seen.find("Type mismatch: cannot mix number and string with '+'");
    ASSERT_NE(err, std::string::npos) << s.screen.dump();
    // The place follows the message on the error stream, dimmed on a terminal.
    size_t place = s.seen.find("\x1b[2m  at script.qvs:2: x = \"a\" + 1\x1b[22m\r\n", err);
    EXPECT_NE(place, std::string::npos) << s.screen.dump();
    EXPECT_LT(place, s.seen.find("Execution complete."));
    // A fatal error in the main program fails the run.
    EXPECT_EQ(s.endFinalWait(), 1);
}

TEST(InterpreterOnTerminal, PlaceLinesArePlainWithNoColor) {
    ScriptSession s;
    PtyOptions o;
    o.noColor = "1";
    s.startScript("PRINT 7 MOD 0\n", o);
    ASSERT_TRUE(s.waitForRow("Execution complete.")) << s.screen.dump();
    EXPECT_NE(s.seen.find("Division by zero in MOD\r\n  at script.qvs:1: PRINT 7 MOD 0\r\n"),
              std::string::npos)
        << s.screen.dump();
    EXPECT_EQ(s.seen.find("\x1b[2m"), std::string::npos) << s.screen.dump();
    EXPECT_EQ(s.endFinalWait(), 0);
}

TEST(InterpreterOnTerminal, HelpAndVersionEndWithoutAKey) {
    for (const char* option : {"--help", "--version"}) {
        ScriptSession s;
        PtyOptions o;
        o.args = {option};
        s.start(o);
        EXPECT_EQ(s.finish(), 0) << option << "\n" << s.screen.dump();
        EXPECT_EQ(s.screen.row(1), option[2] == 'h' ? "Usage: Quorvin [--batch] <script>"
                                                    : "Quorvin v0.8.4");
    }
}

} // namespace
