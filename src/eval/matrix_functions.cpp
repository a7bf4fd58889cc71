// The MX family of built-ins: matrices and vectors held in numeric arrays.
//
// Conventions every function here shares:
// - An array argument is named by its node when that is a plain name (as
//   written), otherwise by the text of its value; so A, A() and "A" agree.
// - Every argument is evaluated before any array is looked up, and no array
//   pointer is kept across an evaluation (a FUNCTION may ERASE or DIM).
// - Sources are read (into the result's own storage) before a destination
//   is created, so a destination may name a source. A destination is made
//   as DIM makes it: 0-based, numeric, replacing any array of that name.
// - The checks run in a fixed order: the function's own messages, then the
//   destination name (a text "$" name or no name at all is refused with
//   "Type mismatch in NAME destination"), then the array cap for results
//   whose size comes from the sources; only then is anything computed.
//   Functions with two destinations check both before creating either;
//   when both name one array the second result is the one left.
// - A function that lacks an argument it needs gives 0 (false) silently.
//
// The arithmetic itself is in lib/matrix.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "eval/builtins.h"
#include "lib/matrix.h"
#include "runtime/exec.h"
#include "runtime/interpreter.h"
#include "runtime/numtext.h"

namespace qv {

namespace {

Value num(double x) { return Value::number(x); }
Value ok() { return num(1); }
Value failed() { return num(0); }


// The arguments of one call. The first three were evaluated before the
// call; a fourth is evaluated by extra() only for the functions that use it.
struct Args {
    Interpreter& in;
    const Expr& call;
    const Value* a;
    int argc;
    Value fourth;

    const Expr* node(int i) const {
        return i < static_cast<int>(call.args.size()) ? call.args[static_cast<std::size_t>(i)].get()
                                                      : nullptr;
    }
    const Value& value(int i) const {
        static const Value none;
        if (i >= argc) return none;
        return i < 3 ? a[i] : fourth;
    }
    bool has(int i) const { return i < argc; }

    // Evaluates the fourth argument (a number, or a name that is not a plain
    // name node); false when that ended the run.
    bool extra(bool asName) {
        const Expr* e = node(3);
        if (asName && e && e->kind == ExprKind::Variable) return true;
        fourth = evaluate(in, e);
        return !in.stopped();
    }

    std::string name(int i) const {
        const Expr* e = node(i);
        if (e && e->kind == ExprKind::Variable) return e->var.name;
        const Value& v = value(i);
        return v.isText() ? v.text() : std::string();
    }
    double number(int i) const {
        const Value& v = value(i);
        return v.isNumeric() ? v.num() : 0;
    }
    int64_t count(int i) const { return floorToInt(number(i)); }
};

// ---- Sources ----

// A numeric array as the kernels see it: its elements in storage order.
struct Source {
    const ArrayVar* arr = nullptr;
    bool matrix = false;
    std::size_t rows = 0, cols = 0; // a vector: its length x 1
    const double* data() const { return arr->nums.data(); }
    std::size_t count() const { return arr->nums.size(); }
    bool square() const { return matrix && rows == cols; }
    explicit operator bool() const { return arr != nullptr; }
};

// The numeric array of that name, or an empty Source (no array, or a text
// array).
Source numeric(Interpreter& in, const std::string& name) {
    Source s;
    const ArrayVar* a = in.findArray(name);
    if (!a || a->isText) return s;
    s.arr = a;
    s.matrix = a->dims == 2;
    s.rows = static_cast<std::size_t>(a->rows() > 0 ? a->rows() : 0);
    s.cols = static_cast<std::size_t>(a->cols());
    return s;
}

Source numericMatrix(Interpreter& in, const std::string& name) {
    Source s = numeric(in, name);
    return s.matrix ? s : Source{};
}

Source numericVector(Interpreter& in, const std::string& name) {
    Source s = numeric(in, name);
    return s && !s.matrix ? s : Source{};
}

// The source, or none after its message.
Source reported(Interpreter& in, Source s, std::string_view message) {
    if (!s) in.message(message);
    return s;
}

// ---- Destinations ----

// A destination must be able to hold numbers: a "$" name (a text array) or
// an empty one (a number given for a name) is refused.
bool destinationUsable(Interpreter& in, const std::string& name, std::string_view fn) {
    std::string t = trimBlanks(name);
    if (!t.empty() && !endsWithDollar(t)) return true;
    in.message("Type mismatch in " + std::string(fn) + " destination");
    return false;
}

// rows x cols as an element count, when it neither overflows nor passes
// the array cap.
bool shapeFits(const Interpreter& in, int64_t rows, int64_t cols, std::size_t& count) {
    int64_t n;
    if (rows < 0 || cols < 0 || __builtin_mul_overflow(rows, cols, &n) || !numericArrayFits(in, n))
        return false;
    count = static_cast<std::size_t>(n);
    return true;
}

// The cap for a result whose size follows from its sources.
bool resultFits(Interpreter& in, std::size_t rows, std::size_t cols, const std::string& dest,
                std::size_t& count) {
    if (shapeFits(in, static_cast<int64_t>(rows), static_cast<int64_t>(cols), count)) return true;
    in.message("Out of memory: array too large: " + trimBlanks(dest));
    return false;
}

// A matrix result: dest becomes a 0-based rows x cols numeric array holding
// data (row-major, rows * cols elements).
void storeMatrix(Interpreter& in, const std::string& dest, std::size_t rows, std::size_t cols,
                 std::vector<double>&& data) {
    ArrayVar* d =
        dimArray(in, dest, 2, 0, static_cast<int64_t>(rows) - 1, 0, static_cast<int64_t>(cols) - 1);
    if (d) d->nums = std::move(data);
}

void storeVector(Interpreter& in, const std::string& dest, std::vector<double>&& data) {
    ArrayVar* d = dimArray(in, dest, 1, 0, static_cast<int64_t>(data.size()) - 1, 0, 0);
    if (d) d->nums = std::move(data);
}

// A result of src's shape (a vector or a matrix).
void storeLike(Interpreter& in, const std::string& dest, const Source& src,
               std::vector<double>&& data) {
    if (src.matrix)
        storeMatrix(in, dest, src.rows, src.cols, std::move(data));
    else
        storeVector(in, dest, std::move(data));
}

std::string integerText(int64_t n) { return (n >= 0 ? " " : "") + std::to_string(n); }

// ---- Creation ----

enum class Fill { Zeros, Ones, Random };

// MXZEROS, MXONES, MXRND: name, r, c. A missing size counts as 0 (invalid)
// for MXONES and MXRND; MXZEROS needs all three arguments.
Value createFilled(Args x, Fill fill, std::string_view fn) {
    if (x.argc < (fill == Fill::Zeros ? 3 : 1)) return failed();
    const int64_t r = x.has(1) ? x.count(1) : 0, c = x.has(2) ? x.count(2) : 0;
    std::size_t n;
    if (r <= 0 || c <= 0 || !shapeFits(x.in, r, c, n)) {
        x.in.message("Invalid matrix size in " + std::string(fn));
        return failed();
    }
    const std::string dest = x.name(0);
    if (!destinationUsable(x.in, dest, fn)) return failed();
    std::vector<double> data(n, fill == Fill::Ones ? 1.0 : 0.0);
    if (fill == Fill::Random)
        for (double& v : data)
            v = x.in.rng.nextDouble();
    storeMatrix(x.in, dest, static_cast<std::size_t>(r), static_cast<std::size_t>(c),
                std::move(data));
    return ok();
}

Value fnMxDim(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const int64_t r = x.count(1), c = x.count(2);
    if (r <= 0 || c <= 0) return failed();
    const std::string dest = x.name(0);
    if (!destinationUsable(in, dest, "MXDIM")) return failed();
    // DIM's own cap and message.
    return num(dimArray(in, dest, 2, 0, r - 1, 0, c - 1) ? 1 : 0);
}

Value fnMxZeros(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return createFilled({in, call, a, argc, {}}, Fill::Zeros, "MXZEROS");
}
Value fnMxOnes(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return createFilled({in, call, a, argc, {}}, Fill::Ones, "MXONES");
}
Value fnMxRnd(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return createFilled({in, call, a, argc, {}}, Fill::Random, "MXRND");
}

Value fnMxId(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 1) return failed();
    const int64_t n = x.has(1) ? x.count(1) : 0;
    std::size_t count;
    if (n <= 0 || !shapeFits(in, n, n, count)) {
        in.message("Invalid matrix size in MXID");
        return failed();
    }
    const std::string dest = x.name(0);
    if (!destinationUsable(in, dest, "MXID")) return failed();
    const auto size = static_cast<std::size_t>(n);
    std::vector<double> data(count);
    mx::identity(data.data(), size);
    storeMatrix(in, dest, size, size, std::move(data));
    return ok();
}

Value fnMxLinspace(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 4) return failed();
    if (!x.extra(false)) return failed();
    const int64_t n = x.count(3);
    std::size_t count;
    if (n < 1 || !shapeFits(in, n, 1, count)) {
        in.message("Invalid point count in MXLINSPACE");
        return failed();
    }
    const std::string dest = x.name(0);
    if (!destinationUsable(in, dest, "MXLINSPACE")) return failed();
    std::vector<double> data(count);
    mx::linspace(x.number(1), x.number(2), count, data.data());
    storeVector(in, dest, std::move(data));
    return ok();
}

// ---- Copy, shape and extraction ----

Value fnMxCopy(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 2) return failed();
    const std::string dest = x.name(1);
    Source s = reported(in, numeric(in, x.name(0)), "Invalid numeric vector/matrix in MXCOPY");
    if (!s) return failed();
    if (s.count() == 0) return failed();
    if (!destinationUsable(in, dest, "MXCOPY")) return failed();
    std::vector<double> data(s.data(), s.data() + s.count());
    storeLike(in, dest, s, std::move(data));
    return ok();
}

Value fnMxReshape(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 4) return failed();
    if (!x.extra(true)) return failed();
    const int64_t r = x.count(1), c = x.count(2);
    const std::string dest = x.name(3);
    Source s = reported(in, numeric(in, x.name(0)), "Invalid numeric vector/matrix in MXRESHAPE");
    if (!s) return failed();
    std::size_t count;
    if (r <= 0 || c <= 0 || !shapeFits(in, r, c, count)) {
        in.message("Invalid target dimensions in MXRESHAPE");
        return failed();
    }
    if (count != s.count()) {
        in.message("Element count mismatch in MXRESHAPE (" +
                   integerText(static_cast<int64_t>(s.count())) + " vs " +
                   integerText(static_cast<int64_t>(count)) + ")");
        return failed();
    }
    if (!destinationUsable(in, dest, "MXRESHAPE")) return failed();
    std::vector<double> data(s.data(), s.data() + count);
    storeMatrix(in, dest, static_cast<std::size_t>(r), static_cast<std::size_t>(c),
                std::move(data));
    return ok();
}

Value fnMxTrans(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 2) return failed();
    const std::string dest = x.name(1);
    Source s = reported(in, numericMatrix(in, x.name(0)), "Invalid 2D numeric matrix in MXTRANS");
    if (!s) return failed();
    if (!destinationUsable(in, dest, "MXTRANS")) return failed();
    std::vector<double> data(s.count());
    mx::transpose(s.data(), s.rows, s.cols, data.data());
    storeMatrix(in, dest, s.cols, s.rows, std::move(data));
    return ok();
}

Value fnMxOuter(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const std::string dest = x.name(2);
    Source v = numericVector(in, x.name(0)), w = numericVector(in, x.name(1));
    if (!v || !w) {
        in.message("Invalid 1D numeric vectors in MXOUTER");
        return failed();
    }
    if (v.count() == 0 || w.count() == 0) return failed();
    if (!destinationUsable(in, dest, "MXOUTER")) return failed();
    std::size_t count;
    if (!resultFits(in, v.count(), w.count(), dest, count)) return failed();
    std::vector<double> data(count);
    mx::outer(v.data(), v.count(), w.data(), w.count(), data.data());
    storeMatrix(in, dest, v.count(), w.count(), std::move(data));
    return ok();
}

Value fnMxDiag(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 2) return failed();
    const std::string dest = x.name(1);
    Source s =
        reported(in, numeric(in, x.name(0)), "Type mismatch: MXDIAG requires numeric array/matrix");
    if (!s) return failed();
    // An empty vector has no diagonal matrix to make: the destination message.
    if (!s.matrix && s.count() == 0) {
        in.message("Type mismatch in MXDIAG destination");
        return failed();
    }
    if (!destinationUsable(in, dest, "MXDIAG")) return failed();
    if (s.matrix) {
        const std::size_t k = std::min(s.rows, s.cols);
        std::vector<double> data(k);
        for (std::size_t i = 0; i < k; ++i)
            data[i] = s.data()[i * s.cols + i];
        storeVector(in, dest, std::move(data));
        return ok();
    }
    const std::size_t n = s.count();
    std::size_t count;
    if (!resultFits(in, n, n, dest, count)) return failed();
    std::vector<double> data(count, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        data[i * n + i] = s.data()[i];
    storeMatrix(in, dest, n, n, std::move(data));
    return ok();
}

// MXROW and MXCOL: one row or column, its index in the source's own bounds.
Value rowOrColumn(Args x, bool row) {
    Interpreter& in = x.in;
    if (x.argc < 3) return failed();
    const int64_t index = x.count(1);
    const std::string dest = x.name(2);
    Source s = reported(in, numericMatrix(in, x.name(0)), "Invalid numeric matrix");
    if (!s) return failed();
    const ArrayVar& arr = *s.arr;
    const int64_t lo = row ? arr.lo1 : arr.lo2, hi = row ? arr.hi1 : arr.hi2;
    if (index < lo || index > hi) {
        in.message(row ? "Row index out of range in MXROW" : "Column index out of range in MXCOL");
        return failed();
    }
    if (!destinationUsable(in, dest, row ? "MXROW" : "MXCOL")) return failed();
    const auto k = static_cast<std::size_t>(index - lo);
    std::vector<double> data(row ? s.cols : s.rows);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = row ? s.data()[k * s.cols + i] : s.data()[i * s.cols + k];
    storeVector(in, dest, std::move(data));
    return ok();
}

Value fnMxRow(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return rowOrColumn({in, call, a, argc, {}}, true);
}
Value fnMxCol(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return rowOrColumn({in, call, a, argc, {}}, false);
}

// ---- Element by element ----

// A kernel over two equal-length element lists; returns how many elements
// it computed (all of them, except MXDIVEL at a zero divisor).
using PairKernel = std::size_t (*)(const double*, const double*, std::size_t, double*);

template <void (*F)(const double*, const double*, std::size_t, double*)>
std::size_t whole(const double* l, const double* r, std::size_t count, double* out) {
    F(l, r, count, out);
    return count;
}

// MXADD, MXSUB, MXHADAMARD, MXDIVEL: two matrices of one shape into a third.
// MXDIVEL's result is made even when it stops at a zero divisor: the
// quotients before it, zeros after.
Value elementwise(Args x, PairKernel kernel, std::string_view fn, std::string_view shown) {
    Interpreter& in = x.in;
    if (x.argc < 3) return failed();
    const std::string dest = x.name(2);
    Source l = numericMatrix(in, x.name(0)), r = numericMatrix(in, x.name(1));
    if (!l || !r) {
        in.message("Invalid 2D numeric matrix in " + std::string(shown));
        return failed();
    }
    if (l.rows != r.rows || l.cols != r.cols) {
        in.message("Dimension mismatch in " + std::string(shown));
        return failed();
    }
    if (!destinationUsable(in, dest, fn)) return failed();
    std::vector<double> data(l.count(), 0.0);
    const std::size_t done = kernel(l.data(), r.data(), l.count(), data.data());
    storeMatrix(in, dest, l.rows, l.cols, std::move(data));
    if (done < l.count()) {
        in.message("Division by zero in MXDIVEL");
        return failed();
    }
    return ok();
}

Value fnMxAdd(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return elementwise({in, call, a, argc, {}}, whole<mx::add>, "MXADD", "MXADD/MXSUB");
}
Value fnMxSub(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return elementwise({in, call, a, argc, {}}, whole<mx::subtract>, "MXSUB", "MXADD/MXSUB");
}
Value fnMxHadamard(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return elementwise({in, call, a, argc, {}}, whole<mx::hadamard>, "MXHADAMARD", "MXHADAMARD");
}
Value fnMxDivel(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return elementwise({in, call, a, argc, {}}, mx::divideElements, "MXDIVEL", "MXDIVEL");
}

Value fnMxPowel(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const double e = x.number(1);
    const std::string dest = x.name(2);
    Source s = reported(in, numericMatrix(in, x.name(0)), "Invalid 2D numeric matrix in MXPOWEL");
    if (!s) return failed();
    if (!destinationUsable(in, dest, "MXPOWEL")) return failed();
    std::vector<double> data(s.count());
    mx::powElements(s.data(), e, s.count(), data.data());
    storeMatrix(in, dest, s.rows, s.cols, std::move(data));
    return ok();
}

Value fnMxScale(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const double k = x.number(1);
    const std::string dest = x.name(2);
    Source s = reported(in, numeric(in, x.name(0)), "Invalid numeric vector/matrix");
    if (!s) return failed();
    if (s.count() == 0) return failed();
    if (!destinationUsable(in, dest, "MXSCALE")) return failed();
    std::vector<double> data(s.count());
    mx::scale(s.data(), k, s.count(), data.data());
    storeLike(in, dest, s, std::move(data));
    return ok();
}

// ---- Scalar results ----

// MXROWS, MXCOLS, MXORDER: the shape of any array (text arrays too); 0 for
// no array, never a message.
enum class ShapeOf { Rows, Cols, Order };

Value shape(Args x, ShapeOf what) {
    if (x.argc < 1) return failed();
    const ArrayVar* arr = x.in.findArray(x.name(0));
    if (!arr) return failed();
    const int64_t rows = arr->rows(), cols = arr->cols();
    switch (what) {
    case ShapeOf::Rows: return num(static_cast<double>(rows));
    case ShapeOf::Cols: return num(static_cast<double>(cols));
    case ShapeOf::Order: return num(rows == cols ? static_cast<double>(rows) : 0);
    }
    return failed();
}

Value fnMxRows(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return shape({in, call, a, argc, {}}, ShapeOf::Rows);
}
Value fnMxCols(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return shape({in, call, a, argc, {}}, ShapeOf::Cols);
}
Value fnMxOrder(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return shape({in, call, a, argc, {}}, ShapeOf::Order);
}

using Reduction = double (*)(const double*, std::size_t);

// MXISUM, MXIPROD, MXMEAN, MXMIN, MXMAX, MXNORM over every element.
Value reduce(Args x, Reduction r) {
    if (x.argc < 1) return failed();
    Source s = numeric(x.in, x.name(0));
    if (!s) {
        x.in.message("Invalid numeric vector/matrix");
        return failed();
    }
    return num(r(s.data(), s.count()));
}

double meanOf(const double* a, std::size_t count) {
    return count == 0 ? 0 : mx::sum(a, count) / static_cast<double>(count);
}

template <Reduction R>
Value reduction(Interpreter& in, const Expr& call, const Value* a, int argc) {
    return reduce({in, call, a, argc, {}}, R);
}

Value fnMxTrace(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 1) return failed();
    Source s = reported(in, numericMatrix(in, x.name(0)), "Invalid numeric matrix");
    if (!s) return failed();
    return num(mx::trace(s.data(), s.rows, s.cols));
}

Value fnMxDot(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 2) return failed();
    Source v = numericVector(in, x.name(0)), w = numericVector(in, x.name(1));
    if (!v || !w) {
        in.message("Invalid numeric vectors in MXDOT");
        return failed();
    }
    if (v.count() != w.count()) {
        in.message("Dimension mismatch in MXDOT");
        return failed();
    }
    return num(mx::dot(v.data(), w.data(), v.count()));
}

// Same kind (vector or matrix), same shape, every element equal or within
// tol; anything else is false without a message.
Value fnMxEqual(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 2) return Value::boolean(false);
    const double tol = x.has(2) ? x.number(2) : 1e-9;
    Source l = numeric(in, x.name(0)), r = numeric(in, x.name(1));
    if (!l || !r || l.matrix != r.matrix || l.rows != r.rows || l.cols != r.cols ||
        l.count() != r.count())
        return Value::boolean(false);
    return Value::boolean(mx::allNearlyEqual(l.data(), r.data(), l.count(), tol));
}

Value fnMxSym(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 1) return Value::boolean(false);
    const double tol = x.has(1) ? x.number(1) : 1e-9;
    Source s = reported(in, numericMatrix(in, x.name(0)), "Invalid 2D numeric matrix in MXSYM");
    if (!s) return Value::boolean(false);
    return Value::boolean(s.square() && mx::isSymmetric(s.data(), s.rows, tol));
}

Value fnMxCross(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const std::string dest = x.name(2);
    Source v = numericVector(in, x.name(0)), w = numericVector(in, x.name(1));
    if (!v || !w) {
        in.message("Invalid numeric vectors in MXCROSS");
        return failed();
    }
    if (v.count() != 3 || w.count() != 3) {
        in.message("MXCROSS requires 3D vectors");
        return failed();
    }
    if (!destinationUsable(in, dest, "MXCROSS")) return failed();
    std::vector<double> data(3);
    mx::cross(v.data(), w.data(), data.data());
    storeVector(in, dest, std::move(data));
    return ok();
}

// Prints in every case where an array is named (a missing array with its
// message) and gives 1.
Value fnMxPrint(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 1) return failed();
    const std::string format = x.has(1) && a[1].isText() ? a[1].text() : std::string();
    printMatrix(in, x.name(0), format);
    return ok();
}

// ---- Products, determinant, inverse, solving, rank ----

Value fnMxProd(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const std::string dest = x.name(2);
    Source l = numericMatrix(in, x.name(0)), r = numericMatrix(in, x.name(1));
    if (!l || !r) {
        in.message("Invalid 2D numeric matrix in MXPROD");
        return failed();
    }
    if (l.cols != r.rows) {
        in.message("Dimension mismatch in MXPROD (cols of A must equal rows of B)");
        return failed();
    }
    if (!destinationUsable(in, dest, "MXPROD")) return failed();
    std::size_t count;
    if (!resultFits(in, l.rows, r.cols, dest, count)) return failed();
    std::vector<double> data(count);
    mx::matrixProduct(l.data(), r.data(), data.data(), l.rows, l.cols, r.cols);
    storeMatrix(in, dest, l.rows, r.cols, std::move(data));
    return ok();
}

// A^k as k - 1 products C * A in turn. Once a product leaves C unchanged
// (bit for bit) every later one would too, so the rest are skipped.
Value fnMxPow(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const int64_t k = x.count(1);
    const std::string dest = x.name(2);
    Source s = reported(in, numericMatrix(in, x.name(0)), "Invalid 2D numeric matrix");
    if (!s) return failed();
    if (!s.square() || k < 0) {
        in.message("MXPOW requires square matrix and exponent >= 0");
        return failed();
    }
    if (!destinationUsable(in, dest, "MXPOW")) return failed();
    const std::size_t n = s.rows;
    std::vector<double> c(s.count());
    if (k == 0) {
        mx::identity(c.data(), n);
    } else {
        std::copy(s.data(), s.data() + s.count(), c.begin());
        if (k > 1) {
            const std::vector<double> base(s.data(), s.data() + s.count());
            std::vector<double> next(s.count());
            for (int64_t step = 1; step < k; ++step) {
                mx::matrixProduct(c.data(), base.data(), next.data(), n, n, n);
                const bool fixed =
                    std::equal(c.begin(), c.end(), next.begin(), [](double p, double q) {
                        return std::memcmp(&p, &q, sizeof p) == 0;
                    });
                c.swap(next);
                if (fixed) break;
            }
        }
    }
    storeMatrix(in, dest, n, n, std::move(c));
    return ok();
}

// A square numeric matrix, or its message (not a matrix, then not square).
Source squareMatrix(Interpreter& in, const std::string& name, std::string_view fn) {
    Source s = numericMatrix(in, name);
    if (!s) {
        in.message("Invalid 2D numeric matrix in " + std::string(fn));
        return s;
    }
    if (!s.square()) {
        in.message("Matrix must be square for " + std::string(fn));
        return {};
    }
    return s;
}

Value fnMxDet(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 1) return failed();
    Source s = squareMatrix(in, x.name(0), "MXDET");
    if (!s) return failed();
    std::vector<double> work(s.data(), s.data() + s.count());
    return num(mx::determinant(work.data(), s.rows));
}

// The work area of an elimination (rows x cols numbers) within the cap.
bool workFits(Interpreter& in, std::size_t rows, std::size_t cols, const std::string& dest) {
    std::size_t count;
    return resultFits(in, rows, cols, dest, count);
}

Value fnMxInv(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 2) return failed();
    const std::string dest = x.name(1);
    Source s = squareMatrix(in, x.name(0), "MXINV");
    if (!s) return failed();
    if (!destinationUsable(in, dest, "MXINV")) return failed();
    const std::size_t n = s.rows;
    if (!workFits(in, n, 2 * n, dest)) return failed();
    std::vector<double> data(s.count());
    if (!mx::inverse(s.data(), n, data.data())) {
        in.message("Singular matrix in MXINV");
        return failed();
    }
    storeMatrix(in, dest, n, n, std::move(data));
    return ok();
}

Value fnMxSolve(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const std::string dest = x.name(2);
    Source m = numericMatrix(in, x.name(0)), b = numeric(in, x.name(1));
    if (!m || !b) {
        in.message("Invalid vector/matrix in MXSOLVE");
        return failed();
    }
    if (!m.square()) {
        in.message("MXSOLVE requires a square coefficient matrix A");
        return failed();
    }
    if (b.matrix || b.count() != m.rows) {
        in.message("Dimension mismatch in MXSOLVE (size of b must match rows of A)");
        return failed();
    }
    if (!destinationUsable(in, dest, "MXSOLVE")) return failed();
    const std::size_t n = m.rows;
    if (!workFits(in, n, n + 1, dest)) return failed();
    std::vector<double> solution(n);
    if (!mx::solve(m.data(), b.data(), n, solution.data())) {
        in.message("Singular or inconsistent system in MXSOLVE");
        return failed();
    }
    storeVector(in, dest, std::move(solution));
    return ok();
}

Value fnMxRank(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 1) return failed();
    Source s = reported(in, numericMatrix(in, x.name(0)), "Invalid 2D numeric matrix");
    if (!s) return failed();
    std::vector<double> work(s.data(), s.data() + s.count());
    return num(static_cast<double>(mx::rank(work.data(), s.rows, s.cols)));
}

// ---- Decompositions and spectra ----

// Both destinations of a two-result function, checked before either is made.
bool destinationsUsable(Interpreter& in, const std::string& first, const std::string& second,
                        std::string_view fn) {
    return destinationUsable(in, first, fn) && destinationUsable(in, second, fn);
}

Value fnMxLu(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const std::string lName = x.name(1), uName = x.name(2);
    Source s = squareMatrix(in, x.name(0), "MXLU");
    if (!s) return failed();
    if (!destinationsUsable(in, lName, uName, "MXLU")) return failed();
    const std::size_t n = s.rows;
    std::vector<double> l(s.count()), u(s.count());
    if (!mx::luDecompose(s.data(), n, l.data(), u.data())) {
        in.message("Zero pivot encountered in MXLU");
        return failed();
    }
    storeMatrix(in, lName, n, n, std::move(l));
    storeMatrix(in, uName, n, n, std::move(u));
    return ok();
}

Value fnMxQr(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const std::string qName = x.name(1), rName = x.name(2);
    Source s = reported(in, numericMatrix(in, x.name(0)), "Invalid 2D numeric matrix in MXQR");
    if (!s) return failed();
    if (s.rows < s.cols) {
        in.message("MXQR requires rows >= columns");
        return failed();
    }
    if (!destinationsUsable(in, qName, rName, "MXQR")) return failed();
    const std::size_t m = s.rows, n = s.cols;
    std::vector<double> q(s.count()), r(n * n);
    if (!mx::qrDecompose(s.data(), m, n, q.data(), r.data())) {
        in.message("Linearly dependent columns in MXQR");
        return failed();
    }
    storeMatrix(in, qName, m, n, std::move(q));
    storeMatrix(in, rName, n, n, std::move(r));
    return ok();
}

// A square matrix symmetric within the MXSYM tolerance, or its message.
Source symmetricMatrix(Interpreter& in, const std::string& name, std::string_view fn) {
    Source s = squareMatrix(in, name, fn);
    if (s && !mx::isSymmetric(s.data(), s.rows, 1e-9)) {
        in.message("Matrix must be symmetric for " + std::string(fn));
        return {};
    }
    return s;
}

Value fnMxCholesky(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 2) return failed();
    const std::string dest = x.name(1);
    Source s = symmetricMatrix(in, x.name(0), "MXCHOLESKY");
    if (!s) return failed();
    if (!destinationUsable(in, dest, "MXCHOLESKY")) return failed();
    std::vector<double> l(s.count());
    if (!mx::cholesky(s.data(), s.rows, l.data())) {
        in.message("Matrix is not positive definite in MXCHOLESKY");
        return failed();
    }
    storeMatrix(in, dest, s.rows, s.rows, std::move(l));
    return ok();
}

Value fnMxJacobi(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const std::string valName = x.name(1), vecName = x.name(2);
    Source s = symmetricMatrix(in, x.name(0), "MXJACOBI");
    if (!s) return failed();
    if (!destinationsUsable(in, valName, vecName, "MXJACOBI")) return failed();
    const std::size_t n = s.rows;
    std::vector<double> values(n), vectors(s.count());
    mx::jacobiEigen(s.data(), n, values.data(), vectors.data());
    storeVector(in, valName, std::move(values));
    storeMatrix(in, vecName, n, n, std::move(vectors));
    return ok();
}

Value fnMxVander(Interpreter& in, const Expr& call, const Value* a, int argc) {
    Args x{in, call, a, argc, {}};
    if (argc < 3) return failed();
    const int64_t degree = x.count(1);
    const std::string dest = x.name(2);
    Source v = reported(in, numericVector(in, x.name(0)), "Invalid 1D numeric vector in MXVANDER");
    if (!v) return failed();
    std::size_t count = 0;
    if (degree < 0 || degree == INT64_MAX ||
        (v.count() > 0 && !shapeFits(in, static_cast<int64_t>(v.count()), degree + 1, count))) {
        in.message("Invalid polynomial degree in MXVANDER");
        return failed();
    }
    if (v.count() == 0) return failed();
    if (!destinationUsable(in, dest, "MXVANDER")) return failed();
    const auto cols = static_cast<std::size_t>(degree + 1);
    std::vector<double> data(count);
    mx::vandermonde(v.data(), v.count(), cols, data.data());
    storeMatrix(in, dest, v.count(), cols, std::move(data));
    return ok();
}

} // namespace

BuiltinFn matrixBuiltin(std::string_view n) {
    struct Entry {
        std::string_view name;
        BuiltinFn fn;
    };
    static const Entry entries[] = {
        {"mxdim", fnMxDim},
        {"mxzeros", fnMxZeros},
        {"mxones", fnMxOnes},
        {"mxid", fnMxId},
        {"mxrnd", fnMxRnd},
        {"mxlinspace", fnMxLinspace},
        {"mxtrans", fnMxTrans},
        {"mxprod", fnMxProd},
        {"mxpow", fnMxPow},
        {"mxtrace", fnMxTrace},
        {"mxdet", fnMxDet},
        {"mxinv", fnMxInv},
        {"mxrows", fnMxRows},
        {"mxcolumns", fnMxCols},
        {"mxcols", fnMxCols},
        {"mxorder", fnMxOrder},
        {"mxsym", fnMxSym},
        {"mxisum", reduction<mx::sum>},
        {"mxiprod", reduction<mx::product>},
        {"mxadd", fnMxAdd},
        {"mxsub", fnMxSub},
        {"mxscale", fnMxScale},
        {"mxnorm", reduction<mx::norm>},
        {"mxdiag", fnMxDiag},
        {"mxsolve", fnMxSolve},
        {"mxcopy", fnMxCopy},
        {"mxouter", fnMxOuter},
        {"mxreshape", fnMxReshape},
        {"mxequal", fnMxEqual},
        {"mxdot", fnMxDot},
        {"mxcross", fnMxCross},
        {"mxrow", fnMxRow},
        {"mxcol", fnMxCol},
        {"mxhadamard", fnMxHadamard},
        {"mxdivel", fnMxDivel},
        {"mxpowel", fnMxPowel},
        {"mxmin", reduction<mx::minimum>},
        {"mxmax", reduction<mx::maximum>},
        {"mxmean", reduction<meanOf>},
        {"mxrank", fnMxRank},
        {"mxlu", fnMxLu},
        {"mxqr", fnMxQr},
        {"mxvander", fnMxVander},
        {"mxcholesky", fnMxCholesky},
        {"mxjacobi", fnMxJacobi},
        {"mxprint", fnMxPrint},
    };
    for (const Entry& e : entries)
        if (e.name == n) return e.fn;
    return nullptr;
}

} // namespace qv
