// TerminalConsole on a real pseudo-terminal and on pipes: the escapes it
// writes, line editing, key decoding and giving the terminal back.
//
// Each case runs the console in a child process (forkpty, or fork with
// pipes); the parent plays the keyboard and reads the screen. Every wait has
// a deadline, so a broken console fails a test instead of hanging it.
#include "console/sound.h"
#include "console/terminal_console.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace qv {
namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

// A child process running console code, and what it has written so far.
struct Child {
    pid_t pid = -1;
    int output = -1; // pty master or the read end of the output pipe
    int input = -1;  // pty master or the write end of the input pipe
    std::string seen;
    bool exited = false;
    int status = 0;

    ~Child() {
        if (pid > 0 && !exited) {
            ::kill(-pid, SIGKILL);
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (input >= 0 && input != output) {
            ::close(input);
        }
        if (output >= 0) {
            ::close(output);
        }
    }

    // Reads once (up to the deadline); false when the output is over.
    bool readSome(Clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            return false;
        }
        struct pollfd p {
            output, POLLIN, 0
        };
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR) {
            return true;
        }
        if (r <= 0) {
            return false;
        }
        char buf[4096];
        ssize_t n = ::read(output, buf, sizeof buf);
        if (n < 0 && errno == EINTR) {
            return true;
        }
        if (n <= 0) {
            return false; // EOF, or EIO once the pty's other side is closed
        }
        seen.append(buf, static_cast<size_t>(n));
        return true;
    }

    // Reads until `text` has appeared on the screen at or after position
    // `from` (true) or the deadline has passed.
    bool waitFor(const std::string& text, size_t from = 0) {
        const auto deadline = Clock::now() + kDeadline;
        while (seen.find(text, from) == std::string::npos) {
            if (!readSome(deadline)) {
                return false;
            }
        }
        return true;
    }

    void type(const std::string& keys) const {
        ASSERT_EQ(::write(input, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads the rest of the output and reaps the child; its exit code, or
    // -1 when it didn't end normally in time.
    int finish() {
        if (input >= 0 && input != output) {
            ::close(input);
            input = -1;
        }
        const auto deadline = Clock::now() + kDeadline;
        while (readSome(deadline)) {
        }
        while (Clock::now() < deadline) {
            pid_t r = ::waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            struct pollfd none {
                - 1, 0, 0
            };
            ::poll(&none, 0, 5); // the child is closing down; look again shortly
        }
        return -1;
    }
};

// Runs body in a child whose terminal is a fresh pty of the given width.
void startOnPty(Child& child, const std::function<int()>& body, unsigned short cols = 80) {
    std::fflush(nullptr);
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = cols;
    int master = -1;
    pid_t pid = ::forkpty(&master, nullptr, nullptr, &ws);
    ASSERT_GE(pid, 0) << "forkpty failed";
    if (pid == 0) {
        ::_exit(body());
    }
    child.pid = pid;
    child.output = child.input = master;
}

// Runs body in a child whose standard input and output are pipes.
void startOnPipes(Child& child, const std::function<int()>& body) {
    std::fflush(nullptr);
    int in[2];
    int out[2];
    ASSERT_EQ(::pipe(in), 0);
    ASSERT_EQ(::pipe(out), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::setpgid(0, 0);
        ::dup2(in[0], 0);
        ::dup2(out[1], 1);
        ::close(in[0]);
        ::close(in[1]);
        ::close(out[0]);
        ::close(out[1]);
        ::_exit(body());
    }
    ::close(in[0]);
    ::close(out[1]);
    child.pid = pid;
    child.input = in[1];
    child.output = out[0];
}

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

std::string hex(const std::string& s) {
    static const char digits[] = "0123456789abcdef";
    std::string h;
    for (unsigned char c : s) {
        h += digits[c >> 4];
        h += digits[c & 15];
    }
    return h;
}

TEST(AnsiColors, ConsoleNumbersMapToSgrCodes) {
    struct Case {
        int fg, bg;
        const char* sgr;
    };
    const Case cases[] = {
        {0, 0, "30;40"},  {1, 0, "34;40"},  {2, 0, "32;40"},  {3, 0, "36;40"},   {4, 0, "31;40"},
        {5, 0, "35;40"},  {6, 0, "33;40"},  {7, 0, "37;40"},  {8, 0, "90;40"},   {9, 0, "94;40"},
        {10, 0, "92;40"}, {11, 0, "96;40"}, {12, 0, "91;40"}, {13, 0, "95;40"},  {14, 1, "93;44"},
        {15, 4, "97;41"}, {7, 6, "37;43"},  {0, 9, "30;104"}, {0, 12, "30;101"}, {0, 15, "30;107"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ansiColorSequence(c.fg, c.bg), std::string("\x1b[") + c.sgr + "m")
            << c.fg << " on " << c.bg;
    }
}

TEST(TerminalConsolePty, EscapesColoursWidthAndBell) {
    Child child;
    startOnPty(
        child,
        [] {
            TerminalConsole con;
            auto sound = makeFallbackSound(con);
            con.setColors(7, 0);
            con.write("a");
            con.setColors(14, 1);
            con.write("b");
            con.setColors(14, 1); // unchanged: nothing written
            con.write("c");
            con.clear();
            con.locate(3, 5);
            sound->beep();
            con.write("d");
            const bool ok = con.isTerminal() && con.width() == 100 && con.column() == 6;
            return ok ? 0 : 3;
        },
        100);
    ASSERT_EQ(child.finish(), 0) << hex(child.seen);
    EXPECT_EQ(child.seen, "\x1b[37;40ma\x1b[93;44mbc\x1b[2J\x1b[H\x1b[3;5H\ad\x1b[0m")
        << hex(child.seen);
}

TEST(TerminalConsolePty, NoColorTurnsOffColoursOnly) {
    // NO_COLOR set and not empty drops the colours; clearing and cursor
    // moves still happen. An empty NO_COLOR doesn't count.
    struct Case {
        const char* noColor; // nullptr: unset
        const char* seen;
    };
    const Case cases[] = {
        {nullptr, "\x1b[93;44ma\x1b[2J\x1b[H\x1b[2;2Hb\x1b[0m"},
        {"1", "a\x1b[2J\x1b[H\x1b[2;2Hb"},
        {"", "\x1b[93;44ma\x1b[2J\x1b[H\x1b[2;2Hb\x1b[0m"},
    };
    for (const Case& c : cases) {
        Child child;
        startOnPty(child, [&c] {
            if (c.noColor)
                ::setenv("NO_COLOR", c.noColor, 1);
            else
                ::unsetenv("NO_COLOR");
            TerminalConsole con;
            con.setColors(14, 1);
            con.write("a");
            con.clear();
            con.locate(2, 2);
            con.write("b");
            return 0;
        });
        ASSERT_EQ(child.finish(), 0);
        EXPECT_EQ(child.seen, c.seen) << "NO_COLOR=" << (c.noColor ? c.noColor : "(unset)");
    }
}

TEST(TerminalConsolePty, ReadLineEchoesErasesAndRestores) {
    Child child;
    startOnPty(child, [] {
        termios before{};
        ::tcgetattr(0, &before);
        TerminalConsole con;
        con.write("A");
        con.pollKey(); // key mode from here on, so typed keys wait unechoed
        con.write("ready>");
        std::optional<std::string> line = con.readLine();
        termios after{};
        ::tcgetattr(0, &after);
        con.write("[" + line.value_or("<none>") + "]" + std::to_string(con.column()));
        return sameSettings(before, after) ? 0 : 3;
    });
    ASSERT_TRUE(child.waitFor("ready>"));
    termios during{};
    ASSERT_EQ(::tcgetattr(child.input, &during), 0);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u) << "line read without key mode";
    EXPECT_NE(during.c_lflag & ISIG, 0u) << "Ctrl-C must still interrupt";

    child.type("abX\x7f");
    ASSERT_TRUE(child.waitFor("abX\b \b")) << hex(child.seen);
    child.type("c\xc3\xa9\x7f"); // one backspace takes both bytes of the UTF-8 character
    ASSERT_TRUE(child.waitFor("c\xc3\xa9\b \b")) << hex(child.seen);
    child.type("\r");
    ASSERT_TRUE(child.waitFor("]")) << hex(child.seen);
    EXPECT_EQ(child.finish(), 0) << "terminal settings not restored after readLine";
    // The echo and the erases, no line end of its own; the column counts the echo.
    EXPECT_EQ(child.seen, "Aready>abX\b \bc\xc3\xa9\b \b[abc]11");
}

TEST(TerminalConsolePty, CtrlCDuringReadLineStopsAndRestores) {
    Child child;
    startOnPty(child, [] {
        termios before{};
        ::tcgetattr(0, &before);
        // Ctrl-C signals the whole foreground group: only the reader may die.
        ::signal(SIGINT, SIG_IGN);
        pid_t reader = ::fork();
        if (reader == 0) {
            ::signal(SIGINT, SIG_DFL);
            TerminalConsole con;
            con.pollKey();
            con.write("ready>");
            con.readLine();
            ::_exit(9);
        }
        int status = 0;
        ::waitpid(reader, &status, 0);
        termios after{};
        ::tcgetattr(0, &after);
        if (!WIFSIGNALED(status) || WTERMSIG(status) != SIGINT) {
            return 5;
        }
        return sameSettings(before, after) ? 0 : 3;
    });
    ASSERT_TRUE(child.waitFor("ready>"));
    child.type("ab\x03");
    EXPECT_EQ(child.finish(), 0);
}

TEST(TerminalConsolePty, PollKeyDecodesKeys) {
    Child child;
    startOnPty(child, [] {
        TerminalConsole con;
        con.pollKey();
        con.write("ready>");
        const auto deadline = Clock::now() + kDeadline;
        while (Clock::now() < deadline) {
            std::string key = con.pollKey();
            if (key.empty()) {
                con.sleepMs(2);
                continue;
            }
            if (key == "q") {
                return 0;
            }
            con.write(hex(key) + ";");
        }
        return 3;
    });
    ASSERT_TRUE(child.waitFor("ready>"));
    struct Case {
        const char* keys;
        const char* report;
    };
    const Case cases[] = {
        {"\x1b[A", "ff48;"},   // up
        {"\x1b[B", "ff50;"},   // down
        {"\x1b[C", "ff4d;"},   // right
        {"\x1bOD", "ff4b;"},   // left, application mode
        {"\x1b[H", "ff47;"},   // home
        {"\x1b[1~", "ff47;"},  // home
        {"\x1bOF", "ff4f;"},   // end
        {"\x1b[4~", "ff4f;"},  // end
        {"\x1b[5~", "ff49;"},  // page up
        {"\x1b[6~", "ff51;"},  // page down
        {"\x1b[3~", "ff53;"},  // delete
        {"\x1b[2~", "ff52;"},  // insert
        {"\x1b", "1b;"},       // a lone escape
        {"\x1bx", "1b;78;"},   // escape then x (Alt+x)
        {"\r", "0d;"},         // enter
        {"\n", "0d;"},         // line feed counts as enter
        {"\x7f", "08;"},       // backspace
        {"\t", "09;"},         // tab
        {"z", "7a;"},          // a plain key
        {"\xc3\xa9", "c3a9;"}, // a UTF-8 character is one key
    };
    for (const Case& c : cases) {
        const size_t mark = child.seen.size();
        child.type(c.keys);
        ASSERT_TRUE(child.waitFor(c.report, mark)) << hex(c.keys);
        EXPECT_EQ(child.seen.substr(mark), c.report) << "keys " << hex(c.keys);
    }
    child.type("q");
    EXPECT_EQ(child.finish(), 0);
}

// How a console in key mode, with colours set, comes to its end.
enum class Ending { Sigterm, Sigint, Sighup, Sigquit, Exit };

class TerminalConsoleExit : public ::testing::TestWithParam<Ending> {};

TEST_P(TerminalConsoleExit, TerminalAndColoursRestored) {
    const Ending ending = GetParam();
    Child child;
    startOnPty(child, [ending] {
        termios before{};
        ::tcgetattr(0, &before);
        int sync[2];
        if (::pipe(sync) != 0) {
            return 4;
        }
        pid_t victim = ::fork();
        if (victim == 0) {
            struct rlimit noCore {
                0, 0
            };
            ::setrlimit(RLIMIT_CORE, &noCore);
            ::close(sync[0]);
            TerminalConsole con;
            con.pollKey();
            con.setColors(12, 0);
            con.write("x");
            if (::write(sync[1], "r", 1) != 1) {
                ::_exit(8);
            }
            if (ending == Ending::Exit) {
                std::exit(0);
            }
            con.waitKey(); // no key will come
            ::_exit(9);
        }
        ::close(sync[1]);
        char c = 0;
        if (::read(sync[0], &c, 1) != 1) {
            return 6;
        }
        const int sig = ending == Ending::Sigterm  ? SIGTERM
                        : ending == Ending::Sigint ? SIGINT
                        : ending == Ending::Sighup ? SIGHUP
                                                   : SIGQUIT;
        if (ending != Ending::Exit) {
            ::kill(victim, sig);
        }
        int status = 0;
        ::waitpid(victim, &status, 0);
        const bool endedRight = ending == Ending::Exit
                                    ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                                    : WIFSIGNALED(status) && WTERMSIG(status) == sig;
        if (!endedRight) {
            return 5;
        }
        termios after{};
        ::tcgetattr(0, &after);
        return sameSettings(before, after) ? 0 : 3;
    });
    EXPECT_EQ(child.finish(), 0) << "3: settings not restored, 5: wrong ending";
    EXPECT_EQ(child.seen, "\x1b[91;40mx\x1b[0m") << hex(child.seen);
}

std::string endingName(const ::testing::TestParamInfo<Ending>& info) {
    static const char* const names[] = {"Sigterm", "Sigint", "Sighup", "Sigquit", "Exit"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Endings, TerminalConsoleExit,
                         ::testing::Values(Ending::Sigterm, Ending::Sigint, Ending::Sighup,
                                           Ending::Sigquit, Ending::Exit),
                         endingName);

TEST(TerminalConsolePipes, BareTextAndLineInputFromAPipe) {
    Child child;
    startOnPipes(child, [] {
        TerminalConsole con;
        auto sound = makeFallbackSound(con);
        con.setColors(14, 1);
        con.write("a");
        con.clear();
        con.locate(2, 3);
        con.nextZone(); // column 3 -> 15
        con.write("b");
        sound->beep();
        con.newline();
        con.write(con.isTerminal() ? "tty" : "pipe");
        con.writeInt(con.width());
        con.newline();
        const std::optional<std::string> first = con.readLine();
        const std::string k1 = con.pollKey();
        const std::string k2 = con.pollKey();
        const std::string k3 = con.pollKey();
        const std::optional<std::string> last = con.readLine();
        const std::optional<std::string> none = con.readLine();
        con.waitKey(); // input is over: returns at once
        const std::string k4 = con.pollKey();
        con.write(first.value_or("<none>") + "|" + k1 + k2 + hex(k3) + "|" +
                  last.value_or("<none>") + "|" + (none ? *none : "<none>") + "|" + hex(k4));
        return 0;
    });
    child.type("first\r\nxy\nlast");
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(child.seen, "a" + std::string(12, ' ') + "b\npipe 80\nfirst|xy0d|last|<none>|");
    EXPECT_EQ(child.seen.find('\x1b'), std::string::npos);
}

TEST(TerminalConsolePipes, WaitKeyNeitherWaitsNorTakesInput) {
    // Nobody watches a pipe: the wait returns at once and leaves the input
    // to the reads that follow.
    Child child;
    startOnPipes(child, [] {
        TerminalConsole con;
        con.write("waiting");
        con.waitKey();
        con.write("|");
        const std::optional<std::string> line = con.readLine(); // flushes, then blocks
        con.write(line.value_or("<none>"));
        return 0;
    });
    ASSERT_TRUE(child.waitFor("waiting|")) << child.seen;
    child.type("k\n");
    EXPECT_EQ(child.finish(), 0);
    EXPECT_EQ(child.seen, "waiting|k");
}

} // namespace
} // namespace qv
