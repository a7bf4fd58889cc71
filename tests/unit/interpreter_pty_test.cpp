// The interpreter as a person sees it: the binary runs a script in
// interactive mode on a pseudo-terminal while the test types and reads the
// screen. Every wait has a deadline, so a fault fails the test instead of
// hanging it.
#include <gtest/gtest.h>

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

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

// The interpreter running on a pty, and everything it has written so far.
struct Session {
    pid_t pid = -1;
    int master = -1;
    std::string seen;
    bool exited = false;
    std::string dir;

    ~Session() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0) ::close(master);
        if (!dir.empty()) {
            std::remove((dir + "/script.qvs").c_str());
            ::rmdir(dir.c_str());
        }
    }

    // Reads once, up to the deadline; false when nothing more can come.
    bool readSome(Clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        struct pollfd p {
            master, POLLIN, 0
        };
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) return true;
        if (r <= 0) return false;
        char buf[4096];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR) return true;
        if (n <= 0) return false; // EIO once the interpreter has closed its side
        seen.append(buf, static_cast<size_t>(n));
        return true;
    }

    // Reads until text appears at or after position from.
    bool waitFor(const std::string& text, size_t from = 0) {
        const auto deadline = Clock::now() + kDeadline;
        while (seen.find(text, from) == std::string::npos) {
            if (!readSome(deadline)) return false;
        }
        return true;
    }

    void type(const std::string& keys) const {
        ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads until the terminal is in key mode (no line editing, no echo),
    // which is how the interpreter waits for a key or a line.
    bool waitForKeyMode() {
        const auto deadline = Clock::now() + kDeadline;
        while (Clock::now() < deadline) {
            termios t{};
            if (::tcgetattr(master, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0) return true;
            readSome(Clock::now() + std::chrono::milliseconds(20));
        }
        return false;
    }

    bool running() {
        if (exited) return false;
        return ::waitpid(pid, nullptr, WNOHANG) == 0;
    }

    // Presses key until the interpreter ends, then gives its exit status
    // (-1: no normal end in time). The final wait first drains keys that are
    // already waiting, so a key that arrives during the drain is discarded
    // by design; the next press then ends the wait.
    int pressUntilExit(const std::string& key) {
        const auto deadline = Clock::now() + kDeadline;
        int status = 0;
        while (Clock::now() < deadline) {
            type(key);
            const auto retry = Clock::now() + std::chrono::milliseconds(500);
            while (Clock::now() < retry) {
                if (::waitpid(pid, &status, WNOHANG) == pid) {
                    exited = true;
                    while (readSome(Clock::now() + std::chrono::milliseconds(50))) {
                    }
                    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
                }
                readSome(Clock::now() + std::chrono::milliseconds(20));
            }
        }
        return -1;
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
void start(Session& s, const std::string& script) {
    char tmpl[] = "/tmp/quorvin-pty.XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    s.dir = tmpl;
    FILE* f = std::fopen((s.dir + "/script.qvs").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(script.data(), 1, script.size(), f);
    std::fclose(f);

    std::fflush(nullptr);
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    pid_t pid = ::forkpty(&s.master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0) << "forkpty failed";
    if (pid == 0) {
        ::unsetenv("NO_COLOR");
        if (::chdir(s.dir.c_str()) != 0) ::_exit(120);
        ::execl(QV_BINARY, "quorvin", "script.qvs", static_cast<char*>(nullptr));
        ::_exit(121);
    }
    s.pid = pid;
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
    ASSERT_TRUE(s.waitForKeyMode());
    EXPECT_TRUE(s.running());
    EXPECT_EQ(s.pressUntilExit("\r"), 0);
}

} // namespace
