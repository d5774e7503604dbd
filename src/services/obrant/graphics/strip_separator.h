// The separator vertex that closes every strip of a geometry buffer.
#pragma once

#include <cfloat>

#include "services/obrant/graphics/vector3.h"

// (DBL_MAX, DBL_MAX, DBL_MAX) once InitStripSeparator has run at start-up; a
// buffer of two coordinates per vertex stores its x and y only.
extern Vector3 StripSeparator;

void InitStripSeparator();

// Readers know a separator by x and y alone; its z is never looked at, so a
// vertex with x = DBL_MAX and a finite y is an ordinary vertex.
inline bool IsStripSeparator(const double* xy) { return xy[0] == DBL_MAX && xy[1] == DBL_MAX; }
