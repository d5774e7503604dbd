/*
 * Checks Transform3::ToMatrix4 in row-vector form: the top-left 3x3 holds the rotation scaled by
 * the scale factor, the last column is 0, 0, 0, 1, and the translation sits in row 3. It also
 * checks that the last three constructor arguments leave the matrix unchanged.
 */
#include <gtest/gtest.h>

#include "services/obrant/graphics/transform3.h"

TEST(Transform3, ToMatrix4ScalesTheRotationAndAppendsTheTranslation) {
  const Matrix3 rotation = AxisAngleMatrix(0, 1, Vector3(0, 0, 1));
  const Transform3 transform(rotation, Vector3(10, 20, 30), 2.0, 1, 0, 0);
  const Matrix4 m = transform.ToMatrix4();
  for (int row = 0; row < 3; ++row) {
    for (int column = 0; column < 3; ++column) EXPECT_EQ(rotation.m[row][column] * 2.0, m.m[row][column]);
    EXPECT_EQ(0.0, m.m[row][3]);
  }
  EXPECT_EQ(10.0, m.m[3][0]);
  EXPECT_EQ(20.0, m.m[3][1]);
  EXPECT_EQ(30.0, m.m[3][2]);
  EXPECT_EQ(1.0, m.m[3][3]);

  // A point is turned, scaled, then moved.
  const Vector3 p = TransformPoint4(m, Vector3(0, -1, 0));
  // An x of 12 is the translation's 10 plus 2, the point's unit length doubled by the scale of 2.
  EXPECT_NEAR(12.0, p.x, 1e-14);
  EXPECT_NEAR(20.0, p.y, 1e-14);
  EXPECT_NEAR(30.0, p.z, 1e-14);
}

TEST(Transform3, FlagsDoNotChangeTheMatrix) {
  const Matrix3 rotation = AxisAngleMatrix(0.6, 0.8, Vector3(1, 0, 0));
  const Matrix4 a = Transform3(rotation, Vector3(1, 2, 3), 0.5, 1, 0, 0).ToMatrix4();
  const Matrix4 b = Transform3(rotation, Vector3(1, 2, 3), 0.5, 0, 7, 9).ToMatrix4();
  for (int row = 0; row < 4; ++row)
    for (int column = 0; column < 4; ++column) EXPECT_EQ(a.m[row][column], b.m[row][column]);
}
