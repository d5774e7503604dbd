/*
 * Builds the tridiagonal rows of a natural cubic B-spline through n keys, over the knots given or
 * over a default knot vector, and solves such a system with forward elimination and back
 * substitution. Neither function keeps state between calls. Their working arrays come from
 * SplineScratch, on the stack or the heap.
 */
#include "services/obrant/graphics/spline_system.h"

#include "services/obrant/graphics/bspline_basis.h"
#include "services/obrant/graphics/spline_scratch.h"

namespace {

constexpr int kCubicOrder = 4;

void FillDefaultKnots(int n, double* knots) {
  // Example for n = 4: ten knots 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, so keys 0 to 3 sit at knots 3 to 6,
  // which are 0, 1, 2 and 3.
  for (int j = 0; j < n + 6; ++j) knots[j] = j < 4 ? 0.0 : j <= n + 1 ? double(j - 3) : double(n - 1);
}

}  // namespace

void BuildSplineSystem(int n, SplineRow* rows, const double* knots) {
  // When knots are given the request is for 0 doubles, which uses the inline buffer and allocates
  // nothing.
  SplineScratch defaults(knots == nullptr ? size_t(n) + 6 : 0);
  if (knots == nullptr) {
    if (defaults.get() == nullptr) {
      // All-zero rows: the solver reports the system singular.
      for (int r = 0; r < n + 2; ++r) rows[r][0] = rows[r][1] = rows[r][2] = 0.0;
      return;
    }
    FillDefaultKnots(n, defaults.get());
    knots = defaults.get();
  }
  const int last = n + 1;  // the pole, and the order-1 span, that ends at the last key
  auto basisRow = [&](SplineRow& row, int key, bool secondDerivative) {
    // Key k sits at knot k + 3. Row k + 1 weighs poles k, k + 1 and k + 2, so the basis functions
    // evaluated are those three.
    const double t = knots[key + 3];
    for (int c = 0; c < 3; ++c)
      row[c] = secondDerivative ? BSplineBasisSecondDerivative(kCubicOrder, key + c, t, knots, last)
                                : BSplineBasis(kCubicOrder, key + c, t, knots, last);
  };
  rows[0][0] = 0.0;
  rows[0][1] = 1.0;
  rows[0][2] = 0.0;
  basisRow(rows[1], 0, true);
  // Keys 1 to n - 2 fill rows 2 to n - 1. With n = 2 this loop is empty.
  for (int key = 1; key <= n - 2; ++key) basisRow(rows[key + 1], key, false);
  basisRow(rows[n], n - 1, true);
  rows[n + 1][0] = 0.0;
  rows[n + 1][1] = 1.0;
  rows[n + 1][2] = 0.0;
}

int SolveTridiagonal(int size, const SplineRow* rows, const double* rhs, double* out) {
  if (size < 1) return 0;
  SplineScratch scratch(2 * size_t(size));
  double* upper = scratch.get();
  if (upper == nullptr) return 0;
  double* value = upper + size;
  double pivot = rows[0][1];
  // A zero pivot returns before out is touched, so a failed solve leaves out as it was.
  if (pivot == 0.0) return 0;
  upper[0] = rows[0][2] / pivot;
  value[0] = rhs[0] / pivot;
  for (int i = 1; i < size; ++i) {
    pivot = rows[i][1] - rows[i][0] * upper[i - 1];
    if (pivot == 0.0) return 0;
    upper[i] = rows[i][2] / pivot;
    value[i] = (rhs[i] - rows[i][0] * value[i - 1]) / pivot;
  }
  out[size - 1] = value[size - 1];
  // Runs i from size - 2 down to 0, each step using the value just written above it.
  for (int i = size - 1; i-- > 0;) out[i] = value[i] - upper[i] * out[i + 1];
  return 1;
}
