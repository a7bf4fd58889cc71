// MAT PRINT / MXPRINT, and the array printing the MXPRINT function shares.
//
// Record fields (kind MatPrint): name = array name; e1 = format, absent
// when none.
#include "eval/format.h"
#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

void appendElement(std::string& out, const ArrayVar& a, std::size_t i, const std::string& format) {
    if (a.isText)
        out += a.texts[i].str();
    else if (format.empty())
        appendNumberText(out, a.nums[i]);
    else
        out += formatNumber(a.nums[i], format);
}

} // namespace

// A vector on one line, each element followed by a blank; a matrix one row a
// line, each element followed by a tab. Written in the current colours.
void printMatrix(Interpreter& in, const std::string& name, const std::string& format) {
    const ArrayVar* a = in.findArray(name);
    if (!a) {
        in.message("Array not dimensioned: " + name);
        return;
    }
    Console& con = in.con;
    con.setColors(in.curFg, in.curBg);
    const std::size_t count = static_cast<std::size_t>(a->count());
    std::string line;
    if (a->dims != 2) {
        for (std::size_t i = 0; i < count; ++i) {
            appendElement(line, *a, i, format);
            line += ' ';
        }
        con.writeLine(line);
        return;
    }
    const std::size_t cols = static_cast<std::size_t>(a->cols());
    for (std::size_t r = 0; r * cols < count; ++r) {
        line.clear();
        for (std::size_t j = 0; j < cols; ++j) {
            appendElement(line, *a, r * cols + j, format);
            line += '\t';
        }
        con.writeLine(line);
    }
}

bool execMatPrint(Interpreter& in, Stmt& s) {
    std::string format;
    if (s.e1) {
        Value f = evaluate(in, s.e1.get());
        if (in.stopped()) return true;
        if (f.isText()) format = f.takeText();
    }
    printMatrix(in, s.name(), format);
    return false;
}

} // namespace qv
