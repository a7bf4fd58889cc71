#include "lib/matrix.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace qv::mx {

namespace {

// The pivot rule: the row among first..rows-1 of column c whose magnitude is
// strictly greater than every row above it (the first on ties); rows is the
// row count and stride the row length of m. Returns rows when the pivot is
// unusable (below kTiny or not a number).
std::size_t choosePivot(const double* m, std::size_t stride, std::size_t first, std::size_t rows,
                        std::size_t c) {
    std::size_t p = first;
    double best = std::fabs(m[first * stride + c]);
    for (std::size_t r = first + 1; r < rows; ++r) {
        double v = std::fabs(m[r * stride + c]);
        if (v > best) {
            best = v;
            p = r;
        }
    }
    return best >= kTiny ? p : rows; // false for NaN
}

void swapRows(double* m, std::size_t stride, std::size_t r1, std::size_t r2, std::size_t from,
              std::size_t to) {
    std::swap_ranges(m + r1 * stride + from, m + r1 * stride + to, m + r2 * stride + from);
}

// row[j] -= f * pivotRow[j] for j in [from, to).
// A working matrix of `count` zeros whose storage starts on a 64-byte line.
// Where the heap happens to place it otherwise changes the time of the row
// operations by a third (loads that straddle cache lines).
class AlignedWork {
  public:
    explicit AlignedWork(std::size_t count) : store_(count + kLine / sizeof(double), 0.0) {
        auto at = reinterpret_cast<std::uintptr_t>(store_.data());
        data_ = store_.data() + ((kLine - at % kLine) % kLine) / sizeof(double);
    }
    double* data() { return data_; }
    double& operator[](std::size_t i) { return data_[i]; }

  private:
    static constexpr std::size_t kLine = 64;
    std::vector<double> store_;
    double* data_;
};

inline void subtractMultiple(double* __restrict row, const double* __restrict pivotRow, double f,
                             std::size_t from, std::size_t to) {
    for (std::size_t j = from; j < to; ++j)
        row[j] -= f * pivotRow[j];
}

} // namespace

// ---- Creation and reshaping ----

void identity(double* out, std::size_t n) {
    std::fill(out, out + n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        out[i * n + i] = 1;
}

void linspace(double a, double b, std::size_t n, double* out) {
    if (n == 0) return;
    if (n == 1) {
        out[0] = a;
        return;
    }
    const double step = (b - a) / static_cast<double>(n - 1);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<double>(i) * step + a;
    out[n - 1] = b;
}

void transpose(const double* src, std::size_t rows, std::size_t cols, double* out) {
    // Tiles keep both sides in the cache for large matrices.
    constexpr std::size_t kTile = 32;
    for (std::size_t i0 = 0; i0 < rows; i0 += kTile)
        for (std::size_t j0 = 0; j0 < cols; j0 += kTile)
            for (std::size_t i = i0; i < std::min(rows, i0 + kTile); ++i)
                for (std::size_t j = j0; j < std::min(cols, j0 + kTile); ++j)
                    out[j * rows + i] = src[i * cols + j];
}

void outer(const double* v, std::size_t m, const double* w, std::size_t n, double* out) {
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t j = 0; j < n; ++j)
            out[i * n + j] = v[i] * w[j];
}

void vandermonde(const double* v, std::size_t n, std::size_t cols, double* out) {
    for (std::size_t i = 0; i < n; ++i) {
        double* row = out + i * cols;
        if (cols == 0) continue;
        row[0] = 1;
        for (std::size_t j = 1; j < cols; ++j)
            row[j] = row[j - 1] * v[i];
    }
}

void cross(const double* v, const double* w, double* out) {
    const double x = v[1] * w[2] - v[2] * w[1];
    const double y = v[2] * w[0] - w[2] * v[0];
    const double z = w[1] * v[0] - v[1] * w[0];
    out[0] = x;
    out[1] = y;
    out[2] = z;
}

// ---- Element by element ----

void add(const double* a, const double* b, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = a[i] + b[i];
}

void subtract(const double* a, const double* b, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = a[i] - b[i];
}

void hadamard(const double* a, const double* b, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = a[i] * b[i];
}

std::size_t divideElements(const double* a, const double* b, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i) {
        if (b[i] == 0) return i;
        out[i] = a[i] / b[i];
    }
    return count;
}

void powElements(const double* a, double x, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = std::pow(a[i], x);
}

void scale(const double* a, double k, std::size_t count, double* out) {
    for (std::size_t i = 0; i < count; ++i)
        out[i] = k * a[i];
}

// ---- Reductions and comparisons ----

double sum(const double* a, std::size_t count) {
    double s = 0;
    for (std::size_t i = 0; i < count; ++i)
        s += a[i];
    return s;
}

double product(const double* a, std::size_t count) {
    double p = 1;
    for (std::size_t i = 0; i < count; ++i)
        p *= a[i];
    return p;
}

double minimum(const double* a, std::size_t count) {
    if (count == 0) return 0;
    double m = a[0];
    for (std::size_t i = 1; i < count; ++i)
        if (a[i] < m) m = a[i];
    return m;
}

double maximum(const double* a, std::size_t count) {
    if (count == 0) return 0;
    double m = a[0];
    for (std::size_t i = 1; i < count; ++i)
        if (a[i] > m) m = a[i];
    return m;
}

double norm(const double* a, std::size_t count) {
    double s = 0;
    for (std::size_t i = 0; i < count; ++i)
        s += a[i] * a[i];
    return std::sqrt(s);
}

double trace(const double* a, std::size_t rows, std::size_t cols) {
    double s = 0;
    for (std::size_t k = 0; k < std::min(rows, cols); ++k)
        s += a[k * cols + k];
    return s;
}

double dot(const double* v, const double* w, std::size_t count) {
    double s = 0;
    for (std::size_t i = 0; i < count; ++i)
        s += v[i] * w[i];
    return s;
}

bool nearlyEqual(double a, double b, double tol) { return a == b || std::fabs(a - b) <= tol; }

bool allNearlyEqual(const double* a, const double* b, std::size_t count, double tol) {
    for (std::size_t i = 0; i < count; ++i)
        if (!nearlyEqual(a[i], b[i], tol)) return false;
    return true;
}

bool isSymmetric(const double* a, std::size_t n, double tol) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (!nearlyEqual(a[i * n + j], a[j * n + i], tol)) return false;
    return true;
}

// ---- Products, determinant, inverse, solving, rank ----

void matrixProduct(const double* a, const double* b, double* out, std::size_t m, std::size_t p,
                   std::size_t q) {
    std::fill(out, out + m * q, 0.0);
    for (std::size_t i = 0; i < m; ++i) {
        double* __restrict row = out + i * q;
        for (std::size_t k = 0; k < p; ++k) {
            const double aik = a[i * p + k];
            if (aik == 0) continue;
            const double* __restrict bk = b + k * q;
            for (std::size_t j = 0; j < q; ++j)
                row[j] += bk[j] * aik;
        }
    }
}

double determinant(double* m, std::size_t n) {
    double d = 1;
    for (std::size_t c = 0; c < n; ++c) {
        const std::size_t p = choosePivot(m, n, c, n, c);
        if (p == n) return 0;
        if (p != c) {
            swapRows(m, n, c, p, c, n);
            d = -d;
        }
        const double* pivotRow = m + c * n;
        d *= pivotRow[c];
        for (std::size_t i = c + 1; i < n; ++i) {
            double* row = m + i * n;
            const double f = row[c] / pivotRow[c];
            subtractMultiple(row, pivotRow, f, c + 1, n);
        }
    }
    return d;
}

bool inverse(const double* a, std::size_t n, double* out) {
    // W = [A | I], n x 2n.
    const std::size_t w2 = 2 * n;
    AlignedWork w(n * w2);
    for (std::size_t i = 0; i < n; ++i) {
        std::copy(a + i * n, a + (i + 1) * n, w.data() + i * w2);
        w[i * w2 + n + i] = 1;
    }
    double* wm = w.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t p = choosePivot(wm, w2, i, n, i);
        if (p == n) return false;
        if (p != i) swapRows(wm, w2, i, p, 0, w2);
        double* pivotRow = wm + i * w2;
        // Columns up to i of the left half are never read again once this
        // step is done (pivots and factors come from later columns, the
        // result from the right half), so the division and the row
        // operations leave them out; every element that is read later gets
        // exactly its division and subtractions.
        const double pivot = pivotRow[i];
        for (std::size_t j = i + 1; j < w2; ++j)
            pivotRow[j] /= pivot;
        pivotRow[i] = 1;
        for (std::size_t l = 0; l < n; ++l) {
            if (l == i) continue;
            double* row = wm + l * w2;
            const double f = row[i];
            subtractMultiple(row, pivotRow, f, i + 1, w2);
        }
    }
    for (std::size_t i = 0; i < n; ++i)
        std::copy(wm + i * w2 + n, wm + (i + 1) * w2, out + i * n);
    return true;
}

bool solve(const double* a, const double* b, std::size_t n, double* x) {
    // W = [A | b], n x (n + 1).
    const std::size_t w1 = n + 1;
    AlignedWork w(n * w1);
    for (std::size_t i = 0; i < n; ++i) {
        std::copy(a + i * n, a + (i + 1) * n, w.data() + i * w1);
        w[i * w1 + n] = b[i];
    }
    double* wm = w.data();
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t p = choosePivot(wm, w1, i, n, i);
        if (p == n) return false;
        if (p != i) swapRows(wm, w1, i, p, i, w1);
        const double* pivotRow = wm + i * w1;
        for (std::size_t j = i + 1; j < n; ++j) {
            double* row = wm + j * w1;
            const double f = row[i] / pivotRow[i];
            subtractMultiple(row, pivotRow, f, i + 1, w1);
        }
    }
    for (std::size_t i = n; i-- > 0;) {
        const double* row = wm + i * w1;
        double s = row[n];
        for (std::size_t k = i + 1; k < n; ++k)
            s -= row[k] * x[k];
        x[i] = s / row[i];
    }
    return true;
}

std::size_t rank(double* m, std::size_t rows, std::size_t cols) {
    std::size_t r = 0;
    for (std::size_t c = 0; c < cols && r < rows; ++c) {
        if (r == rows - 1) {
            if (std::fabs(m[r * cols + c]) >= kTiny) r = rows;
            continue;
        }
        const std::size_t p = choosePivot(m, cols, r, rows, c);
        if (p == rows) continue;
        swapRows(m, cols, r, p, c, cols);
        const double* pivotRow = m + r * cols;
        for (std::size_t k = r + 1; k < rows; ++k) {
            double* row = m + k * cols;
            const double f = row[c] / pivotRow[c];
            row[c] = row[c] - pivotRow[c] * f;
            subtractMultiple(row, pivotRow, f, c + 1, cols);
        }
        ++r;
    }
    return r;
}

// ---- Decompositions and spectra ----

bool luDecompose(const double* a, std::size_t n, double* l, double* u) {
    // lt holds L transposed (lt[k * n + i] = L(i, k)) so that the sums of
    // step d run along contiguous rows; s holds one sum per element, each
    // added in increasing index order.
    std::vector<double> lt(n * n, 0.0), s(n);
    std::fill(u, u + n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        // a. U(i, j) = A(i, j) - sum over k < i of L(i, k) U(k, j), j >= i.
        std::fill(s.begin() + static_cast<std::ptrdiff_t>(i), s.end(), 0.0);
        for (std::size_t k = 0; k < i; ++k) {
            const double lik = lt[k * n + i];
            const double* uk = u + k * n;
            for (std::size_t j = i; j < n; ++j)
                s[j] += lik * uk[j];
        }
        double* ui = u + i * n;
        for (std::size_t j = i; j < n; ++j)
            ui[j] = a[i * n + j] - s[j];
        // b. The pivot.
        const double pivot = ui[i];
        if (!(std::fabs(pivot) >= kTiny)) return false;
        // c, d. L(i, i) = 1; L(k, i) = (A(k, i) - sum over l < i of
        // L(k, l) U(l, i)) / U(i, i) for k > i.
        lt[i * n + i] = 1;
        std::fill(s.begin() + static_cast<std::ptrdiff_t>(i + 1), s.end(), 0.0);
        for (std::size_t k = 0; k < i; ++k) {
            const double uki = u[k * n + i];
            const double* lk = lt.data() + k * n;
            for (std::size_t r = i + 1; r < n; ++r)
                s[r] += lk[r] * uki;
        }
        double* li = lt.data() + i * n;
        for (std::size_t r = i + 1; r < n; ++r)
            li[r] = (a[r * n + i] - s[r]) / pivot;
    }
    transpose(lt.data(), n, n, l);
    return true;
}

bool qrDecompose(const double* a, std::size_t m, std::size_t n, double* q, double* r) {
    std::copy(a, a + m * n, q);
    std::fill(r, r + n * n, 0.0);
    // t holds R(j, o) for every later column o: each is its own sum over the
    // rows in order, so they are gathered row by row.
    std::vector<double> t(n);
    for (std::size_t j = 0; j < n; ++j) {
        double ss = 0;
        for (std::size_t k = 0; k < m; ++k)
            ss += q[k * n + j] * q[k * n + j];
        const double norm = std::sqrt(ss);
        if (!(norm >= kTiny)) return false;
        r[j * n + j] = norm;
        for (std::size_t k = 0; k < m; ++k)
            q[k * n + j] /= norm;
        std::fill(t.begin() + static_cast<std::ptrdiff_t>(j + 1), t.end(), 0.0);
        for (std::size_t k = 0; k < m; ++k) {
            const double qkj = q[k * n + j];
            const double* row = q + k * n;
            for (std::size_t o = j + 1; o < n; ++o)
                t[o] += qkj * row[o];
        }
        for (std::size_t o = j + 1; o < n; ++o)
            r[j * n + o] = t[o];
        for (std::size_t k = 0; k < m; ++k) {
            double* row = q + k * n;
            const double qkj = row[j];
            for (std::size_t o = j + 1; o < n; ++o)
                row[o] -= t[o] * qkj;
        }
    }
    return true;
}

bool cholesky(const double* a, std::size_t n, double* l) {
    // Column by column on L transposed (lt[k * n + i] = L(i, k)): every
    // element is computed from the same terms in the same order as row by
    // row, and the first diagonal remainder that fails is the same.
    std::vector<double> lt(n * n, 0.0), s(n);
    for (std::size_t j = 0; j < n; ++j) {
        std::fill(s.begin() + static_cast<std::ptrdiff_t>(j), s.end(), 0.0);
        for (std::size_t k = 0; k < j; ++k) {
            const double* lk = lt.data() + k * n;
            const double ljk = lk[j];
            for (std::size_t i = j; i < n; ++i)
                s[i] += lk[i] * ljk;
        }
        const double d = a[j * n + j] - s[j];
        if (!(d > kTiny)) return false;
        const double ljj = std::sqrt(d);
        double* lj = lt.data() + j * n;
        lj[j] = ljj;
        for (std::size_t i = j + 1; i < n; ++i)
            lj[i] = (a[i * n + j] - s[i]) / ljj;
    }
    transpose(lt.data(), n, n, l);
    return true;
}

namespace {

bool sameBits(double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; }

// The first largest of |x[0..count)| as the strictly-greater scan from 0
// finds it (NaN never counts); value 0 and position count when none is
// above 0. Two passes: the largest magnitude with four running maxima side
// by side (the order does not matter for a maximum), then its first
// position.
struct Largest {
    double value;
    std::size_t at;
};

Largest largestMagnitude(const double* x, std::size_t count) {
    double m0 = 0, m1 = 0, m2 = 0, m3 = 0;
    std::size_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const double v0 = std::fabs(x[i]), v1 = std::fabs(x[i + 1]);
        const double v2 = std::fabs(x[i + 2]), v3 = std::fabs(x[i + 3]);
        m0 = v0 > m0 ? v0 : m0;
        m1 = v1 > m1 ? v1 : m1;
        m2 = v2 > m2 ? v2 : m2;
        m3 = v3 > m3 ? v3 : m3;
    }
    for (; i < count; ++i) {
        const double v = std::fabs(x[i]);
        m0 = v > m0 ? v : m0;
    }
    const double best = std::max(std::max(m0, m1), std::max(m2, m3));
    if (!(best > 0)) return {0, count};
    std::size_t at = 0;
    while (std::fabs(x[at]) != best)
        ++at;
    return {best, at};
}

// The state of the Jacobi iteration. m is the full matrix (both triangles,
// kept equal pairwise once rotated); vt is V transposed, so that a rotation
// works on two contiguous rows of it. rowMax/rowArg hold, for each row k,
// the largest magnitude above the diagonal and its first column, so that
// the pivot is found in O(n) and kept up to date in O(n) per rotation.
class Jacobi {
  public:
    Jacobi(const double* a, std::size_t n)
        : n_(n), m_(a, a + n * n), vt_(n * n, 0.0), symmetricRow_(n), rowMax_(n, 0.0),
          rowArg_(n, kNone) {
        for (std::size_t i = 0; i < n; ++i)
            vt_[i * n + i] = 1;
        for (std::size_t p = 0; p < n; ++p) {
            bool same = true;
            for (std::size_t k = 0; k < n && same; ++k)
                same = sameBits(m_[p * n + k], m_[k * n + p]);
            symmetricRow_[p] = same;
        }
        for (std::size_t k = 0; k + 1 < n; ++k)
            rescan(k);
    }

    void run() {
        const std::size_t limit = 50 * n_ * n_;
        for (std::size_t iter = 0; iter < limit; ++iter) {
            // Rows in order, strictly greater: the first largest element in
            // row-major order. Starting from 0 means NaN is never chosen.
            const Largest best = largestMagnitude(rowMax_.data(), n_ - 1);
            if (best.at == n_ - 1 || best.value < kJacobiStop) break;
            rotate(best.at, rowArg_[best.at]);
        }
    }

    // Values sorted descending by selection, columns of V swapped alongside.
    void finish(double* values, double* vectors) {
        const std::size_t n = n_;
        for (std::size_t i = 0; i < n; ++i)
            values[i] = m_[i * n + i];
        for (std::size_t j = 0; j + 1 < n; ++j) {
            std::size_t best = j;
            for (std::size_t i = j + 1; i < n; ++i)
                if (values[i] > values[best]) best = i;
            if (best != j) {
                std::swap(values[j], values[best]);
                swapRows(vt_.data(), n, j, best, 0, n);
            }
        }
        transpose(vt_.data(), n, n, vectors);
    }

  private:
    static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

    void rescan(std::size_t k) {
        const Largest best = largestMagnitude(m_.data() + k * n_ + k + 1, n_ - k - 1);
        rowMax_[k] = best.value;
        rowArg_[k] = best.value > 0 ? k + 1 + best.at : kNone;
    }

    // Row k's element in column j (j > k) changed to x, and it is not the
    // row's current choice.
    void changed(std::size_t k, std::size_t j, double x) {
        const double v = std::fabs(x);
        const double r = rowMax_[k];
        const bool take = (v > r) | ((v == r) & (v > 0) & (j < rowArg_[k]));
        rowMax_[k] = take ? v : rowMax_[k];
        rowArg_[k] = take ? j : rowArg_[k];
    }

    // Row k's current choice, column j, changed to x: when it did not get
    // smaller it stays the first largest; otherwise the row is scanned again.
    void choiceChanged(std::size_t k, double x) {
        const double v = std::fabs(x);
        if (v >= rowMax_[k])
            rowMax_[k] = v;
        else
            rescan(k);
    }

    void rotate(std::size_t p, std::size_t q) {
        const std::size_t n = n_;
        double* m = m_.data();
        double* rp = m + p * n;
        double* rq = m + q * n;
        const double apq = rp[q], app = rp[p], aqq = rq[q];
        const double theta = (aqq - app) / (2 * apq);
        const double t = theta >= 0 ? 1 / (theta + std::sqrt(theta * theta + 1))
                                    : -1 / (std::sqrt(theta * theta + 1) - theta);
        const double c = 1 / std::sqrt(t * t + 1);
        const double s = t * c;

        // The rotation reads column p and column q (M(k, p), M(k, q)). Once
        // an index has been rotated its row equals its column; before that
        // the column is gathered into the row, whose old values are all
        // overwritten below.
        for (std::size_t idx : {p, q}) {
            if (symmetricRow_[idx]) continue;
            double* row = m + idx * n;
            for (std::size_t k = 0; k < n; ++k)
                row[k] = m[k * n + idx];
            symmetricRow_[idx] = true;
        }
        for (std::size_t k = 0; k < n; ++k) {
            const double x = rp[k], y = rq[k];
            rp[k] = c * x - s * y;
            rq[k] = s * x + c * y;
        }
        rp[p] = app - t * apq;
        rq[q] = aqq + t * apq;
        rp[q] = 0;
        rq[p] = 0;
        double* vp = vt_.data() + p * n;
        double* vq = vt_.data() + q * n;
        for (std::size_t k = 0; k < n; ++k) {
            const double x = vp[k], y = vq[k];
            vp[k] = c * x - s * y;
            vq[k] = s * x + c * y;
        }

        // Columns p and q take the rows' new values; with them the row
        // maxima: rows p and q changed throughout, every other row k < q in
        // column q, and in column p when k < p.
        if (p + 1 < n) rescan(p);
        if (q + 1 < n) rescan(q);
        for (std::size_t k = 0; k < q; ++k) {
            if (k == p) continue;
            const double x = rp[k], y = rq[k];
            m[k * n + p] = x;
            m[k * n + q] = y;
            const std::size_t arg = rowArg_[k];
            if (arg == p) {
                choiceChanged(k, x);
                changed(k, q, y);
            } else if (arg == q) {
                // Column p comes first: its element may now tie or pass.
                choiceChanged(k, y);
                if (k < p && rowArg_[k] == q) changed(k, p, x);
            } else {
                if (k < p) changed(k, p, x);
                changed(k, q, y);
            }
        }
        for (std::size_t k = q + 1; k < n; ++k) {
            m[k * n + p] = rp[k];
            m[k * n + q] = rq[k];
        }
    }

    std::size_t n_;
    std::vector<double> m_, vt_;
    std::vector<char> symmetricRow_;
    std::vector<double> rowMax_;
    std::vector<std::size_t> rowArg_;
};

} // namespace

void jacobiEigen(const double* a, std::size_t n, double* values, double* vectors) {
    if (n == 0) return;
    Jacobi j(a, n);
    j.run();
    j.finish(values, vectors);
}

} // namespace qv::mx
