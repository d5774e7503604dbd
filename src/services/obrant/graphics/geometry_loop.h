// GeometryLoop: one loop of a loop list, the items that bound a region.
#pragma once

#include <cstdint>

struct GeometryItem;

struct GeometryLoop {
  GeometryItem* items;
  uint32_t count;
  uint32_t word;
};
