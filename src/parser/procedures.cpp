// SUB / FUNCTION and TYPE declarations, LOCAL and CALL.
#include "parser/parser.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

int findProcedure(Interpreter& in, std::string_view name) {
    std::string key = toLower(trimBlanks(name));
    for (std::size_t i = 0; i < in.procs.size(); ++i)
        if (in.procs[i].key == key) return static_cast<int>(i);
    return -1;
}

int findType(Interpreter& in, std::string_view name) {
    std::string key = toLower(trimBlanks(name));
    for (std::size_t i = 0; i < in.types.size(); ++i)
        if (in.types[i].name == key) return static_cast<int>(i);
    return -1;
}

StmtPtr parseType(Parser&) { return nullptr; }
StmtPtr parseProcedure(Parser&) { return nullptr; }
StmtPtr parseLocal(Parser&) { return nullptr; }
StmtPtr parseCall(Parser&) { return nullptr; }

} // namespace qv
