// PRINT, INPUT / LINE INPUT and the console and sound statements.
#include <algorithm>

#include "eval/format.h"
#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

// A number is floored and masked to its low four bits, so it wraps into 0 to 15: 17 gives 1 and -1
// gives 15. Text is matched by name after trimming and lowercasing, and an unknown name gives 7
// rather than an error. The result is therefore never negative, which lets execPrint use -1 for
// "no background given".
int colorValue(const Value& v) {
    if (v.isNumeric()) return static_cast<int>(floorToInt(v.num()) & 15);
    static const std::pair<const char*, int> names[] = {
        {"black", 0},        {"blue", 1},       {"green", 2},        {"cyan", 3},
        {"red", 4},          {"magenta", 5},    {"brown", 6},        {"white", 7},
        {"gray", 7},         {"darkgray", 8},   {"lightblue", 9},    {"lightgreen", 10},
        {"lightcyan", 11},   {"lightred", 12},  {"lightmagenta", 13}, {"yellow", 14},
        {"brightwhite", 15}};
    std::string n = toLower(trimBlanks(v.text()));
    for (const auto& [name, c] : names)
        if (n == name) return c;
    return 7;
}

namespace {


void writeBlanks(Console& con, int64_t n) {
    // Shared by all calls, so a long run needs no string of its own size: 600 blanks go out as
    // 256, 256 and 88. A count of zero or less writes nothing.
    static const std::string chunk(256, ' ');
    // SPC(1E15) stops as soon as the output can take no more.
    while (n > 0 && con.outputError() == 0) {
        int64_t k = std::min<int64_t>(n, 256);
        con.write(std::string_view(chunk).substr(0, static_cast<std::size_t>(k)));
        n -= k;
    }
}

// Without a format the kind of the value picks the foreground; with one the console colours stay
// as the caller left them.
void printValue(Interpreter& in, const Value& v, const std::string& fmt) {
    Console& con = in.con;
    if (fmt.empty()) {
        switch (v.kind) {
        case ValueKind::Boolean: con.setColors(v.num() != 0 ? 10 : 12, con.background()); break;
        case ValueKind::Rational: con.setColors(13, con.background()); break;
        case ValueKind::Complex: con.setColors(11, con.background()); break;
        case ValueKind::Number: con.setColors(14, con.background()); break;
        // Text takes the current colours, except that foreground 0 is replaced by 7.
        case ValueKind::Text: con.setColors(in.curFg == 0 ? 7 : in.curFg, in.curBg); break;
        }
    }
    // Must outlive the write, because the view from printedForm may point into it.
    std::string scratch;
    con.write(printedForm(v, fmt, scratch));
    // Goes back to the interpreter's own colours. A Color item of PRINT changes the console but
    // not curFg or curBg, so its effect ends here, after the next value printed.
    con.setColors(in.curFg, in.curBg);
}

// The result is always true, so that storeInputField can report the error and end the statement in
// one return.
bool inputFatal(Interpreter& in, const char* msg, const std::string& name) {
    in.fatal(std::string("Runtime error: ") + msg + " in INPUT: " + name);
    return true;
}

} // namespace

// The view refers to v, to scratch or to a literal, so both arguments must stay alive and
// unchanged while it is used; a second call with the same scratch invalidates the first view. A
// format applies to numeric values only, and other values then give their plain text.
std::string_view printedForm(const Value& v, const std::string& fmt, std::string& scratch) {
    if (!fmt.empty()) {
        if (!v.isNumeric()) return v.text();
        scratch = formatNumber(v.num(), fmt);
        return scratch;
    }
    switch (v.kind) {
    case ValueKind::Boolean: return v.num() != 0 ? "true" : "false";
    case ValueKind::Rational: scratch = rationalDisplayForm(v.rnum(), v.rden()); return scratch;
    case ValueKind::Complex: scratch = complexDisplayForm(v.num(), v.im()); return scratch;
    case ValueKind::Number:
        scratch.clear();
        appendNumberText(scratch, v.num());
        return scratch;
    case ValueKind::Text: return v.text();
    }
    return v.text();
}

// Stores one INPUT field in its target: the text itself for a name ending
// in '$', its number (VAL) for any other. An element's indices are evaluated
// here, after the earlier targets got their values (so INPUT n, a(n) uses
// the n just read), and before the array is looked up, since an index
// expression may call a FUNCTION that changes the array table. True when a
// fatal error ended the statement.
bool storeInputField(Interpreter& in, const Target& t, std::string field) {
    if (!t.index1) {
        if (t.var.dollar)
            in.setVarText(t.var, std::move(field));
        else
            in.setVarNumber(t.var, textToNumber(field));
        return false;
    }
    int64_t i = floorToInt(evaluate(in, t.index1.get()).num());
    if (in.pc == kEndMark) return true;
    int64_t j = 0;
    if (t.index2) {
        j = floorToInt(evaluate(in, t.index2.get()).num());
        if (in.pc == kEndMark) return true;
    }
    ArrayVar* a = in.findArray(t);
    if (!a) return inputFatal(in, "Undefined array", t.var.name);
    // The number of indices must match the array exactly: a(1) on a two-dimensional array is an
    // error, not a row.
    if (a->dims != (t.index2 ? 2 : 1))
        return inputFatal(in, "Wrong number of dimensions", t.var.name);
    int64_t off = elementOffset(*a, i, j);
    // Tested while still signed: cast to size_t, a negative offset would become a huge index.
    if (off < 0) return inputFatal(in, "Subscript out of range", t.var.name);
    // A text array is exactly one whose name ends in '$'.
    if (a->isText)
        a->texts[static_cast<std::size_t>(off)].assign(std::move(field));
    else
        a->nums[static_cast<std::size_t>(off)] = textToNumber(field);
    return false;
}

bool execPrint(Interpreter& in, Stmt& s) {
    if (s.e4()) return execPrintChannel(in, s);
    Console& con = in.con;
    std::string fmt;
    // The format is evaluated once, before any item, and holds for every Value item of the
    // statement. A result that is not text is ignored and leaves the default form.
    if (s.e3) {
        Value f = evaluate(in, s.e3.get());
        if (in.stopped()) return true;
        if (f.isText()) fmt = f.takeText();
    }
    // A fatal error inside an item ends the statement there: nothing more
    // of it is written, not even the 0 that the failed expression gives.
    for (PrintItem& item : s.items) {
        switch (item.kind) {
        case PrintItem::Kind::Tab:
        case PrintItem::Kind::Spc: {
            int64_t n = floorToInt(evaluate(in, item.expr.get()).num());
            if (in.stopped()) return true;
            // TAB below 1 is raised to column 1, while SPC of a negative count writes nothing.
            if (item.kind == PrintItem::Kind::Tab) con.tab(std::max<int64_t>(1, n));
            else writeBlanks(con, n);
            break;
        }
        case PrintItem::Kind::Color: {
            int fg = colorValue(evaluate(in, item.expr.get()));
            int bg = item.expr2 ? colorValue(evaluate(in, item.expr2.get())) : -1;
            // One test covers both expressions, and the colours change only after it, so a failed
            // background leaves the foreground alone too.
            if (in.stopped()) return true;
            if (bg >= 0) con.setColors(fg, bg);
            else con.setForeground(fg);
            break;
        }
        case PrintItem::Kind::Value: {
            Value v = evaluate(in, item.expr.get());
            if (in.stopped()) return true;
            printValue(in, v, fmt);
            break;
        }
        }
        if (in.stopped()) return true;
        // Only a comma moves the output; any other separator adds nothing between items.
        if (item.sep == ',') con.nextZone();
    }
    if (!s.flag1) con.newline();
    return false;
}

bool execInput(Interpreter& in, Stmt& s) {
    if (s.e4()) return execInputChannel(in, s);
    if (in.batchMode) {
        // Batch runs read no input: each target gets a fixed field, through the same path as typed
        // ones, so index and array errors still show.
        for (const Target& t : s.targets())
            if (storeInputField(in, t, t.var.dollar ? "test" : "1")) return true;
        return false;
    }
    Console& con = in.con;
    // Repeats the prompt until a line has enough fields. Nothing is stored before that is known,
    // so a rejected line leaves all targets as they were.
    while (true) {
        if (!s.text().empty()) con.write(s.text());
        if (s.flag2) con.write("? ");
        std::optional<std::string> line = con.readLine();
        if (!line) {
            in.fatal("Runtime error: Input past end");
            return true;
        }
        if (!s.flag3) con.newline();
        if (in.textTooLong(line->size())) return true;
        // A single text target takes the whole line, with its commas, quotes and outer blanks.
        if (s.targets().size() == 1 && s.targets()[0].var.dollar)
            return storeInputField(in, s.targets()[0], std::move(*line));
        std::vector<std::string> fields;
        std::string cur;
        bool quoted = false;
        for (char c : *line) {
            // Quotes are dropped and only switch the meaning of commas: "a,b",c gives the two
            // fields a,b and c.
            if (c == '"') quoted = !quoted;
            else if (c == ',' && !quoted) {
                fields.push_back(trimBlanks(cur));
                cur.clear();
            } else cur += c;
        }
        // Pushed even when empty, so an empty line counts as one empty field, which a numeric
        // target stores as 0.
        fields.push_back(trimBlanks(cur));
        if (fields.size() > 32) fields.resize(32);
        // Surplus fields are ignored. Targets are filled from left to right, and an error in one
        // keeps the values already stored before it.
        if (fields.size() >= s.targets().size()) {
            for (std::size_t i = 0; i < s.targets().size(); ++i)
                if (storeInputField(in, s.targets()[i], std::move(fields[i]))) return true;
            return false;
        }
        con.writeLine("?Redo from start");
    }
}

bool execConsole(Interpreter& in, Stmt& s) {
    Console& con = in.con;
    switch (s.kind) {
    case StmtKind::Cls:
        if (!in.batchMode) con.clear();
        return false;
    case StmtKind::Clear:
        in.clearData();
        return false;
    case StmtKind::Color: {
        int fg = colorValue(evaluate(in, s.e1.get()));
        if (in.stopped()) return true;
        // Set before the background is evaluated, so an error there leaves the new foreground in
        // place.
        in.curFg = fg;
        if (s.e2) {
            int bg = colorValue(evaluate(in, s.e2.get()));
            if (in.stopped()) return true;
            in.curBg = bg;
            con.setColors(fg, bg);
        } else {
            con.setForeground(fg);
        }
        return false;
    }
    case StmtKind::Locate: {
        int64_t row = floorToInt(evaluate(in, s.e1.get()).num());
        if (in.stopped()) return true;
        int64_t col = floorToInt(evaluate(in, s.e2.get()).num());
        if (in.stopped()) return true;
        con.locate(std::max<int64_t>(1, row), std::max<int64_t>(1, col));
        return false;
    }
    case StmtKind::Inverse:
        if (!in.batchMode) con.setColors(0, 7);
        return false;
    case StmtKind::Normal:
        if (!in.batchMode) con.setColors(7, 0);
        return false;
    case StmtKind::Beep:
        if (!in.sandboxed) in.snd.beep();
        return false;
    case StmtKind::Sound: {
        int64_t f = floorToInt(evaluate(in, s.e1.get()).num());
        if (in.stopped()) return true;
        int64_t d = floorToInt(evaluate(in, s.e2.get()).num());
        if (in.stopped()) return true;
        // Comes after both evaluations, so a sandboxed run still meets their errors and side
        // effects and loses only the sound.
        if (d < 1 || in.sandboxed) return false;
        // A frequency outside 37 to 32767 becomes a silence of the same length: 20 for d rests for
        // d.
        if (f >= 37 && f <= 32767) in.snd.tone(static_cast<int>(f), d);
        else in.snd.rest(d);
        return false;
    }
    case StmtKind::PlaySound: {
        std::string file = trimBlanks(evaluate(in, s.e1.get()).text());
        if (in.stopped()) return true;
        std::string mode = s.e2 ? toLower(trimBlanks(evaluate(in, s.e2.get()).text())) : "sync";
        if (in.stopped()) return true;
        if (in.sandboxed) return false;
        // An empty name stops both kinds of playback, the wave and the media file.
        if (file.empty()) {
            in.snd.stopWave();
            in.snd.mediaClose();
            return false;
        }
        // The length test must come first: for a shorter name size() - 4 would wrap round and
        // substr would throw. A mode word other than async or loop plays synchronously.
        if (file.size() >= 4 && toLower(file.substr(file.size() - 4)) == ".wav") {
            in.snd.playWave(file, mode == "async" ? WaveMode::Async
                                  : mode == "loop" ? WaveMode::Loop
                                                   : WaveMode::Sync);
            return false;
        }
        in.snd.mediaClose();
        if (!in.snd.mediaOpen(file)) {
            in.message("Error playing audio file: " + file);
            return false;
        }
        // Async and loop playback goes on after the statement returns, so the media stays open
        // until a later PlaySound closes it; a waited one is closed at once.
        bool keep = mode == "async" || mode == "loop";
        in.snd.mediaPlay(mode == "loop" ? MediaMode::Loop
                         : mode == "async" ? MediaMode::Async
                                           : MediaMode::Wait);
        if (!keep) in.snd.mediaClose();
        return false;
    }
    case StmtKind::Sleep:
        if (s.e1) {
            double n = evaluate(in, s.e1.get()).num();
            if (in.stopped()) return true;
            // The test is on the unrounded number, so 0.5 passes and sleeps for 0, while a NaN
            // fails it.
            if (n > 0 && !in.batchMode && !in.sandboxed) con.sleepMs(floorToInt(n));
        } else if (!in.batchMode && !in.sandboxed) {
            con.waitKey();
        }
        return false;
    case StmtKind::Alert: {
        Value v = evaluate(in, s.e1.get());
        if (in.stopped()) return true;
        std::string msg = v.isNumeric() ? numberToText(v.num()) : v.text();
        // Batch output is one plain line, with no beep, colours or wait for a key.
        if (in.batchMode) {
            con.writeLine("[ALERTA] " + msg);
            return false;
        }
        if (!in.sandboxed) in.snd.beep();
        con.newline();
        con.setColors(7, 4);
        con.writeLine(" [!] ALERTA: " + msg + " ");
        con.setColors(7, 0);
        con.writeLine(" (Pulsa una tecla para continuar...)");
        if (!in.sandboxed) con.waitKey();
        return false;
    }
    default:
        return false;
    }
}

} // namespace qv
