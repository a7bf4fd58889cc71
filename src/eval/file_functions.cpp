// The file functions EOF, LOF, LOC / TELL / SEEK, FREEFILE and FILEEXISTS.
//
// A bad or free channel is reported and gives the function's stated value;
// the run goes on. A missing argument gives the default result silently.
#include "eval/builtins.h"
#include "runtime/files.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// Runs `query` on the channel that the first argument names: `missing`
// without an argument, `bad` after a bad or free channel was reported.
template <class Query>
Value channelQuery(Interpreter& in, const Value* a, int argc, Value missing, Value bad,
                   Query query) {
    // SYSTEM ran inside a FUNCTION in the argument: the process is ending,
    // and nothing more is reported.
    if (argc < 1 || in.halted) return missing;
    int64_t n = floorToInt(a[0].num());
    FileChannel* ch = openChannelOrReport(in, n, false);
    if (!ch) return bad;
    Value v = query(*ch);
    reportWriteError(in, n, *ch, false);
    return v;
}

Value fileEof(Interpreter& in, const Expr&, const Value* a, int argc) {
    // A bad channel gives true, so that a reading loop ends.
    return channelQuery(in, a, argc, Value::boolean(false), Value::boolean(true),
                        [](FileChannel& ch) { return Value::boolean(ch.atEnd()); });
}

Value fileLength(Interpreter& in, const Expr&, const Value* a, int argc) {
    return channelQuery(in, a, argc, Value::number(0), Value::number(0), [](FileChannel& ch) {
        return Value::number(static_cast<double>(ch.length()));
    });
}

// 1-based: the byte, or on RANDOM channels the record.
Value filePosition(Interpreter& in, const Expr&, const Value* a, int argc) {
    return channelQuery(in, a, argc, Value::number(0), Value::number(0), [](FileChannel& ch) {
        int64_t pos = ch.position();
        if (ch.mode() == ChannelMode::Random) pos /= kRecordSize;
        return Value::number(static_cast<double>(pos) + 1);
    });
}

Value freeFile(Interpreter& in, const Expr&, const Value*, int) {
    int n = in.channels.freeChannel();
    if (n == 0) in.message("Too many open files (no free channel)");
    return Value::number(n);
}

Value fileExists(Interpreter& in, const Expr&, const Value* a, int argc) {
    if (argc < 1) return Value::boolean(false);
    std::string path = trimBlanks(a[0].text());
    if (path.empty()) return Value::boolean(false);
    flushAllChannels(in);
    return Value::boolean(fileReadable(path));
}

} // namespace

BuiltinFn fileBuiltin(std::string_view name) {
    if (name == "eof") return fileEof;
    if (name == "lof") return fileLength;
    if (name == "tell" || name == "loc" || name == "seek") return filePosition;
    if (name == "freefile") return freeFile;
    if (name == "fileexists") return fileExists;
    return nullptr;
}

} // namespace qv
