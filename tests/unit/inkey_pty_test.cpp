// INKEY$: the names it gives keys, its timeout, and the interpreter reading
// real keys from a pseudo-terminal.
#include "console/recording_console.h"
#include "console/sound.h"
#include "driver/driver.h"
#include "runtime/interpreter.h"

#include <gtest/gtest.h>

#include "pty_session.h"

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
    // The keys are queued before the script starts, so INKEY$ finds them waiting and takes them in
    // this order.
    for (const std::string &k : keys)
        con.keys.push_back(k);
    auto sound = makeFallbackSound(con);
    Interpreter in(con, *sound, false);
    runProgram(in, source);
    return con.text();
}

// Prints the name of each waiting key and ends at the first empty result, so a run stops by itself
// once the queued keys are used up.
const char *const kKeyLoop = "10 k$ = INKEY$\n"
                             "IF k$ = \"\" THEN END\n"
                             "PRINT \"[\" + k$ + \"]\"\n"
                             "GOTO 10\n";

TEST(Inkey, NamesExtendedAndControlKeys) {
    // Builds an extended key as two characters, a prefix and a key code. The prefix is 255 unless
    // the caller gives another, such as 0.
    auto ext = [](int code, char prefix = '\xFF') {
        return std::string(1, prefix) + static_cast<char>(code);
    };
    RecordingConsole con;
    const std::string out = runWithKeys(kKeyLoop,
                                        {ext(72), ext(80), ext(75), ext(77), ext(71), ext(79),
                                         ext(73), ext(81), ext(83), ext(82), ext(72, '\0'), ext(59),
                                         "\x1b", "\r", "\b", "\t", "a", "\xc3\xa9", " "},
                                        con);
    // Code 72 is named "up" with either prefix. Code 59 has no name and comes back as its two raw
    // characters, the second being ";" in ASCII. The two bytes of the UTF-8 letter stay together
    // as one key.
    EXPECT_EQ(out, "[up]\n[down]\n[left]\n[right]\n[home]\n[end]\n[pgup]\n[pgdn]\n[del]\n[ins]\n"
                   "[up]\n[\xFF;]\n[esc]\n[enter]\n[backspace]\n[tab]\n[a]\n[\xc3\xa9]\n[ ]\n");
}

TEST(Inkey, NoKeyWithoutTimeoutGivesEmptyAtOnce) {
    RecordingConsole con;
    // A missing timeout, zero and a negative one must act alike: one look at the keys, then an
    // empty text.
    EXPECT_EQ(runWithKeys("PRINT \"[\" + INKEY$ + \"][\" + INKEY$(0) + \"][\" + INKEY$(-2) + \"]\"",
                          {}, con),
              "[][][]\n");
    EXPECT_EQ(con.transcript().find("{SLEEP"), std::string::npos) << con.transcript();
}

TEST(Inkey, TimeoutPollsUntilTheDeadline) {
    RecordingConsole con;
    // The script measures the time itself, so the "true" it prints shows that INKEY$ did not give
    // up before 0.05 had passed on TIMER.
    const std::string out = runWithKeys(
        "t = TIMER\nk$ = INKEY$(0.05)\nPRINT \"[\" + k$ + \"]\"; TIMER - t >= 0.05", {}, con);
    EXPECT_EQ(out, "[]true\n");
    // The wait is made of short sleeps between looks at the keyboard, not of one long sleep.
    EXPECT_NE(con.transcript().find("{SLEEP 1}"), std::string::npos) << con.transcript();
}

TEST(Inkey, WaitingKeyIsReturnedWithoutSleeping) {
    RecordingConsole con;
    // Both spellings, INKEY$ and INKEY, take a key. The first returns at once although its timeout
    // is 10.
    EXPECT_EQ(runWithKeys("PRINT INKEY$(10); INKEY(10)", {"\r", "x"}, con), "enterx\n");
    EXPECT_EQ(con.transcript().find("{SLEEP"), std::string::npos) << con.transcript();
}

// ---- The interpreter on a pseudo-terminal ----

TEST(InkeyPty, InterpreterNamesTheKeysTypedOnATerminal) {
    // An array and not a pointer to a literal, because mkdtemp writes the final name into it.
    char dir[] = "/tmp/qv-inkey-XXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string script = std::string(dir) + "/keys.qvs";
    {
        // The inner block closes the stream, so the script is complete on disk before the child
        // opens it.
        std::ofstream f(script);
        // The first read puts the terminal in key mode before the prompt.
        // A key without a name is shown by the code after its CHR$(255).
        f << "k$ = INKEY$\n"
             "PRINT \"ready>\"\n"
             "10 k$ = INKEY$(5)\n"
             "IF LEFT$(k$, 1) = CHR$(255) THEN PRINT \"[ext\"; ASC(MID$(k$, 2, 1)); \"]\" "
             "ELSE PRINT \"[\" + k$ + \"]\"\n"
             "IF k$ <> \"q\" THEN GOTO 10\n";
    }
    qvtest::PtySession child;
    child.start(script, "", true);
    // The whole line: its line end may arrive after the text.
    ASSERT_TRUE(child.waitFor("ready>\r\n")) << child.seen;
    struct Case {
        const char *keys;
        const char *shown;
    };
    // Several keys arrive in more than one form: both 0x7f and 0x08 are backspace, and the up
    // arrow comes as ESC [ A or ESC O A. A lone ESC is also the start of those sequences, yet must
    // still be named by itself.
    const Case cases[] = {
        {"z", "[z]"},          {"Q", "[Q]"},          {"\r", "[enter]"},     {"\x1b", "[esc]"},
        {"\t", "[tab]"},       {"\x7f", "[backspace]"}, {"\b", "[backspace]"},
        {"\x1b[A", "[up]"},    {"\x1b[B", "[down]"},   {"\x1b[D", "[left]"},    {"\x1b[C", "[right]"},
        {"\x1bOA", "[up]"},    {"\x1b[H", "[home]"},   {"\x1b[1~", "[home]"},   {"\x1b[F", "[end]"},
        {"\x1b[4~", "[end]"},  {"\x1b[5~", "[pgup]"},  {"\x1b[6~", "[pgdn]"},   {"\x1b[2~", "[ins]"},
        {"\x1b[3~", "[del]"},  {"\x1bOP", "[ext59]"},  {"\x1bOS", "[ext62]"},   {"\x1b[15~", "[ext63]"},
        {"\x1b[21~", "[ext68]"}, {"\x1b[24~", "[ext134]"},
    };
    for (const Case &c : cases) {
        // The position is taken before typing, so that the waits below see only what this key
        // brings. Names such as "[up]" occur more than once, and an earlier one would otherwise
        // satisfy the wait.
        const size_t mark = child.seen.size();
        child.type(c.keys);
        ASSERT_TRUE(child.waitFor(c.shown, mark))
            << "keys for " << c.shown << "; seen: " << child.seen;
        // One key, one name: nothing else arrived with it.
        ASSERT_TRUE(child.waitFor("\n", mark));
        EXPECT_EQ(child.seen.substr(mark), std::string(c.shown) + "\r\n") << c.shown;
    }
    // "q" is the one key that makes the script's last IF fall through, so the loop ends and the
    // program completes.
    child.type("q");
    ASSERT_TRUE(child.waitFor("Execution complete.")) << child.seen;
    // In interactive mode the interpreter waits for a key after the completion line, so one is
    // pressed to let it exit.
    EXPECT_EQ(child.pressUntilExit(" "), 0);
    // The script goes first, since rmdir removes only an empty folder.
    std::remove(script.c_str());
    ::rmdir(dir);
}

} // namespace
} // namespace qv
