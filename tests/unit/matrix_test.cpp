// The matrix kernels.
//
// Two kinds of check: results against reference values computed once with
// numpy (LAPACK) for fixed matrices, within a relative tolerance; and, on
// many random matrices, bit-for-bit agreement with plain transcriptions of
// each method written below in the most direct loop order. The second kind
// is what keeps the kernels' cache-friendly loops honest: they must
// perform the very same operations on every element.
#include "lib/matrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace qv {
namespace {

using Mat = std::vector<double>;
const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// The tolerance is relative only for magnitudes above 1 and absolute below: a wanted 29.25 with
// rel 1e-15 allows about 2.9e-14, while a wanted 0 still allows 1e-15. Entries that must be
// exactly zero therefore need a separate EXPECT_EQ. A size mismatch leaves this helper only; the
// calling test goes on.
void expectNear(const Mat& got, const Mat& want, double rel, const char* what) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        EXPECT_NEAR(got[i], want[i], rel * std::max(1.0, std::fabs(want[i])))
            << what << " element " << i;
}

// Bit for bit, except that any NaN matches any NaN: which operand's NaN an
// addition passes on depends on the order the compiler puts commuting
// operands in, and nothing a script can do shows a NaN's sign or payload.
bool sameBits(double a, double b) {
    // The byte comparison tells 0.0 from -0.0, which == would treat as equal, so a kernel that
    // produces the wrong sign of zero is caught.
    return (std::isnan(a) && std::isnan(b)) || std::memcmp(&a, &b, sizeof a) == 0;
}

// Stops at the first differing element, because one early rounding difference usually spreads to
// many later ones. The trial number names the matrix to look at, since every run draws the same
// sequence.
void expectSameBits(const Mat& got, const Mat& want, const char* what, int trial) {
    ASSERT_EQ(got.size(), want.size()) << what;
    for (std::size_t i = 0; i < got.size(); ++i)
        ASSERT_TRUE(sameBits(got[i], want[i])) << what << " trial " << trial << " element " << i
                                               << ": " << got[i] << " vs " << want[i];
}

// Row-major throughout: a is m by p, b is p by q and the result is m by q.
Mat multiply(const Mat& a, const Mat& b, std::size_t m, std::size_t p, std::size_t q) {
    Mat c(m * q);
    mx::matrixProduct(a.data(), b.data(), c.data(), m, p, q);
    return c;
}

Mat transposed(const Mat& a, std::size_t rows, std::size_t cols) {
    Mat t(a.size());
    mx::transpose(a.data(), rows, cols, t.data());
    return t;
}

// ---- Fixed matrices against numpy ----

const Mat kA = {4, -2, 1, 3, 3, 6, -4, 2, 2, 1, 8, -5, 1, -3, 2, 7};
// Symmetric and positive definite, and shared by the Cholesky, LU and Jacobi tests. Changing an
// element means changing its mirror image too and computing the Cholesky and eigenvalue references
// again; the LU test only multiplies its factors back.
const Mat kSpd = {6, 2, 1, 0.5, 2, 5, 2, 1, 1, 2, 4, 1.5, 0.5, 1, 1.5, 3};

TEST(MatrixKernels, ProductDeterminantInverseSolveAgreeWithNumpy) {
    const Mat b = {1.5, -2, 0.25, 0, 3, 1, -1, 0.5, 2, 2, -1, 4};
    expectNear(multiply(kA, b, 4, 4, 3),
               {11.0, -16.5, 13.0, 12.5, 8.0, 6.75, -15.0, 8.0, -2.5, 13.5, -17.0, 29.25}, 1e-15,
               "product");

    // kA is const and used again below, so the determinant gets a copy of its own to work on.
    Mat work = kA;
    EXPECT_NEAR(mx::determinant(work.data(), 4), 1653.9999999999984, 1654 * 1e-13);

    Mat inv(16);
    ASSERT_TRUE(mx::inverse(kA.data(), 4, inv.data()));
    expectNear(inv,
               {0.25151148730350664, 0.02781136638452237, 0.009673518742442561,
                -0.10882708585247884, -0.1608222490931076, 0.14087061668681983, 0.07073760580411124,
                0.0792019347037485, -0.09189842805320436, 0.009068923821039908, 0.11185006045949215,
                0.11668681983071344, -0.07859733978234583, 0.05380894800483676,
                -0.0030229746070133024, 0.15900846432889962},
               1e-13, "inverse");

    // One right-hand side with one entry per row of kA; the result is the x for which kA times x
    // gives this vector.
    const Mat rhs = {1, -2, 3, 0.5};
    Mat x(4);
    ASSERT_TRUE(mx::solve(kA.data(), rhs.data(), 4, x.data()));
    expectNear(x,
               {0.17049576783555012, -0.1907496977025393, 0.283857315598549, -0.11577992744860942},
               1e-13, "solve");
}

TEST(MatrixKernels, CholeskyAgreesWithNumpy) {
    // The first entries can be followed by hand: sqrt(6) = 2.449, then 2 / 2.449 = 0.816, then
    // sqrt(5 - 0.667) = 2.082.
    Mat l(16);
    ASSERT_TRUE(mx::cholesky(kSpd.data(), 4, l.data()));
    expectNear(l,
               {2.449489742783178, 0.0, 0.0, 0.0, 0.8164965809277261, 2.0816659994661326, 0.0, 0.0,
                0.4082482904638631, 0.8006407690254357, 1.786703022974913, 0.0, 0.20412414523193154,
                0.40032038451271784, 0.6135064596962051, 1.556176965189998},
               1e-14, "cholesky");
}

TEST(MatrixKernels, QrAgreesWithNumpyAfterTheSignsOfRArePositive) {
    // numpy's Householder QR with each column of Q and row of R flipped so
    // that diag(R) > 0, which makes the factorisation unique.
    const Mat a = {1, 2, 3, 4, 5, 6.5, 7, 8.5, 9, -1, 0, 2, 3, -2, 1};
    // Q has the shape of the input, 5 by 3, and R is 3 by 3. The first column (1, 4, 7, -1, 3) has
    // the squared length 76, so R starts with sqrt(76) = 8.7178.
    Mat q(15), r(9);
    ASSERT_TRUE(mx::qrDecompose(a.data(), 5, 3, q.data(), r.data()));
    expectNear(q,
               {0.11470786693528079, 0.18302430563731797, 0.35561700675811625, 0.45883146774112343,
                0.18661301751255985, 0.29544303389105814, 0.8029550685469661, 0.281115763560587,
                -0.20199868875797755, -0.11470786693528086, 0.18063183105382402, 0.8305888138095779,
                0.34412360080584253, -0.9055516298526143, 0.23573016426435695},
               1e-13, "Q");
    expectNear(r,
               {8.717797887081348, 8.660443953613706, 10.66783162498112, 0, 5.49970094880765,
                3.7478114350439107, 0, 0, 3.0661503336279425},
               1e-13, "R");
    // expectNear would accept a residue of up to 1e-13 here; below the diagonal R has to be
    // exactly zero.
    for (std::size_t i = 1; i < 3; ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_EQ(r[i * 3 + j], 0.0);
}

TEST(MatrixKernels, LuReproducesTheMatrixWithUnitLowerAndUpperFactors) {
    // No reference factors are listed: a unit diagonal in L, zeros on the far side of each factor
    // and the product L*U together fix the factorisation of this matrix.
    Mat l(16), u(16);
    ASSERT_TRUE(mx::luDecompose(kSpd.data(), 4, l.data(), u.data()));
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(l[i * 4 + i], 1.0);
        // For j > i, the first check looks above the diagonal of L and the second, with its
        // indices exchanged, below the diagonal of U.
        for (std::size_t j = i + 1; j < 4; ++j) {
            EXPECT_EQ(l[i * 4 + j], 0.0);
            EXPECT_EQ(u[j * 4 + i], 0.0);
        }
    }
    expectNear(multiply(l, u, 4, 4, 4), kSpd, 1e-14, "L*U");
}

TEST(MatrixKernels, JacobiAgreesWithNumpyEigh) {
    // The eigenvalues are expected in descending order, and column j of the vectors belongs to
    // value j, so the reference columns are listed in that order too.
    Mat vals(4), vecs(16);
    mx::jacobiEigen(kSpd.data(), 4, vals.data(), vecs.data());
    expectNear(vals, {8.940665749088911, 4.508872344229276, 2.7118167779113285, 1.8386451287704857},
               1e-13, "eigenvalues");
    const Mat numpyVecs = {
        -0.6063997780555622, -0.7454154912018008, -0.2751351603596051, -0.030589184108713714,
        -0.6018686370000775, 0.20866770110414923, 0.7355456096296497,  0.23061784507302333,
        -0.4468872654930393, 0.5000018507882604,  -0.2939760557720623, -0.6810785562482267,
        -0.2651890361798302, 0.38834480194873366, -0.544840690772213,  0.6942706327998247};
    // Eigenvectors are fixed up to their sign.
    for (std::size_t j = 0; j < 4; ++j) {
        // The sign is taken from the first component of each vector. This works because no
        // reference vector starts near zero (the smallest is about 0.03); with a new matrix, a
        // tiny first component could pick the wrong sign.
        const double sign = vecs[j] * numpyVecs[j] < 0 ? -1 : 1;
        for (std::size_t k = 0; k < 4; ++k)
            EXPECT_NEAR(sign * vecs[k * 4 + j], numpyVecs[k * 4 + j], 1e-12)
                << "vector " << j << " element " << k;
    }
}

TEST(MatrixKernels, CasesWorkedByHand) {
    Mat m = {1, 2, 3, 4};
    EXPECT_EQ(mx::determinant(m.data(), 2), -2.0); // swap, pivots 3 and 2/3
    // 1e-13 lies under the pivot threshold of 1e-12, so the result is exactly 0 and not 1e-13.
    Mat tiny = {1e-13};
    EXPECT_EQ(mx::determinant(tiny.data(), 1), 0.0);

    Mat inv(4);
    // The second row is twice the first, so elimination leaves 0 as the second pivot and the
    // inverse is refused.
    const Mat singular = {1, 2, 2, 4};
    EXPECT_FALSE(mx::inverse(singular.data(), 2, inv.data()));
    // The determinant is 4*6 - 7*2 = 10, so the inverse is {6, -7, -2, 4} divided by 10.
    const Mat a = {4, 7, 2, 6};
    ASSERT_TRUE(mx::inverse(a.data(), 2, inv.data()));
    expectNear(inv, {0.6, -0.7, -0.2, 0.4}, 1e-15, "inverse 2x2");

    Mat lower(4), upper(4);
    // The multiplier is 6 / 4 = 1.5 and the second pivot is 3 - 1.5*3 = -1.5. These values are
    // exact in binary, so the factors are compared with ==.
    const Mat lu = {4, 3, 6, 3};
    ASSERT_TRUE(mx::luDecompose(lu.data(), 2, lower.data(), upper.data()));
    EXPECT_EQ(lower, (Mat{1, 0, 1.5, 1}));
    EXPECT_EQ(upper, (Mat{4, 3, 0, -1.5}));
    // This matrix is invertible, but the LU method exchanges no rows, so the zero in the top left
    // corner ends it at once.
    const Mat exchange = {0, 1, 1, 0};
    EXPECT_FALSE(mx::luDecompose(exchange.data(), 2, lower.data(), upper.data()));

    Mat q(4), r(4);
    // The second column is twice the first; once its projection is taken away, practically nothing
    // is left to normalise.
    const Mat dependent = {1, 2, 2, 4};
    EXPECT_FALSE(mx::qrDecompose(dependent.data(), 2, 2, q.data(), r.data()));
    // The first step gives L entries 1 and 2, which leaves 1 - 2*2 = -3 under the second square
    // root.
    const Mat notPositive = {1, 2, 2, 1};
    EXPECT_FALSE(mx::cholesky(notPositive.data(), 2, lower.data()));

    Mat z = {0, 0, 0, 0, 0, 0};
    EXPECT_EQ(mx::rank(z.data(), 3, 2), 0u);
    // Elimination with the pivot 2 leaves 2 - 0.5*4 = 0 in the last row, so only one pivot counts.
    Mat one = {1, 2, 2, 4};
    EXPECT_EQ(mx::rank(one.data(), 2, 2), 1u);

    // diag(1, 5, 3): values descending, the identity's columns permuted.
    const Mat d = {1, 0, 0, 0, 5, 0, 0, 0, 3};
    // There is nothing to rotate, so this shows the sorting alone: 1, 5, 3 becomes 5, 1, 3 and
    // then 5, 3, 1. The columns move along, which puts the unit vectors in the order second,
    // third, first.
    Mat vals(3), vecs(9);
    mx::jacobiEigen(d.data(), 3, vals.data(), vecs.data());
    EXPECT_EQ(vals, (Mat{5, 3, 1}));
    EXPECT_EQ(vecs, (Mat{0, 0, 1, 1, 0, 0, 0, 1, 0}));

    Mat v(3);
    const Mat e1 = {1, 0, 0}, e2 = {0, 1, 0};
    // The order of the operands matters: e2 x e1 would give {0, 0, -1}.
    mx::cross(e1.data(), e2.data(), v.data());
    EXPECT_EQ(v, (Mat{0, 0, 1}));
}

// ---- Plain transcriptions of the methods ----

double at(const Mat& m, std::size_t cols, std::size_t i, std::size_t j) { return m[i * cols + j]; }

// The pivot rule: start with row r, take a later row only when strictly greater.
std::size_t pivotRow(const Mat& m, std::size_t cols, std::size_t r, std::size_t rows, std::size_t c,
                     bool& usable) {
    // Only rows r and below are candidates, since the rows above already hold earlier pivots. On a
    // tie the upper row stays, and a kernel that chose the lower one would round differently from
    // there on.
    std::size_t p = r;
    double best = std::fabs(at(m, cols, r, c));
    for (std::size_t i = r + 1; i < rows; ++i)
        if (std::fabs(at(m, cols, i, c)) > best) {
            best = std::fabs(at(m, cols, i, c));
            p = i;
        }
    // NaN needs its own test because it is not below the threshold either. A NaN in row r stays
    // the best, as nothing compares greater than it, and makes the column unusable. A NaN further
    // down never wins the comparison and is passed over. Infinity counts as usable.
    usable = !(best < 1e-12) && !std::isnan(best);
    return p;
}

// Also moves the columns left of the pivot and, for the inverse, the right half that starts as the
// identity and has to follow every exchange.
void swapWholeRows(Mat& m, std::size_t cols, std::size_t a, std::size_t b) {
    for (std::size_t j = 0; j < cols; ++j)
        std::swap(m[a * cols + j], m[b * cols + j]);
}

Mat plainProduct(const Mat& a, const Mat& b, std::size_t m, std::size_t p, std::size_t q) {
    Mat w(m * q, 0.0);
    for (std::size_t i = 0; i < m; ++i)
        for (std::size_t k = 0; k < p; ++k) {
            double x = a[i * p + k];
            // The skip changes results and not just speed: 0 times infinity or NaN would put a NaN
            // into the sum. It also applies to -0.0, while a NaN in A does not equal 0 and so is
            // multiplied.
            if (x == 0) continue;
            for (std::size_t j = 0; j < q; ++j)
                w[i * q + j] += b[k * q + j] * x;
        }
    return w;
}

// Takes the matrix by value because the elimination overwrites it. The result is the product of
// the pivots, with the sign turned at each row exchange; an unusable pivot makes it 0, even when
// that pivot is NaN.
double plainDeterminant(Mat m, std::size_t n) {
    double d = 1;
    for (std::size_t c = 0; c < n; ++c) {
        bool usable;
        std::size_t p = pivotRow(m, n, c, n, c, usable);
        if (!usable) return 0;
        if (p != c) {
            swapWholeRows(m, n, c, p);
            d = -d;
        }
        d *= m[c * n + c];
        for (std::size_t i = c + 1; i < n; ++i) {
            // Column c below the pivot is not cleared: the later steps only read columns to its
            // right, so the old values do no harm.
            double f = m[i * n + c] / m[c * n + c];
            for (std::size_t j = c + 1; j < n; ++j)
                m[i * n + j] -= f * m[c * n + j];
        }
    }
    return d;
}

// Gauss-Jordan on the n by 2n matrix [A | I]. Turning the left half into the identity turns the
// right half into the inverse. On failure out is left as it was.
bool plainInverse(const Mat& a, std::size_t n, Mat& out) {
    const std::size_t w2 = 2 * n;
    Mat w(n * w2, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j)
            w[i * w2 + j] = a[i * n + j];
        w[i * w2 + n + i] = 1;
    }
    for (std::size_t i = 0; i < n; ++i) {
        bool usable;
        std::size_t p = pivotRow(w, w2, i, n, i, usable);
        if (!usable) return false;
        if (p != i) swapWholeRows(w, w2, i, p);
        // Kept in a variable because the loop replaces w[i][i] itself by 1; dividing by the
        // element directly would leave all columns after it unscaled.
        double pivot = w[i * w2 + i];
        for (std::size_t j = 0; j < w2; ++j)
            w[i * w2 + j] /= pivot;
        // Rows above the pivot are cleared as well as those below, so no back substitution is
        // needed.
        for (std::size_t l = 0; l < n; ++l) {
            if (l == i) continue;
            // Saved before the loop, which overwrites this very element when j reaches i.
            double f = w[l * w2 + i];
            for (std::size_t j = 0; j < w2; ++j)
                w[l * w2 + j] -= f * w[i * w2 + j];
        }
    }
    out.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < n; ++j)
            out[i * n + j] = w[i * w2 + n + j];
    return true;
}

// Gaussian elimination on A with b as an extra column, then back substitution. For {2, 1, 1, 3}
// and {3, 5} the factor is 0.5, the last row becomes 2.5 and 3.5, and so x[1] = 1.4 and x[0] = (3
// - 1.4) / 2 = 0.8. On failure x is left as it was.
bool plainSolve(const Mat& a, const Mat& b, std::size_t n, Mat& x) {
    const std::size_t w1 = n + 1;
    Mat w(n * w1);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = 0; j < n; ++j)
            w[i * w1 + j] = a[i * n + j];
        w[i * w1 + n] = b[i];
    }
    for (std::size_t i = 0; i < n; ++i) {
        bool usable;
        std::size_t p = pivotRow(w, w1, i, n, i, usable);
        if (!usable) return false;
        if (p != i)
            for (std::size_t j = i; j <= n; ++j)
                std::swap(w[i * w1 + j], w[p * w1 + j]);
        // As the column under the pivot keeps its old values, the row exchange above can start at
        // column i: nothing left of it is read again.
        for (std::size_t j = i + 1; j < n; ++j) {
            double f = w[j * w1 + i] / w[i * w1 + i];
            for (std::size_t k = i + 1; k <= n; ++k)
                w[j * w1 + k] -= f * w[i * w1 + k];
        }
    }
    x.assign(n, 0.0);
    // Testing before decrementing lets the unsigned index run from n - 1 down to 0 without
    // wrapping. The order is required, since x[i] needs every x[k] with k > i.
    for (std::size_t i = n; i-- > 0;) {
        double s = w[i * w1 + n];
        for (std::size_t k = i + 1; k < n; ++k)
            s -= w[i * w1 + k] * x[k];
        x[i] = s / w[i * w1 + i];
    }
    return true;
}

// Counts the pivots found while going through the columns. r is both the count so far and the next
// row to fill, so a column without a usable pivot moves c on and leaves r alone.
std::size_t plainRank(Mat m, std::size_t rows, std::size_t cols) {
    std::size_t r = 0;
    for (std::size_t c = 0; c < cols && r < rows; ++c) {
        // With one row left there is nothing to eliminate: the first entry of at least 1e-12
        // completes the rank, and setting r to rows ends the loop. A NaN fails the comparison and
        // does not count.
        if (r == rows - 1) {
            if (std::fabs(m[r * cols + c]) >= 1e-12) r = rows;
            continue;
        }
        bool usable;
        std::size_t p = pivotRow(m, cols, r, rows, c, usable);
        if (!usable) continue;
        for (std::size_t j = c; j < cols; ++j)
            std::swap(m[r * cols + j], m[p * cols + j]);
        for (std::size_t k = r + 1; k < rows; ++k) {
            // The factor has to be taken first, because the next line overwrites the element it
            // comes from.
            double f = m[k * cols + c] / m[r * cols + c];
            m[k * cols + c] = m[k * cols + c] - m[r * cols + c] * f;
            for (std::size_t j = c + 1; j < cols; ++j)
                m[k * cols + j] -= f * m[r * cols + j];
        }
        ++r;
    }
    return r;
}

// Builds row i of U and then column i of L, each from the parts finished before, without row
// exchanges. On failure l and u are left partly filled, so they are only worth comparing after a
// true result.
bool plainLu(const Mat& a, std::size_t n, Mat& l, Mat& u) {
    l.assign(n * n, 0.0);
    u.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        for (std::size_t j = i; j < n; ++j) {
            // The products are summed first and subtracted from the element once. Subtracting them
            // one by one would round differently and break the bitwise comparison.
            double s = 0;
            for (std::size_t k = 0; k < i; ++k)
                s += l[i * n + k] * u[k * n + j];
            u[i * n + j] = a[i * n + j] - s;
        }
        // Written as a negated >= so that NaN is refused too. It has to come before the loop
        // below, which divides by this pivot.
        if (!(std::fabs(u[i * n + i]) >= 1e-12)) return false;
        l[i * n + i] = 1;
        for (std::size_t k = i + 1; k < n; ++k) {
            double s = 0;
            for (std::size_t m = 0; m < i; ++m)
                s += l[k * n + m] * u[m * n + i];
            l[k * n + i] = (a[k * n + i] - s) / u[i * n + i];
        }
    }
    return true;
}

// Modified Gram-Schmidt: each finished column is removed from all later columns at once. R gets
// the norms on its diagonal, so the diagonal is positive, and its lower part keeps the zeros from
// assign.
bool plainQr(const Mat& a, std::size_t m, std::size_t n, Mat& q, Mat& r) {
    q = a;
    r.assign(n * n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        double s = 0;
        for (std::size_t k = 0; k < m; ++k)
            s += q[k * n + j] * q[k * n + j];
        double norm = std::sqrt(s);
        // The isnan test is needed because NaN < 1e-12 is false.
        if (norm < 1e-12 || std::isnan(norm)) return false;
        r[j * n + j] = norm;
        for (std::size_t k = 0; k < m; ++k)
            q[k * n + j] /= norm;
        for (std::size_t o = j + 1; o < n; ++o) {
            // Column o has already lost its parts along the earlier columns. Taking this product
            // from the original column of a would be the classical variant, which rounds
            // differently.
            double t = 0;
            for (std::size_t k = 0; k < m; ++k)
                t += q[k * n + j] * q[k * n + o];
            r[j * n + o] = t;
            for (std::size_t k = 0; k < m; ++k)
                q[k * n + o] -= t * q[k * n + j];
        }
    }
    return true;
}

// Works row by row and reads only the lower triangle of a, so a difference between the two halves
// would go unnoticed here.
bool plainCholesky(const Mat& a, std::size_t n, Mat& l) {
    l.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j <= i; ++j) {
            double s = 0;
            for (std::size_t k = 0; k < j; ++k)
                s += l[i * n + k] * l[j * n + k];
            if (j == i) {
                double d = a[i * n + i] - s;
                // The limit applies before the square root, so a diagonal entry of L is above
                // 1e-6. The negated comparison also refuses NaN.
                if (!(d > 1e-12)) return false;
                l[i * n + i] = std::sqrt(d);
            } else {
                l[i * n + j] = (a[i * n + j] - s) / l[j * n + j];
            }
        }
    return true;
}

// Each pass finds the largest off-diagonal element and rotates it to zero; the product of the
// rotations, collected in v, becomes the eigenvectors. At the end the values are sorted and the
// columns of v move with them.
void plainJacobi(const Mat& a, std::size_t n, Mat& vals, Mat& v) {
    Mat m = a;
    v.assign(n * n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        v[i * n + i] = 1;
    // The limit grows with the matrix, to 2450 rotations for n = 7, and ends the loop even if the
    // off-diagonal elements never all fall below 1e-13.
    for (std::size_t iter = 0; iter < 50 * n * n; ++iter) {
        double best = 0;
        // For n = 1 the search finds no element and best stays 0, so the break below is reached
        // before q = 1 could index outside the matrix.
        std::size_t p = 0, q = 1;
        for (std::size_t i = 0; i + 1 < n; ++i)
            for (std::size_t j = i + 1; j < n; ++j)
                if (std::fabs(m[i * n + j]) > best) {
                    best = std::fabs(m[i * n + j]);
                    p = i;
                    q = j;
                }
        // Leaving here also guarantees that apq is not zero in the division that follows.
        if (best < 1e-13) break;
        double apq = m[p * n + q];
        // t is the tangent of the smaller rotation angle, so its magnitude is at most 1. Both
        // branches add two non-negative numbers in the denominator, which avoids cancellation. For
        // {2, 1, 1, 2}, theta is 0, t is 1, and the diagonal becomes 1 and 3.
        double theta = (m[q * n + q] - m[p * n + p]) / (2 * apq);
        double t = theta >= 0 ? 1 / (theta + std::sqrt(theta * theta + 1))
                              : -1 / (std::sqrt(theta * theta + 1) - theta);
        double c = 1 / std::sqrt(t * t + 1), s = t * c;
        m[p * n + p] = m[p * n + p] - t * apq;
        m[q * n + q] = m[q * n + q] + t * apq;
        // Set to zero outright, since computing the elements would leave rounding residue for the
        // next search to find.
        m[p * n + q] = m[q * n + p] = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (k == p || k == q) continue;
            // Both old values are needed for both new ones, so they are read before either is
            // written. Each result goes to its mirror position too, which keeps the halves equal.
            double x = m[k * n + p], y = m[k * n + q];
            m[k * n + p] = m[p * n + k] = c * x - s * y;
            m[k * n + q] = m[q * n + k] = s * x + c * y;
        }
        for (std::size_t k = 0; k < n; ++k) {
            double x = v[k * n + p], y = v[k * n + q];
            v[k * n + p] = c * x - s * y;
            v[k * n + q] = s * x + c * y;
        }
    }
    vals.assign(n, 0.0);
    for (std::size_t i = 0; i < n; ++i)
        vals[i] = m[i * n + i];
    // Selection sort in descending order. The strict comparison takes the first of equal values,
    // which settles the column order that the bitwise check relies on.
    for (std::size_t j = 0; j + 1 < n; ++j) {
        std::size_t best = j;
        for (std::size_t i = j + 1; i < n; ++i)
            if (vals[i] > vals[best]) best = i;
        if (best != j) {
            std::swap(vals[j], vals[best]);
            for (std::size_t k = 0; k < n; ++k)
                std::swap(v[k * n + j], v[k * n + best]);
        }
    }
}

// Random matrices with exact zeros, negative zeros, repeated magnitudes and
// (where asked) infinities and NaN sprinkled in.
struct Source {
    // The seed is fixed and each test makes its own Source, so its matrices do not depend on which
    // other tests run. The standard leaves the algorithms of the distributions open, so another
    // library may draw other values.
    std::mt19937 gen{20240611};
    Mat matrix(std::size_t count, bool special) {
        std::uniform_real_distribution<double> value(-2, 2);
        std::uniform_int_distribution<int> kind(0, 19);
        Mat m(count);
        for (double& x : m) {
            // Each of the cases 0 to 5 comes up about once in twenty, leaving 14 of 20 for
            // ordinary values. Without special, case 5 gives 1e-13, which is below the pivot
            // threshold and so leads into the refusing branches.
            switch (kind(gen)) {
            case 0: x = 0; break;
            case 1: x = -0.0; break;
            case 2: x = 1; break;
            case 3: x = -1; break;
            case 4: x = special ? kInf : 0.5; break;
            case 5: x = special ? kNaN : 1e-13; break;
            default: x = value(gen);
            }
        }
        return m;
    }
    // Copies the upper triangle onto the lower one. With perturb the halves differ by up to 1e-11,
    // so a kernel that reads an element from the other half than plainJacobi does gives different
    // bits.
    Mat symmetric(std::size_t n, bool perturb) {
        Mat m = matrix(n * n, false);
        std::uniform_real_distribution<double> tiny(-1e-11, 1e-11);
        for (std::size_t i = 0; i < n; ++i)
            for (std::size_t j = 0; j < i; ++j)
                m[i * n + j] = m[j * n + i] + (perturb ? tiny(gen) : 0.0);
        return m;
    }
};

// Size 1 covers the borders of the loops, where there is nothing to eliminate and no off-diagonal
// element.
const std::size_t kSizes[] = {1, 2, 3, 4, 7, 12, 31};

TEST(MatrixKernels, ProductIsTheIkjMethodBitForBit) {
    Source src;
    int trial = 0;
    for (std::size_t m : kSizes)
        for (std::size_t p : {std::size_t(1), std::size_t(5), std::size_t(33)})
            for (bool special : {false, true}) {
                // Keeps the result from being square, so that mixing up its rows and columns
                // shows.
                const std::size_t q = m + 3;
                Mat a = src.matrix(m * p, special), b = src.matrix(p * q, special);
                expectSameBits(multiply(a, b, m, p, q), plainProduct(a, b, m, p, q), "product",
                               ++trial);
            }
}

TEST(MatrixKernels, EliminationsAreTheSpecifiedMethodsBitForBit) {
    Source src;
    int trial = 0;
    for (std::size_t n : kSizes)
        for (bool special : {false, true})
            for (int repeat = 0; repeat < 3; ++repeat) {
                ++trial;
                Mat a = src.matrix(n * n, special), b = src.matrix(n, special);
                // The determinant may use up its input, while a itself is still needed for the
                // plain version and for the inverse and solve checks.
                Mat work = a;
                ASSERT_TRUE(sameBits(mx::determinant(work.data(), n), plainDeterminant(a, n)))
                    << "determinant, trial " << trial;

                Mat inv(n * n), plainInv;
                // Both versions must refuse the same matrices. The elements are compared only
                // after success, because plainInv stays empty otherwise.
                bool okInv = mx::inverse(a.data(), n, inv.data());
                ASSERT_EQ(okInv, plainInverse(a, n, plainInv)) << "inverse, trial " << trial;
                if (okInv) expectSameBits(inv, plainInv, "inverse", trial);

                Mat x(n), plainX;
                bool okSolve = mx::solve(a.data(), b.data(), n, x.data());
                ASSERT_EQ(okSolve, plainSolve(a, b, n, plainX)) << "solve, trial " << trial;
                if (okSolve) expectSameBits(x, plainX, "solve", trial);

                // Once square and once with two more rows than columns, so that the columns can
                // also run out before the rows.
                for (std::size_t rows : {n, n + 2}) {
                    Mat r = src.matrix(rows * n, special);
                    Mat copy = r;
                    EXPECT_EQ(mx::rank(copy.data(), rows, n), plainRank(r, rows, n))
                        << "rank, trial " << trial;
                }
            }
}

TEST(MatrixKernels, DecompositionsAreTheSpecifiedMethodsBitForBit) {
    Source src;
    int trial = 0;
    for (std::size_t n : kSizes)
        for (int repeat = 0; repeat < 3; ++repeat) {
            ++trial;
            // Diagonally heavy, so that LU and Cholesky get far.
            Mat a = src.matrix(n * n, false);
            // The random entries lie between -2 and 2, so each diagonal element is at least 4n - 2
            // while the others in its row add up to at most 2(n - 1) in magnitude. That keeps the
            // pivots away from zero without row exchanges.
            for (std::size_t i = 0; i < n; ++i)
                a[i * n + i] += 4.0 * static_cast<double>(n);
            Mat l(n * n), u(n * n), pl, pu;
            bool okLu = mx::luDecompose(a.data(), n, l.data(), u.data());
            ASSERT_EQ(okLu, plainLu(a, n, pl, pu)) << "LU, trial " << trial;
            if (okLu) {
                expectSameBits(l, pl, "L", trial);
                expectSameBits(u, pu, "U", trial);
            }

            // The three repeats give a square matrix and ones with one and two extra rows. The
            // diagonal is not raised here, so a refusal is possible and has to agree as well.
            const std::size_t rows = n + static_cast<std::size_t>(repeat);
            Mat tall = src.matrix(rows * n, false);
            Mat q(rows * n), r(n * n), pq, pr;
            bool okQr = mx::qrDecompose(tall.data(), rows, n, q.data(), r.data());
            ASSERT_EQ(okQr, plainQr(tall, rows, n, pq, pr)) << "QR, trial " << trial;
            if (okQr) {
                expectSameBits(q, pq, "Q", trial);
                expectSameBits(r, pr, "R", trial);
            }

            // A * A^T + n I is positive definite; the plain product keeps it
            // exactly symmetric.
            Mat g = plainProduct(a, transposed(a, n, n), n, n, n);
            for (std::size_t i = 0; i < n; ++i)
                g[i * n + i] += static_cast<double>(n);
            Mat c(n * n), pc;
            bool okChol = mx::cholesky(g.data(), n, c.data());
            ASSERT_EQ(okChol, plainCholesky(g, n, pc)) << "Cholesky, trial " << trial;
            if (okChol) expectSameBits(c, pc, "Cholesky", trial);
        }
}

TEST(MatrixKernels, JacobiIsTheClassicalMethodBitForBit) {
    Source src;
    int trial = 0;
    for (std::size_t n : kSizes)
        for (bool perturb : {false, true}) {
            ++trial;
            Mat a = src.symmetric(n, perturb);
            Mat vals(n), vecs(n * n), pv, pvecs;
            mx::jacobiEigen(a.data(), n, vals.data(), vecs.data());
            plainJacobi(a, n, pv, pvecs);
            expectSameBits(vals, pv, "eigenvalues", trial);
            expectSameBits(vecs, pvecs, "eigenvectors", trial);
            // A V = V diag(values).
            if (!perturb) {
                // Agreement with plainJacobi alone would not reveal a mistake made in both. This
                // checks the defining equation: column j of A V must equal column j of V times
                // value j.
                Mat av = plainProduct(a, vecs, n, n, n);
                for (std::size_t k = 0; k < n; ++k)
                    for (std::size_t j = 0; j < n; ++j)
                        EXPECT_NEAR(av[k * n + j], vecs[k * n + j] * vals[j], 1e-9);
            }
        }
}

TEST(MatrixKernels, JacobiBreaksTiesByTheFirstElementInRowMajorOrder) {
    // Found by search: tiny rotations (c = 1) leave elements exactly equal
    // to their row's largest, so the choice among equals decides the order
    // of the rotations.
    const Mat a = {0,   3,    3e-9,  2, -1,   2e-9, 3,    3,   0, 5e-10, 0,    0,  3,
                   0.5, 3e-9, 5e-10, 0, 3e-9, 3e-9, -1,   0.5, 2, 0,     3e-9, 0,  -1,
                   2,   0,    -1,    0, 3e-9, -1,   -200, 0,   0, 2e-9,  3,    -1, 2,
                   0,   0,    3,     3, 0.5,  0.5,  0,    0,   3, -0.0};
    const std::size_t n = 7;
    Mat sym = a; // the literals above are symmetric up to their decimal spelling
    // Mirrors the upper triangle, so that equal elements are equal to the last bit.
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = 0; j < i; ++j)
            sym[i * n + j] = sym[j * n + i];
    Mat vals(n), vecs(n * n), pv, pvecs;
    // The tie is there from the start: above the diagonal the largest value, 3, stands at (0,1),
    // (0,6), (1,5) and (5,6), and the plain method rotates (0,1) first.
    mx::jacobiEigen(sym.data(), n, vals.data(), vecs.data());
    plainJacobi(sym, n, pv, pvecs);
    expectSameBits(vals, pv, "eigenvalues", 0);
    expectSameBits(vecs, pvecs, "eigenvectors", 0);
}

TEST(MatrixKernels, ProductSkipsExactZerosOfTheLeftFactor) {
    // 0 * inf would be NaN; the zero in A keeps the infinity out.
    const Mat a = {0, 1, 2, 0};
    const Mat b = {kInf, 1, 3, 4};
    // The first row is 1 * {3, 4} alone, as its zero skips {inf, 1}. The second row is 2 * {inf,
    // 1}, where the infinity rightly stays.
    Mat c = multiply(a, b, 2, 2, 2);
    EXPECT_EQ(c, (Mat{3, 4, kInf, 2}));
}

TEST(MatrixKernels, PivotsBelowTheThresholdOrNaNAreUnusable) {
    // Invertible on paper, but both pivots are below 1e-12, so the matrix is treated as singular
    // and has rank 0.
    Mat tiny = {1e-13, 0, 0, 1e-13};
    Mat inv(4), x(2);
    const Mat b = {1, 1};
    EXPECT_FALSE(mx::inverse(tiny.data(), 2, inv.data()));
    EXPECT_FALSE(mx::solve(tiny.data(), b.data(), 2, x.data()));
    EXPECT_EQ(mx::rank(tiny.data(), 2, 2), 0u);
    // A NaN in the first candidate row hides a usable row below it.
    Mat nanFirst = {kNaN, 1, 1, 1};
    EXPECT_EQ(mx::determinant(nanFirst.data(), 2), 0.0);
}

TEST(MatrixKernels, ReductionsAndComparisons) {
    const Mat v = {3, -1, 4, -1, 5};
    EXPECT_EQ(mx::sum(v.data(), 5), 10);
    EXPECT_EQ(mx::product(v.data(), 5), 60);
    // For no elements the product is 1, while the minimum below is defined as 0.
    EXPECT_EQ(mx::product(v.data(), 0), 1);
    EXPECT_EQ(mx::minimum(v.data(), 5), -1);
    EXPECT_EQ(mx::maximum(v.data(), 5), 5);
    EXPECT_EQ(mx::minimum(v.data(), 0), 0);
    EXPECT_DOUBLE_EQ(mx::norm(v.data(), 5), std::sqrt(52.0));
    EXPECT_EQ(mx::dot(v.data(), v.data(), 5), 52);
    const Mat sq = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(mx::trace(sq.data(), 2, 3), 6); // 1 + 5
    // Infinity minus infinity is NaN, so a test of the difference alone would find this matrix
    // unequal to itself. Equal infinities have to match, also in the symmetry check below, while
    // NaN does not match even itself.
    const Mat infs = {kInf, 1, 1, -kInf};
    EXPECT_TRUE(mx::allNearlyEqual(infs.data(), infs.data(), 4, 1e-9));
    const Mat nans = {kNaN};
    EXPECT_FALSE(mx::allNearlyEqual(nans.data(), nans.data(), 1, 1e-9));
    const Mat sym = {1, kInf, kInf, 2};
    EXPECT_TRUE(mx::isSymmetric(sym.data(), 2, 1e-9));
    Mat out(5);
    // The result is the number of elements divided before a zero divisor; 5 means that all were
    // done.
    EXPECT_EQ(mx::divideElements(v.data(), sq.data(), 5, out.data()), 5u);
    const Mat withZero = {1, 0, 2};
    out.assign(3, 0.0);
    // Stops at the zero in position 1: only 3 / 1 is written, and the last element keeps its 0
    // although 4 / 2 would be possible.
    EXPECT_EQ(mx::divideElements(v.data(), withZero.data(), 3, out.data()), 1u);
    EXPECT_EQ(out, (Mat{3, 0, 0}));
    Mat pts(5);
    // Both ends are included, so 5 points make 4 steps of 0.25, which is exact in binary and
    // allows ==.
    mx::linspace(0, 1, 5, pts.data());
    EXPECT_EQ(pts, (Mat{0, 0.25, 0.5, 0.75, 1}));
    Mat w(9);
    const Mat x3 = {1, 2, 3};
    // Each row holds the rising powers of one value, starting with the power 0: 3 gives 1, 3, 9.
    mx::vandermonde(x3.data(), 3, 3, w.data());
    EXPECT_EQ(w, (Mat{1, 1, 1, 1, 2, 4, 1, 3, 9}));
}

} // namespace
} // namespace qv
