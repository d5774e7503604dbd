#include "services/obrant/graphics/view_key.h"

#include <cstring>

#include "services/obrant/graphics/record_io.h"
#include "services/obrant/little_endian.h"

namespace {

constexpr size_t kTripleOffset = 32;

float LoadF32(const BYTE* p) {
  const DWORD bits = LoadU32(p);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void StoreF32(BYTE* p, float value) {
  DWORD bits;
  std::memcpy(&bits, &value, sizeof bits);
  StoreU32(p, bits);
}

}  // namespace

Vector3 LoadKeyTriple(const BYTE* keyData) {
  const BYTE* p = keyData + kTripleOffset;
  return Vector3(LoadF32(p), LoadF32(p + 4), LoadF32(p + 8));
}

void StoreKeyTriple(BYTE* keyData, const Vector3& triple) {
  BYTE* p = keyData + kTripleOffset;
  StoreF32(p, float(triple.x));
  StoreF32(p + 4, float(triple.y));
  StoreF32(p + 8, float(triple.z));
}

HRESULT ReadViewKey(IStream* stream, ViewKey* key) {
  HRESULT hr = ReadU32(stream, &key->present);
  if (hr == S_OK) hr = ReadU32(stream, &key->reserved);
  if (hr == S_OK) hr = ReadViewDefinition(stream, &key->view);
  if (hr == S_OK) hr = ReadExact(stream, key->keyData, kViewKeyDataBytes);
  return hr;
}

HRESULT WriteViewKey(IStream* stream, const ViewKey& key) {
  HRESULT hr = WriteU32(stream, key.present);
  if (hr == S_OK) hr = WriteU32(stream, key.reserved);
  if (hr == S_OK) hr = WriteViewDefinition(stream, key.view);
  if (hr == S_OK) hr = WriteExact(stream, key.keyData, kViewKeyDataBytes);
  return hr;
}
