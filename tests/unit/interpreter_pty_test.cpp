// The interpreter as a person sees it: the binary runs a script in
// interactive mode on a pseudo-terminal while the test types and reads the
// screen. Every wait has a deadline, so a fault fails the test instead of
// hanging it.
#include <gtest/gtest.h>

#include "pty_session.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The interpreter on a pty, with the folder of its script.
struct Session : qvtest::PtySession {
    std::string dir;

    ~Session() {
        if (!dir.empty()) {
            std::remove((dir + "/script.qvs").c_str());
            ::rmdir(dir.c_str());
        }
    }

    // The last colour sequence written before the first occurrence of text
    // at or after from; "" when the text is missing or no colour preceded it.
    std::string colourBefore(const std::string& text, size_t from = 0) const {
        size_t at = seen.find(text, from);
        if (at == std::string::npos) return "";
        size_t esc = seen.rfind("\x1b[", at);
        while (esc != std::string::npos) {
            size_t end = seen.find_first_not_of("0123456789;", esc + 2);
            if (end != std::string::npos && end < at && seen[end] == 'm')
                return seen.substr(esc, end + 1 - esc);
            if (esc == 0) break;
            esc = seen.rfind("\x1b[", esc - 1);
        }
        return "";
    }
};

// Starts the interpreter in interactive mode on a fresh 80x24 pty, running
// a script with the given text.
void start(Session& s, const std::string& script, bool noColor = false) {
    char tmpl[] = "/tmp/quorvin-pty.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    s.dir = tmpl;
    FILE* f = std::fopen((s.dir + "/script.qvs").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);

    s.start("script.qvs", s.dir, noColor);
}

// Waits for the interpreter to end by itself; its exit status, or -1.
int waitForExit(Session& s) {
    const auto deadline = qvtest::Clock::now() + qvtest::kPtyDeadline;
    while (qvtest::Clock::now() < deadline) {
        int status = 0;
        if (::waitpid(s.pid, &status, WNOHANG) == s.pid) {
            s.exited = true;
            while (s.readSome(qvtest::Clock::now() + std::chrono::milliseconds(50))) {
            }
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        s.readSome(qvtest::Clock::now() + std::chrono::milliseconds(20));
    }
    return -1;
}

std::string visible(const std::string& s) {
    std::string out;
    for (unsigned char c : s) {
        if (c == 0x1b) out += "<ESC>";
        else if (c == '\r') out += "<CR>";
        else if (c == '\b') out += "<BS>";
        else out += static_cast<char>(c);
    }
    return out;
}

const std::string kLightCyan = "\x1b[96;40m";
const std::string kCyan = "\x1b[36;40m";
const std::string kYellow = "\x1b[93;40m";
const std::string kLightGreen = "\x1b[92;40m";

TEST(InterpreterOnTerminal, BannerColoursInputAndFinalKeyWait) {
    Session s;
    start(s, "PRINT 4242\n"
             "PRINT 1 < 2\n"
             "INPUT \"Name\"; n$\n"
             "PRINT \"[\" + n$ + \"]\"\n"
             "INPUT s$, a\n"
             "PRINT s$; \"|\"; a * 2\n");

    // Banner: two lines in light cyan, the loading line in cyan.
    ASSERT_TRUE(s.waitFor("Name? ")) << visible(s.seen);
    size_t first = s.seen.find("Quorvin v0.8.4");
    ASSERT_NE(first, std::string::npos) << visible(s.seen);
    EXPECT_EQ(s.colourBefore("Quorvin v0.8.4"), kLightCyan) << visible(s.seen);
    EXPECT_EQ(s.colourBefore("Quorvin", first + 1), kLightCyan) << visible(s.seen);
    EXPECT_EQ(s.colourBefore("Loading \"script.qvs\"..."), kCyan) << visible(s.seen);
    EXPECT_LT(s.seen.find("Quorvin", first + 1), s.seen.find("Loading"));

    // Values by kind: a number in yellow, true in light green.
    EXPECT_EQ(s.colourBefore("4242"), kYellow) << visible(s.seen);
    EXPECT_EQ(s.colourBefore("true"), kLightGreen) << visible(s.seen);

    // A line typed with a mistake taken back: the echo erases it, the
    // variable holds the corrected text.
    size_t mark = s.seen.size();
    s.type("Bobx\x7f\r");
    ASSERT_TRUE(s.waitFor("[Bob]", mark)) << visible(s.seen.substr(mark));
    EXPECT_NE(s.seen.find("Bobx\b \b", mark), std::string::npos) << visible(s.seen.substr(mark));

    // Too few fields: asked again; quotes keep a comma inside a field.
    ASSERT_TRUE(s.waitFor("? ", s.seen.find("[Bob]", mark)));
    mark = s.seen.size();
    s.type("only one\r");
    ASSERT_TRUE(s.waitFor("?Redo from start", mark)) << visible(s.seen.substr(mark));
    mark = s.seen.find("?Redo from start", mark);
    ASSERT_TRUE(s.waitFor("? ", mark + 1)) << visible(s.seen.substr(mark));
    s.type("\"x, y\" , 21\r");
    ASSERT_TRUE(s.waitFor("x, y|" + kYellow + "42", mark)) << visible(s.seen.substr(mark));

    // The completion line in light green, then a wait for one key.
    ASSERT_TRUE(s.waitFor("Execution complete.", mark)) << visible(s.seen.substr(mark));
    EXPECT_EQ(s.colourBefore("Execution complete.", mark), kLightGreen)
        << visible(s.seen.substr(mark));
    ASSERT_TRUE(s.waitForKeyMode()) << "no key wait after the completion line";
    EXPECT_TRUE(s.running()) << "ended without waiting for a key";
    EXPECT_EQ(s.pressUntilExit("k"), 0) << visible(s.seen.substr(mark));
}

TEST(InterpreterOnTerminal, RuntimeErrorStillCompletesAndWaits) {
    Session s;
    start(s, "PRINT \"go\"\nx = \"a\" + 1\nPRINT \"not reached\"\n");
    ASSERT_TRUE(s.waitFor("Execution complete.")) << visible(s.seen);
    size_t err = s.seen.find("Type mismatch: cannot mix number and string with '+'");
    ASSERT_NE(err, std::string::npos) << visible(s.seen);
    EXPECT_LT(err, s.seen.find("Execution complete."));
    EXPECT_EQ(s.seen.find("not reached"), std::string::npos);
    // The place follows the message on the error stream, dimmed on a terminal.
    size_t place = s.seen.find("\x1b[2m  at script.qvs:2: x = \"a\" + 1\x1b[22m\r\n", err);
    EXPECT_NE(place, std::string::npos) << visible(s.seen);
    EXPECT_LT(place, s.seen.find("Execution complete."));
    ASSERT_TRUE(s.waitForKeyMode());
    EXPECT_TRUE(s.running());
    // A fatal error in the main program fails the run.
    EXPECT_EQ(s.pressUntilExit("\r"), 1);
}

TEST(InterpreterOnTerminal, PlaceLinesArePlainWithNoColor) {
    Session s;
    start(s, "PRINT 7 MOD 0\n", true);
    ASSERT_TRUE(s.waitFor("Execution complete.")) << visible(s.seen);
    EXPECT_NE(s.seen.find("Division by zero in MOD\r\n  at script.qvs:1: PRINT 7 MOD 0\r\n"),
              std::string::npos)
        << visible(s.seen);
    EXPECT_EQ(s.seen.find("\x1b["), std::string::npos) << visible(s.seen);
    ASSERT_TRUE(s.waitForKeyMode());
    EXPECT_EQ(s.pressUntilExit("k"), 0);
}

TEST(InterpreterOnTerminal, HelpAndVersionEndWithoutAKey) {
    for (const char* option : {"--help", "--version"}) {
        Session s;
        s.start(option);
        EXPECT_EQ(waitForExit(s), 0) << option << ": " << visible(s.seen);
        EXPECT_NE(s.seen.find(option[2] == 'h' ? "Usage: Quorvin" : "Quorvin v0.8.4"),
                  std::string::npos)
            << visible(s.seen);
    }
}

} // namespace
