/*
 * Defaults, a field-by-field copy and a comparison for a two-colour gradient; nothing here touches
 * a stream.
 */
#include "services/obrant/styles/gradient_record.h"

#include "services/obrant/graphics/vector_compare.h"

GradientRecord::GradientRecord()
    : type(1), centre{0.0, 0.0}, colour1(1.0f, 1.0f, 1.0f, 1.0f), colour2(0.0f, 0.0f, 0.0f, 1.0f) {}

// Copies all five stored values, both centre coordinates included, so nothing stays shared with
// source.
void GradientRecord::CopyConstruct(const GradientRecord& source) {
  type = source.type;
  centre[0] = source.centre[0];
  centre[1] = source.centre[1];
  colour1 = source.colour1;
  colour2 = source.colour2;
}

BOOL GradientRecord::IsEqual(const GradientRecord& other) const {
  return type == other.type && IsEqualVector2(centre, other.centre) && colour1.IsEqual(other.colour1) &&
         colour2.IsEqual(other.colour2);
}
