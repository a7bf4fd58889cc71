// File channels: the exact bytes that PRINT # leaves in a file, nothing lost
// when a run ends without CLOSE, and write failures reported.
#include "console/recording_console.h"
#include "console/sound.h"
#include "driver/driver.h"
#include "runtime/interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace qv {
namespace {

// A fresh folder for one test, removed afterwards.
class TempDir {
  public:
    TempDir() {
        std::string tmpl =
            (std::filesystem::temp_directory_path() / "quorvin-files.XXXXXX").string();
        path_ = mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    ~TempDir() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    // Absolute path of a file inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    bool ok() const { return !path_.empty(); }

  private:
    std::string path_;
};

// Replaces every "@" in the script by the folder's path, then runs it in
// batch mode; returns what it wrote on the console.
std::string run(const TempDir& dir, std::string source) {
    std::string full;
    for (char c : source) {
        if (c == '@')
            full += dir.file("");
        else
            full += c;
    }
    RecordingConsole con;
    auto snd = makeFallbackSound(con);
    Interpreter in(con, *snd, true);
    runProgram(in, full);
    return con.text();
}

std::string readBytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    std::ostringstream s;
    s << f.rdbuf();
    return s.str();
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << bytes;
}

std::string blanks(std::size_t n) { return std::string(n, ' '); }
std::string zeros(std::size_t n) { return std::string(n, '\0'); }

TEST(FileChannels, PrintWritesExactBytes) {
    struct Case {
        std::string before; // the file's content before the run ("" = no file)
        std::string source; // statements after OPEN "@f" FOR <mode> AS #1
        std::string mode;
        std::string bytes;
    };
    const Case cases[] = {
        {"", "PRINT #1, 3.0; \"x\"", "OUTPUT", "3x\r\n"},
        {"", "PRINT #1, 1, 2", "OUTPUT", "1" + blanks(13) + "2\r\n"},
        {"", "PRINT #1, \"a\";", "OUTPUT", "a"},
        {"", "PRINT #1,", "OUTPUT", "\r\n"},
        // Every value kind in its display form, without colours or blanks.
        {"", "PRINT #1, 5; -2; 2 > 1; 1 > 2; 3/4r; 3 - 4i; 0.1 + 0.2; \"t\"", "OUTPUT",
         "5-2truefalse3/43 - 4i0.3t\r\n"},
        {"", "PRINT #1, USING \"0.00\"; 3.14159; \"t\"; 2", "OUTPUT", "3.14t2.00\r\n"},
        {"", "PRINT #1, COLOR(12); \"c\"; SPC(3); \"s\"; SPC(-1); \"t\"", "OUTPUT", "c   st\r\n"},
        // Zones of 14 columns, at least one blank; the column survives a
        // statement that ends with a separator.
        {"", "PRINT #1, \"x\", : PRINT #1, \"y\"", "OUTPUT", "x" + blanks(13) + "y\r\n"},
        {"", "PRINT #1, STRING$(14, \"a\"), \"b\"", "OUTPUT",
         std::string(14, 'a') + blanks(14) + "b\r\n"},
        {"", "PRINT #1, \"\", \"b\"", "OUTPUT", blanks(14) + "b\r\n"},
        // A line end inside a text starts the column again.
        {"", "PRINT #1, \"ab\" + CHR$(10) + \"c\", \"d\"", "OUTPUT",
         "ab\nc" + blanks(13) + "d\r\n"},
        // TAB: forward to the column, or a new line when it is passed.
        {"", "PRINT #1, \"a\"; : PRINT #1, TAB(5); \"t\"; TAB(3); \"u\"; TAB(0); \"v\"", "OUTPUT",
         "a   t\r\n  u\r\nv\r\n"},
        // SEEK moves the position, not the column.
        {"", "PRINT #1, \"hello\"; : SEEK #1, 2 : PRINT #1, \"EY\";", "OUTPUT", "hEYlo"},
        {"", "PRINT #1, \"ab\"; : SEEK #1, 1 : PRINT #1, TAB(5); \"x\"", "OUTPUT", "  x\r\n"},
        // Appending keeps the file, starts at column 0 and stays at the end
        // wherever SEEK puts the position.
        {"old\r\n", "PRINT #1, \"a\", \"b\" : SEEK #1, 1 : PRINT #1, \"z\"", "APPEND",
         "old\r\na" + blanks(13) + "b\r\nz\r\n"},
        // BINARY never truncates.
        {"0123456789", "PRINT #1, \"ab\";", "BINARY", "ab23456789"},
        {"0123456789", "SEEK #1, 9 : PRINT #1, \"xyz\"", "BINARY", "01234567xyz\r\n"},
        // RANDOM: after every piece the position moves on to the next
        // multiple of 128 by seeking; the gaps are never written.
        {"", "PRINT #1, \"abc\"; : SEEK #1, 3 : PRINT #1, \"d\"", "RANDOM",
         "abc" + zeros(253) + "d" + zeros(127) + "\r\n"},
        {"", "PRINT #1, 1, 2", "RANDOM",
         "1" + zeros(127) + blanks(13) + zeros(115) + "2" + zeros(127) + "\r\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        if (!c.before.empty()) writeBytes(dir.file("f"), c.before);
        std::string out = run(dir, "OPEN \"@f\" FOR " + c.mode + " AS #1\n" + c.source + "\n");
        EXPECT_EQ(out, "") << c.source;
        EXPECT_EQ(readBytes(dir.file("f")), c.bytes) << c.mode << ": " << c.source;
    }
}

TEST(FileChannels, NothingIsLostWhenTheRunEndsWithChannelsOpen) {
    // More than a buffer's worth, on three channels in three modes; nothing
    // after the ending is run.
    const std::string big(70000, 'z');
    const char* endings[] = {
        "END\nPRINT #1, \"lost\"",
        "STOP\nPRINT #1, \"lost\"",
        "SYSTEM 4\nPRINT #1, \"lost\"",
        "x = \"a\" + 1\nPRINT #1, \"lost\"",       // a fatal error
        "PRINT #1, \"a\" + 1\nPRINT #1, \"lost\"", // a fatal error inside PRINT # itself
        "REM the end of the program",
    };
    for (const char* ending : endings) {
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        writeBytes(dir.file("a"), "old\r\n");
        run(dir, std::string("OPEN \"@o\" FOR OUTPUT AS #1\n"
                             "OPEN \"@a\" FOR APPEND AS #2\n"
                             "OPEN \"@b\" FOR BINARY AS #3\n"
                             "PRINT #1, \"kept\" : PRINT #1, STRING$(70000, \"z\");\n"
                             "PRINT #2, \"added\"\n"
                             "PRINT #3, \"bin\";\n") +
                     ending + "\n");
        std::string o = readBytes(dir.file("o"));
        EXPECT_TRUE(o == "kept\r\n" + big) << ending << ": " << o.size() << " bytes";
        EXPECT_EQ(readBytes(dir.file("a")), "old\r\nadded\r\n") << ending;
        EXPECT_EQ(readBytes(dir.file("b")), "bin") << ending;
    }
}

TEST(FileChannels, WriteFailuresAreReported) {
    struct Case {
        const char* source;
        const char* output;
    };
    const char* const failed = "Cannot write to file channel: # 1\n";
    const Case cases[] = {
        // Buffered bytes fail when they go out: at CLOSE the run goes on.
        {"PRINT #1, \"x\" : PRINT \"after\" : CLOSE #1 : PRINT \"closed\"", "after\n%closed\n"},
        {"PRINT #1, \"x\" : CLOSE : PRINT \"closed\"", "%closed\n"},
        {"PRINT #1, \"x\" : CLEAR : PRINT \"cleared\"", "%cleared\n"},
        // At the end of the run, after END and SYSTEM.
        {"PRINT #1, \"x\" : PRINT \"end\"", "end\n%"},
        {"PRINT #1, \"x\" : END : PRINT \"no\"", "%"},
        {"PRINT #1, \"x\" : SYSTEM 2", "%"},
        // During PRINT # the failure is fatal.
        {"PRINT #1, STRING$(70000, \"a\") : PRINT \"not reached\"", "%"},
        {"PRINT #1, TAB(1E15); \"x\" : PRINT \"not reached\"", "%"},
        {"PRINT #1, SPC(1E15) : PRINT \"not reached\"", "%"},
        // Reported where the channel is flushed, and only once.
        {"PRINT #1, \"x\" : PRINT LOF(1) : CLOSE #1 : PRINT \"ok\"", "%0\nok\n"},
        {"PRINT #1, \"x\" : PRINT FILEEXISTS(\"@full\") : PRINT \"ok\"", "%true\nok\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        ASSERT_EQ(symlink("/dev/full", dir.file("full").c_str()), 0);
        std::string expected;
        for (const char* p = c.output; *p; ++p) {
            if (*p == '%')
                expected += failed;
            else
                expected += *p;
        }
        EXPECT_EQ(run(dir, std::string("OPEN \"@full\" FOR OUTPUT AS #1\n") + c.source + "\n"),
                  expected)
            << c.source;
    }
}

TEST(FileChannels, SystemInsideAFunctionEndsTheStatement) {
    // SYSTEM in a FUNCTION that a file statement or function calls ends the
    // run there: the channels are closed and nothing more is written, opened,
    // deleted or reported.
    const char* sources[] = {
        "PRINT #1, f(1); \"b\"",
        "PRINT #1, TAB(f(1)); \"b\"",
        "PRINT #1, USING f(1); 5",
        "PRINT #f(1), \"b\"",
        "INPUT #f(1), n",
        "OPEN \"@q\" FOR OUTPUT AS f(1)",
        "OPEN f(1) FOR OUTPUT AS #2",
        "CLOSE #2, f(1)",
        "SEEK #f(1), 1",
        "SEEK #1, f(1)",
        "KILL f(1)",
        "NAME f(1) AS \"@q\"",
        "x = EOF(f(1))",
        "x = LOF(f(1))",
        "x = LOC(f(1))",
    };
    for (const char* source : sources) {
        TempDir dir;
        ASSERT_TRUE(dir.ok());
        std::string out = run(dir, std::string("FUNCTION f(a)\n SYSTEM 3\n RETURN 1\nEND FUNCTION\n"
                                               "OPEN \"@o\" FOR OUTPUT AS #1\n"
                                               "PRINT #1, \"a\";\n") +
                                       source + "\nPRINT \"not reached\"\n");
        EXPECT_EQ(out, "") << source;
        EXPECT_EQ(readBytes(dir.file("o")), "a") << source;
        EXPECT_FALSE(std::filesystem::exists(dir.file("q"))) << source;
    }
}

TEST(FileChannels, AFifoNeverBlocksOpen) {
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    ASSERT_EQ(mkfifo(dir.file("p").c_str(), 0600), 0);
    // Without a writer, reading ends at once; without a reader, writing
    // can't be opened.
    EXPECT_EQ(run(dir, "OPEN \"@p\" FOR INPUT AS #1 : PRINT EOF(1)\n"
                       "LINE INPUT #1, l$ : PRINT \"[\"; l$; \"]\"\n"
                       "PRINT FILEEXISTS(\"@p\") : CLOSE #1\n"
                       "OPEN \"@p\" FOR OUTPUT AS #2\n"),
              "true\n[]\ntrue\nCannot open file: " + dir.file("p") + "\n");
}

TEST(FileChannels, OpenReportsWhenTheSystemHasNoFileLeft) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' own checks need free descriptors (a pipe) while the
    // run reports; they can't work in a process that has none left.
    GTEST_SKIP() << "needs a process without sanitizers";
#endif
    TempDir dir;
    ASSERT_TRUE(dir.ok());
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    struct rlimit low = old;
    low.rlim_cur = std::min<rlim_t>(old.rlim_cur, 64);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = open("/dev/null", O_RDONLY)) >= 0;)
        taken.push_back(fd);
    std::string out = run(dir, "OPEN \"@x\" FOR OUTPUT AS #1\nPRINT \"not reached\"\n");
    for (int fd : taken)
        close(fd);
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(out, "Too many open files (no free channel)\n");
}

} // namespace
} // namespace qv
