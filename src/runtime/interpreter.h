// Interpreter: every table of one run, and the run state.
//
// One object per run, owned by the driver (or a test); nothing global.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "console/console.h"
#include "console/sound.h"
#include "eval/random.h"
#include "lexer/lexer.h"
#include "lexer/line_table.h"
#include "lib/files.h"
#include "lib/rational.h"
#include "parser/ast.h"
#include "runtime/numtext.h"
#include "runtime/string_map.h"
#include "runtime/value.h"

namespace qv {

inline constexpr int64_t kEndMark = 99999999;
// Generous bounds that stop runaway scripts with a message instead of
// exhausting memory.
inline constexpr std::size_t kMaxControlDepth = 100000;
inline constexpr int kMaxCallDepth = 255;
// Largest text any operation may make.
inline constexpr std::size_t kMaxTextBytes = std::size_t(256) << 20; // 256 MiB
// Largest storage one array may take.
inline constexpr std::size_t kMaxArrayBytes = std::size_t(2) << 30; // 2 GiB

// A scalar variable's cell. It behaves exactly as the text the variable is
// defined to hold, without producing that text until someone needs it.
struct Cell {
    enum class Kind : uint8_t { Empty, Text, Number, Boolean } kind = Kind::Empty;
    double num = 0; // Number: already rounded to 16 significant digits
    Text text;      // Text (never empty)
};

struct ArrayVar {
    std::string name; // as first written, trimmed
    bool isText = false;
    int dims = 1;
    int64_t lo1 = 0, hi1 = -1, lo2 = 0, hi2 = 0;
    std::vector<double> nums;
    std::vector<Text> texts;

    int64_t rows() const { return hi1 - lo1 + 1; }
    int64_t cols() const { return dims == 2 ? hi2 - lo2 + 1 : 1; }
    int64_t count() const { return isText ? static_cast<int64_t>(texts.size())
                                          : static_cast<int64_t>(nums.size()); }
};

struct Dictionary {
    std::string name;
    StringMap map;
};

struct Param {
    VarRef var;
    bool byRef = false;
};

struct Procedure {
    std::string key;  // lower case
    std::string name; // as declared
    bool isFunction = false;
    std::vector<Param> params;
    StmtList body;
    std::unordered_map<std::string, int64_t> labels;
    VarRef result; // the FUNCTION's result variable (its declared name)
};

struct TypeField {
    std::string name; // with '$' for text fields
    bool isText = false;
};

struct TypeDef {
    std::string name; // lower case
    std::vector<TypeField> fields;
};

struct GosubEntry {
    int64_t returnIndex;
    std::size_t forTop, loopTop;
    uint64_t levelStart = 0; // the caller's Interpreter::levelStart
};

// Who opened a FOR or loop entry: the statement, and an opening serial (a
// FOR entry and its loop entry share one). Each stack is in increasing
// serial order.
struct OpenMark {
    const Stmt* opener = nullptr;
    uint64_t serial = 0;
};

struct ForEntry {
    bool forIn = false;
    // The loop variable and, for FOR IN, the array's name: both in the
    // statement that opened the loop, which outlives the entry.
    const VarRef* var = nullptr;
    const std::string* arrayName = nullptr;
    int64_t position = 0;
    double limit = 0, step = 1;
    int64_t bodyStart = 0;
    OpenMark mark;
};

struct LoopEntry {
    bool isFor = false;
    int64_t closeIndex = 0;
    // SELECT stack size when the loop began: BREAK and CONTINUE drop the
    // SELECT blocks they leave.
    std::size_t selectTop = 0;
    OpenMark mark;
};

struct SelectEntry {
    Value value;
    bool matched = false;
};

// A variable made local by a call: its slot and the cell it had before.
struct LocalSave {
    int slot = -1;
    Cell saved;
};

struct Frame {
    int procIndex = -1;
    // The frame's saves are Interpreter::localSaves from here to the end (or
    // to the next frame's base).
    std::size_t localsBase = 0;
    bool returned = false;
};

class Interpreter {
  public:
    // Evaluation and parsing are guarded on the stack of the thread that
    // makes the interpreter.
    Interpreter(Console& console, Sound& sound, bool batch)
        : con(console), snd(sound), batchMode(batch) {
        markStack();
    }

    Console& con;
    Sound& snd;
    bool batchMode;

    // ---- Parse products ----
    StmtList program;
    std::unordered_map<std::string, int64_t> labels;     // label -> statement index
    std::unordered_map<std::string, int64_t> dataLabels; // lower-case label -> DATA position
    std::vector<ExprPtr> dataExprs;
    std::vector<Procedure> procs;
    std::vector<TypeDef> types;
    int64_t syntaxErrors = 0;
    void countSyntaxError() {
        if (syntaxErrors < 65535) ++syntaxErrors;
    }

    // ---- Variables ----
    std::vector<Cell> cells;
    std::unordered_map<std::string, int> slotOf;
    int intern(const std::string& name);
    VarRef makeVarRef(std::string_view name);
    // The one record of the variable: expression nodes refer to it.
    const VarRef& internVarRef(std::string_view name);
    std::vector<std::unique_ptr<const VarRef>> varRefs;          // by slot, made on demand
    std::unordered_map<std::string, std::string> stringRegistry; // lname -> "1"
    std::unordered_map<std::string, std::string> recordRegistry; // lname -> type

    bool isTextVar(const VarRef& v) const {
        if (v.dollar) return true;
        if (stringRegistry.empty()) return false;
        auto it = stringRegistry.find(v.lname);
        return it != stringRegistry.end() && it->second == "1";
    }
    bool isRecordVar(const VarRef& v) const {
        if (recordRegistry.empty()) return false;
        auto it = recordRegistry.find(v.lname);
        return it != recordRegistry.end() && !it->second.empty();
    }
    // The variable's text, exactly as stored.
    std::string varText(const VarRef& v) const;
    // The reading rule: text for a text variable; otherwise the stored forms,
    // true/false, "" as 0, or VAL.
    Value readVar(const VarRef& v);
    // VAL of the variable's text (loops, INC/DEC, compound assignment).
    double varNumber(const VarRef& v) const;
    void setVarText(const VarRef& v, std::string text);
    // The variable holds the text of `text` (its buffer is shared).
    void shareVarText(const VarRef& v, Text text);
    void setVarNumber(const VarRef& v, double x) {
        // The common case in place: a short number (its own 16-digit form)
        // into a cell that holds no text.
        Cell& c = cells[static_cast<std::size_t>(v.slot)];
        if (c.kind != Cell::Kind::Text && c.text.empty() && shortNumber(x < 0 ? -x : x)) {
            c.kind = Cell::Kind::Number;
            c.num = x;
            return;
        }
        storeNumber(c, x);
    }
    // setVarNumber's general case.
    void storeNumber(Cell& c, double x);
    void appendVarText(const VarRef& v, std::string_view tail);
    void truncateVarText(const VarRef& v, std::size_t length);
    void setVarValue(const VarRef& v, const Value& val); // valueToText semantics
    // The rational value f; the fault met on the way to it, if any, is reported.
    Value rationalValue(Fraction f, RatFault fault);
    // Text -> value by the numeric reading rule (rational, complex, bool, VAL).
    Value decodeNumericText(const std::string& t);

    // ---- Arrays ----
    std::unordered_map<std::string, std::unique_ptr<ArrayVar>> arrays; // key: trimmed lower
    uint64_t arrayGen = 1; // bumped whenever an array is created or removed
    ArrayVar* findArray(std::string_view name);
    static std::string arrayKey(std::string_view name);
    // Cached lookups for targets and call nodes (valid until arrayGen moves).
    ArrayVar* findArray(const Target& t) {
        if (t.arrayGen != arrayGen) {
            t.arrayCache = findArray(t.var.name);
            t.arrayGen = arrayGen;
        }
        return t.arrayCache;
    }

    // ---- Dictionaries ----
    std::vector<Dictionary> dicts;
    Dictionary* findDict(std::string_view name);

    // ---- File channels ----
    ChannelTable channels;

    // ---- Run state ----
    int64_t pc = 0;
    StmtList* curList = nullptr;
    std::unordered_map<std::string, int64_t>* curLabels = nullptr;
    std::vector<GosubEntry> gosubStack;
    std::vector<ForEntry> forStack;
    std::vector<LoopEntry> loopStack;
    std::vector<SelectEntry> selectStack;
    uint64_t openSerial = 0; // last serial given to a FOR or loop entry
    // openSerial when the current procedure call or GOSUB level began: the
    // entries with higher serials are this level's own.
    uint64_t levelStart = 0;
    std::vector<Frame> frames;
    // The saved cells of every active call, oldest first; the storage is
    // kept from call to call.
    std::vector<LocalSave> localSaves;
    // Arguments of calls with more values than the caller keeps at hand,
    // while they are being evaluated and bound.
    std::vector<Value> argStack;
    bool halted = false; // SYSTEM: the process ends
    // A fatal error ended the statement, or SYSTEM ran inside a FUNCTION that
    // an expression called: nothing more of the statement is done or reported.
    bool stopped() const { return pc == kEndMark || halted; }
    int exitCode = 0;
    int curFg = 7, curBg = 0;
    std::vector<Value> dataPool;
    int64_t dataPos = 0;
    Mt19937 rng;

    // ---- Places ----
    LineTable lines;      // where every line of the expanded source came from
    int32_t curLine = -1; // line of what is being parsed or run; -1 none
    bool failed = false;  // a fatal error ended the main program


    // ---- Bounds of the run ----
    // A run of untrusted input (the fuzzer) lowers the size bounds, sets a
    // statement budget and sandboxes the run: no sound, no sleeping, no key
    // waits, no file changes.
    std::size_t maxTextBytes = kMaxTextBytes;
    std::size_t maxArrayBytes = kMaxArrayBytes;
    uint64_t statementBudget = UINT64_MAX; // statements left; the run halts at 0
    bool sandboxed = false;
    // True, after the fatal "text too long" message, when a text of `bytes`
    // bytes would exceed maxTextBytes.
    bool textTooLong(std::size_t bytes);
    // Evaluation and parsing stop with a message instead of running out of
    // stack: below this address (0: unchecked) the stack is considered spent.
    uintptr_t stackLimit = 0;
    // Sets stackLimit from the calling thread's stack.
    void markStack();
    bool stackSpent() const {
        return reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) < stackLimit;
    }
    // True when the stack is spent; the first time in a statement it is a
    // fatal error (the statement, or the call it runs in, ends).
    bool stackOverflow() {
        if (!stackSpent()) return false;
        if (pc != kEndMark) fatal("Runtime error: Stack overflow (nesting too deep)");
        return true;
    }

    // A fatal runtime error: the message line, its place, and the run (or
    // the current procedure call) ends.
    void fatal(std::string_view msg);
    // A message line and its place; the run goes on.
    void message(std::string_view msg) { messageAt(msg, curLine); }
    // A message about source line `line` (parser and block resolver).
    void messageAt(std::string_view msg, int32_t line) {
        con.writeLine(msg);
        showPlace(line);
    }
    // On the error stream: the place of `line`, and inside procedures the
    // calls that led there, innermost first.
    void showPlace(int32_t line);

    // CLEAR: fresh variables, registries, arrays and dictionaries; channels closed.
    void clearData();
    // Closes every open channel; write failures are reported, the run goes on.
    void closeAllChannels();
};

double clockSeconds();

} // namespace qv
