// Arrays: the table's operations and the DIM / REDIM / ERASE / list statements.
#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

int64_t elementOffset(const ArrayVar& a, int64_t i, int64_t j) {
    if (i < a.lo1 || i > a.hi1) return -1;
    int64_t off;
    if (a.dims == 2) {
        if (j < a.lo2 || j > a.hi2) return -1;
        off = (i - a.lo1) * (a.hi2 - a.lo2 + 1) + (j - a.lo2);
    } else {
        off = i - a.lo1;
    }
    return off < a.count() ? off : -1;
}

ArrayVar* dimArray(Interpreter& in, std::string_view name, int dims, int64_t lo1, int64_t hi1,
                   int64_t lo2, int64_t hi2) {
    std::string trimmed = trimBlanks(name);
    if (dims == 1 ? hi1 < lo1 - 1 : (hi1 < lo1 || hi2 < lo2)) {
        in.message((dims == 1 ? "Invalid array bounds for " : "Invalid 2D array bounds for ") +
                   trimmed);
        return nullptr;
    }
    // Element count, refusing sizes no machine could hold.
    const double kMaxElements = 268435456.0; // 2^28
    double rows = static_cast<double>(hi1) - static_cast<double>(lo1) + 1;
    double cols = dims == 2 ? static_cast<double>(hi2) - static_cast<double>(lo2) + 1 : 1;
    if (rows * cols > kMaxElements) {
        in.message("Out of memory: array too large: " + trimmed);
        return nullptr;
    }
    std::size_t count = static_cast<std::size_t>(rows * cols);
    std::string key = Interpreter::arrayKey(trimmed);
    auto it = in.arrays.find(key);
    ArrayVar* a;
    if (it == in.arrays.end()) {
        auto fresh = std::make_unique<ArrayVar>();
        fresh->name = trimmed;
        a = fresh.get();
        in.arrays.emplace(key, std::move(fresh));
        ++in.arrayGen;
    } else {
        a = it->second.get();
    }
    a->isText = endsWithDollar(trimmed);
    a->dims = dims;
    a->lo1 = lo1;
    a->hi1 = hi1;
    a->lo2 = dims == 2 ? lo2 : 0;
    a->hi2 = dims == 2 ? hi2 : 0;
    a->nums.clear();
    a->texts.clear();
    if (a->isText) a->texts.assign(count, std::string());
    else a->nums.assign(count, 0.0);
    return a;
}

} // namespace qv

namespace qv {

bool execDim(Interpreter&, Stmt&) { return false; }
bool execRedim(Interpreter&, Stmt&) { return false; }
bool execErase(Interpreter&, Stmt&) { return false; }
bool execList(Interpreter&, Stmt&) { return false; }

} // namespace qv
