// The interpreter running on a pseudo-terminal, for tests that type keys and
// read the screen as a person would. Every wait has a deadline, so a fault
// fails the test instead of hanging it.
#pragma once

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <string>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace qvtest {

using Clock = std::chrono::steady_clock;
inline constexpr auto kPtyDeadline = std::chrono::seconds(10);

struct PtySession {
    pid_t pid = -1;
    int master = -1;
    std::string seen; // everything the interpreter has written so far
    bool exited = false;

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

    // Runs the interpreter in interactive mode on a fresh 80x24 pty with the
    // script at path (relative to workDir when that is given).
    void start(const std::string& path, const std::string& workDir = "", bool noColor = false) {
        std::fflush(nullptr);
        struct winsize ws {};
        ws.ws_row = 24;
        ws.ws_col = 80;
        pid_t child = ::forkpty(&master, nullptr, nullptr, &ws);
        ASSERT_GE(child, 0) << "forkpty failed";
        if (child == 0) {
            if (noColor) ::setenv("NO_COLOR", "1", 1);
            else ::unsetenv("NO_COLOR");
            if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) ::_exit(120);
            ::execl(QV_BINARY, "quorvin", path.c_str(), static_cast<char*>(nullptr));
            ::_exit(121);
        }
        pid = child;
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
        const auto deadline = Clock::now() + kPtyDeadline;
        while (seen.find(text, from) == std::string::npos) {
            if (!readSome(deadline)) return false;
        }
        return true;
    }

    void type(const std::string& keys) const {
        ASSERT_EQ(::write(master, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    // Reads until the terminal is in key mode (no line editing, no echo),
    // which is how the interpreter waits for a key.
    bool waitForKeyMode() {
        const auto deadline = Clock::now() + kPtyDeadline;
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
        const auto deadline = Clock::now() + kPtyDeadline;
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
};

} // namespace qvtest
