#include <gtest/gtest.h>

#include <limits>

#include "services/obrant/graphics/vector_compare.h"

TEST(IsEqualVector, AbsoluteToleranceOfTenToTheMinusTen) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    double a[3];
    double b[3];
    BOOL equal;
  };
  const Case cases[] = {
      {{1, 2, 3}, {1, 2, 3}, TRUE},
      {{0, 2, 3}, {1e-10, 2, 3}, TRUE},  // a difference of exactly 1e-10
      {{0, 2, 3}, {-1e-10, 2, 3}, TRUE},
      {{1, 2, 3}, {1 + 2e-10, 2, 3}, FALSE},
      {{1, 2, 3}, {1, 2, 3 + 2e-10}, FALSE},  // only the last coordinate differs
      {{1e12, 0, 0}, {1e12 + 1e-3, 0, 0}, FALSE},  // absolute, not relative
      {{nan, 0, 0}, {nan, 0, 0}, FALSE},
      // 1 + 1e-10 is the double 1 + 1.00000008e-10, just outside the tolerance.
      {{1, 2, 3}, {1 + 1e-10, 2, 3}, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a[0] << " / " << c.b[0] << ", " << c.a[2] << " / " << c.b[2]);
    EXPECT_EQ(c.equal, IsEqualVector3(c.a, c.b));
    EXPECT_EQ(c.a[2] == c.b[2] ? c.equal : TRUE, IsEqualVector2(c.a, c.b)) << "the third coordinate is not read";
  }
}
