// Arrays: the table's operations and the DIM / REDIM / ERASE / list statements.
//
// Record fields used here (see parser/arrays.cpp for how they are filled):
//   Dim:   dims (DimEntry: name, lower1, upper1, lower2, upper2, inits).
//   Redim: flag1 = PRESERVE, name, e1 = upper 1, e2 = upper 2 or absent.
//   Erase: dims[k].name.
//   List:  which = ListOp, name = array, target2 = array lookup cache,
//          target.var = POP destination (empty name: none), e1..e3,
//          flag1 = SORT arguments written.
//
// Storage is row-major; an array holds doubles or texts, never both. Array
// pointers are not kept across an evaluation: a FUNCTION called from an
// expression may create, reshape or erase any array.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <numeric>
#include <type_traits>

#include "runtime/exec.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

// Bounds are kept well inside the 64-bit range so that upper + 1 and
// lower - 1 never overflow anywhere.
constexpr int64_t kMaxBound = int64_t(1) << 62;
bool boundUsable(int64_t b) { return b >= -kMaxBound && b <= kMaxBound; }

// Whether the storage of that many elements passes the interpreter's bound.
bool tooLarge(const Interpreter& in, double elements, bool text) {
    // A text element is counted with room for a short text of its own.
    double each = static_cast<double>(text ? 32 : sizeof(double));
    return elements * each > static_cast<double>(in.maxArrayBytes);
}

void reportTooLarge(Interpreter& in, const std::string& name) {
    in.message("Out of memory: array too large: " + name);
}

// One-dimensional bounds check: upper 1 may be lower 1 - 1 (empty array).
bool below1D(int64_t lo, int64_t hi) { return lo != INT64_MIN && hi < lo - 1; }

double elementsOf(int dims, int64_t lo1, int64_t hi1, int64_t lo2, int64_t hi2) {
    double rows = static_cast<double>(hi1) - static_cast<double>(lo1) + 1;
    double cols = dims == 2 ? static_cast<double>(hi2) - static_cast<double>(lo2) + 1 : 1;
    return rows * cols;
}

} // namespace

bool numericArrayFits(const Interpreter& in, int64_t elements) {
    return elements >= 0 && !tooLarge(in, static_cast<double>(elements), false);
}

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
    if (dims != 2) lo2 = hi2 = 0;
    if (dims == 1 ? below1D(lo1, hi1) : (hi1 < lo1 || hi2 < lo2)) {
        in.message((dims == 1 ? "Invalid array bounds for " : "Invalid 2D array bounds for ") +
                   trimmed);
        return nullptr;
    }
    bool text = endsWithDollar(trimmed);
    double elements = elementsOf(dims, lo1, hi1, lo2, hi2);
    if (tooLarge(in, elements, text)) {
        reportTooLarge(in, trimmed);
        return nullptr;
    }
    if (!boundUsable(lo1) || !boundUsable(hi1) || !boundUsable(lo2) || !boundUsable(hi2)) {
        in.message((dims == 1 ? "Invalid array bounds for " : "Invalid 2D array bounds for ") +
                   trimmed);
        return nullptr;
    }
    // The new storage is made before anything changes, so that a failed
    // allocation leaves the table as it was.
    std::size_t count = static_cast<std::size_t>(elements);
    std::vector<double> nums;
    std::vector<Text> texts;
    if (text) texts.resize(count);
    else nums.assign(count, 0.0);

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
    a->isText = text;
    a->dims = dims;
    a->lo1 = lo1;
    a->hi1 = hi1;
    a->lo2 = lo2;
    a->hi2 = hi2;
    a->nums = std::move(nums);
    a->texts = std::move(texts);
    return a;
}

namespace {

bool eraseArray(Interpreter& in, std::string_view name) {
    auto it = in.arrays.find(Interpreter::arrayKey(name));
    if (it == in.arrays.end()) return false;
    in.arrays.erase(it);
    ++in.arrayGen;
    return true;
}

// REDIM; prints its message and returns false on failure.
bool redimArray(Interpreter& in, const std::string& name, bool preserve, int dims, int64_t up1,
                int64_t up2) {
    if (up1 < 0 || (dims == 2 && up2 < 0)) {
        in.message("Illegal function call (negative array size): " + name);
        return false;
    }
    ArrayVar* a = in.findArray(name);
    if (!a) return dimArray(in, name, dims, 0, up1, 0, up2) != nullptr;
    if (!preserve)
        return dimArray(in, name, dims, a->lo1, up1, dims == 2 ? a->lo2 : 0, up2) != nullptr;

    if (a->dims != dims) {
        in.message("Cannot change dimensions with REDIM PRESERVE: " + name);
        return false;
    }
    const int64_t lo1 = a->lo1, lo2 = a->lo2;
    if (dims == 1 ? below1D(lo1, up1) : (up1 < lo1 || up2 < lo2)) {
        in.message("Invalid bounds in REDIM PRESERVE: " + name);
        return false;
    }
    if (dims != 2) up2 = 0;
    double elements = elementsOf(dims, lo1, up1, lo2, up2);
    if (tooLarge(in, elements, a->isText) || !boundUsable(up1) || !boundUsable(up2)) {
        reportTooLarge(in, name);
        return false;
    }
    const int64_t oldRows = a->rows(), oldCols = a->cols();
    const int64_t newRows = up1 - lo1 + 1, newCols = dims == 2 ? up2 - lo2 + 1 : 1;
    const int64_t keepRows = std::min(oldRows, newRows), keepCols = std::min(oldCols, newCols);
    auto copyInto = [&](auto& storage) {
        std::remove_reference_t<decltype(storage)> fresh(static_cast<std::size_t>(elements));
        for (int64_t r = 0; r < keepRows; ++r)
            for (int64_t c = 0; c < keepCols; ++c)
                fresh[static_cast<std::size_t>(r * newCols + c)] =
                    std::move(storage[static_cast<std::size_t>(r * oldCols + c)]);
        storage = std::move(fresh);
    };
    if (a->isText) copyInto(a->texts);
    else copyInto(a->nums);
    a->hi1 = up1;
    a->hi2 = dims == 2 ? up2 : 0;
    return true;
}

// The value kinds an array takes: numbers for a numeric array, texts for a
// text array.
bool fitsArray(const ArrayVar& a, const Value& v) { return a.isText != v.isNumeric(); }

// Inserts at index (position raised to 0 and limited to the count); false
// when the array would grow too large (reported).
bool insertElement(Interpreter& in, ArrayVar& a, int64_t index, const Value& v,
                   const std::string& name) {
    int64_t count = a.count();
    if (tooLarge(in, static_cast<double>(count) + 1, a.isText) || a.hi1 >= kMaxBound) {
        reportTooLarge(in, name);
        return false;
    }
    int64_t pos = std::clamp(index - a.lo1, int64_t(0), count);
    if (a.isText) a.texts.insert(a.texts.begin() + pos, v.sharedText());
    else a.nums.insert(a.nums.begin() + pos, v.num());
    ++a.hi1;
    return true;
}

// Removes the element at index; an empty array or an index outside the
// storage is reported and changes nothing.
void deleteElement(Interpreter& in, ArrayVar& a, int64_t index) {
    int64_t count = a.count();
    if (count == 0) {
        in.message("Cannot delete from empty array");
        return;
    }
    int64_t pos = index - a.lo1;
    if (pos < 0 || pos >= count) {
        in.message("Subscript out of range in DELETE");
        return;
    }
    if (a.isText) a.texts.erase(a.texts.begin() + pos);
    else a.nums.erase(a.nums.begin() + pos);
    --a.hi1;
}

bool endRun(Interpreter& in) {
    in.pc = kEndMark;
    return true;
}

int64_t evalFloor(Interpreter& in, const ExprPtr& e) {
    return floorToInt(evaluate(in, e.get()).num());
}

// ---- SORT ----
//
// The order is that of a bubble sort over the range (n - 1 passes, pass p
// comparing neighbouring rows up to the row n - p) which exchanges two rows
// only when the first is strictly greater (ascending) or strictly smaller
// (descending) in the key column: a stable sort. For texts and for numbers
// without NaN a stable merge sort on the same comparison gives the same
// order. A NaN key never compares greater or smaller, so its row never moves
// and no other row gets past it; each stretch between NaN rows is sorted
// by the bubble passes on its own (it gets at least the passes a bubble sort
// of the stretch alone would make), so a stable sort of each stretch gives
// exactly the bubble sort's result.

template <class T> struct SortView {
    std::vector<T>& data;
    int64_t first; // first row of the range
    int64_t rows;  // rows in the range
    int64_t cols;  // row length in storage
    int64_t key;   // key column, counted from 0
    bool descending;

    const T& keyOf(int64_t row) const {
        return data[static_cast<std::size_t>((first + row) * cols + key)];
    }
    bool outOfOrder(const T& x, const T& y) const { return descending ? x < y : y < x; }
};

template <class T> void stableSort(SortView<T>& v) {
    auto less = [&](const T& x, const T& y) { return v.outOfOrder(y, x); };
    auto b = v.data.begin();
    if (v.cols == 1) {
        std::stable_sort(b + v.first, b + v.first + v.rows, less);
        return;
    }
    std::vector<int64_t> order(static_cast<std::size_t>(v.rows));
    std::iota(order.begin(), order.end(), int64_t(0));
    std::stable_sort(order.begin(), order.end(),
                     [&](int64_t r1, int64_t r2) { return less(v.keyOf(r1), v.keyOf(r2)); });
    std::vector<T> sorted;
    sorted.reserve(static_cast<std::size_t>(v.rows * v.cols));
    for (int64_t r : order)
        std::move(b + (v.first + r) * v.cols, b + (v.first + r + 1) * v.cols,
                  std::back_inserter(sorted));
    std::move(sorted.begin(), sorted.end(), b + v.first * v.cols);
}

void sortRange(ArrayVar& a, int64_t from, int64_t to, int64_t column, bool descending) {
    const int64_t cols = a.cols();
    const int64_t first = from - a.lo1, rows = to - from + 1;
    const int64_t key = a.dims == 2 ? column - a.lo2 : 0;
    if (a.isText) {
        SortView<Text> v{a.texts, first, rows, cols, key, descending};
        stableSort(v);
        return;
    }
    int64_t start = 0; // first row of the current stretch without NaN
    for (int64_t r = 0; r <= rows; ++r) {
        if (r < rows && !std::isnan(a.nums[static_cast<std::size_t>((first + r) * cols + key)]))
            continue;
        SortView<double> v{a.nums, first + start, r - start, cols, key, descending};
        if (v.rows > 1) stableSort(v);
        start = r + 1;
    }
}

// The array of a list statement, with the dimension check of every
// operation but SORT; reports (fatal) and returns nullptr when unusable.
ArrayVar* listArray(Interpreter& in, Stmt& s) {
    ArrayVar* a = in.findArray(s.target2());
    if (!a) {
        in.fatal("Array not found: " + s.name());
        return nullptr;
    }
    if (static_cast<ListOp>(s.which) != ListOp::Sort && a->dims != 1) {
        in.fatal("Operation only supports 1D arrays: " + s.name());
        return nullptr;
    }
    return a;
}

bool execSort(Interpreter& in, Stmt& s, ArrayVar* a) {
    if (a->hi1 < a->lo1) return false; // an empty array is left alone
    int64_t from = a->lo1, to = a->hi1, column = a->lo2;
    if (s.flag1) {
        from = evalFloor(in, s.e1);
        to = evalFloor(in, s.e2);
        bool hasColumn = s.e3 != nullptr;
        int64_t col = hasColumn ? evalFloor(in, s.e3) : 0;
        if (in.pc == kEndMark) return true;
        if (!(a = listArray(in, s))) return true;
        if (a->hi1 < a->lo1) return false;
        column = hasColumn ? col : a->lo2;
    }
    bool descending = to < from;
    int64_t lo = std::min(from, to), hi = std::max(from, to);
    if (lo < a->lo1 || hi > a->hi1) {
        in.fatal("Subscript out of range in SORT: " + s.name());
        return true;
    }
    if (a->dims == 2 && (column < a->lo2 || column > a->hi2)) {
        in.fatal("Column out of range in SORT: " + s.name());
        return true;
    }
    sortRange(*a, lo, hi, column, descending);
    return false;
}

} // namespace

bool execDim(Interpreter& in, Stmt& s) {
    for (DimEntry& e : s.dims()) {
        int64_t lo1 = e.lower1 ? evalFloor(in, e.lower1) : 0;
        if (e.upper2) {
            int64_t hi1 = evalFloor(in, e.upper1);
            int64_t lo2 = e.lower2 ? evalFloor(in, e.lower2) : 0;
            int64_t hi2 = evalFloor(in, e.upper2);
            if (in.pc == kEndMark) return true;
            if (!dimArray(in, e.name, 2, lo1, hi1, lo2, hi2)) return endRun(in);
            continue;
        }
        const int64_t nInit = static_cast<int64_t>(e.inits.size());
        int64_t hi1 = e.upper1 ? evalFloor(in, e.upper1) : nInit - 1;
        if (in.pc == kEndMark) return true;
        double elements = static_cast<double>(hi1) - static_cast<double>(lo1) + 1;
        if (nInit > 0 && static_cast<double>(nInit) > elements) {
            in.fatal("Too many initializer values for array: " + e.name);
            return true;
        }
        if (!dimArray(in, e.name, 1, lo1, hi1, 0, 0)) return endRun(in);
        for (int64_t k = 0; k < nInit; ++k) {
            Value v = evaluate(in, e.inits[static_cast<std::size_t>(k)].get());
            if (in.pc == kEndMark) return true;
            ArrayVar* a = in.findArray(e.name);
            if (!a || k >= a->count()) break; // reshaped or erased meanwhile
            if (!fitsArray(*a, v)) {
                in.fatal("Type mismatch in DIM initializer for " + e.name);
                return true;
            }
            if (a->isText) a->texts[static_cast<std::size_t>(k)] = v.takeHandle();
            else a->nums[static_cast<std::size_t>(k)] = v.num();
        }
    }
    return false;
}

bool execRedim(Interpreter& in, Stmt& s) {
    int64_t up1 = evalFloor(in, s.e1);
    int64_t up2 = s.e2 ? evalFloor(in, s.e2) : 0;
    if (in.pc == kEndMark) return true;
    if (!redimArray(in, s.name(), s.flag1, s.e2 ? 2 : 1, up1, up2)) return endRun(in);
    return false;
}

bool execErase(Interpreter& in, Stmt& s) {
    for (const DimEntry& e : s.dims())
        if (!eraseArray(in, e.name)) in.message("Array not dimensioned in ERASE: " + e.name);
    return false;
}

bool execList(Interpreter& in, Stmt& s) {
    ArrayVar* a = listArray(in, s);
    if (!a) return true;
    switch (static_cast<ListOp>(s.which)) {
    case ListOp::Push: {
        Value v = evaluate(in, s.e1.get());
        if (in.pc == kEndMark || !(a = listArray(in, s))) return true;
        if (!fitsArray(*a, v)) {
            in.fatal("Type mismatch in PUSH");
            return true;
        }
        if (!insertElement(in, *a, a->hi1 + 1, v, s.name())) return endRun(in);
        return false;
    }
    case ListOp::Pop: {
        if (a->hi1 < a->lo1) {
            in.fatal("Cannot POP from empty array: " + s.name());
            return true;
        }
        if (!s.target().var.name.empty()) {
            std::size_t last = static_cast<std::size_t>(a->count() - 1);
            if (a->isText)
                in.shareVarText(s.target().var, a->texts[last]);
            else
                in.setVarText(s.target().var, numberToText(a->nums[last]));
        }
        deleteElement(in, *a, a->hi1);
        return false;
    }
    case ListOp::Insert: {
        int64_t index = evalFloor(in, s.e1);
        Value v = evaluate(in, s.e2.get());
        if (in.pc == kEndMark || !(a = listArray(in, s))) return true;
        if (index > a->hi1 + 1 || index < 0) {
            in.fatal("Subscript out of range in INSERT");
            return true;
        }
        if (!fitsArray(*a, v)) {
            in.fatal("Type mismatch in INSERT");
            return true;
        }
        if (!insertElement(in, *a, index, v, s.name())) return endRun(in);
        return false;
    }
    case ListOp::Delete: {
        int64_t index = evalFloor(in, s.e1);
        if (in.pc == kEndMark || !(a = listArray(in, s))) return true;
        if (index > a->hi1 || index < 0) {
            in.fatal("Subscript out of range in DELETE");
            return true;
        }
        deleteElement(in, *a, index);
        return false;
    }
    case ListOp::Sort:
        return execSort(in, s, a);
    case ListOp::Reverse:
        if (a->isText) std::reverse(a->texts.begin(), a->texts.end());
        else std::reverse(a->nums.begin(), a->nums.end());
        return false;
    }
    return false;
}

} // namespace qv
