// FogRecord: the fog of a view style; 32 bytes in the style stream.
#pragma once

#include "platform/com.h"
#include "services/obrant/graphics/color_rgba.h"

struct FogRecord {
  static constexpr ULONG kStreamBytes = 32;

  ColorRGBA colour;
  ULONG type;     // 0 exponential, 1 exponential squared, 2 linear
  float density;  // types 0 and 1
  float start;    // type 2
  float end;      // type 2

  // White, exponential, density 1, from 0 to 1.
  FogRecord();
  // All 32 bytes alike; floats compared as they are stored.
  BOOL IsEqual(const FogRecord& other) const;

  HRESULT Read(IStream* stream);
  HRESULT Write(IStream* stream) const;
};
