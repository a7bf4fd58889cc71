// The screen model that the terminal tests read: it must show what a
// terminal shows, or those tests prove nothing.
#include "screen_model.h"

#include <gtest/gtest.h>

namespace qvtest {
namespace {

TEST(ScreenModel, TextColoursAndCursor) {
    Screen s(5, 20);
    s.feed("\x1b[93;44mab\x1b[0mc\r\nd");
    EXPECT_EQ(s.row(1), "abc");
    EXPECT_EQ(s.row(2), "d");
    EXPECT_EQ(s.at(1, 1).fg, 14); // bright yellow
    EXPECT_EQ(s.at(1, 2).bg, 1);  // blue
    EXPECT_EQ(s.at(1, 3).fg, Screen::kDefault);
    EXPECT_EQ(s.cursorRow(), 2);
    EXPECT_EQ(s.cursorCol(), 2);
    // A line feed alone keeps the column, as on a terminal.
    s.feed("\n!");
    EXPECT_EQ(s.text(3, 2, 1), "!");
    s.feed("\x1b[?25l");
    EXPECT_FALSE(s.cursorVisible());
    EXPECT_TRUE(s.unknown().empty());
    s.feed("\x1b[5n\x1b(B");
    EXPECT_EQ(s.unknown().size(), 2u);
}

TEST(ScreenModel, WideCombiningAndInvalid) {
    Screen s(3, 10);
    s.feed("\xe6\x97\xa5"
           "e\xcc\x81|\xff|");
    EXPECT_EQ(s.text(1, 1, 2), "\xe6\x97\xa5");
    EXPECT_EQ(s.at(1, 2).text, "");
    EXPECT_EQ(s.at(1, 3).text, "e\xcc\x81");
    EXPECT_EQ(s.at(1, 4).text, "|");
    EXPECT_EQ(s.at(1, 5).text, "\xEF\xBF\xBD");
    EXPECT_EQ(s.cursorCol(), 7);
    // Writing over half of a wide character blanks the other half.
    s.feed("\r\x1b[C ");
    EXPECT_EQ(s.row(1).substr(0, 2), "  ");
    // A character split over two feeds is still one.
    s.feed("\r\n\xf0\x9f");
    s.feed("\x98\x80x");
    EXPECT_EQ(s.row(2), "\xf0\x9f\x98\x80x");
    EXPECT_EQ(s.findCol(2, "x"), 3);
}

TEST(ScreenModel, WrapScrollAndErase) {
    Screen s(2, 4);
    s.feed("abcd");
    EXPECT_EQ(s.cursorCol(), 4); // waits in the last column
    s.feed("e");
    EXPECT_EQ(s.row(2), "e");
    s.feed("\r\nf"); // scrolls
    EXPECT_EQ(s.row(1), "e");
    EXPECT_EQ(s.row(2), "f");
    EXPECT_EQ(s.scrolled(), 1);
    s.feed("\x1b[41m\x1b[2J\x1b[H");
    EXPECT_EQ(s.row(1), "");
    EXPECT_EQ(s.at(2, 4).bg, 4); // erased in the current background
    EXPECT_EQ(s.cursorRow(), 1);
    s.feed("\x1b[2;3Hx\b\by");
    EXPECT_EQ(s.row(2), " yx");
}

} // namespace
} // namespace qvtest
