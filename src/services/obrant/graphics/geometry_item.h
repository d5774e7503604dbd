// GeometryItem: a typed reference to a geometry record, the record pointer
// and the GeometryType code that says how to read it.
#pragma once

#include "platform/win_types.h"

struct GeometryItem {
  void* record;
  BYTE type;  // a GeometryType code: 50 for a StripRecord
};
