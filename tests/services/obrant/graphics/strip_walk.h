// What a strip enumerator hands out, copied strip by strip, so that tests
// compare whole walks with what was written.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "services/obrant/graphics/graphic_strip_enumerator.h"

namespace vnf_test {

struct WalkedStrip {
  std::vector<double> positions;  // x, y, z per vertex
  std::vector<double> normals;
  std::vector<double> u;
  std::vector<double> v;
  ULONG faceId = 0;
  ULONG faceStyle = 0;
};

// Next(1) until it fails; every strip must come as S_OK with fetched 1 and
// a record of type 50.
inline std::vector<WalkedStrip> WalkStrips(GraphicStripEnumerator* enumerator) {
  std::vector<WalkedStrip> strips;
  for (;;) {
    GeometryItem item = {nullptr, 0xFF};
    ULONG fetched = 0xFFFF;
    const HRESULT hr = enumerator->Next(1, &item, &fetched);
    if (hr == E_FAIL) {
      EXPECT_EQ(0u, fetched);
      EXPECT_EQ(nullptr, item.record);
      return strips;
    }
    EXPECT_EQ(S_OK, hr);
    EXPECT_EQ(1u, fetched);
    EXPECT_EQ(50, item.type);
    if (hr != S_OK || item.record == nullptr) return strips;
    const StripRecord& record = *static_cast<const StripRecord*>(item.record);
    WalkedStrip strip;
    const size_t n = record.vertexCount;
    strip.positions.assign(record.positions, record.positions + 3 * n);
    strip.normals.assign(record.normals, record.normals + 3 * n);
    strip.u.assign(record.u, record.u + n);
    strip.v.assign(record.v, record.v + n);
    EXPECT_EQ(0u, record.reserved);
    EXPECT_NE(nullptr, record.face);
    if (record.face != nullptr) {
      strip.faceId = record.face->faceId;
      strip.faceStyle = record.face->faceStyle;
    }
    strips.push_back(strip);
  }
}

}  // namespace vnf_test
