// The body of graphic record type 5, RenderCacheRecord: the "Info" of a
// render cache.
//
//   u32 format tag      81 ('Q') from every writer; 65 ('A') and other values
//                       are older forms
//   6 x f64 box         only with tag 81 or 65: minimum, then maximum corner
//   f64 LOD scale
//   8 bytes             the auxiliary value, copied without interpretation
//   f64 parameter A     only with tag 81
//   f64 parameter B     only with tag 81
//   u8 end byte         0xED
#pragma once

#include "platform/com.h"
#include "services/obrant/divere3v/imem_allocator.h"

constexpr ULONG kRenderCacheFormatTag = 81;
constexpr ULONG kOlderRenderCacheFormatTag = 65;

// Delivers a new RenderCache (count 1, no lists, entered in the registry)
// carrying the record's values, which the record holder owns. It always has a
// box: the zero box when the record holds none. A record that ends early
// fails and delivers nothing.
HRESULT ReadRenderCacheRecord(IStream* stream, USHORT version, void** object, IMemAllocator* allocator);
// object is a RenderCache; E_POINTER for NULL. Always tag 81; a cache
// without a box writes the zero box. The result is that of the end byte.
HRESULT WriteRenderCacheRecord(IStream* stream, const void* object);
// The holder's clean-up: the cache's destructor and delete.
void DestroyRenderCacheRecord(void* object);

// Start-up: enters the three functions in the record stream's table.
void RegisterRenderCacheRecord();
