// However a run ends, the terminal is given back as it was: line editing,
// echo, the cursor shown and the colours reset. A small wrapper on a
// pseudo-terminal starts the interpreter, waits for it, reads the
// terminal's settings afterwards and reports on the screen.
#include <gtest/gtest.h>

#include "pty_session.h"
#include "screen_model.h"

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <ostream>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using qvtest::PtyOptions;
using qvtest::PtySession;
using qvtest::Screen;
using qvtest::ScriptSession;

enum class Stdio { Terminal, OutputToFile, InputFromNull };
enum class Ending { FinalWait, ByItself, CtrlC };

struct Situation {
    const char* name;
    const char* script;
    Stdio stdio;
    Ending ending;
    const char* report; // what the wrapper says at the end
    const char* before; // for Ctrl-C: the text shown when the moment has come
};

// Every script first sets colours and reads a key, so that colours are on
// and the terminal is in key mode when the run ends.
const Situation kSituations[] = {
    {"NormalEnd", "COLOR 14, 1 : k$ = INKEY$ : PRINT \"done\"\n", Stdio::Terminal,
     Ending::FinalWait, "<restored exit 0>", ""},
    {"End", "COLOR 14, 1 : k$ = INKEY$ : END : PRINT \"no\"\n", Stdio::Terminal, Ending::FinalWait,
     "<restored exit 0>", ""},
    {"Stop", "COLOR 14, 1 : k$ = INKEY$ : STOP\n", Stdio::Terminal, Ending::FinalWait,
     "<restored exit 0>", ""},
    {"FatalError", "COLOR 14, 1 : k$ = INKEY$ : x = \"a\" + 1\n", Stdio::Terminal,
     Ending::FinalWait, "<restored exit 1>", ""},
    {"System", "COLOR 14, 1 : k$ = INKEY$ : SYSTEM 3\n", Stdio::Terminal, Ending::ByItself,
     "<restored exit 3>", ""},
    {"CtrlCDuringInput", "COLOR 14, 1 : INPUT \"name\"; a$\n", Stdio::Terminal, Ending::CtrlC,
     "<restored signal 2>", "name? "},
    {"CtrlCDuringSleep", "COLOR 14, 1 : k$ = INKEY$ : PRINT \"sleeping\" : SLEEP 100000\n",
     Stdio::Terminal, Ending::CtrlC, "<restored signal 2>", "sleeping"},
    {"CtrlCInABusyLoop", "COLOR 14, 1 : k$ = INKEY$ : PRINT \"busy\" : DO : x = x + 1 : LOOP\n",
     Stdio::Terminal, Ending::CtrlC, "<restored signal 2>", "busy"},
    {"OutputToAFile", "COLOR 14, 1 : k$ = INKEY$ : PRINT \"x\" : ALERT \"a\" : SLEEP\n",
     Stdio::OutputToFile, Ending::ByItself, "<restored exit 0>", ""},
    {"InputFromNothing", "COLOR 14, 1 : k$ = INKEY$ : PRINT \"x\" : ALERT \"a\" : SLEEP\n",
     Stdio::InputFromNull, Ending::ByItself, "<restored exit 0>", ""},
};

void PrintTo(const Situation& s, std::ostream* os) { *os << s.name; }

bool sameSettings(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// In the pty child: runs the interpreter the way the situation says, then
// writes "<restored|CHANGED exit N|signal N>" to the terminal.
int runAndReport(const std::string& dir, Stdio stdio) {
    termios before{};
    if (::tcgetattr(0, &before) != 0 || ::chdir(dir.c_str()) != 0) return 120;
    ::signal(SIGINT, SIG_IGN); // Ctrl-C goes to the whole group: only the interpreter may stop
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGINT, SIG_DFL);
        if (stdio == Stdio::OutputToFile) {
            const int fd = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (fd < 0 || ::dup2(fd, 1) < 0) ::_exit(122);
        } else if (stdio == Stdio::InputFromNull) {
            const int fd = ::open("/dev/null", O_RDONLY);
            if (fd < 0 || ::dup2(fd, 0) < 0) ::_exit(122);
        }
        PtyOptions o;
        o.args = {"script.qvs"};
        ::_exit(PtySession::execInterpreter(o));
    }
    int status = 0;
    if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return 123;
    termios after{};
    ::tcgetattr(0, &after);
    std::string report = std::string("\r\n<") +
                         (sameSettings(before, after) ? "restored" : "CHANGED") +
                         (WIFEXITED(status) ? " exit " + std::to_string(WEXITSTATUS(status))
                                            : " signal " + std::to_string(WTERMSIG(status))) +
                         ">";
    return ::write(1, report.data(), report.size()) == static_cast<ssize_t>(report.size()) ? 0
                                                                                           : 124;
}

class TerminalRestored : public ::testing::TestWithParam<Situation> {};

TEST_P(TerminalRestored, AfterTheRun) {
    const Situation& sit = GetParam();
    ScriptSession s;
    s.writeScript(sit.script);
    const std::string dir = s.dir;
    const Stdio stdio = sit.stdio;
    s.startChild([dir, stdio] { return runAndReport(dir, stdio); });

    switch (sit.ending) {
    case Ending::FinalWait:
        ASSERT_TRUE(s.waitFor("Execution complete.")) << s.screen.dump();
        ASSERT_TRUE(s.waitForKeyMode());
        // Pressed until the run is over: a key during the wait's first
        // drain of typed-ahead keys doesn't count.
        for (int tries = 0; tries < 20 && s.seen.find(">") == std::string::npos; ++tries) {
            s.type("k");
            s.readSome(qvtest::Clock::now() + std::chrono::milliseconds(300));
        }
        break;
    case Ending::CtrlC:
        ASSERT_TRUE(s.waitFor(sit.before)) << s.screen.dump();
        ASSERT_TRUE(s.waitForKeyMode());
        s.type("ab\x03");
        break;
    case Ending::ByItself: break;
    }
    EXPECT_EQ(s.finish(), 0) << s.screen.dump();
    EXPECT_NE(s.seen.find(sit.report), std::string::npos) << s.screen.dump();

    // The report is written in the terminal's own colours; the cursor shows.
    const Screen& sc = s.screen;
    const int row = sc.findRow(sit.report);
    ASSERT_GT(row, 0) << sc.dump();
    for (int c = 1; c <= static_cast<int>(std::strlen(sit.report)); ++c) {
        EXPECT_EQ(sc.at(row, c).fg, Screen::kDefault) << "column " << c << "\n" << sc.dump();
        EXPECT_EQ(sc.at(row, c).bg, Screen::kDefault) << "column " << c << "\n" << sc.dump();
    }
    EXPECT_TRUE(sc.cursorVisible());
    EXPECT_TRUE(sc.unknown().empty()) << sc.dump();
}

INSTANTIATE_TEST_SUITE_P(Endings, TerminalRestored, ::testing::ValuesIn(kSituations),
                         [](const ::testing::TestParamInfo<Situation>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
