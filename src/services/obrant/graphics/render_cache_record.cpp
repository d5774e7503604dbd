/*
 * Reads, writes and destroys the body of the render-cache Info record, and enters these three
 * functions in the record table. The reader reads into locals and builds a RenderCache only after
 * the end byte has been read, so a record that is cut short yields no object.
 */
#include "services/obrant/graphics/render_cache_record.h"

#include <new>

#include "services/obrant/graphics/graphic_record_body.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/record_io.h"
#include "services/obrant/graphics/render_cache.h"

HRESULT ReadRenderCacheRecord(IStream* stream, USHORT, void** object, IMemAllocator*) {
  *object = nullptr;
  ULONG tag = 0;
  HRESULT hr = ReadU32(stream, &tag);
  if (hr != S_OK) return hr;
  Box3 box;
  double lodScale = 0, parameterA = 0, parameterB = 0;
  BYTE auxiliary[kCacheAuxiliaryBytes] = {};
  // Only tags 81 and 65 carry a box. For any other tag, box stays default-constructed, which is
  // the zero box the cache is then given.
  if (tag == kRenderCacheFormatTag || tag == kOlderRenderCacheFormatTag) hr = ReadBox3(stream, &box);
  if (hr == S_OK) hr = ReadF64(stream, &lodScale);
  if (hr == S_OK) hr = ReadExact(stream, auxiliary, sizeof auxiliary);
  // Parameters A and B exist only under tag 81. Older forms leave them 0, which ReadInfo replaces
  // with the default parameter.
  if (hr == S_OK && tag == kRenderCacheFormatTag) hr = ReadF64(stream, &parameterA);
  if (hr == S_OK && tag == kRenderCacheFormatTag) hr = ReadF64(stream, &parameterB);
  if (hr == S_OK) hr = ReadEndByte(stream);
  if (hr != S_OK) return hr;
  RenderCache* cache = new (std::nothrow) RenderCache();
  if (cache == nullptr) return E_OUTOFMEMORY;
  // If SetInfo fails, the new cache is deleted, so no half-filled object ever reaches the holder.
  hr = cache->SetInfo(&box, lodScale, auxiliary, parameterA, parameterB);
  if (hr != S_OK) {
    delete cache;
    return hr;
  }
  *object = cache;
  return S_OK;
}

HRESULT WriteRenderCacheRecord(IStream* stream, const void* object) {
  if (object == nullptr) return E_POINTER;
  const RenderCache& cache = *static_cast<const RenderCache*>(object);
  // Only the end byte's result counts, as for every body writer.
  WriteU32(stream, kRenderCacheFormatTag);
  // A cache without a box writes Box3(), so every written record has the box that tag 81 requires.
  WriteBox3(stream, cache.box() != nullptr ? *cache.box() : Box3());
  WriteF64(stream, cache.lodScale());
  WriteExact(stream, cache.auxiliary(), kCacheAuxiliaryBytes);
  WriteF64(stream, cache.parameterA());
  WriteF64(stream, cache.parameterB());
  return WriteEndByte(stream);
}

void DestroyRenderCacheRecord(void* object) { delete static_cast<RenderCache*>(object); }

void RegisterRenderCacheRecord() {
  RegisterGraphicRecordBody(kRenderCacheRecord,
                            {ReadRenderCacheRecord, WriteRenderCacheRecord, DestroyRenderCacheRecord});
}
