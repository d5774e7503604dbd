// GradientRecord: a background shaded between two colours. It has no stream
// form: a gradient component is stored as its id and kind alone.
#pragma once

#include "services/obrant/graphics/color_rgba.h"

class GradientRecord {
 public:
  // Type 1 (horizontal), centre (0, 0), white to opaque black.
  GradientRecord();
  void CopyConstruct(const GradientRecord& source);
  // Type, centre within 1e-10 per coordinate, colours exactly.
  BOOL IsEqual(const GradientRecord& other) const;

  ULONG type;  // 1..10
  double centre[2];
  ColorRGBA colour1;
  ColorRGBA colour2;
};
