/*
 * Exercises the free Vector3 helpers. NormalizeVector3 returns (0, 0, 1) for zero or near-zero
 * input, returns input whose squared length is within 1e-10 of 1 unchanged, and scales everything
 * else to unit length. CrossVector3 follows the right-hand rule, and DivideVector3 divides in
 * place and returns the same object.
 */
#include <gtest/gtest.h>

#include "services/obrant/graphics/vector3.h"

namespace {

void ExpectVector(const Vector3& expected, const Vector3& actual) {
  EXPECT_DOUBLE_EQ(expected.x, actual.x);
  EXPECT_DOUBLE_EQ(expected.y, actual.y);
  EXPECT_DOUBLE_EQ(expected.z, actual.z);
}

}  // namespace

TEST(Vector3, NormalizeByLength) {
  struct Case {
    Vector3 in;
    Vector3 out;
  };
  const Case cases[] = {
      {{0, 0, 0}, {0, 0, 1}},
      {{1e-8, 0, 0}, {0, 0, 1}},
      {{0, 1e-7, 0}, {0, 0, 1}},  // squared length 1e-14, below 2^-46
      {{0, 2e-7, 0}, {0, 1, 0}},  // 4e-14, above it
      {{3, 0, 4}, {0.6, 0, 0.8}},
      {{0, -5, 0}, {0, -1, 0}},
      {{1, 1, 1}, {0.57735026918962573, 0.57735026918962573, 0.57735026918962573}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.in.x << ", " << c.in.y << ", " << c.in.z);
    ExpectVector(c.out, NormalizeVector3(c.in.x, c.in.y, c.in.z));
  }
}

TEST(Vector3, NearlyUnitVectorComesBackUnchanged) {
  // The squared length is about 1 + 2e-11, within 1e-10 of 1, so the vector is returned exactly as
  // given.
  const double x = 1 + 1e-11;
  const Vector3 v = NormalizeVector3(x, 0, 0);
  EXPECT_EQ(x, v.x);
  EXPECT_EQ(0.0, v.y);
  EXPECT_EQ(0.0, v.z);
  // Further from unit length than 1e-10 in the square, it is scaled.
  EXPECT_NE(1 + 1e-9, NormalizeVector3(1 + 1e-9, 0, 0).x);
}

TEST(Vector3, CrossFollowsTheRightHandRule) {
  const Vector3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  ExpectVector(z, CrossVector3(x, y));
  ExpectVector(x, CrossVector3(y, z));
  ExpectVector(y, CrossVector3(z, x));
  ExpectVector(Vector3(0, 0, -1), CrossVector3(y, x));
  // The components are 2*6 - 3*5 = -3, 3*4 - 1*6 = 6 and 1*5 - 2*4 = -3.
  ExpectVector(Vector3(-3, 6, -3), CrossVector3(Vector3(1, 2, 3), Vector3(4, 5, 6)));
}

TEST(Vector3, SubtractAndDivide) {
  ExpectVector(Vector3(-3, -3, 3), SubtractVector3(Vector3(1, 2, 6), Vector3(4, 5, 3)));
  Vector3 v(2, -4, 6);
  // DivideVector3 changes v itself and returns a reference to it, not a new vector.
  Vector3& same = DivideVector3(v, 2);
  EXPECT_EQ(&v, &same);
  ExpectVector(Vector3(1, -2, 3), v);
}
