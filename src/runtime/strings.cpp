// SPLIT: cuts a text at every occurrence of a delimiter (or into single
// characters for an empty delimiter) into a fresh text array from 0.
// Record: name = destination, e1 = text, e2 = delimiter.
#include <string>
#include <vector>

#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

std::vector<std::string> splitPieces(const std::string &text, const std::string &delim) {
    std::vector<std::string> pieces;
    if (text.empty())
        return pieces;
    if (delim.empty()) {
        pieces.reserve(text.size());
        for (char c : text)
            pieces.emplace_back(1, c);
        return pieces;
    }
    std::size_t start = 0;
    for (std::size_t at = text.find(delim); at != std::string::npos; at = text.find(delim, start)) {
        pieces.emplace_back(text, start, at - start);
        start = at + delim.size();
    }
    pieces.emplace_back(text, start, std::string::npos);
    return pieces;
}

} // namespace

bool execSplit(Interpreter &in, Stmt &s) {
    Value text = evaluate(in, s.e1.get());
    if (in.pc == kEndMark)
        return true;
    Value delim = evaluate(in, s.e2.get());
    if (in.pc == kEndMark)
        return true;
    if (text.isNumeric() || delim.isNumeric()) {
        in.fatal("Type mismatch: SPLIT expects string arguments");
        return true;
    }
    if (!endsWithDollar(s.name)) {
        in.fatal("Expected destination string array in SPLIT: " + s.name);
        return true;
    }
    std::vector<std::string> pieces = splitPieces(text.text, delim.text);
    ArrayVar *a = dimArray(in, s.name, 1, 0, static_cast<int64_t>(pieces.size()) - 1, 0, 0);
    if (!a) {
        in.pc = kEndMark; // dimArray has printed why
        return true;
    }
    for (std::size_t i = 0; i < pieces.size(); ++i)
        a->texts[i] = std::move(pieces[i]);
    return false;
}

} // namespace qv
