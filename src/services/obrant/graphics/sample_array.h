// SampleArray: the header of a run of values of one, two or three doubles
// each (the caller knows which): the key values of an animation channel, its
// per-frame samples, or a window that a spline evaluation fills. The data
// lives on the C runtime heap, the header comes from operator new.
#pragma once

#include "platform/win_types.h"

struct SampleArray {
  double* data;
  ULONG count;  // values, not doubles
  // Set to 1 and 0 when the header is made; the spline fit reads the first to
  // choose the knots it supplies itself.
  BYTE flags[2];
};
