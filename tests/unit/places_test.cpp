// Places: the lines tokens remember, the place line shown after a message,
// and the exit status of whole runs.
#include "console/recording_console.h"
#include "driver/driver.h"
#include "lexer/lexer.h"
#include "lexer/line_table.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

// "text@line" for every token but the line ends.
std::string tokenLines(const std::string& source) {
    std::string out;
    for (const Token& t : tokenize(source)) {
        if (t.kind == TokenKind::Newline) continue;
        if (!out.empty()) out += ' ';
        out += (t.kind == TokenKind::EndOfInput ? "EOI" : t.text) + "@" + std::to_string(t.line);
    }
    return out;
}

TEST(TokenLines, EveryTokenKnowsTheLineItStartsOn) {
    const std::pair<std::string, std::string> cases[] = {
        {"a b\nc\n\nd", "a@0 b@0 c@1 d@3 EOI@3"},
        // A literal spanning lines starts where its quote stands.
        {"x \"one\ntwo\" y\nz", "x@0 one\ntwo@0 y@1 z@2 EOI@2"},
        // Block comments and line comments keep the count.
        {"p /' a\nb\n'/ q ' c\nr", "p@0 q@2 r@3 EOI@3"},
        // CR LF line ends; a text ending in a line end puts EOI past it.
        {"a\r\nb\r\n", "a@0 b@1 EOI@2"},
        {"L1:\n10 PRINT", "L1:@0 10@1 PRINT@1 EOI@1"},
    };
    for (const auto& [source, expected] : cases)
        EXPECT_EQ(tokenLines(source), expected) << source;
}

TEST(PlaceLine, TrimmedShortenedAndMadeVisible) {
    struct Case {
        std::string file;
        int line;
        std::string text;
        int width;
        std::string expected;
    };
    const std::string longText(100, 'x');
    const Case cases[] = {
        {"main.qvs", 3, "\t  PRINT 1  \r", 80, "  at main.qvs:3: PRINT 1"},
        {"", 7, "x = 1", 80, "  at line 7: x = 1"},
        // An empty line shows the place alone.
        {"a.qvs", 2, "   ", 80, "  at a.qvs:2"},
        // Cut to the width, three dots included: 14 + 63 + 3 = 80 columns.
        {"main.qvs", 12, longText, 80, "  at main.qvs:12: " + std::string(59, 'x') + "..."},
        {"main.qvs", 12, longText, 40, "  at main.qvs:12: " + std::string(19, 'x') + "..."},
        // Characters, not bytes, are counted, and none is cut in two.
        {"f", 1, std::string(20, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9" + "bbbb", 30,
         "  at f:1: " + std::string(17, 'a') + "..."},
        {"f", 1, std::string(16, 'a') + "\xC3\xA9\xC3\xA9\xC3\xA9" + "bbbb", 30,
         "  at f:1: " + std::string(16, 'a') + "\xC3\xA9" + "..."},
        {"f", 1, std::string(16, 'a') + "\xC3\xA9\xC3\xA9" + "b", 30,
         "  at f:1: " + std::string(16, 'a') + "\xC3\xA9\xC3\xA9" + "b"},
        // However long the path, some of the line stays.
        {std::string(90, 'p'), 1, longText, 80,
         "  at " + std::string(90, 'p') + ":1: " + std::string(13, 'x') + "..."},
        // Control characters can't reach the terminal.
        {"f", 1, "PRINT \"\x1b[2J\"\x07", 80, "  at f:1: PRINT \" [2J\" "},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LineTable::formatPlace(c.file, c.line, c.text, c.width), c.expected) << c.text;
}

TEST(PlaceLine, TableMapsExpandedLinesToFiles) {
    LineTable t;
    int32_t main = t.addFile("main.qvs");
    int32_t lib = t.addFile("lib/a.qvs");
    t.addLine(main, 1);
    t.addLine(lib, 1);
    t.addLine(lib, 2);
    t.addLine(main, 2); // the IMPORT line's own line end
    t.addLine(main, 3);
    t.setText("PRINT 1\nSUB s\nEND SUB\n\nPRINT 2\n");
    EXPECT_EQ(t.placeLine(0, 80), "  at main.qvs:1: PRINT 1");
    EXPECT_EQ(t.placeLine(2, 80), "  at lib/a.qvs:2: END SUB");
    EXPECT_EQ(t.placeLine(3, 80), "  at main.qvs:2");
    EXPECT_EQ(t.placeLine(4, 80), "  at main.qvs:3: PRINT 2");
    // The end of the text belongs to the last line; no line, no place.
    EXPECT_EQ(t.placeLine(5, 80), "  at main.qvs:3: PRINT 2");
    EXPECT_EQ(t.placeLine(-1, 80), "");
    EXPECT_EQ(LineTable().placeLine(0, 80), "");
}

// ---- Exit statuses of whole runs ----

class ExitStatus : public ::testing::Test {
  protected:
    void SetUp() override {
        char tmpl[] = "/tmp/quorvin-status.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override {
        for (const std::string& f : files_)
            std::remove(f.c_str());
        ::rmdir(dir_.c_str());
    }
    std::string write(const std::string& name, const std::string& text) {
        std::string path = dir_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        if (f) {
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }
        files_.push_back(path);
        return path;
    }
    std::string dir_;
    std::vector<std::string> files_;
};

TEST_F(ExitStatus, SaysWhetherTheRunSucceeded) {
    struct Case {
        const char* what;
        const char* script; // nullptr: no file is written
        std::vector<std::string> options;
        int status;
    };
    const Case cases[] = {
        {"clean run", "PRINT 1", {"--batch"}, 0},
        {"non-fatal message", "PRINT 1 MOD 0", {"--batch"}, 0},
        {"syntax error", "PRINT (1", {"--batch"}, 1},
        {"block error", "NEXT", {"--batch"}, 1},
        {"fatal error in the main program", "x = \"a\" + 1\nPRINT 2", {"--batch"}, 1},
        {"fatal error ending only a call",
         "SUB s\nx = \"a\" + 1\nEND SUB\ns\nPRINT 2",
         {"--batch"},
         0},
        {"fatal error in a DATA item", "DATA \"a\" & 1\nREAD v\nPRINT v", {"--batch"}, 0},
        {"END", "PRINT 1\nEND\nx = \"a\" + 1", {"--batch"}, 0},
        {"STOP", "STOP", {"--batch"}, 0},
        {"SYSTEM keeps its code", "SYSTEM 3", {"--batch"}, 3},
        {"SYSTEM after a failed call", "SUB s\nCALL nothing\nEND SUB\ns\nSYSTEM 4", {"--batch"}, 4},
        {"unreadable script", nullptr, {"--batch"}, 1},
        {"empty script", "", {"--batch"}, 1},
        {"byte-order mark only", "\xEF\xBB\xBF", {"--batch"}, 0},
        {"--check, clean", "PRINT 1", {"--check"}, 0},
        {"--check, warnings only", "PRNT 1", {"--check"}, 0},
        {"--check, syntax error", "PRINT (1", {"--check"}, 1},
        {"--check, unreadable", nullptr, {"--check"}, 1},
        {"--version", "PRINT 1", {"--version"}, 0},
        {"--help", "PRINT 1", {"--help"}, 0},
    };
    for (const Case& c : cases) {
        std::string path = dir_ + "/none.qvs";
        if (c.script) path = write("s.qvs", c.script);
        std::vector<std::string> args{"quorvin"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        args.push_back(path);
        RecordingConsole con;
        auto snd = makeFallbackSound(con);
        EXPECT_EQ(runMain(args, con, *snd), c.status) << c.what << "\n" << con.text();
    }
    // No script at all: the usage text, status 2.
    for (std::vector<std::string> args :
         {std::vector<std::string>{"quorvin"}, {"quorvin", "--batch"}, {"quorvin", "-x"}}) {
        RecordingConsole con;
        auto snd = makeFallbackSound(con);
        EXPECT_EQ(runMain(args, con, *snd), 2) << args.back();
    }
}

TEST_F(ExitStatus, HelpAndVersionNeverWaitForAKey) {
    for (const char* option : {"--help", "--version", "--check"}) {
        RecordingConsole con;
        auto snd = makeFallbackSound(con);
        std::string path = write("w.qvs", "PRINT 1");
        EXPECT_EQ(runMain({"quorvin", option, path}, con, *snd), 0) << option;
        EXPECT_EQ(con.waitKeyCount(), 0) << option;
        EXPECT_EQ(con.text().find("Quorvin\n"), std::string::npos) << "banner after " << option;
    }
}

} // namespace
} // namespace qv
