/*
 * Builds the fifteen standard views, all parallel projections, from a table of eye directions and
 * up vectors into a process-wide array, and builds a separate copy of the raised front-right
 * entry. StandardView and FrontRightView only return what the two build functions wrote, so the
 * build functions must run first.
 */
#include "services/obrant/graphics/standard_views.h"

namespace {

constexpr double kStandardExtent = 512.0;
constexpr double kStandardScale = 0.5;
constexpr double kStandardOffset = 256.0;
constexpr double kStandardFar = 512.0;
// Index of the raised front-right row, eye (1, -1, 0.5), in kStandardEyes.
constexpr ULONG kRaisedFrontRight = 6;

struct EyeAndUp {
  Vector3 eye;
  Vector3 up;
};

// The isometric views take the up hint (-ex*ez, -ey*ez, 1), so that their
// true up is +z projected onto the view plane.
constexpr EyeAndUp kStandardEyes[kStandardViewCount] = {
    {{0, 0, 1}, {0, 1, 0}},      {{0, 0, -1}, {0, -1, 0}},    {{0, -1, 0}, {0, 0, 1}},
    {{0, 1, 0}, {0, 0, 1}},      {{1, 0, 0}, {0, 0, 1}},      {{-1, 0, 0}, {0, 0, 1}},
    {{1, -1, 0.5}, {0, 0, 1}},   {{1, -1, 1}, {-1, 1, 1}},    {{-1, -1, 1}, {1, 1, 1}},
    {{1, 1, 1}, {-1, -1, 1}},    {{-1, 1, 1}, {1, -1, 1}},    {{1, -1, -1}, {1, -1, 1}},
    {{-1, -1, -1}, {-1, -1, 1}}, {{1, 1, -1}, {1, 1, 1}},     {{-1, 1, -1}, {-1, 1, 1}},
};

ViewDefinition g_standardViews[kStandardViewCount];
ViewDefinition g_frontRightView;

// Fields not set here keep their value-initialised state. The view is 512 units wide and high at
// scale 0.5, with its offset at half the extent, 256. The far distance is 512.
ViewDefinition MakeStandardView(const EyeAndUp& row) {
  ViewDefinition view = {};
  view.flags = ViewFlagParallel;
  view.eye = row.eye;
  view.up = row.up;
  view.nearDistance = 0.0;
  view.farDistance = kStandardFar;
  view.extent[0] = view.extent[1] = kStandardExtent;
  view.scale = kStandardScale;
  view.offset[0] = view.offset[1] = kStandardOffset;
  return view;
}

}  // namespace

void BuildStandardViews() {
  for (ULONG i = 0; i < kStandardViewCount; ++i) g_standardViews[i] = MakeStandardView(kStandardEyes[i]);
}

void BuildFrontRightView() { g_frontRightView = MakeStandardView(kStandardEyes[kRaisedFrontRight]); }

const ViewDefinition* StandardView(ULONG index) {
  // Any index of 15 or more gives NULL rather than reading past the array.
  return index < kStandardViewCount ? &g_standardViews[index] : nullptr;
}

const ViewDefinition& FrontRightView() { return g_frontRightView; }
