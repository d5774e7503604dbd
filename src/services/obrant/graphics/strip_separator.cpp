/*
 * Defines the separator vertex and sets all three of its coordinates to DBL_MAX at start-up.
 */
#include "services/obrant/graphics/strip_separator.h"

#include <cfloat>

Vector3 StripSeparator;

void InitStripSeparator() { StripSeparator = Vector3(DBL_MAX, DBL_MAX, DBL_MAX); }
