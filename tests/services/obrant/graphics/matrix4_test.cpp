/*
 * Checks that TransformPoint4 treats a point as the row (x, y, z, 1), multiplies it by the matrix
 * and divides by the resulting w.
 */
#include <gtest/gtest.h>

#include "services/obrant/graphics/matrix4.h"

namespace {

Matrix4 Identity() {
  Matrix4 m = {};
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1;
  return m;
}

}  // namespace

TEST(Matrix4, TranslationLivesInRowThree) {
  Matrix4 m = Identity();
  m.m[3][0] = 1;
  m.m[3][1] = 2;
  m.m[3][2] = 3;
  const Vector3 p = TransformPoint4(m, Vector3(1, 1, 1));
  EXPECT_EQ(2.0, p.x);
  EXPECT_EQ(3.0, p.y);
  EXPECT_EQ(4.0, p.z);
}

TEST(Matrix4, HomogeneousDivide) {
  struct Case {
    double w;       // m[3][3], with the rest of column 3 zero
    double factor;  // what x comes out as, for x = 1
  };
  // A w of 0 or ±1e-10 yields x = 1e30, positive whatever the sign, while 2e-10 is already divided
  // normally.
  const Case cases[] = {
      {2.0, 0.5},
      {-4.0, -0.25},
      {0.0, 1e30},
      {1e-10, 1e30},
      {-1e-10, 1e30},
      {2e-10, 1 / 2e-10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.w);
    Matrix4 m = Identity();
    m.m[3][3] = c.w;
    EXPECT_DOUBLE_EQ(c.factor, TransformPoint4(m, Vector3(1, 0, 0)).x);
  }
}

TEST(Matrix4, PerspectiveTermsComeFromColumnThree) {
  Matrix4 m = Identity();
  m.m[2][3] = 0.5;  // w = 1 + z / 2
  // (3, 6, 2) gets w = 1 + 2 * 0.5 = 2, which halves each coordinate.
  const Vector3 p = TransformPoint4(m, Vector3(3, 6, 2));
  EXPECT_EQ(1.5, p.x);
  EXPECT_EQ(3.0, p.y);
  EXPECT_EQ(1.0, p.z);
}
