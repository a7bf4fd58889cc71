/*
 * Stores the interpreter's variables and finds its arrays and dictionaries, along with error
 * reporting, the stack limit and the reset of all data. A name is interned once to a slot, and the
 * accessors then index the shared cells by that slot. A cell is empty, a text, a number or a
 * boolean; numbers with no plain form, such as rationals, are kept as text and decoded when a
 * numeric variable is read. Errors end in fatal, which stops execution by setting the program
 * counter to the end mark.
 */
#include "runtime/interpreter.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>

#include "lib/rational.h"
#include "runtime/numtext.h"

namespace qv {

// Slots are handed out densely, so a new slot is the old size of cells; the cell must be added
// together with the map entry to keep the two in step. Names are matched exactly as passed, case
// included.
int Interpreter::intern(const std::string& name) {
    auto it = slotOf.find(name);
    if (it != slotOf.end()) return it->second;
    int slot = static_cast<int>(cells.size());
    cells.emplace_back();
    slotOf.emplace(name, slot);
    return slot;
}

VarRef Interpreter::makeVarRef(std::string_view name) {
    VarRef v;
    v.name = trimBlanks(name);
    v.lname = toLower(v.name);
    v.dollar = endsWithDollar(v.name);
    v.slot = intern(v.name);
    return v;
}

const VarRef& Interpreter::internVarRef(std::string_view name) {
    VarRef v = makeVarRef(name);
    auto slot = static_cast<std::size_t>(v.slot);
    if (varRefs.size() <= slot) varRefs.resize(slot + 1);
    // The first reference built for a slot is kept and later ones are dropped. Each sits in its
    // own allocation, so returned references survive a resize of varRefs.
    if (!varRefs[slot]) varRefs[slot] = std::make_unique<const VarRef>(std::move(v));
    return *varRefs[slot];
}

std::string Interpreter::varText(const VarRef& v) const {
    const Cell& c = cells[static_cast<std::size_t>(v.slot)];
    switch (c.kind) {
    case Cell::Kind::Empty:
        return {};
    case Cell::Kind::Text:
        return c.text.str();
    case Cell::Kind::Number:
        return numberToText(c.num);
    case Cell::Kind::Boolean:
        return c.num != 0 ? "true" : "false";
    }
    return {};
}

Value Interpreter::rationalValue(Fraction f, RatFault fault) {
    // A fault is reported but doesn't stop the conversion: the caller still gets a value built
    // from f.
    if (const char* msg = ratFaultMessage(fault)) message(msg);
    return Value::rational(f.n, f.d);
}

// The stored forms are tried before the plain number parse, which would otherwise be handed their
// text. An empty text counts as 0.
Value Interpreter::decodeNumericText(const std::string& t) {
    Fraction f;
    RatFault fault;
    if (parseRationalStored(t, f, fault)) return rationalValue(f, fault);
    double re, im;
    if (parseComplexStored(t, re, im)) return Value::complex(re, im);
    bool b;
    if (parseBooleanWord(t, b)) return Value::boolean(b);
    if (t.empty()) return Value::number(0);
    return Value::number(textToNumber(t));
}

Value Interpreter::readVar(const VarRef& v) {
    const Cell& c = cells[static_cast<std::size_t>(v.slot)];
    if (isTextVar(v)) {
        switch (c.kind) {
        case Cell::Kind::Empty:
            return Value::str({});
        case Cell::Kind::Text:
            return Value::ofText(c.text);
        default:
            // A number or boolean held under a text name is read as its text, so a true boolean
            // gives "true".
            return Value::str(varText(v));
        }
    }
    switch (c.kind) {
    case Cell::Kind::Empty:
        return Value::number(0);
    case Cell::Kind::Number:
        return Value::number(c.num);
    case Cell::Kind::Boolean:
        return Value::boolean(c.num != 0);
    case Cell::Kind::Text:
        return decodeNumericText(c.text.str());
    }
    return Value::number(0);
}

// Unlike readVar, this doesn't decode stored rational, complex or boolean forms: text goes
// straight through textToNumber.
double Interpreter::varNumber(const VarRef& v) const {
    const Cell& c = cells[static_cast<std::size_t>(v.slot)];
    switch (c.kind) {
    case Cell::Kind::Empty:
        return 0;
    case Cell::Kind::Number:
        return c.num;
    case Cell::Kind::Boolean:
        return 0; // VAL("true") is 0
    case Cell::Kind::Text:
        return textToNumber(c.text.str());
    }
    return 0;
}

void Interpreter::setVarText(const VarRef& v, std::string text) {
    Cell& c = cells[static_cast<std::size_t>(v.slot)];
    if (c.kind == Cell::Kind::Text && !text.empty()) {
        c.text.assign(std::move(text)); // into the cell's own record when nobody shares it
        return;
    }
    // Empty text also takes this path, so that the cell becomes Empty instead of a Text cell with
    // nothing in it.
    shareVarText(v, Text(std::move(text)));
}

void Interpreter::shareVarText(const VarRef& v, Text text) {
    Cell& c = cells[static_cast<std::size_t>(v.slot)];
    if (text.empty()) {
        c.kind = Cell::Kind::Empty;
        c.text.clear();
        return;
    }
    c.kind = Cell::Kind::Text;
    c.text = std::move(text);
}

void Interpreter::appendVarText(const VarRef& v, std::string_view tail) {
    Cell& c = cells[static_cast<std::size_t>(v.slot)];
    // A cell of another kind is first turned into its text, so appending "x" to a true boolean
    // gives "truex".
    if (c.kind != Cell::Kind::Text) {
        std::string head = varText(v);
        c.kind = Cell::Kind::Text;
        c.text.assign(std::move(head));
    }
    c.text.edit().append(tail);
    // Appending nothing to an empty cell ends here and restores the Empty kind.
    if (c.text.empty()) {
        c.kind = Cell::Kind::Empty;
        c.text.clear();
    }
}

// Only shortens: a length at or past the current size changes nothing, and cells that don't hold
// text are left alone.
void Interpreter::truncateVarText(const VarRef& v, std::size_t length) {
    Cell& c = cells[static_cast<std::size_t>(v.slot)];
    if (c.kind != Cell::Kind::Text) return;
    if (length >= c.text.size()) return;
    if (length == 0) {
        c.kind = Cell::Kind::Empty;
        c.text.clear();
        return;
    }
    c.text.edit().resize(length);
}

void Interpreter::storeNumber(Cell& c, double x) {
    if (!c.text.empty()) c.text.clear();
    if (std::isnan(x) || std::isinf(x)) {
        // Their text is read back through VAL; keep the text itself.
        c.kind = Cell::Kind::Text;
        c.text.assign(numberToText(x));
        return;
    }
    c.kind = Cell::Kind::Number;
    c.num = roundTo16Digits(x);
}

void Interpreter::setVarValue(const VarRef& v, const Value& val) {
    switch (val.kind) {
    case ValueKind::Number:
        setVarNumber(v, val.num());
        return;
    case ValueKind::Boolean: {
        Cell& c = cells[static_cast<std::size_t>(v.slot)];
        c.kind = Cell::Kind::Boolean;
        c.num = val.num() != 0 ? 1 : 0;
        c.text.clear();
        return;
    }
    // The remaining kinds are stored as text; for a numeric variable, readVar turns that text back
    // into a value.
    default:
        setVarText(v, valueToText(val));
    }
}

std::string Interpreter::arrayKey(std::string_view name) { return toLower(trimBlanks(name)); }

ArrayVar* Interpreter::findArray(std::string_view name) {
    if (arrays.empty()) return nullptr;
    auto it = arrays.find(arrayKey(name));
    return it == arrays.end() ? nullptr : it->second.get();
}

namespace {

std::string_view withoutBlanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ')
        s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ')
        s.remove_suffix(1);
    return s;
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

} // namespace

// Names compare trimmed and ignoring case, without building either text.
Dictionary* Interpreter::findDict(std::string_view name) {
    const std::string_view key = withoutBlanks(name);
    for (Dictionary& d : dicts) {
        const std::string_view other = withoutBlanks(d.name);
        // Equal lengths are required before the loop, which indexes both names with the same i.
        if (other.size() != key.size()) continue;
        std::size_t i = 0;
        while (i < key.size() && lowerAscii(key[i]) == lowerAscii(other[i]))
            ++i;
        // The pointer refers to an element of dicts, so it must not be used after dictionaries are
        // added or cleared.
        if (i == key.size()) return &d;
    }
    return nullptr;
}

void Interpreter::fatal(std::string_view msg) {
    message(msg);
    // Inside a procedure the error ends only that call.
    if (frames.empty()) failed = true;
    // Executors test for this mark after evaluating an expression and give up the statement.
    pc = kEndMark;
}

void Interpreter::showPlace(int32_t line) {
    std::string place = lines.placeLine(line, con.diagnosticWidth());
    if (place.empty()) return;
    con.writeDiagnostic(place, true);
    constexpr std::size_t kMaxCallsShown = 10;
    std::size_t shown = 0;
    // Walks from the innermost call outwards. With 12 calls active, ten are named and "  ..."
    // stands for the other two.
    for (auto f = frames.rbegin(); f != frames.rend(); ++f, ++shown) {
        if (shown == kMaxCallsShown) {
            con.writeDiagnostic("  ...", true);
            break;
        }
        const Procedure& p = procs[static_cast<std::size_t>(f->procIndex)];
        con.writeDiagnostic((p.isFunction ? "  in FUNCTION " : "  in SUB ") + p.name, true);
    }
}

// A text of exactly maxTextBytes is still accepted. On true the fatal error has already been
// raised, so the caller only has to back out.
bool Interpreter::textTooLong(std::size_t bytes) {
    if (bytes <= maxTextBytes) return false;
    fatal("Runtime error: Out of memory (text too long)");
    return true;
}

void Interpreter::markStack() {
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
    void* low = nullptr;
    std::size_t size = 0;
    // The address obtained is the lowest of the stack, which grows down towards it, so the limit
    // lies a margin above. An 8 MiB stack gets a margin of 1 MiB, a 2 MiB stack 512 KiB. If either
    // query fails, stackLimit keeps its earlier value.
    if (pthread_attr_getstack(&attr, &low, &size) == 0 && size > 0) {
        // What runs between two checks (a built-in, a message, the run loop
        // of a call) must fit in the margin.
        std::size_t margin = std::min<std::size_t>(size / 4, std::size_t(1) << 20);
        stackLimit = reinterpret_cast<uintptr_t>(low) + margin;
    }
    pthread_attr_destroy(&attr);
}

void Interpreter::clearData() {
    // Cells are emptied but not removed, because interned references still hold their slot
    // numbers.
    for (Cell& c : cells) {
        c.kind = Cell::Kind::Empty;
        c.text.clear();
    }
    stringRegistry.clear();
    recordRegistry.clear();
    arrays.clear();
    // Signals that the array table changed, so that array lookups remembered elsewhere are made
    // again.
    ++arrayGen;
    dicts.clear();
    closeAllChannels();
}

// Seconds on a monotonic clock with an arbitrary origin: only differences between two calls mean
// anything.
double clockSeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

} // namespace qv
