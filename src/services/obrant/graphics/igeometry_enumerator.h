// IGeometryEnumerator: the seven operations of an enumerator of geometry
// items, in table order after IUnknown's.
#pragma once

#include "platform/com.h"
#include "services/obrant/graphics/geometry_item.h"

struct IGeometryEnumerator : IUnknown {
  virtual HRESULT Next(ULONG count, GeometryItem* items, ULONG* fetched) = 0;
  virtual HRESULT Skip(ULONG count) = 0;
  virtual HRESULT Reset() = 0;
  virtual HRESULT Clone(void** out) = 0;
};
