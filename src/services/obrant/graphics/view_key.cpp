/*
 * Moves view keys to and from streams field by field and reaches the triple that the animation
 * interpolates inside a key's data bytes.
 */
#include "services/obrant/graphics/view_key.h"

#include "platform/byte_codec.h"
#include "services/obrant/graphics/record_io.h"

namespace {

constexpr size_t kTripleOffset = 32;

}  // namespace

Vector3 LoadKeyTriple(const BYTE* keyData) {
  // Bounded to the 32 bytes from the triple's offset to the end of the key data.
  ByteReader in(keyData + kTripleOffset, kViewKeyDataBytes - kTripleOffset);
  float x = 0, y = 0, z = 0;
  in.ReadF32(&x);
  in.ReadF32(&y);
  in.ReadF32(&z);
  return Vector3(x, y, z);
}

void StoreKeyTriple(BYTE* keyData, const Vector3& triple) {
  ByteWriter out(keyData + kTripleOffset, kViewKeyDataBytes - kTripleOffset);
  // Narrowed to float, so a stored triple keeps only single precision.
  out.PutF32(float(triple.x));
  out.PutF32(float(triple.y));
  out.PutF32(float(triple.z));
}

HRESULT ReadViewKey(IStream* stream, ViewKey* key) {
  // present is taken as stored.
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
