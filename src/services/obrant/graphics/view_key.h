// ViewKey: one frame slot of a view animation, 208 bytes in its stored form:
// u32 present, u32 reserved, the 136-byte view, 64 bytes of key data. The key
// data is opaque except for three little-endian floats at bytes 32, 36 and
// 40, the per-key triple that the animation interpolates.
#pragma once

#include "platform/com.h"
#include "services/obrant/graphics/vector3.h"
#include "services/obrant/graphics/view_definition.h"

constexpr ULONG kViewKeyBytes = 208;
constexpr ULONG kViewKeyDataBytes = 64;

struct ViewKey {
  ULONG present;  // 1 when the slot holds a key; derived frames keep 0
  ULONG reserved;
  ViewDefinition view;  // a key's copy carries ViewFlagKey
  BYTE keyData[kViewKeyDataBytes];
};

// The triple, widened to doubles, and its store, narrowed to floats.
Vector3 LoadKeyTriple(const BYTE* keyData);
void StoreKeyTriple(BYTE* keyData, const Vector3& triple);

// Field by field, little-endian.
HRESULT ReadViewKey(IStream* stream, ViewKey* key);
HRESULT WriteViewKey(IStream* stream, const ViewKey& key);
