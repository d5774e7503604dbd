/*
 * Compares two- and three-coordinate double vectors coordinate by coordinate with an absolute
 * tolerance of 1e-10.
 */
#include "services/obrant/graphics/vector_compare.h"

#include <cmath>

namespace {

constexpr double kTolerance = 1e-10;

BOOL IsEqualVector(const double* a, const double* b, int count) {
  for (int i = 0; i < count; ++i)
    if (!(std::fabs(a[i] - b[i]) <= kTolerance)) return FALSE;
  return TRUE;
}

}  // namespace

BOOL IsEqualVector2(const double a[2], const double b[2]) { return IsEqualVector(a, b, 2); }

BOOL IsEqualVector3(const double a[3], const double b[3]) { return IsEqualVector(a, b, 3); }
