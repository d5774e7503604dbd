// The process-wide standard views, built once at start-up: top, bottom,
// front, back, right, left, raised front-right and the eight isometric views,
// all parallel projections looking at the origin with z as the world's
// vertical. Nothing in the module reads them; they are kept for the view
// code's callers.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/graphics/view_definition.h"

constexpr ULONG kStandardViewCount = 15;

// The start-up step of the table, and of the raised front-right view that
// is built beside the Bezier patch set.
void BuildStandardViews();
void BuildFrontRightView();

// The view at index 0-14 in table order; NULL past the last one.
const ViewDefinition* StandardView(ULONG index);
const ViewDefinition& FrontRightView();
