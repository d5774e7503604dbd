/*
 * Checks AxisAngleMatrix, which takes the cosine and sine of the angle and a unit axis. Also
 * checks TransformVector3, which multiplies a row vector by the matrix.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "services/obrant/graphics/matrix3.h"

namespace {

void ExpectNear(const Vector3& expected, const Vector3& actual) {
  EXPECT_NEAR(expected.x, actual.x, 1e-15);
  EXPECT_NEAR(expected.y, actual.y, 1e-15);
  EXPECT_NEAR(expected.z, actual.z, 1e-15);
}

}  // namespace

TEST(Matrix3, QuarterTurnAboutZ) {
  const Matrix3 m = AxisAngleMatrix(0, 1, Vector3(0, 0, 1));
  // A quarter turn about z carries -y to x and x to y, and a vector along the axis keeps its
  // place.
  ExpectNear(Vector3(1, 0, 0), TransformVector3(Vector3(0, -1, 0), m));
  ExpectNear(Vector3(0, 1, 0), TransformVector3(Vector3(1, 0, 0), m));
  ExpectNear(Vector3(0, 0, 2), TransformVector3(Vector3(0, 0, 2), m));
}

TEST(Matrix3, ThirdTurnAboutTheDiagonalCyclesTheAxes) {
  const double k = 1 / std::sqrt(3.0);
  // Cosine -1/2 and sine √3/2 make 120°, which about (1, 1, 1) sends x to y, y to z and z to x.
  const Matrix3 m = AxisAngleMatrix(-0.5, std::sqrt(3.0) / 2, Vector3(k, k, k));
  ExpectNear(Vector3(0, 1, 0), TransformVector3(Vector3(1, 0, 0), m));
  ExpectNear(Vector3(0, 0, 1), TransformVector3(Vector3(0, 1, 0), m));
  ExpectNear(Vector3(1, 0, 0), TransformVector3(Vector3(0, 0, 1), m));
}

TEST(Matrix3, AppliesToRowVectors) {
  // Only m[0][1] is set: x feeds y', which a column-vector product would not do.
  Matrix3 m = {};
  m.m[0][1] = 2;
  // With only m[0][1] = 2, y' = 3 * 2 = 6.
  const Vector3 v = TransformVector3(Vector3(3, 5, 7), m);
  EXPECT_EQ(0.0, v.x);
  EXPECT_EQ(6.0, v.y);
  EXPECT_EQ(0.0, v.z);
}
