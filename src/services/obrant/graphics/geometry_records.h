// The in-memory records that geometry codes name beside a record pointer
// (GeometryItem, GeometryNode). Only the size accounting reads the records
// whose code has no reader elsewhere; for those the layout below is all that
// it reads, and the rest of such a record is counted as a fixed size.
#pragma once

#include <cstdint>

#include "services/obrant/graphics/geometry_item.h"
#include "services/obrant/graphics/geometry_loop_list.h"

// Codes 4 (three doubles per point) and 104 (two).
struct GeometryPointArray {
  double* points;
  uint32_t count;
};

// Codes 12 (3-D members) and 112 (2-D members).
struct GeometryItemList {
  GeometryItem* items;
  uint32_t count;
};

// Codes 14, 23, 29 and 30: a fixed part and the loop list that bounds the
// record, which leads it.
struct LoopBoundedRecord {
  GeometryLoopList loops;
};

// Codes 31 and 32 lead with their one child item, code 33 with its two.
struct ChildItemRecord {
  GeometryItem items[2];
};
