// OPEN, CLOSE, SEEK, KILL, NAME and the channel forms of PRINT, INPUT and
// LINE INPUT.
//
// Record fields used by these kinds:
//   Open    e1 = path, e2 = channel, which = ChannelMode, text = mode word
//   Close   args = channels (none: every channel)
//   FileOp  which = FileOpKind; SEEK: e1 = channel, e2 = position;
//           KILL: e1 = path; NAME: e1 = old path, e2 = new path
//
// A channel is looked up again after every expression is evaluated: a user
// FUNCTION inside the expression may have closed it.
#include "runtime/files.h"

#include <algorithm>
#include <string>

#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// A number as messages show it: a blank before one that isn't negative.
std::string intForm(int64_t n) { return (n >= 0 ? " " : "") + std::to_string(n); }

void report(Interpreter& in, const std::string& msg, bool fatal) {
    if (fatal)
        in.fatal(msg);
    else
        in.message(msg);
}


// The channel for INPUT # (reading) or PRINT # (writing), or nullptr after
// its fatal message.
FileChannel* channelForIo(Interpreter& in, int64_t n, bool reading) {
    FileChannel* ch = openChannelOrReport(in, n, true);
    if (!ch) return nullptr;
    ChannelMode m = ch->mode();
    if (reading && (m == ChannelMode::Output || m == ChannelMode::Append)) {
        in.fatal("Bad file mode for input on channel #" + intForm(n));
        return nullptr;
    }
    if (!reading && (m == ChannelMode::Input || ch->readOnly())) {
        in.fatal("Bad file mode for output on channel #" + intForm(n));
        return nullptr;
    }
    return ch;
}

// The output of one PRINT # statement. Each piece (an item's text, the
// blanks of a separator, TAB or SPC, a line end) is written, advances the
// column, and on RANDOM channels is followed by the move to the next record.
class ChannelWriter {
  public:
    ChannelWriter(Interpreter& in, int64_t n) : in_(in), n_(n) {}

    // The channel, checked again (after an expression was evaluated).
    bool recheck() {
        ch_ = channelForIo(in_, n_, false);
        return ch_ != nullptr;
    }

    bool text(std::string_view t) {
        ch_->write(t);
        std::size_t end = t.find_last_of("\r\n");
        if (end == std::string_view::npos)
            advance(static_cast<int64_t>(t.size()));
        else
            ch_->column = static_cast<int64_t>(t.size() - end - 1);
        return endPiece();
    }

    // Very many blanks go out in chunks, stopping at the first failure.
    bool blanks(int64_t count) {
        static const std::string chunk(4096, ' ');
        while (count > 0) {
            std::size_t k = static_cast<std::size_t>(std::min<int64_t>(count, 4096));
            ch_->write(std::string_view(chunk).substr(0, k));
            advance(static_cast<int64_t>(k));
            count -= static_cast<int64_t>(k);
            if (count > 0 && failed()) return false;
        }
        return endPiece();
    }

    bool lineEnd() {
        ch_->write("\r\n");
        ch_->column = 0;
        return endPiece();
    }

    int64_t column() const { return ch_->column; }

  private:
    void advance(int64_t k) {
        ch_->column = ch_->column > INT64_MAX - k ? INT64_MAX : ch_->column + k;
    }
    bool failed() { return reportWriteError(in_, n_, *ch_, true); }
    bool endPiece() {
        if (ch_->mode() == ChannelMode::Random) ch_->moveToRecordBoundary();
        return !failed();
    }

    Interpreter& in_;
    int64_t n_;
    FileChannel* ch_ = nullptr;
};

// One INPUT # field into `out`; false at the end of the file (nothing read).
bool readField(FileChannel& ch, bool numeric, std::string& out) {
    out.clear();
    if (ch.peek() < 0) return false;
    auto blank = [](int c) { return c == ' ' || c == '\t'; };
    int c;
    while (blank(c = ch.peek()))
        ch.get();
    if (c == '"') {
        // Quoted: up to the next quote, commas and line ends included.
        ch.get();
        while ((c = ch.get()) >= 0 && c != '"')
            out += static_cast<char>(c);
        while (blank(c = ch.peek()))
            ch.get();
    } else {
        while ((c = ch.peek()) >= 0 && c != ',' && c != '\r' && c != '\n' &&
               !(numeric && blank(c))) {
            out += static_cast<char>(c);
            ch.get();
        }
        if (numeric)
            while (blank(c = ch.peek()))
                ch.get();
    }
    if (c == ',')
        ch.get();
    else
        ch.skipLineEnd();
    return true;
}

} // namespace

FileChannel* openChannelOrReport(Interpreter& in, int64_t n, bool fatal) {
    FileChannel* ch = in.channels.at(n);
    if (!ch) {
        report(in, "Bad file number: #" + intForm(n), fatal);
        return nullptr;
    }
    if (!ch->isOpen()) {
        report(in, "File channel not open: #" + intForm(n), fatal);
        return nullptr;
    }
    return ch;
}

bool reportWriteError(Interpreter& in, int64_t n, FileChannel& ch, bool fatal) {
    if (!ch.takeWriteError()) return false;
    report(in, "Cannot write to file channel: #" + intForm(n), fatal);
    return true;
}

void flushAllChannels(Interpreter& in) {
    for (int n = 1; n <= kChannelCount; ++n) {
        FileChannel* ch = in.channels.at(n);
        if (!ch->isOpen()) continue;
        ch->flush();
        reportWriteError(in, n, *ch, false);
    }
}

void Interpreter::closeAllChannels() {
    for (int n = 1; n <= kChannelCount; ++n) {
        FileChannel* ch = channels.at(n);
        if (ch->isOpen() && !ch->close()) message("Cannot write to file channel: #" + intForm(n));
    }
}

bool execOpen(Interpreter& in, Stmt& s) {
    Value path = evaluate(in, s.e1.get());
    if (in.stopped()) return true;
    int64_t n = floorToInt(evaluate(in, s.e2.get()).num());
    if (in.stopped()) return true;
    FileChannel* ch = in.channels.at(n);
    if (!ch) {
        in.fatal("Invalid file channel (#1..#" + intForm(kChannelCount) + "): " + intForm(n));
        return true;
    }
    if (ch->isOpen()) {
        in.fatal("File channel already open: #" + intForm(n));
        return true;
    }
    // Whatever the script wrote so far is in its files before one is opened.
    flushAllChannels(in);
    // A sandboxed run (the fuzzer's) touches no file at all: reading could
    // block on a device or a pipe, writing could change anything.
    if (in.sandboxed) {
        in.fatal("Cannot open file: " + path.text());
        return true;
    }
    switch (ch->open(path.text(), static_cast<ChannelMode>(s.which))) {
    case OpenResult::Ok: return false;
    case OpenResult::TooManyFiles: in.fatal("Too many open files (no free channel)"); return true;
    case OpenResult::Failed: in.fatal("Cannot open file: " + path.text()); return true;
    }
    return false;
}

bool execClose(Interpreter& in, Stmt& s) {
    if (s.args().empty()) {
        in.closeAllChannels();
        return false;
    }
    for (ExprPtr& e : s.args()) {
        int64_t n = floorToInt(evaluate(in, e.get()).num());
        if (in.stopped()) return true;
        FileChannel* ch = in.channels.at(n);
        if (!ch)
            in.message("Invalid file channel in CLOSE: #" + intForm(n));
        else if (ch->isOpen() && !ch->close())
            in.message("Cannot write to file channel: #" + intForm(n));
    }
    return false;
}

bool execFileOp(Interpreter& in, Stmt& s) {
    switch (static_cast<FileOpKind>(s.which)) {
    case FileOpKind::Seek: {
        int64_t n = floorToInt(evaluate(in, s.e1.get()).num());
        if (in.stopped()) return true;
        int64_t p = roundEvenToInt(evaluate(in, s.e2.get()).num());
        if (in.stopped()) return true;
        FileChannel* ch = openChannelOrReport(in, n, true);
        if (!ch) return true;
        int64_t offset = p - 1;
        bool possible = p >= 1;
        if (possible && ch->mode() == ChannelMode::Random)
            possible = !__builtin_mul_overflow(offset, kRecordSize, &offset);
        if (possible) possible = ch->seek(offset);
        reportWriteError(in, n, *ch, false);
        if (!possible) {
            in.fatal("Illegal file position in SEEK (must be >= 1): " + intForm(p));
            return true;
        }
        return false;
    }
    case FileOpKind::Kill: {
        std::string path = trimBlanks(evaluate(in, s.e1.get()).text());
        if (in.stopped()) return true;
        flushAllChannels(in);
        if (in.sandboxed || !removeFile(path, in.channels)) {
            in.fatal("Cannot delete file (KILL): " + path);
            return true;
        }
        return false;
    }
    case FileOpKind::Name: {
        std::string from = trimBlanks(evaluate(in, s.e1.get()).text());
        if (in.stopped()) return true;
        std::string to = trimBlanks(evaluate(in, s.e2.get()).text());
        if (in.stopped()) return true;
        flushAllChannels(in);
        if (in.sandboxed || !renameFile(from, to)) {
            in.fatal("Cannot rename file (NAME): " + from + " -> " + to);
            return true;
        }
        return false;
    }
    }
    return false;
}

bool execPrintChannel(Interpreter& in, Stmt& s) {
    std::string fmt;
    if (s.e3) {
        Value f = evaluate(in, s.e3.get());
        if (in.stopped()) return true;
        if (f.isText()) fmt = f.takeText();
    }
    int64_t n = floorToInt(evaluate(in, s.e4().get()).num());
    if (in.stopped()) return true;
    ChannelWriter out(in, n);
    if (!out.recheck()) return true;
    std::string scratch;
    for (PrintItem& item : s.items) {
        switch (item.kind) {
        case PrintItem::Kind::Tab:
        case PrintItem::Kind::Spc: {
            int64_t x = floorToInt(evaluate(in, item.expr.get()).num());
            if (in.stopped() || !out.recheck()) return true;
            bool ok;
            if (item.kind == PrintItem::Kind::Spc) {
                ok = x <= 0 || out.blanks(x);
            } else {
                // Columns count from 1: the next character lands in column x.
                x = std::max<int64_t>(1, x);
                if (out.column() >= x)
                    ok = out.lineEnd() && out.blanks(x - 1);
                else
                    ok = out.blanks(x - 1 - out.column());
            }
            if (!ok) return true;
            break;
        }
        case PrintItem::Kind::Color: break; // no colours in files
        case PrintItem::Kind::Value: {
            Value v = evaluate(in, item.expr.get());
            if (in.stopped() || !out.recheck()) return true;
            if (!out.text(printedForm(v, fmt, scratch))) return true;
            break;
        }
        }
        if (item.sep == ',' && !out.blanks(14 - out.column() % 14)) return true;
    }
    if (!s.flag1 && !out.lineEnd()) return true;
    return false;
}

bool execInputChannel(Interpreter& in, Stmt& s) {
    int64_t n = floorToInt(evaluate(in, s.e4().get()).num());
    if (in.stopped()) return true;
    FileChannel* ch = channelForIo(in, n, true);
    if (!ch) return true;
    std::string field;
    if (s.flag1) {
        ch->readLine(field);
        // A number target takes the VAL of the line: a data line such as
        // "RAT:1/0" never becomes a stored form.
        if (storeInputField(in, s.targets()[0], std::move(field))) return true;
    } else {
        for (std::size_t k = 0; k < s.targets().size(); ++k) {
            const Target& t = s.targets()[k];
            // An element's indices, evaluated as its field is stored, may run
            // a FUNCTION that closes the channel: look it up for each field.
            if (k > 0 && !(ch = channelForIo(in, n, true))) return true;
            // At the end of the file the field reads as empty: "" or 0.
            readField(*ch, !t.var.dollar, field);
            if (storeInputField(in, t, field)) return true;
        }
    }
    ch = in.channels.at(n);
    if (ch->isOpen()) reportWriteError(in, n, *ch, false);
    return false;
}

} // namespace qv
