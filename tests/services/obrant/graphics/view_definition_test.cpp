// The camera record's math: the view frame with its status codes and the
// far-eye reset, fitting the clip distances to a box, turning a view about an
// axis; and the standard views and view settings built at start-up.
#include "services/obrant/graphics/view_definition.h"

#include <gtest/gtest.h>

#include <cmath>

#include "services/obrant/graphics/standard_views.h"
#include "services/obrant/graphics/view_settings.h"
#include "tests/support/startup_settings.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// A tolerance of 0 demands exact equality.
void ExpectVector(const Vector3& expected, const Vector3& actual, double tolerance = 1e-12) {
  EXPECT_NEAR(expected.x, actual.x, tolerance);
  EXPECT_NEAR(expected.y, actual.y, tolerance);
  EXPECT_NEAR(expected.z, actual.z, tolerance);
}

double Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Up is set to +y so that an eye on the z axis does not have an up along the view direction, which
// ComputeViewFrame reports as ViewStatusUpParallel.
ViewDefinition LookingAtOrigin(const Vector3& eye, ULONG flags) {
  ViewDefinition view = *StandardView(0);
  view.flags = flags;
  view.eye = eye;
  view.up = Vector3(0, 1, 0);
  return view;
}

TEST(StandardViews, AreFifteenParallelViewsOfTheOrigin) {
  for (ULONG i = 0; i < kStandardViewCount; ++i) {
    SCOPED_TRACE(i);
    ViewDefinition view = *StandardView(i);
    EXPECT_EQ(ViewFlagParallel, view.flags);
    ExpectVector(Vector3(), view.target, 0);
    EXPECT_EQ(0.0, view.nearDistance);
    EXPECT_EQ(512.0, view.farDistance);
    EXPECT_EQ(512.0, view.extent[0]);
    EXPECT_EQ(512.0, view.extent[1]);
    EXPECT_EQ(0.5, view.scale);
    EXPECT_EQ(256.0, view.offset[0]);
    EXPECT_EQ(256.0, view.offset[1]);
    Vector3 right, trueUp, toEye;
    double distance = 0;
    // A status of 0 means the frame was built.
    ASSERT_EQ(0u, view.ComputeViewFrame(&right, &trueUp, &toEye, &distance));
    if (i >= 7) {
      // Isometric: the true up is +z projected onto the view plane.
      const Vector3 z(0, 0, 1);
      // Removes the part of +z that lies along toEye. For view 7, eye (1,-1,1) gives toEye
      // (1,-1,1)/√3, along 1/√3, projected (-1/3, 1/3, 2/3), and trueUp (-1,1,2)/√6.
      const double along = Dot(z, toEye);
      const Vector3 projected(-along * toEye.x, -along * toEye.y, 1 - along * toEye.z);
      const double length = std::sqrt(Dot(projected, projected));
      ExpectVector(Vector3(projected.x / length, projected.y / length, projected.z / length), trueUp);
      // The projected up must keep +z, not point the opposite way.
      EXPECT_GT(trueUp.z, 0.0);
    }
  }
  ExpectVector(Vector3(0, 0, 1), StandardView(0)->eye, 0);
  ExpectVector(Vector3(0, -1, 0), StandardView(2)->eye, 0);
  ExpectVector(Vector3(1, -1, 1), StandardView(7)->eye, 0);
  ExpectVector(Vector3(-1, 1, -1), StandardView(14)->eye, 0);
  // An index past the last standard view gives null.
  EXPECT_EQ(nullptr, StandardView(kStandardViewCount));

  const ViewDefinition& raised = *StandardView(6);
  const ViewDefinition& frontRight = FrontRightView();
  ExpectVector(Vector3(1, -1, 0.5), frontRight.eye, 0);
  ExpectVector(raised.up, frontRight.up, 0);
  EXPECT_EQ(raised.flags, frontRight.flags);
  EXPECT_EQ(raised.scale, frontRight.scale);
}

TEST(ViewSettings, AreReadAtStartUp) {
  EXPECT_TRUE(TheViewSettings.telephotoZoom);
  EXPECT_FALSE(TheViewSettings.supportPerspectiveCameras);
}

TEST(ViewSettings, FollowTheStoredValues) {
  // If the helper returns false, the test ends without checking anything.
  if (!vnf_test::RunWithStartupSettings("TelephotoZoom=0;SupportPerspectiveCameras=1")) return;
  EXPECT_FALSE(TheViewSettings.telephotoZoom);
  EXPECT_TRUE(TheViewSettings.supportPerspectiveCameras);
}

TEST(ComputeViewFrame, GivesTheFrameOfTheFrontView) {
  ViewDefinition front = *StandardView(2);
  Vector3 right, trueUp, toEye;
  double distance = 0;
  // Eye (0,-1,0) looking at the origin gives toEye (0,-1,0), distance 1, right (1,0,0) and true up
  // (0,0,1).
  EXPECT_EQ(0u, front.ComputeViewFrame(&right, &trueUp, &toEye, &distance));
  ExpectVector(Vector3(0, -1, 0), toEye, 0);
  ExpectVector(Vector3(1, 0, 0), right, 0);
  ExpectVector(Vector3(0, 0, 1), trueUp, 0);
  EXPECT_EQ(1.0, distance);
  // An up hint off the view plane gives the same frame.
  front.up = Vector3(0, -3, 2);
  // Taking out the y part of (0,-3,2) leaves (0,0,2), which normalises to (0,0,1). Null outputs
  // are skipped.
  EXPECT_EQ(0u, front.ComputeViewFrame(&right, &trueUp, nullptr, nullptr));
  ExpectVector(Vector3(1, 0, 0), right);
  ExpectVector(Vector3(0, 0, 1), trueUp);
}

TEST(ComputeViewFrame, ReportsTheTwoDegenerateViews) {
  // Outputs pre-set to the marker show which ones the call wrote.
  const Vector3 marker(7, 7, 7);
  ViewDefinition atTarget = *StandardView(0);
  atTarget.eye = atTarget.target = Vector3(1, 2, 3);
  Vector3 right = marker, trueUp = marker, toEye = marker;
  double distance = -1;
  // With the eye on the target, the status is ViewStatusEyeAtTarget and toEye and distance keep
  // their old values.
  EXPECT_EQ(ViewStatusEyeAtTarget, atTarget.ComputeViewFrame(&right, &trueUp, &toEye, &distance));
  ExpectVector(marker, toEye, 0);
  EXPECT_EQ(-1.0, distance);

  // The up along the view direction: toEye and distance are written first.
  ViewDefinition top = *StandardView(0);
  top.up = Vector3(0, 0, 1);
  // An up of (0,0,1) from eye (0,0,1) lies along the view. toEye and distance are still written,
  // but right is not.
  EXPECT_EQ(ViewStatusUpParallel, top.ComputeViewFrame(&right, nullptr, &toEye, &distance));
  ExpectVector(Vector3(0, 0, 1), toEye, 0);
  EXPECT_EQ(1.0, distance);
  ExpectVector(marker, right, 0);
  // Asking for the true up alone is enough to report the parallel up.
  EXPECT_EQ(ViewStatusUpParallel, top.ComputeViewFrame(nullptr, &trueUp, nullptr, nullptr));
  // Without right and true up nothing looks at the up.
  EXPECT_EQ(0u, top.ComputeViewFrame(nullptr, nullptr, &toEye, nullptr));
  // Asking for no outputs reports no status, even with the eye on the target.
  EXPECT_EQ(0u, atTarget.ComputeViewFrame(nullptr, nullptr, nullptr, nullptr));
}

TEST(ComputeViewFrame, PullsAFarEyeToADistanceOf100) {
  ViewDefinition far = *StandardView(0);
  far.target = Vector3(1, 1, 1);
  far.eye = Vector3(1, 1, 1 + 2e12);
  double distance = 0;
  Vector3 toEye;
  EXPECT_EQ(0u, far.ComputeViewFrame(nullptr, nullptr, &toEye, &distance));
  // The eye is 2e12 from the target, past 1e12, so it is moved to 100 along the same direction:
  // eye (1,1,101), near 1e-4, far 200, scale 1.
  EXPECT_EQ(100.0, distance);
  ExpectVector(Vector3(1, 1, 101), far.eye, 0);
  EXPECT_EQ(1e-4, far.nearDistance);
  EXPECT_EQ(200.0, far.farDistance);
  EXPECT_EQ(1.0, far.scale);

  ViewDefinition edge = *StandardView(0);
  edge.eye = Vector3(0, 0, 1e12);
  EXPECT_EQ(0u, edge.ComputeViewFrame(nullptr, nullptr, nullptr, &distance));
  // At exactly 1e12 the eye, the distance and the scale are left alone, so the reset needs a
  // distance above 1e12.
  EXPECT_EQ(1e12, distance);
  EXPECT_EQ(1e12, edge.eye.z);
  EXPECT_EQ(0.5, edge.scale);
}

TEST(FitClipRange, PlacesNearAndFarAroundTheBox) {
  struct Case {
    ULONG flags;
    Vector3 eye;
    Box3 box;
    double nearDistance;
    double farDistance;
  };
  Box3 cube(Vector3(-1, -1, -1));
  cube.max = Vector3(1, 1, 1);
  Box3 below(Vector3(-1, -1, 5));
  below.max = Vector3(1, 1, 6);
  // Near is set 5% of its own distance closer to the eye than the box's nearest point, and far is
  // the box's farthest point. Eye z 10 gives 9 becoming 8.55 and far 11; eye z 0.5 gives -0.5
  // becoming -0.525. A perspective near that is not positive becomes 1e-10, and a perspective far
  // is raised to the eye-target distance, 5 becoming 10.
  const Case cases[] = {
      {ViewFlagParallel, Vector3(0, 0, 10), cube, 8.55, 11},
      {ViewFlagParallel, Vector3(0, 0, 0.5), cube, -0.525, 1.5},  // a parallel near may lie behind the eye
      {0, Vector3(0, 0, 0.5), cube, 1e-10, 1.5},
      {0, Vector3(0, 0, 10), below, 3.8, 10},  // far raised to the eye-target distance
      {ViewFlagParallel, Vector3(0, 0, 10), below, 3.8, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.eye.z);
    ViewDefinition view = LookingAtOrigin(c.eye, c.flags);
    EXPECT_EQ(S_OK, view.FitClipRange(c.box));
    EXPECT_NEAR(c.nearDistance, view.nearDistance, 1e-12);
    EXPECT_NEAR(c.farDistance, view.farDistance, 1e-12);
  }
}

TEST(FitClipRange, WidensAThinBoxAndRefusesWhatItCannotFit) {
  // A box flat in the eye's own plane: near and far are moved apart by 1e-4
  // of the eye-target distance.
  ViewDefinition view = LookingAtOrigin(Vector3(0, 0, 10), ViewFlagParallel);
  Box3 flat(Vector3(-1, -1, 10));
  flat.max = Vector3(1, 1, 10);
  EXPECT_EQ(S_OK, view.FitClipRange(flat));
  EXPECT_NEAR(-1e-3, view.nearDistance, 1e-15);
  EXPECT_NEAR(1e-3, view.farDistance, 1e-15);

  const double nearBefore = view.nearDistance;
  // A box that is a single point is refused, and the view keeps its fitted near.
  EXPECT_EQ(E_INVALIDARG, view.FitClipRange(Box3(Vector3(1, 2, 3))));
  ViewDefinition atTarget = LookingAtOrigin(Vector3(), ViewFlagParallel);
  atTarget.nearDistance = 4;
  Box3 cube(Vector3(-1, -1, -1));
  cube.max = Vector3(1, 1, 1);
  // With the eye on the target the fit fails, and the near set before stays at 4.
  EXPECT_EQ(E_FAIL, atTarget.FitClipRange(cube));
  EXPECT_EQ(4.0, atTarget.nearDistance);
  EXPECT_EQ(nearBefore, view.nearDistance);
}

TEST(RotateViewAboutAxis, TurnsEyeTargetAndTrueUp) {
  ViewDefinition front = *StandardView(2);
  // The axis length is not used. A quarter turn about z takes eye (0,-1,0) to (1,0,0).
  EXPECT_EQ(S_OK, front.RotateViewAboutAxis(Vector3(0, 0, 5), Vector3(), kPi / 2));
  ExpectVector(Vector3(1, 0, 0), front.eye);
  ExpectVector(Vector3(), front.target);
  ExpectVector(Vector3(0, 0, 1), front.up);

  // About a line through another point, the target moves too; the stored up
  // is the turned true up, not the turned hint.
  ViewDefinition view = *StandardView(2);
  view.up = Vector3(0, -1, 1);
  // Half a turn about z through (1,0,0) sends eye (0,-1,0) to (2,1,0) and target (0,0,0) to
  // (2,0,0). The true up (0,0,1) stays the same, whereas the turned hint would have been (0,1,1).
  EXPECT_EQ(S_OK, view.RotateViewAboutAxis(Vector3(0, 0, 1), Vector3(1, 0, 0), kPi));
  ExpectVector(Vector3(2, 1, 0), view.eye);
  ExpectVector(Vector3(2, 0, 0), view.target);
  ExpectVector(Vector3(0, 0, 1), view.up);
}

TEST(RotateViewAboutAxis, RefusesWithoutChangingTheView) {
  struct Case {
    ULONG flags;
    Vector3 axis;
    double angle;
    HRESULT result;
  } cases[] = {
      {ViewFlagParallel | ViewFlagNoRotate, Vector3(0, 0, 1), 1.0, E_NOTIMPL},
      {ViewFlagParallel, Vector3(), 1.0, E_INVALIDARG},
      {ViewFlagParallel, Vector3(1e-8, 0, 0), 1.0, E_INVALIDARG},
      {ViewFlagParallel, Vector3(0, 0, 1), std::nan(""), E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.result);
    ViewDefinition view = *StandardView(2);
    view.flags = c.flags;
    // Each refusal leaves eye and up exactly as they were. A no-rotate flag gives E_NOTIMPL, a
    // zero axis or one of length 1e-8 gives E_INVALIDARG, and a NaN angle gives E_FAIL.
    EXPECT_EQ(c.result, view.RotateViewAboutAxis(c.axis, Vector3(), c.angle));
    ExpectVector(Vector3(0, -1, 0), view.eye, 0);
    ExpectVector(Vector3(0, 0, 1), view.up, 0);
  }
  ViewDefinition parallelUp = *StandardView(0);
  parallelUp.up = Vector3(0, 0, 1);
  // An up along the view direction, which ComputeViewFrame reports as ViewStatusUpParallel, makes
  // the turn fail with E_FAIL.
  EXPECT_EQ(E_FAIL, parallelUp.RotateViewAboutAxis(Vector3(1, 0, 0), Vector3(), 1.0));
}

}  // namespace
