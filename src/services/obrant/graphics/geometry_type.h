// GeometryType: the integer code that says what a geometry record is, kept
// beside the record pointer in nodes and typed references.
#pragma once

#include "platform/win_types.h"

enum GeometryType : ULONG {
  kGeometryPointArray3 = 4,     // {points, u32 count}, three doubles per point
  kGeometryItemList3 = 12,      // {GeometryItem* items, u32 count}, 3-D members
  kGeometryNurbsSurface = 24,   // NurbsSurfaceRecord with a 2-D and a 3-D loop list
  kGeometryLoopList3 = 25,      // {loops, u32 count}, 3-D members
  kGeometryNurbsCurve3 = 27,    // NurbsCurveRecord, 3-D
  kGeometryPoint3 = 40,         // three doubles
  kGeometryStrip = 50,          // '2': StripRecord
  kGeometryBufferType = 70,     // 'F': GeometryBuffer
  kGeometryTypedReference = 72, // one GeometryItem
  kGeometryComposite = 74,      // 'J': composite item
  kGeometryPointArray2 = 104,   // {points, u32 count}, two doubles per point
  kGeometryEmpty105 = 105,      // a record without content
  kGeometryItemList2 = 112,     // {GeometryItem* items, u32 count}, 2-D members
  kGeometryLoopList2 = 125,     // {loops, u32 count}, 2-D members
  kGeometryNurbsCurve2 = 127,   // NurbsCurveRecord, 2-D
  kGeometryPoint2 = 140,        // two doubles
  kGeometryEmpty145 = 145,      // a record without content
};
// Codes 3, 14, 15, 16, 23, 29, 30, 31, 32, 33, 103, 115 and 116 name records of
// fixed size or with one loop list or child items; only the size accounting
// knows their layouts.
