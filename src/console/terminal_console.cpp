#include "console/terminal_console.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <iterator>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace qv {

namespace {

constexpr size_t kOutBufferLimit = 64 * 1024;
// The bytes of one escape sequence arrive together; a lone ESC is one that
// nothing follows within this time.
constexpr int kSequenceTimeoutMs = 30;
constexpr int kKeyWaitPollMs = 50;
constexpr const char* kResetAttributes = "\x1b[0m";

// --- What the exit paths need --------------------------------------------
//
// A signal handler can only reach static data, so the terminal settings to
// restore live here, written by the owning console and read by the handlers
// (and by the exit hook, which flushes the owner's buffer).

struct ExitGuard {
    TerminalConsole* owner = nullptr;
    int inFd = 0;
    int outFd = 1;
    struct termios original {};
    struct termios keyMode {};
    volatile sig_atomic_t keyModeOn = 0;
    volatile sig_atomic_t colorsSet = 0;
    volatile sig_atomic_t fg = 7;
    volatile sig_atomic_t bg = 0;
    bool exitHookRegistered = false;
};
ExitGuard gGuard;

constexpr int kTerminatingSignals[] = {SIGINT,  SIGTERM, SIGHUP, SIGQUIT, SIGPIPE,
                                       SIGABRT, SIGSEGV, SIGBUS, SIGFPE,  SIGILL};
constexpr int kHandledCount = std::size(kTerminatingSignals) + 1; // and SIGTSTP
struct sigaction gPrevious[kHandledCount];
bool gInstalled[kHandledCount];

int signalAt(int i) { return i < kHandledCount - 1 ? kTerminatingSignals[i] : SIGTSTP; }

// Console colours count blue = 1, green = 2, red = 4; ANSI counts red = 1,
// green = 2, blue = 4. Bit 3 selects the bright half in both.
int ansiHue(int color) { return ((color & 1) << 2) | (color & 2) | ((color & 4) >> 2); }

char* putNumber(char* p, int n) {
    char digits[8];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n > 0);
    while (count > 0) {
        *p++ = digits[--count];
    }
    return p;
}

// Allocation-free, so that the suspend handler can use it; buf holds 16.
size_t formatSgr(char* buf, int fg, int bg) {
    fg &= 15;
    bg &= 15;
    char* p = buf;
    *p++ = '\x1b';
    *p++ = '[';
    p = putNumber(p, ((fg & 8) ? 90 : 30) + ansiHue(fg));
    *p++ = ';';
    p = putNumber(p, ((bg & 8) ? 100 : 40) + ansiHue(bg));
    *p++ = 'm';
    return static_cast<size_t>(p - buf);
}

// Plain write(2) loop, usable from signal handlers. Returns 0, or the error
// number of the write that failed.
int writeAllRaw(int fd, const char* data, size_t len) {
    while (len > 0) {
        ssize_t n = ::write(fd, data, len);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN || errno == EWOULDBLOCK) {
                struct pollfd p {
                    fd, POLLOUT, 0
                };
                ::poll(&p, 1, 100);
                continue;
            }
            return errno;
        }
        data += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

void restoreFromHandler() {
    if (gGuard.keyModeOn) {
        ::tcsetattr(gGuard.inFd, TCSANOW, &gGuard.original);
    }
    if (gGuard.colorsSet) {
        writeAllRaw(gGuard.outFd, kResetAttributes, 4);
    }
}

void onTerminatingSignal(int sig) {
    const int savedErrno = errno;
    restoreFromHandler();
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    // Blocked while the handler runs: delivered, with the default action,
    // as soon as the handler returns.
    ::raise(sig);
    errno = savedErrno;
}

void onSuspend(int sig) {
    const int savedErrno = errno;
    const bool wasKeyMode = gGuard.keyModeOn != 0;
    restoreFromHandler();

    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    struct sigaction ours {};
    ::sigaction(sig, &dfl, &ours);
    ::raise(sig);
    sigset_t unblock;
    sigset_t old;
    sigemptyset(&unblock);
    sigaddset(&unblock, sig);
    ::sigprocmask(SIG_UNBLOCK, &unblock, &old); // stops here until continued
    ::sigprocmask(SIG_SETMASK, &old, nullptr);
    ::sigaction(sig, &ours, nullptr);

    if (wasKeyMode) {
        ::tcsetattr(gGuard.inFd, TCSANOW, &gGuard.keyMode);
    }
    if (gGuard.colorsSet) {
        char buf[16];
        writeAllRaw(gGuard.outFd, buf, formatSgr(buf, gGuard.fg, gGuard.bg));
    }
    errno = savedErrno;
}

void installHandlers() {
    for (int i = 0; i < kHandledCount; ++i) {
        const int sig = signalAt(i);
        gInstalled[i] = false;
        if (::sigaction(sig, nullptr, &gPrevious[i]) != 0) {
            continue;
        }
        // A signal the parent chose to ignore (nohup, background jobs) or
        // one someone else already handles is left alone.
        if ((gPrevious[i].sa_flags & SA_SIGINFO) != 0 || gPrevious[i].sa_handler != SIG_DFL) {
            continue;
        }
        struct sigaction sa {};
        sa.sa_handler = sig == SIGTSTP ? onSuspend : onTerminatingSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        gInstalled[i] = ::sigaction(sig, &sa, nullptr) == 0;
    }
}

void uninstallHandlers() {
    for (int i = 0; i < kHandledCount; ++i) {
        if (gInstalled[i]) {
            ::sigaction(signalAt(i), &gPrevious[i], nullptr);
            gInstalled[i] = false;
        }
    }
}

void restoreAtExit() {
    if (gGuard.owner != nullptr) {
        gGuard.owner->restoreTerminal();
    }
}

// Waits until fd has input (or a hang-up or error, which a read reports).
// timeoutMs < 0 waits without limit.
bool waitReadable(int fd, int timeoutMs) {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs);
    for (;;) {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        struct pollfd p {
            fd, POLLIN, 0
        };
        const int r = ::poll(&p, 1, wait);
        if (r > 0) {
            return true;
        }
        if (r == 0 || errno != EINTR) {
            return false;
        }
    }
}

std::string extendedKey(int scanCode) {
    return std::string{kExtendedKeyPrefix, static_cast<char>(scanCode)};
}

// Scan codes of the function keys, for the sequences that carry them.
constexpr int kF1 = 59;
constexpr int kF11 = 133;
constexpr int kF12 = 134;

std::string keyOfTilde(int n) {
    switch (n) {
    case 1:
    case 7:
        return extendedKey(scancode::Home);
    case 4:
    case 8:
        return extendedKey(scancode::End);
    case 2:
        return extendedKey(scancode::Ins);
    case 3:
        return extendedKey(scancode::Del);
    case 5:
        return extendedKey(scancode::PgUp);
    case 6:
        return extendedKey(scancode::PgDn);
    case 11:
    case 12:
    case 13:
    case 14:
    case 15:
        return extendedKey(kF1 + n - 11);
    case 17:
    case 18:
    case 19:
    case 20:
    case 21:
        return extendedKey(kF1 + n - 12);
    case 23:
        return extendedKey(kF11);
    case 24:
        return extendedKey(kF12);
    default:
        return "";
    }
}

// The final letter shared by CSI and SS3 forms; "" for any other.
std::string keyOfLetter(int c) {
    switch (c) {
    case 'A':
        return extendedKey(scancode::Up);
    case 'B':
        return extendedKey(scancode::Down);
    case 'C':
        return extendedKey(scancode::Right);
    case 'D':
        return extendedKey(scancode::Left);
    case 'H':
        return extendedKey(scancode::Home);
    case 'F':
        return extendedKey(scancode::End);
    default:
        return "";
    }
}

// Where the last character of a typed line starts, together with the
// combining marks that follow it: what one backspace takes back.
size_t lastCharacterStart(const std::string& line) {
    size_t last = 0;
    for (size_t i = 0; i < line.size();) {
        const size_t n = utf8CharLength(line, i);
        if (displayWidth(std::string_view(line).substr(i, n)) > 0) {
            last = i;
        }
        i += n;
    }
    return last;
}

// Line feed counts as Enter (13), DEL as Backspace (8).
char mapKeyByte(int b) {
    if (b == '\n') {
        return '\r';
    }
    if (b == 127) {
        return '\b';
    }
    return static_cast<char>(b);
}

// NO_COLOR counts when it is set and not empty.
bool noColorRequested() {
    const char* v = std::getenv("NO_COLOR");
    return v != nullptr && *v != '\0';
}

} // namespace

std::string ansiColorSequence(int fg, int bg) {
    char buf[16];
    return std::string(buf, formatSgr(buf, fg, bg));
}

TerminalConsole::TerminalConsole(int inFd, int outFd, int errFd)
    : in_(inFd), out_(outFd), err_(errFd), inTty_(::isatty(inFd) == 1),
      outTty_(::isatty(outFd) == 1), colours_(outTty_ && !noColorRequested()),
      errEscapes_(::isatty(errFd) == 1 && !noColorRequested()) {
    if (gGuard.owner != nullptr) {
        return;
    }
    ownsExitPaths_ = true;
    gGuard.owner = this;
    gGuard.inFd = in_;
    gGuard.outFd = out_;
    gGuard.keyModeOn = 0;
    gGuard.colorsSet = 0;
    if (!gGuard.exitHookRegistered) {
        gGuard.exitHookRegistered = std::atexit(restoreAtExit) == 0;
    }
    if (inTty_ || outTty_) {
        installHandlers();
    }
}

TerminalConsole::~TerminalConsole() {
    restoreTerminal();
    if (ownsExitPaths_) {
        uninstallHandlers();
        gGuard.owner = nullptr;
    }
}

void TerminalConsole::restoreTerminal() {
    flush();
    leaveKeyMode();
    if (colorsShown_) {
        writeAllRaw(out_, kResetAttributes, 4);
        colorsShown_ = false;
        shownFg_ = shownBg_ = -1;
        if (ownsExitPaths_) {
            gGuard.colorsSet = 0;
        }
    }
}

// --- Output ----------------------------------------------------------------

void TerminalConsole::flush() {
    if (!outBuf_.empty()) {
        // The first failure is kept: the output is gone, and what follows
        // is dropped instead of piling up.
        if (outputError_ == 0) outputError_ = writeAllRaw(out_, outBuf_.data(), outBuf_.size());
        outBuf_.clear();
    }
}

void TerminalConsole::writeDiagnostic(std::string_view line, bool dim) {
    flush();
    std::string out;
    out.reserve(line.size() + 10);
    if (dim && errEscapes_) out += "\x1b[2m";
    out += line;
    if (dim && errEscapes_) out += "\x1b[22m";
    out += '\n';
    writeAllRaw(err_, out.data(), out.size());
}

int TerminalConsole::diagnosticWidth() const {
    struct winsize ws {};
    if (::isatty(err_) == 1 && ::ioctl(err_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
        return ws.ws_col;
    }
    return 80;
}

void TerminalConsole::writeOut(std::string_view bytes) {
    if (outputError_ != 0) return;
    outBuf_.append(bytes);
    if (outTty_ || outBuf_.size() >= kOutBufferLimit) {
        flush();
    }
}

void TerminalConsole::emit(std::string_view bytes) { writeOut(bytes); }

void TerminalConsole::applyColors(int fg, int bg) {
    if (!colours_ || (colorsShown_ && fg == shownFg_ && bg == shownBg_)) {
        return;
    }
    if (ownsExitPaths_) {
        gGuard.fg = fg;
        gGuard.bg = bg;
        gGuard.colorsSet = 1;
    }
    colorsShown_ = true;
    shownFg_ = fg;
    shownBg_ = bg;
    // Not written out on its own: a colour shows only with the next text.
    outBuf_ += ansiColorSequence(fg, bg);
}

void TerminalConsole::doClear() {
    if (outTty_) {
        // Erasing fills with the current background, as a cleared screen should.
        writeOut("\x1b[2J\x1b[H");
    }
}

void TerminalConsole::doLocate(int64_t row, int64_t col) {
    if (outTty_) {
        writeOut("\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H");
    }
}

int TerminalConsole::width() const {
    if (outTty_) {
        struct winsize ws {};
        if (::ioctl(out_, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) {
            return ws.ws_col;
        }
    }
    return 80;
}

void TerminalConsole::sleepMs(int64_t ms) {
    flush();
    if (ms <= 0) {
        return;
    }
    struct timespec left {};
    left.tv_sec = static_cast<time_t>(ms / 1000);
    left.tv_nsec = static_cast<long>((ms % 1000) * 1000000);
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// --- Input -----------------------------------------------------------------

void TerminalConsole::enterKeyMode() {
    if (!inTty_ || keyMode_) {
        return;
    }
    struct termios now {};
    if (::tcgetattr(in_, &now) != 0) {
        return;
    }
    struct termios keys = now;
    keys.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | IEXTEN);
    keys.c_cc[VMIN] = 1;
    keys.c_cc[VTIME] = 0;
    original_ = now;
    if (ownsExitPaths_) {
        // Flag first: a signal from here on restores settings that are
        // already right, which is harmless.
        gGuard.original = now;
        gGuard.keyMode = keys;
        gGuard.keyModeOn = 1;
    }
    // TCSANOW, never a flushing variant: typed-ahead keys must survive.
    if (::tcsetattr(in_, TCSANOW, &keys) != 0) {
        if (ownsExitPaths_) {
            gGuard.keyModeOn = 0;
        }
        return;
    }
    keyMode_ = true;
}

void TerminalConsole::leaveKeyMode() {
    if (!keyMode_) {
        return;
    }
    ::tcsetattr(in_, TCSANOW, &original_);
    keyMode_ = false;
    if (ownsExitPaths_) {
        gGuard.keyModeOn = 0;
    }
}

int TerminalConsole::nextByte(int timeoutMs) {
    if (hasPending()) {
        const auto b = static_cast<unsigned char>(pending_[pendingPos_++]);
        if (pendingPos_ == pending_.size()) {
            pending_.clear();
            pendingPos_ = 0;
        }
        return b;
    }
    if (inputEnded_) {
        return kInputEnded;
    }
    if (!waitReadable(in_, timeoutMs)) {
        return kTimedOut;
    }
    char buf[4096];
    ssize_t n;
    do {
        n = ::read(in_, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        return kTimedOut;
    }
    if (n <= 0) {
        // A pipe or file is over for good; a terminal can deliver again
        // after an end-of-file key, so that end isn't remembered.
        if (!inTty_) {
            inputEnded_ = true;
        }
        return kInputEnded;
    }
    pending_.assign(buf + 1, static_cast<size_t>(n - 1));
    pendingPos_ = 0;
    return static_cast<unsigned char>(buf[0]);
}

void TerminalConsole::unget(unsigned char byte) {
    if (pendingPos_ > 0) {
        pending_[--pendingPos_] = static_cast<char>(byte);
    } else {
        pending_.insert(pending_.begin(), static_cast<char>(byte));
    }
}

std::string TerminalConsole::decodeEscape() {
    const int first = nextByte(kSequenceTimeoutMs);
    if (first < 0) {
        return "\x1b";
    }
    if (first == 'O') {
        const int c = nextByte(kSequenceTimeoutMs);
        if (c < 0) {
            unget('O');
            return "\x1b";
        }
        if (c >= 'P' && c <= 'S') {
            return extendedKey(kF1 + c - 'P');
        }
        return keyOfLetter(c);
    }
    if (first != '[') {
        // ESC and another key (how terminals send Alt+key): the escape now,
        // the key on the next read.
        unget(static_cast<unsigned char>(first));
        return "\x1b";
    }
    std::string params;
    for (;;) {
        const int c = nextByte(kSequenceTimeoutMs);
        if (c < 0) {
            // Not a sequence after all: hand back what followed the escape.
            for (auto it = params.rbegin(); it != params.rend(); ++it) {
                unget(static_cast<unsigned char>(*it));
            }
            unget('[');
            return "\x1b";
        }
        if (c >= 0x40 && c <= 0x7e) {
            if (c != '~') {
                return keyOfLetter(c);
            }
            int n = 0;
            for (char d : params) {
                if (d < '0' || d > '9' || n > 1000) {
                    break;
                }
                n = n * 10 + (d - '0');
            }
            return keyOfTilde(n);
        }
        if (c < 0x20 || params.size() >= 16) {
            // Garbage inside a sequence: drop the sequence, keep the byte.
            unget(static_cast<unsigned char>(c));
            return "";
        }
        params += static_cast<char>(c);
    }
}

std::optional<std::string> TerminalConsole::readKey(int timeoutMs) {
    const int b = nextByte(timeoutMs);
    if (b < 0) {
        return std::nullopt;
    }
    if (b == 0x1b) {
        return decodeEscape();
    }
    if (b >= 0xC0 && b < 0xF8) {
        // A UTF-8 character is one key.
        std::string key(1, static_cast<char>(b));
        const int more = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : 1;
        for (int i = 0; i < more; ++i) {
            const int c = nextByte(kSequenceTimeoutMs);
            if (c < 0) {
                break;
            }
            if ((c & 0xC0) != 0x80) {
                unget(static_cast<unsigned char>(c));
                break;
            }
            key += static_cast<char>(c);
        }
        return key;
    }
    return std::string(1, mapKeyByte(b));
}

std::string TerminalConsole::pollKey() {
    flush();
    if (!inTty_) {
        const int b = nextByte(0);
        return b < 0 ? std::string() : std::string(1, mapKeyByte(b));
    }
    enterKeyMode();
    return readKey(0).value_or("");
}

void TerminalConsole::waitKey() {
    flush();
    if (!interactive()) {
        return;
    }
    enterKeyMode();
    // The key that ends the wait is used up, all of it (an arrow key's
    // whole sequence), so it doesn't reach the next INPUT or INKEY$.
    for (;;) {
        const int b = nextByte(kKeyWaitPollMs);
        if (b == kInputEnded) {
            return;
        }
        if (b >= 0) {
            unget(static_cast<unsigned char>(b));
            readKey(0);
            return;
        }
    }
}

std::optional<std::string> TerminalConsole::readLine() {
    flush();
    if (inTty_ && outTty_) {
        return readEditedLine();
    }
    // A terminal for input only keeps its own line editing and echo (on the
    // terminal, not into the redirected output).
    leaveKeyMode();
    return readPlainLine();
}

std::optional<std::string> TerminalConsole::readPlainLine() {
    std::string line;
    bool gotAny = false;
    for (;;) {
        const int b = nextByte(-1);
        if (b == kInputEnded) {
            if (!gotAny) {
                return std::nullopt;
            }
            break; // a last line without its line end
        }
        if (b < 0) {
            continue;
        }
        gotAny = true;
        if (b == '\n') {
            break;
        }
        line += static_cast<char>(b);
        if (line.size() > kMaxLineBytes) {
            return line; // too long: the reader says so
        }
    }
    if (!line.empty() && line.back() == '\r') {
        line.pop_back();
    }
    return line;
}

std::optional<std::string> TerminalConsole::readEditedLine() {
    enterKeyMode();
    struct Restore {
        TerminalConsole& console;
        ~Restore() { console.leaveKeyMode(); }
    } restore{*this};

    std::string line;
    for (;;) {
        const std::optional<std::string> key = readKey(-1);
        if (!key) {
            // The terminal went away.
            if (line.empty()) {
                return std::nullopt;
            }
            return line;
        }
        if (key->empty() || (*key)[0] == kExtendedKeyPrefix) {
            continue; // no cursor editing inside the line
        }
        const auto c = static_cast<unsigned char>((*key)[0]);
        if (c == '\r') {
            return line;
        }
        if (c == '\b' || c == 21) {
            // Backspace takes one character, Ctrl-U the whole line.
            while (!line.empty()) {
                const size_t start = lastCharacterStart(line);
                const auto w = static_cast<size_t>(displayWidth(line.substr(start)));
                line.erase(start);
                // Back over the columns it took, blank them, back again.
                write(std::string(w, '\b') + std::string(w, ' ') + std::string(w, '\b'));
                if (c == '\b') {
                    break;
                }
            }
            continue;
        }
        if (c == 3) {
            // Ctrl-C arrives as a byte only when the terminal's signal keys
            // are off; it still means stop.
            leaveKeyMode();
            ::raise(SIGINT);
            enterKeyMode();
            continue;
        }
        if (c < 32) {
            continue; // other control keys, ESC included
        }
        line += *key;
        write(*key);
    }
}

} // namespace qv
