// The console's own bookkeeping (column, zones, TAB, colours) and the
// recording console that the interpreter's tests run on.
#include "console/console.h"
#include "console/display_width.h"
#include "console/recording_console.h"
#include "console/sound.h"
#include "driver/driver.h"
#include "runtime/interpreter.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cwchar>
#include <limits>
#include <string>
#include <vector>

namespace qv {
namespace {

std::string blanks(size_t n) { return std::string(n, ' '); }

struct ZoneCase {
    std::string before;
    int width;
    std::string expected; // text after writing before, nextZone, "b"
};

TEST(ConsoleZones, MovesToNextZoneStrictlyAfterCursor) {
    const std::string fourteen = blanks(14);
    const ZoneCase cases[] = {
        {"", 80, blanks(14) + "b"},                  // column 1 -> 15
        {"a", 80, "a" + blanks(13) + "b"},           // column 2 -> 15
        {fourteen, 80, fourteen + blanks(14) + "b"}, // exactly 15 -> 29
        {blanks(13), 80, blanks(14) + "b"},          // column 14 -> 15 (one blank)
        {"x\nab", 80, "x\nab" + blanks(12) + "b"},   // the column restarts after '\n'
        {blanks(74), 80, blanks(74) + "\nb"},        // next zone 85 is past 80
        {blanks(19), 29, blanks(28) + "b"},          // zone 29 on a 29-wide line fits
        {blanks(19), 28, blanks(19) + "\nb"},        // ... on a 28-wide line it doesn't
    };
    for (const ZoneCase& c : cases) {
        RecordingConsole con(c.width);
        con.write(c.before);
        con.nextZone();
        con.write("b");
        EXPECT_EQ(con.text(), c.expected) << "before=\"" << c.before << "\" width=" << c.width;
    }
}

TEST(ConsoleZones, ColumnAfterLineEndIsOne) {
    RecordingConsole con;
    con.write(blanks(74));
    con.nextZone();
    EXPECT_EQ(con.column(), 1);
    con.write("abc");
    EXPECT_EQ(con.column(), 4);
}

struct TabCase {
    std::string before;
    int64_t n;
    std::string expected; // after writing before, tab(n), "x"
};

TEST(ConsoleTab, ForwardBackwardAndBeyondWidth) {
    const TabCase cases[] = {
        {"", 5, blanks(4) + "x"},
        {"ab", 5, "ab" + blanks(2) + "x"},
        {"abcd", 5, "abcdx"},                            // already there: nothing
        {"abcdefgh", 5, "abcdefgh\n" + blanks(4) + "x"}, // left of the cursor: line end first
        {"", 85, blanks(4) + "x"},                       // 85 mod 80 = 5
        {"", 160, blanks(79) + "x"},                     // a multiple of the width: last column
        {"abc", 0, "abc\nx"},                            // below 1 counts as 1
        {"abc", -7, "abc\nx"},
        {"", std::numeric_limits<int64_t>::max(), blanks(46) + "x"}, // 2^63-1 mod 80 = 47
    };
    for (const TabCase& c : cases) {
        RecordingConsole con;
        con.write(c.before);
        con.tab(c.n);
        con.write("x");
        EXPECT_EQ(con.text(), c.expected) << "before=\"" << c.before << "\" n=" << c.n;
    }
}

TEST(ConsoleTab, UsesTheConsoleWidth) {
    RecordingConsole con(40);
    con.tab(45);
    EXPECT_EQ(con.column(), 5);
    con.tab(3);
    EXPECT_EQ(con.text(), blanks(4) + "\n" + blanks(2));
    EXPECT_EQ(con.column(), 3);
}

TEST(ConsoleWriteInt, BlankBeforeNonNegative) {
    const std::pair<int64_t, const char*> cases[] = {
        {7, " 7"},
        {0, " 0"},
        {-3, "-3"},
        {std::numeric_limits<int64_t>::max(), " 9223372036854775807"},
        {std::numeric_limits<int64_t>::min(), "-9223372036854775808"},
    };
    for (const auto& [n, expected] : cases) {
        RecordingConsole con;
        con.writeInt(n);
        EXPECT_EQ(con.text(), expected);
        EXPECT_EQ(con.column(), 1 + static_cast<int>(std::string(expected).size()));
    }
}

TEST(ConsoleColumn, FollowsTheDisplayWidthOfUtf8Text) {
    struct Case {
        std::vector<std::string> writes;
        int column;
    };
    const Case cases[] = {
        {{"abc"}, 4},
        {{"abc", "de\nfg"}, 3}, // the column restarts after '\n'
        {{"abc\n"}, 1},
        {{"\xc3\xa9"}, 2},                             // é: two bytes, one column
        {{"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"}, 7}, // 日本語: wide, two columns each
        {{"\xf0\x9f\x98\x80x"}, 4},                    // an emoji is wide too
        {{"e\xcc\x81"}, 2},                            // e + combining acute: one column
        {{"a", "\xe2\x80\x8b", "b"}, 3},               // zero width space
        {{"\xff\xfe"}, 3},                             // invalid bytes: one each
        {{"\xe6\x97x"}, 4},                            // a character broken off: its bytes count
        {{"\xc0\xaf", "\xed\xa0\x80"}, 6},             // overlong form, surrogate: invalid
        {{"\xe6", "\x97", "\xa5", "!"}, 4},            // one character over three writes
        {{"\xe6\x97", "|"}, 4},                        // ... or never finished
        {{"\xc2\x85"}, 1},                             // a C1 control takes no room
        {{"ab\tc"}, 10},                               // tab stops every 8 columns
        {{"abcdefgh\t"}, 17},
        {{"abc\rd"}, 2},
        {{"abc\b\bd"}, 3},
        {{"\b\b"}, 1},
        {{"a\a\x1b"}, 2}, // other control codes take no room
        // Long runs, read eight bytes at a time, with something else inside.
        {{"~~~~~~~~ ~~~~~~~~"}, 18},
        {{"abcdefg\x7fhijklmnop"}, 17},
        {{"abcdefghijklmn\x01op"}, 17},
        {{"0123456789\xe6\x97\xa5xyzwvuts"}, 21},
        {{"abcdefgh\nijklmnopq"}, 10},
        {{"abcdefgh\xe6", "\x97\xa5", "abcdefgh"}, 19},
    };
    for (const Case& c : cases) {
        RecordingConsole con;
        std::string all;
        for (const std::string& w : c.writes) {
            con.write(w);
            all += w;
        }
        EXPECT_EQ(con.column(), c.column) << ::testing::PrintToString(c.writes);
        EXPECT_EQ(con.text(), all);
    }
    // Bytes that don't move the cursor, and the column after a line of them.
    RecordingConsole con;
    con.write("ab");
    con.writeControl("\a");
    EXPECT_EQ(con.column(), 3);
    con.writeLine("xyz");
    EXPECT_EQ(con.column(), 1);
}

TEST(ConsoleColumn, ZonesAndTabCountColumnsNotBytes) {
    RecordingConsole con;
    con.write("\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e"); // 6 columns
    con.nextZone();
    con.write("|");
    con.newline();
    con.write("\xc3\xa9");
    con.tab(10);
    con.write("x");
    EXPECT_EQ(con.text(),
              "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e" + blanks(8) + "|\n\xc3\xa9" + blanks(8) + "x");
}

TEST(DisplayWidth, AgreesWithTheCLibrary) {
    // The table is generated from the C library's UTF-8 locale; this walks
    // every code point, so a lookup fault anywhere shows.
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    int differences = 0;
    for (char32_t cp = 0xA0; cp < 0x110000; ++cp) {
        if (cp >= 0xD800 && cp <= 0xDFFF) continue;
        // Unassigned code points (-1 there) take one column.
        const int libc = ::wcwidth(static_cast<wchar_t>(cp));
        const int expected = libc == 0 ? 0 : std::max(1, libc);
        const int got = codePointWidth(cp);
        if (got != expected && differences++ < 10)
            ADD_FAILURE() << std::hex << "U+" << static_cast<uint32_t>(cp) << ": " << got
                          << " columns, the C library says " << expected;
    }
    EXPECT_EQ(differences, 0);
    std::setlocale(LC_CTYPE, "C");
}

TEST(DisplayWidth, CharacterLengths) {
    const std::pair<std::string, size_t> cases[] = {
        {"a", 1},
        {"\xc3\xa9", 2},
        {"\xe6\x97\xa5", 3},
        {"\xf0\x9f\x98\x80", 4},
        {"\xe6\x97", 1},
        {"\xe6\x97x", 1},
        {"\xff", 1},
        {"\x80", 1},
        {"\xc0\xaf", 1},
        {"\xed\xa0\x80", 1},
        {"\xf4\x90\x80\x80", 1},
    };
    for (const auto& [text, length] : cases)
        EXPECT_EQ(utf8CharLength(text, 0), length) << ::testing::PrintToString(text);
    EXPECT_EQ(utf8CharLength("x\xc3\xa9", 1), 2u);
}

TEST(ConsoleColors, MarkersOnlyForChanges) {
    RecordingConsole con;
    con.setColors(7, 0); // the starting colours: no change
    con.write("a");
    con.setColors(14, 1);
    con.write("b");
    con.setForeground(12); // background kept
    con.setForeground(12); // same again: no marker
    con.write("c");
    con.setColors(17, -1); // low four bits
    EXPECT_EQ(con.foreground(), 1);
    EXPECT_EQ(con.background(), 15);
    con.setColors(7, 0);
    EXPECT_EQ(con.transcript(), "a{14,1}b{12,1}c{1,15}{7,0}");
    EXPECT_EQ(con.text(), "abc");
}

TEST(ConsoleScreen, ClearAndLocateMoveTheColumn) {
    RecordingConsole con;
    con.write("hello");
    con.clear();
    EXPECT_EQ(con.column(), 1);
    con.locate(3, 20);
    EXPECT_EQ(con.column(), 20);
    con.nextZone(); // zones follow the located column: 20 -> 29
    con.write("x");
    con.locate(0, -4); // raised to 1, 1
    EXPECT_EQ(con.column(), 1);
    con.locate(2, 100); // the cursor stops at the last column
    EXPECT_EQ(con.column(), 80);
    con.locate(1, 1);
    EXPECT_EQ(con.transcript(), "hello{CLS}{AT 3,20}" + blanks(9) + "x{AT 1,1}{AT 2,100}{AT 1,1}");
    EXPECT_EQ(con.text(), "hello" + blanks(9) + "x");
}

TEST(RecordingConsoleInput, QueuesThenEnd) {
    RecordingConsole con;
    con.lines = {"first", ""};
    con.keys = {"a", std::string{kExtendedKeyPrefix, char(scancode::Up)}};
    con.write("? ");
    EXPECT_EQ(con.readLine(), "first");
    EXPECT_EQ(con.column(), 8); // the echo moved the cursor, no line end written
    EXPECT_EQ(con.readLine(), "");
    EXPECT_EQ(con.readLine(), std::nullopt);
    EXPECT_EQ(con.pollKey(), "a");
    EXPECT_EQ(con.pollKey(), std::string("\xff\x48"));
    EXPECT_EQ(con.pollKey(), "");
    con.waitKey();
    con.waitKey();
    EXPECT_EQ(con.waitKeyCount(), 2);
    con.sleepMs(250);
    EXPECT_EQ(con.transcript(), "? first{SLEEP 250}");
    EXPECT_EQ(con.text(), "? first");
}

TEST(RecordingConsoleInput, EchoCanBeTurnedOff) {
    RecordingConsole con;
    con.echoInput = false;
    con.lines = {"secret"};
    EXPECT_EQ(con.readLine(), "secret");
    EXPECT_EQ(con.transcript(), "");
    EXPECT_EQ(con.column(), 1);
}

TEST(FallbackSound, BellOnlyOnTerminalsAndSilentTones) {
    RecordingConsole pipe;
    auto quiet = makeFallbackSound(pipe);
    quiet->beep();
    quiet->tone(440, 120);
    quiet->tone(440, 0);
    quiet->rest(80);
    quiet->rest(0);
    EXPECT_FALSE(quiet->mediaOpen("song.mp3"));
    quiet->playWave("a.wav", WaveMode::Sync);
    quiet->mediaPlay(MediaMode::Wait);
    quiet->stopWave();
    quiet->mediaClose();
    EXPECT_EQ(pipe.transcript(), "{SLEEP 120}{SLEEP 80}");

    RecordingConsole term;
    term.terminal = true;
    term.write("ab");
    makeFallbackSound(term)->beep();
    EXPECT_EQ(term.transcript(), "ab\a");
    EXPECT_EQ(term.column(), 3);
}

// A script run in interactive mode on the recording console: its transcript
// with the colour markers.
std::string interactiveTranscript(const std::string& source) {
    RecordingConsole con;
    auto snd = makeFallbackSound(con);
    Interpreter in(con, *snd, false);
    runProgram(in, source);
    return con.transcript();
}

TEST(ConsoleStatements, ColoursOfPrintedValuesAndStop) {
    struct Case {
        const char* source;
        const char* transcript;
    };
    const Case cases[] = {
        // Each value kind in its own colour, back to the current colours after it.
        {"PRINT 1; 2 > 1; 1 > 2; 3/4r; 2i; \"t\"",
         "{14,0}1{7,0}{10,0}true{7,0}{12,0}false{7,0}{13,0}3/4{7,0}{11,0}2i{7,0}t\n"},
        // A text item sets the current colours, overriding a COLOR() item.
        {"COLOR 12 : PRINT COLOR(9); \"w\"; 5", "{12,0}{9,0}{12,0}w{14,0}5{12,0}\n"},
        // Current foreground 0 shows text in 7.
        {"COLOR 0, 1 : PRINT \"z\"", "{0,1}{7,1}z{0,1}\n"},
        // INVERSE leaves the current colours: the next value restores them.
        {"INVERSE : PRINT \"i\" : NORMAL", "{0,7}{7,0}i\n"},
        // STOP: light red, then the foreground 7, background kept.
        {"COLOR 14, 1 : STOP", "{14,1}{12,1}Break (STOP) at statement  1\n{7,1}"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(interactiveTranscript(c.source), c.transcript) << c.source;
}

TEST(ConsoleStatements, FatalErrorInsideAnArgumentEndsTheStatement) {
    // Nothing of the statement happens after the message: no colour, cursor
    // or sound change, no wait.
    const char* sources[] = {
        "COLOR \"a\" + 1",      "COLOR 12, \"a\" + 1", "LOCATE 2, \"a\" + 1",
        "SOUND 440, \"a\" + 1", "SLEEP \"a\" + 1",     "PLAYSOUND \"a\" + 1",
    };
    for (const char* src : sources)
        EXPECT_EQ(interactiveTranscript(src),
                  "Type mismatch: cannot mix number and string with '+'\n")
            << src;
}

TEST(ConsoleStatements, SystemInsideAFunctionEndsTheStatement) {
    // SYSTEM in a FUNCTION that an argument calls ends the run there: no
    // colour, cursor, sound, wait or alert follows.
    const char* sources[] = {
        "LOCATE f(1), 2", "SOUND f(1), 100", "SOUND 440, f(1) + 100",
        "ALERT f(1)",     "COLOR 12, f(1)",
    };
    for (const char* src : sources)
        EXPECT_EQ(interactiveTranscript(std::string("FUNCTION f(a)\n SYSTEM 3\nEND FUNCTION\n") +
                                        src + "\nPRINT \"not reached\"\n"),
                  "")
            << src;
}

} // namespace
} // namespace qv
