/*
 * Holds a view style's fog and moves it through a stream. Read and Write handle colour, type,
 * density, start and end in one shared order, and IsEqual compares the seven floats by their bits,
 * then the type.
 */
#include "services/obrant/styles/fog_record.h"

#include <cstring>

#include "services/obrant/graphics/record_io.h"

namespace {

// This reinterprets the float's bits, so -0.0 and 0.0 differ while two identical NaNs match.
ULONG Bits(float value) {
  ULONG bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

}  // namespace

FogRecord::FogRecord() : colour(1.0f, 1.0f, 1.0f, 1.0f), type(0), density(1.0f), start(0.0f), end(1.0f) {}

BOOL FogRecord::IsEqual(const FogRecord& other) const {
  const float mine[] = {colour.r, colour.g, colour.b, colour.a, density, start, end};
  const float theirs[] = {other.colour.r, other.colour.g, other.colour.b, other.colour.a,
                          other.density,  other.start,    other.end};
  for (size_t i = 0; i < sizeof mine / sizeof mine[0]; ++i)
    if (Bits(mine[i]) != Bits(theirs[i])) return FALSE;
  return type == other.type;
}

// Reading stops at the first call that does not give S_OK; fields read before it keep their new
// values.
HRESULT FogRecord::Read(IStream* stream) {
  HRESULT hr = ReadColorRGBA(stream, &colour);
  if (hr == S_OK) hr = ReadU32(stream, &type);
  if (hr == S_OK) hr = ReadF32(stream, &density);
  if (hr == S_OK) hr = ReadF32(stream, &start);
  if (hr == S_OK) hr = ReadF32(stream, &end);
  return hr;
}

HRESULT FogRecord::Write(IStream* stream) const {
  HRESULT hr = WriteColorRGBA(stream, colour);
  if (hr == S_OK) hr = WriteU32(stream, type);
  if (hr == S_OK) hr = WriteF32(stream, density);
  if (hr == S_OK) hr = WriteF32(stream, start);
  if (hr == S_OK) hr = WriteF32(stream, end);
  return hr;
}
