// LightRecord: one light of a view style, held as its 128 stored bytes. The
// system reads the colours and the two points; every other byte is carried
// unchanged.
#pragma once

#include "platform/com.h"

struct LightRecord {
  static constexpr ULONG kStreamBytes = 128;
  static constexpr ULONG kAmbientOffset = 4;    // 3 x f32
  static constexpr ULONG kDiffuseOffset = 20;   // 3 x f32
  static constexpr ULONG kSpecularOffset = 36;  // 3 x f32
  static constexpr ULONG kFirstPointOffset = 56;   // 3 x f64
  static constexpr ULONG kSecondPointOffset = 80;  // 3 x f64; the light shines from the first point to it

  BYTE bytes[kStreamBytes];

  // Little-endian fields at a byte offset.
  float FloatAt(ULONG offset) const;
  double DoubleAt(ULONG offset) const;
  void SetFloatAt(ULONG offset, float value);
  void SetDoubleAt(ULONG offset, double value);
};
