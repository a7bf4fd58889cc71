// Matrix kernels: pure functions on contiguous row-major storage of doubles.
//
// An m x n matrix is m * n doubles, element (i, j) at i * n + j; a vector is
// its elements in order. Nothing here knows the interpreter: callers check
// shapes and sizes, allocate the outputs and report failures.
//
// Every kernel performs exactly the arithmetic of the method its comment
// names, in that order for each element, so results agree to the last bit
// on every machine (the build forbids fused multiply-add). Loops are
// arranged for the cache and for vector units only where that leaves the
// sequence of operations on each element unchanged. Sums start at 0 and add
// their terms in increasing index order.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qv::mx {

// A pivot (or diagonal, or column norm) whose magnitude is below this counts
// as zero; so does one that is not a number.
inline constexpr double kTiny = 1e-12;
// The off-diagonal magnitude below which the Jacobi iteration stops.
inline constexpr double kJacobiStop = 1e-13;

// ---- Creation and reshaping ----

void identity(double* out, std::size_t n);
// n >= 1 points: a alone for n = 1; otherwise i * ((b - a) / (n - 1)) + a,
// the last point exactly b.
void linspace(double a, double b, std::size_t n, double* out);
void transpose(const double* src, std::size_t rows, std::size_t cols, double* out);
// out(i, j) = v(i) * w(j).
void outer(const double* v, std::size_t m, const double* w, std::size_t n, double* out);
// out(i, j) = v(i)^j: 1, then each element the previous one times v(i).
void vandermonde(const double* v, std::size_t n, std::size_t cols, double* out);
// The (v(1)w(2) - v(2)w(1), v(2)w(0) - w(2)v(0), w(1)v(0) - v(1)w(0)) product.
void cross(const double* v, const double* w, double* out);

// ---- Element by element ----

void add(const double* a, const double* b, std::size_t count, double* out);
void subtract(const double* a, const double* b, std::size_t count, double* out);
void hadamard(const double* a, const double* b, std::size_t count, double* out);
// Quotients in order up to the first divisor equal to 0; returns its
// position (count when there is none). Elements from there on are left as
// they are.
std::size_t divideElements(const double* a, const double* b, std::size_t count, double* out);
void powElements(const double* a, double x, std::size_t count, double* out);
void scale(const double* a, double k, std::size_t count, double* out);

// ---- Reductions and comparisons ----

double sum(const double* a, std::size_t count);     // 0 for none
double product(const double* a, std::size_t count); // 1 for none
double minimum(const double* a, std::size_t count); // 0 for none; strictly smaller replaces
double maximum(const double* a, std::size_t count); // 0 for none; strictly larger replaces
double norm(const double* a, std::size_t count);    // sqrt of the sum of squares
double trace(const double* a, std::size_t rows, std::size_t cols);
double dot(const double* v, const double* w, std::size_t count);
// Elements equal (a == b, so equal infinities match) or within tol.
bool nearlyEqual(double a, double b, double tol);
bool allNearlyEqual(const double* a, const double* b, std::size_t count, double tol);
// |A(i, j) - A(j, i)| <= tol (or equal) for every i < j of an n x n matrix.
bool isSymmetric(const double* a, std::size_t n, double tol);

// ---- Products, determinant, inverse, solving, rank ----
//
// The pivot rule of the eliminations: among rows r..last of column c, start
// with row r and take a later row only when its magnitude is strictly
// greater (the upper row wins ties); the pivot is unusable when the chosen
// magnitude is below kTiny or is not a number. The threshold is absolute:
// a well-conditioned matrix whose entries are all tiny (say 1e-13 I) counts
// as singular, and a NaN in the first candidate row makes the column
// unusable even when a row below holds a usable number.

// out (m x q) = a (m x p) * b (p x q), i-k-j order: for each row i and each
// k in order, a(i, k) times row k of b is added to row i of the result;
// an a(i, k) that is exactly 0 is skipped, so an infinite or NaN element of
// b contributes nothing where the matching element of a is 0. out must not
// overlap a or b.
void matrixProduct(const double* a, const double* b, double* out, std::size_t m, std::size_t p,
                   std::size_t q);

// Elimination with partial pivoting on work (n x n, destroyed); 0 when a
// pivot is unusable, even if the true determinant is not 0.
double determinant(double* work, std::size_t n);

// Gauss-Jordan on [A | I]; false when a pivot is unusable. out: n x n.
bool inverse(const double* a, std::size_t n, double* out);

// Forward elimination with partial pivoting on [A | b], then back
// substitution; false when a pivot is unusable. x: n elements.
bool solve(const double* a, const double* b, std::size_t n, double* x);

// Rank by elimination with the pivot rule on work (m x n, destroyed).
std::size_t rank(double* work, std::size_t m, std::size_t n);

// ---- Decompositions and spectra ----

// Doolittle without row exchanges: l unit lower, u upper, a = l * u (each
// n x n, fully written). False when a diagonal element of u is below kTiny
// in magnitude or not a number, so it fails on matrices that need a row
// exchange ([[0, 1], [1, 0]]) and on those whose pivots are merely tiny,
// even when they are invertible.
bool luDecompose(const double* a, std::size_t n, double* l, double* u);

// Modified Gram-Schmidt on a (m x n, m >= n): q (m x n) with orthonormal
// columns, r (n x n) upper triangular with positive diagonal. False when a
// column's remaining norm is below kTiny (an absolute test: a matrix scaled
// down far enough counts as dependent) or not a number. Gram-Schmidt loses
// orthogonality on ill-conditioned columns; there is no reorthogonalisation.
bool qrDecompose(const double* a, std::size_t m, std::size_t n, double* q, double* r);

// Cholesky, row by row, reading the lower triangle of a: l (n x n) lower
// triangular with l * l^T = a. False when a diagonal remainder is not above
// kTiny (so a positive definite matrix with a remainder that small fails).
bool cholesky(const double* a, std::size_t n, double* l);

// Classical Jacobi: each rotation removes the off-diagonal element of
// largest magnitude (the first one in row-major order on ties; NaN elements
// are never chosen) until that magnitude is below kJacobiStop or 50 n^2
// rotations were made, whichever comes first; the limit is reached
// silently and the current approximation is returned. The stop is
// absolute, so the last rotations may polish entries far below the
// matrix's own rounding level. values (n): the diagonal, sorted descending
// by selection (the first largest on ties); vectors (n x n): column j
// belongs to values[j]. Only the upper triangle chooses pivots; a slightly
// unsymmetric a is rotated as given.
void jacobiEigen(const double* a, std::size_t n, double* values, double* vectors);

} // namespace qv::mx
