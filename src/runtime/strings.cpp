// SPLIT: cuts a text at every occurrence of a delimiter (or into single
// characters for an empty delimiter) into a fresh text array from 0.
// Record: name = destination, e1 = text, e2 = delimiter.
#include <string>
#include <vector>

#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// Calls piece(start, length) for every piece, in order; returns the count.
template <class F>
std::size_t forEachPiece(const std::string &text, const std::string &delim, F piece) {
    if (text.empty())
        return 0;
    if (delim.empty()) {
        for (std::size_t i = 0; i < text.size(); ++i)
            piece(i, 1);
        return text.size();
    }
    std::size_t count = 0, start = 0;
    for (std::size_t at = text.find(delim); at != std::string::npos; at = text.find(delim, start)) {
        piece(start, at - start);
        ++count;
        start = at + delim.size();
    }
    piece(start, text.size() - start);
    return count + 1;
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
    if (!endsWithDollar(s.name())) {
        in.fatal("Expected destination string array in SPLIT: " + s.name());
        return true;
    }
    // Counted first: an array too large is refused before any piece is made.
    const std::size_t count = forEachPiece(text.text(), delim.text(), [](std::size_t, std::size_t) {});
    ArrayVar *a = dimArray(in, s.name(), 1, 0, static_cast<int64_t>(count) - 1, 0, 0);
    if (!a) {
        in.pc = kEndMark; // dimArray has printed why
        return true;
    }
    std::size_t k = 0;
    forEachPiece(text.text(), delim.text(), [&](std::size_t start, std::size_t length) {
        a->texts[k++].assign(text.text().substr(start, length));
    });
    return false;
}

} // namespace qv
