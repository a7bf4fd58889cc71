// The interpreter running on a pseudo-terminal, for tests that type keys and
// read the screen as a person would. Every wait has a deadline, so a fault
// fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include "screen_model.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

namespace qvtest {

using Clock = std::chrono::steady_clock;
inline constexpr auto kPtyDeadline = std::chrono::seconds(10);

// How the interpreter is started on the pty.
struct PtyOptions {
    std::vector<std::string> args; // after the program name
    std::string workDir;           // "" keeps the test's folder
    const char* noColor = nullptr; // the value of NO_COLOR; nullptr leaves it unset
    unsigned short rows = 24;
    unsigned short cols = 80;
};

struct PtySession {
    pid_t pid = -1;
    int master = -1;
    std::string seen; // everything the interpreter has written so far
    Screen screen;    // ... and what it shows
    bool exited = false;
    int status = 0;

    PtySession() = default;
    PtySession(const PtySession&) = delete;
    PtySession& operator=(const PtySession&) = delete;

    ~PtySession() {
        if (pid > 0 && !exited) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, nullptr, 0);
        }
        if (master >= 0) ::close(master);
    }

    // Runs body in a child whose controlling terminal is a fresh pty; the
    // child exits with body's result.
    void startChild(const std::function<int()>& body, unsigned short rows = 24,
                    unsigned short cols = 80) {
        std::fflush(nullptr);
        struct winsize ws {};
        ws.ws_row = rows;
        ws.ws_col = cols;
        screen = Screen(rows, cols);
        pid_t child = ::forkpty(&master, nullptr, nullptr, &ws);
        ASSERT_GE(child, 0) << "forkpty failed";
        if (child == 0) ::_exit(body());
        pid = child;
    }

    // Runs the interpreter (interactive unless the arguments say otherwise).
    void start(const PtyOptions& o) {
        startChild([&o] { return execInterpreter(o); }, o.rows, o.cols);
    }

    // Runs the interpreter in interactive mode on a fresh 80x24 pty with the
    // script at path (relative to workDir when that is given).
    void start(const std::string& path, const std::string& workDir = "", bool noColor = false) {
        PtyOptions o;
        o.args = {path};
        o.workDir = workDir;
        o.noColor = noColor ? "1" : nullptr;
        start(o);
    }

    // In a child: the environment and folder of o, then the interpreter.
    static int execInterpreter(const PtyOptions& o) {
        if (o.noColor)
            ::setenv("NO_COLOR", o.noColor, 1);
        else
            ::unsetenv("NO_COLOR");
        // Sound goes to SDL's silent driver unless a test chose a driver:
        // whether this machine has an audio device must not change what
        // the screen shows.
        ::setenv("SDL_AUDIODRIVER", "dummy", 0);
        if (!o.workDir.empty() && ::chdir(o.workDir.c_str()) != 0) return 120;
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>("quorvin"));
        for (const std::string& a : o.args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(QV_BINARY, argv.data());
        return 121;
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
        screen.feed(std::string_view(buf, static_cast<size_t>(n)));
        return true;
    }

    // Reads until text appears at or after position from.
    bool waitFor(const std::string& text, size_t from = 0) {
        const auto deadline = Clock::now() + kPtyDeadline;
        while (seen.find(text, from) == std::string::npos) {
            if (!readSome(deadline)) return false;
        }
        return true;
    }

    // Reads until the screen shows what done looks for.
    bool waitUntil(const std::function<bool()>& done) {
        const auto deadline = Clock::now() + kPtyDeadline;
        while (!done()) {
            if (!readSome(deadline)) return done();
        }
        return true;
    }

    // Reads until text is on the screen; its row, 0 when it never came.
    int waitForRow(const std::string& text, int fromRow = 1) {
        waitUntil([&] { return screen.findRow(text, fromRow) > 0; });
        return screen.findRow(text, fromRow);
    }

    void type(const std::string& keys) const {
        ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // The terminal changes size under the running program.
    void resize(unsigned short rows, unsigned short cols) {
        struct winsize ws {};
        ws.ws_row = rows;
        ws.ws_col = cols;
        ASSERT_EQ(::ioctl(master, TIOCSWINSZ, &ws), 0);
        screen.resize(rows, cols);
    }

    bool inKeyMode() const {
        termios t{};
        return ::tcgetattr(master, &t) == 0 && (t.c_lflag & (ICANON | ECHO)) == 0;
    }

    // Reads until the terminal is in key mode (no line editing, no echo),
    // which is how the interpreter waits for a key.
    bool waitForKeyMode() {
        const auto deadline = Clock::now() + kPtyDeadline;
        while (Clock::now() < deadline) {
            if (inKeyMode()) return true;
            readSome(Clock::now() + std::chrono::milliseconds(20));
        }
        return false;
    }

    bool running() {
        if (exited) return false;
        if (::waitpid(pid, &status, WNOHANG) == pid) {
            exited = true;
            return false;
        }
        return true;
    }

    // After the child has ended: reads what is left, gives its exit status
    // (-1 when it didn't end normally).
    int endedStatus() {
        while (readSome(Clock::now() + std::chrono::milliseconds(50))) {
        }
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Reads the rest of the output and reaps the child: its exit status, or
    // -1 when it didn't end normally in time.
    int finish() {
        const auto deadline = Clock::now() + kPtyDeadline;
        while (Clock::now() < deadline) {
            if (!running()) return endedStatus();
            readSome(Clock::now() + std::chrono::milliseconds(20));
        }
        return -1;
    }

    // Presses key until the interpreter ends, then gives its exit status
    // (-1: no normal end in time). The final wait first drains keys that are
    // already waiting, so a key that arrives during the drain is discarded
    // by design; the next press then ends the wait.
    int pressUntilExit(const std::string& key) {
        const auto deadline = Clock::now() + kPtyDeadline;
        while (Clock::now() < deadline) {
            type(key);
            const auto retry = Clock::now() + std::chrono::milliseconds(500);
            while (Clock::now() < retry) {
                if (!running()) return endedStatus();
                readSome(Clock::now() + std::chrono::milliseconds(20));
            }
        }
        return -1;
    }

    // The run's final wait: the terminal in key mode, then a key ends the
    // process. Its exit status; -2 when no wait came.
    int endFinalWait() {
        if (!waitForKeyMode() || !running()) return -2;
        return pressUntilExit("k");
    }
};

// The interpreter on a pty running a script written into a fresh folder.
struct ScriptSession : PtySession {
    std::string dir;

    ~ScriptSession() {
        if (!dir.empty()) {
            std::remove((dir + "/script.qvs").c_str());
            std::remove((dir + "/out.txt").c_str());
            ::rmdir(dir.c_str());
        }
    }

    // Writes the script as script.qvs and starts the interpreter on it in
    // that folder; o.args defaults to the script alone.
    void startScript(const std::string& text, PtyOptions o = {}) {
        writeScript(text);
        o.workDir = dir;
        if (o.args.empty()) o.args = {"script.qvs"};
        start(o);
    }

    void writeScript(const std::string& text) {
        char tmpl[] = "/tmp/quorvin-pty.XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        dir = tmpl;
        FILE* f = std::fopen((dir + "/script.qvs").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
    }
};

} // namespace qvtest
