// PRINT, INPUT / LINE INPUT and the console and sound statements.
#include <algorithm>

#include "eval/format.h"
#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

int colorValue(const Value& v) {
    if (v.isNumeric()) return static_cast<int>(floorToInt(v.num) & 15);
    static const std::pair<const char*, int> names[] = {
        {"black", 0},        {"blue", 1},       {"green", 2},        {"cyan", 3},
        {"red", 4},          {"magenta", 5},    {"brown", 6},        {"white", 7},
        {"gray", 7},         {"darkgray", 8},   {"lightblue", 9},    {"lightgreen", 10},
        {"lightcyan", 11},   {"lightred", 12},  {"lightmagenta", 13}, {"yellow", 14},
        {"brightwhite", 15}};
    std::string n = toLower(trimBlanks(v.text));
    for (const auto& [name, c] : names)
        if (n == name) return c;
    return 7;
}

namespace {

void writeBlanks(Console& con, int64_t n) {
    static const std::string chunk(256, ' ');
    // SPC(1E15) stops as soon as the output can take no more.
    while (n > 0 && con.outputError() == 0) {
        int64_t k = std::min<int64_t>(n, 256);
        con.write(std::string_view(chunk).substr(0, static_cast<std::size_t>(k)));
        n -= k;
    }
}

void printValue(Interpreter& in, const Value& v, const std::string& fmt) {
    Console& con = in.con;
    if (!fmt.empty()) {
        con.write(v.isNumeric() ? formatNumber(v.num, fmt) : v.text);
    } else {
        switch (v.kind) {
        case ValueKind::Boolean:
            con.setColors(v.num != 0 ? 10 : 12, con.background());
            con.write(v.num != 0 ? "true" : "false");
            break;
        case ValueKind::Rational:
            con.setColors(13, con.background());
            con.write(rationalDisplayForm(v.rnum, v.rden));
            break;
        case ValueKind::Complex:
            con.setColors(11, con.background());
            con.write(complexDisplayForm(v.num, v.im));
            break;
        case ValueKind::Number: {
            con.setColors(14, con.background());
            std::string t;
            appendNumberText(t, v.num);
            con.write(t);
            break;
        }
        case ValueKind::Text:
            con.setColors(in.curFg == 0 ? 7 : in.curFg, in.curBg);
            con.write(v.text);
            break;
        }
    }
    con.setColors(in.curFg, in.curBg);
}

bool channelsUnavailable(Interpreter& in) {
    in.fatal("Runtime error: File channels are not available");
    return true;
}

} // namespace

bool execPrint(Interpreter& in, Stmt& s) {
    if (s.e4) return channelsUnavailable(in);
    Console& con = in.con;
    std::string fmt;
    if (s.e3) {
        Value f = evaluate(in, s.e3.get());
        if (in.pc == kEndMark) return true;
        if (f.isText()) fmt = std::move(f.text);
    }
    // A fatal error inside an item ends the statement there: nothing more
    // of it is written, not even the 0 that the failed expression gives.
    for (PrintItem& item : s.items) {
        switch (item.kind) {
        case PrintItem::Kind::Tab:
        case PrintItem::Kind::Spc: {
            int64_t n = floorToInt(evaluate(in, item.expr.get()).num);
            if (in.halted || in.pc == kEndMark) return true;
            if (item.kind == PrintItem::Kind::Tab) con.tab(std::max<int64_t>(1, n));
            else writeBlanks(con, n);
            break;
        }
        case PrintItem::Kind::Color: {
            int fg = colorValue(evaluate(in, item.expr.get()));
            int bg = item.expr2 ? colorValue(evaluate(in, item.expr2.get())) : -1;
            if (in.halted || in.pc == kEndMark) return true;
            if (bg >= 0) con.setColors(fg, bg);
            else con.setForeground(fg);
            break;
        }
        case PrintItem::Kind::Value: {
            Value v = evaluate(in, item.expr.get());
            if (in.halted || in.pc == kEndMark) return true;
            printValue(in, v, fmt);
            break;
        }
        }
        if (in.halted || in.pc == kEndMark) return true;
        if (item.sep == ',') con.nextZone();
    }
    if (!s.flag1) con.newline();
    return false;
}

bool execInput(Interpreter& in, Stmt& s) {
    if (s.e4) return channelsUnavailable(in);
    if (in.batchMode) {
        for (const VarRef& v : s.vars) in.setVarText(v, v.dollar ? "test" : "1");
        return false;
    }
    Console& con = in.con;
    while (true) {
        if (!s.text.empty()) con.write(s.text);
        if (s.flag2) con.write("? ");
        std::optional<std::string> line = con.readLine();
        if (!line) {
            in.fatal("Runtime error: Input past end");
            return true;
        }
        if (!s.flag3) con.newline();
        if (in.textTooLong(line->size())) return true;
        if (s.vars.size() == 1 && s.vars[0].dollar) {
            in.setVarText(s.vars[0], std::move(*line));
            return false;
        }
        std::vector<std::string> fields;
        std::string cur;
        bool quoted = false;
        for (char c : *line) {
            if (c == '"') quoted = !quoted;
            else if (c == ',' && !quoted) {
                fields.push_back(trimBlanks(cur));
                cur.clear();
            } else cur += c;
        }
        fields.push_back(trimBlanks(cur));
        if (fields.size() > 32) fields.resize(32);
        if (fields.size() >= s.vars.size()) {
            for (std::size_t i = 0; i < s.vars.size(); ++i) {
                const VarRef& v = s.vars[i];
                if (v.dollar) in.setVarText(v, fields[i]);
                else in.setVarNumber(v, textToNumber(fields[i]));
            }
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
        if (in.pc == kEndMark) return true;
        in.curFg = fg;
        if (s.e2) {
            int bg = colorValue(evaluate(in, s.e2.get()));
            if (in.pc == kEndMark) return true;
            in.curBg = bg;
            con.setColors(fg, bg);
        } else {
            con.setForeground(fg);
        }
        return false;
    }
    case StmtKind::Locate: {
        int64_t row = floorToInt(evaluate(in, s.e1.get()).num);
        int64_t col = floorToInt(evaluate(in, s.e2.get()).num);
        if (in.pc == kEndMark) return true;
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
        int64_t f = floorToInt(evaluate(in, s.e1.get()).num);
        int64_t d = floorToInt(evaluate(in, s.e2.get()).num);
        if (in.pc == kEndMark) return true;
        if (d < 1 || in.sandboxed) return false;
        if (f >= 37 && f <= 32767) in.snd.tone(static_cast<int>(f), d);
        else con.sleepMs(d);
        return false;
    }
    case StmtKind::PlaySound: {
        std::string file = trimBlanks(evaluate(in, s.e1.get()).text);
        std::string mode = s.e2 ? toLower(trimBlanks(evaluate(in, s.e2.get()).text)) : "sync";
        if (in.pc == kEndMark) return true;
        if (in.sandboxed) return false;
        if (file.empty()) {
            in.snd.stopWave();
            in.snd.mediaClose();
            return false;
        }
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
        bool keep = mode == "async" || mode == "loop";
        in.snd.mediaPlay(mode == "loop" ? MediaMode::Loop
                         : mode == "async" ? MediaMode::Async
                                           : MediaMode::Wait);
        if (!keep) in.snd.mediaClose();
        return false;
    }
    case StmtKind::Sleep:
        if (s.e1) {
            double n = evaluate(in, s.e1.get()).num;
            if (in.pc == kEndMark) return true;
            if (n > 0 && !in.batchMode && !in.sandboxed) con.sleepMs(floorToInt(n));
        } else if (!in.batchMode && !in.sandboxed) {
            con.waitKey();
        }
        return false;
    case StmtKind::Alert: {
        Value v = evaluate(in, s.e1.get());
        if (in.pc == kEndMark) return true;
        std::string msg = v.isNumeric() ? numberToText(v.num) : v.text;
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
