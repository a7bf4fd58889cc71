// Bounds that end a run with a message instead of a crash, a hang or
// exhausted memory, and the hooks a run of untrusted input uses.
#include "console/recording_console.h"
#include "console/sound.h"
#include "console/terminal_console.h"
#include "driver/driver.h"
#include "runtime/interpreter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace qv {
namespace {

namespace fs = std::filesystem;

// A fresh folder under the temporary directory, removed afterwards.
struct TempDir {
    fs::path path;
    TempDir() {
        // mkdtemp overwrites the six X characters in place to make a name not yet in use, so the
        // template has to be a writable string and not a literal.
        std::string tmpl = (fs::temp_directory_path() / "quorvin-hardening.XXXXXX").string();
        path = ::mkdtemp(tmpl.data());
    }
    // Removal is recursive, so files a test or its script left in the folder go with it.
    ~TempDir() { fs::remove_all(path); }
    std::string write(const std::string& name, const std::string& text) const {
        // The stream is a temporary: it is flushed and closed at the end of this statement, so the
        // text is on disk before the path is returned. Binary mode keeps the line ends as given.
        std::ofstream(path / name, std::ios::binary) << text;
        return (path / name).string();
    }
};

// One run of a program on a recording console, as the driver runs it.
struct ScriptRun {
    // The order of these members matters: the sound is made from the console, and the interpreter
    // takes both, so each must exist before the next. Destruction runs the other way.
    RecordingConsole con;
    std::unique_ptr<Sound> snd = makeFallbackSound(con);
    Interpreter in;
    explicit ScriptRun(bool batch = true) : in(con, *snd, batch) {}
    const std::string& output() const { return con.text(); }
};

// Runs body on a thread with a stack of `bytes` bytes.
void onSmallStack(std::size_t bytes, const std::function<void()>& body) {
    pthread_attr_t attr;
    ASSERT_EQ(pthread_attr_init(&attr), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attr, bytes), 0);
    pthread_t t;
    // pthread_create wants a plain function with one pointer argument. A lambda without captures
    // converts to one, and the body travels through the void pointer.
    auto call = [](void* f) -> void* {
        (*static_cast<const std::function<void()>*>(f))();
        return nullptr;
    };
    // The const_cast only satisfies the void pointer parameter; the lambda casts back to const.
    // Passing the address of body is sound because the thread is joined before this function
    // returns.
    ASSERT_EQ(pthread_create(&t, &attr, call, const_cast<std::function<void()>*>(&body)), 0);
    pthread_join(t, nullptr);
    pthread_attr_destroy(&attr);
}

std::size_t count(const std::string& text, const std::string& piece) {
    std::size_t n = 0;
    // The search resumes one character after the last hit, so overlapping matches count too: "aa"
    // occurs twice in "aaa".
    for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1))
        ++n;
    return n;
}

// Wraps inner in the given number of open and close pieces. nested("1 + (", "1", ")", 2) gives "1
// + (1 + (1))".
std::string nested(const std::string& open, const std::string& inner, const std::string& close,
                   int levels) {
    std::string s;
    for (int i = 0; i < levels; ++i)
        s += open;
    s += inner;
    for (int i = 0; i < levels; ++i)
        s += close;
    return s;
}

// On a thread with little stack, nesting that fits the parser's bound but not
// the stack is refused with the nesting message, and deep nesting inside deep
// recursion ends the innermost call with a message: no crash either way.
TEST(StackGuard, ParsingAndEvaluationStopBeforeTheStackEnds) {
    // The results are copied out of the threads, because each ScriptRun ends with its lambda, and
    // are compared only after the join.
    std::string parsed, evaluated;
    onSmallStack(std::size_t(2) << 20, [&] {
        ScriptRun r;
        runProgram(r.in, "PRINT " + nested("1 + (", "1", ")", 9000) + "\nPRINT \"never\"\n");
        parsed = r.output();
    });
    // The whole output is compared, so it also shows that the PRINT on the second line did not
    // run: a syntax error keeps the program from starting.
    EXPECT_EQ(parsed, "Expression too deeply nested (more than 10000 levels)\n"
                      "Execution aborted due to  1 syntax error(s).\n");

    onSmallStack(std::size_t(2) << 20, [&] {
        ScriptRun r;
        // Each expression nests only 50 levels, which the parser accepts. The depth comes from the
        // recursion: a full run of f(250) would have 250 calls with 50 open parentheses each,
        // 12500 in all.
        runProgram(r.in, "FUNCTION f(n)\n"
                         "  IF n <= 0 THEN f = 0 : EXIT FUNCTION\n"
                         "  f = " +
                             nested("1 + (", "f(n - 1)", ")", 50) +
                             "\n"
                             "END FUNCTION\n"
                             "x = f(250)\n"
                             "PRINT \"after\"\n");
        evaluated = r.output();
    });
    // Exactly one message: the calls further out must not report the same error again as they
    // return.
    EXPECT_EQ(count(evaluated, "Runtime error: Stack overflow (nesting too deep)\n"), 1u)
        << evaluated;
    // The last six characters are the output of the final PRINT, so the main program went on after
    // the failed call.
    EXPECT_EQ(evaluated.substr(evaluated.size() - 6), "after\n") << evaluated;
}

TEST(RunHooks, StatementBudgetHaltsAnEndlessLoop) {
    ScriptRun r;
    r.in.statementBudget = 1000;
    runProgram(r.in, "DO\nn = n + 1\nLOOP\n");
    EXPECT_TRUE(r.in.halted);
    // The variable is looked up by name after the run, in the same interpreter, to see how far the
    // loop got.
    VarRef n = r.in.makeVarRef("n");
    // DO, the assignment and LOOP: three statements a pass.
    EXPECT_EQ(r.in.varNumber(n), 333);
}

TEST(RunHooks, SandboxedRunNeitherSleepsNorWaitsNorSounds) {
    ScriptRun r(false); // interactive: SLEEP, INKEY$ and ALERT would wait
    r.con.terminal = true;
    r.in.sandboxed = true;
    runProgram(r.in, "SLEEP 100000 : SLEEP : BEEP : SOUND 440, 100000\n"
                     "PRINT \"[\"; INKEY$(100000); \"]\"\n"
                     "ALERT \"hi\"\n"
                     "PLAYSOUND \"x.wav\"\n"
                     "PRINT \"done\"\n");
    EXPECT_EQ(r.con.transcript().find("{SLEEP"), std::string::npos);
    EXPECT_EQ(r.con.transcript().find('\a'), std::string::npos);
    // The bare SLEEP, INKEY$ with a timeout and ALERT must all go by without asking the console to
    // wait for a key.
    EXPECT_EQ(r.con.waitKeyCount(), 0);
    // INKEY$ gives an empty text in spite of its long timeout, so nothing stands between the
    // brackets.
    EXPECT_NE(r.output().find("[]\n"), std::string::npos);
    EXPECT_NE(r.output().find("done\n"), std::string::npos);
}

// A sandboxed run opens, deletes and renames no file: each is its error.
TEST(RunHooks, SandboxedRunTouchesNoFile) {
    TempDir dir;
    // Only kept.txt exists at the start. The other path is just a name, so finding a file there
    // later would mean that the run made one.
    std::string kept = dir.write("kept.txt", "hello\n");
    std::string made = (dir.path / "made.txt").string();
    ScriptRun r;
    r.in.sandboxed = true;
    // Each file statement runs in its own call of t. An error ends that call only, so the loop
    // reaches all four cases and the last PRINT.
    runProgram(r.in, "SUB t(k)\n"
                     "  SELECT CASE k\n"
                     "  CASE 1: OPEN \"" + made + "\" FOR OUTPUT AS #1\n"
                     "  CASE 2: OPEN \"" + kept + "\" FOR INPUT AS #1\n"
                     "  CASE 3: KILL \"" + kept + "\"\n"
                     "  CASE 4: NAME \"" + kept + "\" AS \"" + made + "\"\n"
                     "  END SELECT\n"
                     "END SUB\n"
                     "FOR k = 1 TO 4 : t k : NEXT\n"
                     "PRINT \"done\"\n");
    // Cases 1 and 2, opening for output and for input, give the same message, hence two.
    EXPECT_EQ(count(r.output(), "Cannot open file: "), 2u) << r.output();
    EXPECT_EQ(count(r.output(), "Cannot delete file (KILL): "), 1u) << r.output();
    EXPECT_EQ(count(r.output(), "Cannot rename file (NAME): "), 1u) << r.output();
    EXPECT_NE(r.output().find("done\n"), std::string::npos);
    // The disk is checked as well as the messages: KILL or NAME would have removed kept.txt, and
    // OPEN FOR OUTPUT or NAME would have made made.txt.
    EXPECT_TRUE(fs::exists(kept));
    EXPECT_FALSE(fs::exists(made));
}

TEST(RunHooks, OutputLimitEndsTheRunLikeAFullDevice) {
    ScriptRun r;
    r.con.outputLimit = 100;
    // Each pass writes 11 bytes with the line end. Nine passes make 99, so the tenth crosses the
    // limit of 100.
    runProgram(r.in, "DO\nPRINT \"0123456789\"\nLOOP\n");
    EXPECT_TRUE(r.in.halted);
    EXPECT_EQ(r.con.outputError(), ENOSPC);
    EXPECT_LE(r.output().size(), 100u);

    ScriptRun spaces; // one statement writing without end stops too
    spaces.con.outputLimit = 1000;
    runProgram(spaces.in, "PRINT SPC(1E15)\n");
    EXPECT_EQ(spaces.con.outputError(), ENOSPC);
}

TEST(TextBound, InputLineLongerThanTheBoundIsAnError) {
    ScriptRun r(false);
    // The first line has exactly 10 bytes and is accepted; the second has 11 and is refused. This
    // pins the bound as inclusive.
    r.in.maxTextBytes = 10;
    r.con.lines = {"0123456789", "0123456789x"};
    runProgram(r.in, "INPUT a$\nPRINT LEN(a$)\nINPUT b$\nPRINT \"not reached\"\n");
    EXPECT_EQ(r.output(), "? 0123456789\n10\n? 0123456789x\n"
                          "Runtime error: Out of memory (text too long)\n");
}

// A line on the input is read up to one byte past the bound, no further.
TEST(TextBound, ConsoleReadsNoMoreThanTheBoundOfOneLine) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    // The line is far longer than a pipe usually holds, so a write blocks until someone reads.
    // Writing from the test's own thread would hang before readLine is reached.
    std::thread writer([fd = fds[1]] {
        std::string chunk(1 << 20, 'a');
        // One byte more than the console should take, so a reader that went on to the end would
        // return a longer line and fail the size check.
        std::size_t left = kMaxLineBytes + 2;
        while (left > 0) {
            std::size_t n = std::min(left, chunk.size());
            if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) break;
            left -= n;
        }
        ::close(fd);
    });
    {
        int out = ::open("/dev/null", O_WRONLY);
        TerminalConsole con(fds[0], out);
        std::optional<std::string> line = con.readLine();
        ASSERT_TRUE(line.has_value());
        // One byte past the bound is enough to tell that the line is too long; the rest need not
        // be read.
        EXPECT_EQ(line->size(), kMaxLineBytes + 1);
        // The writer is joined while the read end is still open. Closing that end first could
        // raise SIGPIPE in a write still under way.
        writer.join();
        ::close(out);
    }
    ::close(fds[0]);
}

TEST(ImportBound, ImportsStopWhereTheProgramWouldPassItsBudget) {
    TempDir dir;
    // Each file is 63 bytes: 10 for the PRINT line and 53 for the comment line. One fits in the
    // budget of 100 set below, two make 126 and do not.
    dir.write("a.qvs", "PRINT \"a\"\n' " + std::string(50, 'x') + "\n");
    dir.write("b.qvs", "PRINT \"b\"\n' " + std::string(50, 'x') + "\n");
    RecordingConsole con;
    std::string base = dir.path.string() + "/";
    ImportList imported(base + "main.qvs");
    imported.budget = 100;
    std::string out = expandImports(con, "IMPORT \"a.qvs\"\nIMPORT \"b.qvs\"\n", base, imported);
    // The import that fitted stays in the result; only the one that would pass the budget is left
    // out and reported.
    EXPECT_NE(out.find("PRINT \"a\""), std::string::npos);
    EXPECT_EQ(out.find("PRINT \"b\""), std::string::npos);
    EXPECT_EQ(con.text(),
              "Import error: File too large \"" + base + "b.qvs\"" + kSourceLimitNote + "\n");

    RecordingConsole devices;
    ImportList regular(base + "main.qvs");
    // /dev/zero opens and reads without error but has no end, so reading it whole would never
    // finish. With regularOnly set it is refused as unreadable.
    regular.regularOnly = true;
    expandImports(devices, "IMPORT \"/dev/zero\"\n", base, regular);
    EXPECT_EQ(devices.text(), "Import error: Could not read file \"/dev/zero\"\n");
}

// The interpreter run as a process, its output going where it can't be
// written: the run ends with a message on stderr and status 1.
struct ProcessResult {
    // These defaults are also what a killed run returns: status -1 and finished false, with the
    // text read from stderr so far.
    int status = -1;
    std::string err;
    bool finished = false;
};

ProcessResult runWithStdout(const std::string& script, int stdoutFd, bool ignorePipeSignal) {
    int errPipe[2];
    if (::pipe(errPipe) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
        // An ignored signal stays ignored across exec. A write to a pipe without a reader then
        // fails with EPIPE instead of killing the interpreter.
        if (ignorePipeSignal) ::signal(SIGPIPE, SIG_IGN);
        ::dup2(stdoutFd, 1);
        ::dup2(errPipe[1], 2);
        int nul = ::open("/dev/null", O_RDONLY);
        ::dup2(nul, 0);
        ::execl(QV_BINARY, "quorvin", "--batch", script.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(errPipe[1]);
    ProcessResult r;
    char buf[256];
    ssize_t n;
    // Reading comes before waiting, so a child with much to say can't block on a full pipe. The
    // parent has closed its own write end, without which read would never report the end.
    while ((n = ::read(errPipe[0], buf, sizeof buf)) > 0)
        r.err.append(buf, static_cast<size_t>(n));
    ::close(errPipe[0]);
    // stderr closes when the process ends; an endless run is killed here.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    int status = 0;
    // With WNOHANG, waitpid returns 0 as long as the child runs, which lets the loop check the
    // clock between polls.
    while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    r.finished = true;
    // A death by signal is given as 128 plus its number, as shells do: SIGPIPE, 13, gives 141. It
    // can't be mistaken for the status 1 that the tests expect.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return r;
}

TEST(OutputFailure, EndsTheRunWithAMessageAndStatusOne) {
    TempDir dir;
    // The endless script must be stopped by the failed write itself. The one-line script checks
    // that a failure is noticed even when hardly any output is written.
    std::string endless = dir.write("endless.qvs", "DO\nPRINT \"line of output\"\nLOOP\n");
    std::string once = dir.write("once.qvs", "PRINT \"hello\"\n");

    // /dev/full is a Linux device that opens normally and fails every write with ENOSPC.
    int full = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(full, 0);
    for (const std::string& script : {endless, once}) {
        ProcessResult r = runWithStdout(script, full, false);
        EXPECT_TRUE(r.finished) << script;
        EXPECT_EQ(r.status, 1) << script;
        EXPECT_EQ(r.err, "quorvin: cannot write output: No space left on device\n") << script;
    }
    ::close(full);

    int out[2];
    ASSERT_EQ(::pipe(out), 0);
    ::close(out[0]); // nobody reads: every write fails with EPIPE
    // SIGPIPE is ignored here so that the run can reach its own message; the default action would
    // end it silently by signal.
    ProcessResult r = runWithStdout(endless, out[1], true);
    ::close(out[1]);
    EXPECT_TRUE(r.finished);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "quorvin: cannot write output: Broken pipe\n");
}

} // namespace
} // namespace qv
