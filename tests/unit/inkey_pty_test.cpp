// INKEY$: the names it gives keys, its timeout, and the interpreter reading
// real keys from a pseudo-terminal.
#include "console/recording_console.h"
#include "console/sound.h"
#include "driver/driver.h"
#include "runtime/interpreter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace qv {
namespace {

// Runs a script in interactive mode on a recording console with the given
// keys waiting.
std::string runWithKeys(const std::string &source, std::initializer_list<std::string> keys,
                        RecordingConsole &con) {
    for (const std::string &k : keys)
        con.keys.push_back(k);
    auto sound = makeFallbackSound(con);
    Interpreter in(con, *sound, false);
    runProgram(in, source);
    return con.text();
}

const char *const kKeyLoop = "10 k$ = INKEY$\n"
                             "IF k$ = \"\" THEN END\n"
                             "PRINT \"[\" + k$ + \"]\"\n"
                             "GOTO 10\n";

TEST(Inkey, NamesExtendedAndControlKeys) {
    auto ext = [](int code, char prefix = '\xFF') {
        return std::string(1, prefix) + static_cast<char>(code);
    };
    RecordingConsole con;
    const std::string out = runWithKeys(kKeyLoop,
                                        {ext(72), ext(80), ext(75), ext(77), ext(71), ext(79),
                                         ext(73), ext(81), ext(83), ext(82), ext(72, '\0'), ext(59),
                                         "\x1b", "\r", "\b", "\t", "a", "\xc3\xa9", " "},
                                        con);
    EXPECT_EQ(out, "[up]\n[down]\n[left]\n[right]\n[home]\n[end]\n[pgup]\n[pgdn]\n[del]\n[ins]\n"
                   "[up]\n[\xFF;]\n[esc]\n[enter]\n[backspace]\n[tab]\n[a]\n[\xc3\xa9]\n[ ]\n");
}

TEST(Inkey, NoKeyWithoutTimeoutGivesEmptyAtOnce) {
    RecordingConsole con;
    EXPECT_EQ(runWithKeys("PRINT \"[\" + INKEY$ + \"][\" + INKEY$(0) + \"][\" + INKEY$(-2) + \"]\"",
                          {}, con),
              "[][][]\n");
    EXPECT_EQ(con.transcript().find("{SLEEP"), std::string::npos) << con.transcript();
}

TEST(Inkey, TimeoutPollsUntilTheDeadline) {
    RecordingConsole con;
    const std::string out = runWithKeys(
        "t = TIMER\nk$ = INKEY$(0.05)\nPRINT \"[\" + k$ + \"]\"; TIMER - t >= 0.05", {}, con);
    EXPECT_EQ(out, "[]true\n");
    EXPECT_NE(con.transcript().find("{SLEEP 1}"), std::string::npos) << con.transcript();
}

TEST(Inkey, WaitingKeyIsReturnedWithoutSleeping) {
    RecordingConsole con;
    EXPECT_EQ(runWithKeys("PRINT INKEY$(10); INKEY(10)", {"\r", "x"}, con), "enterx\n");
    EXPECT_EQ(con.transcript().find("{SLEEP"), std::string::npos) << con.transcript();
}

// ---- The interpreter on a pseudo-terminal ----

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(10);

struct PtyChild {
    pid_t pid = -1;
    int master = -1;
    std::string seen;
    bool exited = false;

    ~PtyChild() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0)
            ::close(master);
    }

    bool readSome(Clock::time_point deadline) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0)
            return false;
        struct pollfd p {
            master, POLLIN, 0
        };
        int r = ::poll(&p, 1, static_cast<int>(left.count()));
        if (r < 0 && errno == EINTR)
            return true;
        if (r <= 0)
            return false;
        char buf[4096];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            return true;
        if (n <= 0)
            return false;
        seen.append(buf, static_cast<size_t>(n));
        return true;
    }

    bool waitFor(const std::string &text, size_t from = 0) {
        const auto deadline = Clock::now() + kDeadline;
        while (seen.find(text, from) == std::string::npos)
            if (!readSome(deadline))
                return false;
        return true;
    }

    void type(const std::string &keys) const {
        ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The exit status once the program has ended, pressing a key now and
    // then for its final key wait (keys typed before that wait starts are
    // drained by it); -1 when it doesn't end in time.
    int finishPressingKeys() {
        const auto deadline = Clock::now() + kDeadline;
        int status = 0;
        while (Clock::now() < deadline) {
            if (::waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            type(" ");
            readSome(std::min(deadline, Clock::now() + std::chrono::milliseconds(100)));
        }
        return -1;
    }
};

TEST(InkeyPty, InterpreterNamesTheKeysTypedOnATerminal) {
    char dir[] = "/tmp/qv-inkey-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string script = std::string(dir) + "/keys.qvs";
    {
        std::ofstream f(script);
        // The first read puts the terminal in key mode before the prompt.
        f << "k$ = INKEY$\n"
             "PRINT \"ready>\"\n"
             "10 k$ = INKEY$(5)\n"
             "PRINT \"[\" + k$ + \"]\"\n"
             "IF k$ <> \"q\" THEN GOTO 10\n";
    }
    std::fflush(nullptr);
    struct winsize ws {};
    ws.ws_row = 24;
    ws.ws_col = 80;
    PtyChild child;
    child.pid = ::forkpty(&child.master, nullptr, nullptr, &ws);
    ASSERT_GE(child.pid, 0) << "forkpty failed";
    if (child.pid == 0) {
        ::setenv("NO_COLOR", "1", 1);
        ::execl(QV_BINARY, QV_BINARY, script.c_str(), static_cast<char *>(nullptr));
        ::_exit(127);
    }
    ASSERT_TRUE(child.waitFor("ready>")) << child.seen;
    struct Case {
        const char *keys;
        const char *shown;
    };
    const Case cases[] = {
        {"\x1b[A", "[up]"},   {"\x1b[B", "[down]"},    {"\x1b[D", "[left]"}, {"\x1b[C", "[right]"},
        {"\x1b[H", "[home]"}, {"\x1b[6~", "[pgdn]"},   {"\x1b[3~", "[del]"}, {"\x1b", "[esc]"},
        {"\r", "[enter]"},    {"\x7f", "[backspace]"}, {"\t", "[tab]"},      {"z", "[z]"},
    };
    for (const Case &c : cases) {
        const size_t mark = child.seen.size();
        child.type(c.keys);
        ASSERT_TRUE(child.waitFor(c.shown, mark))
            << "keys for " << c.shown << "; seen: " << child.seen;
    }
    child.type("q");
    ASSERT_TRUE(child.waitFor("Execution complete.")) << child.seen;
    EXPECT_EQ(child.finishPressingKeys(), 0);
    std::remove(script.c_str());
    ::rmdir(dir);
}

} // namespace
} // namespace qv
