// RenderCache::Load: a body's render cache from a document.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <initializer_list>

#include "platform/com_object.h"
#include "services/obrant/divere3v/conservative_mode.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_lock.h"
#include "services/obrant/graphics/geometry_type.h"
#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/graphics/render_cache_settings.h"
#include "services/obrant/graphics/unified_cache_store.h"
#include "services/obrant/out_of_memory_guard.h"
#include "services/obrant/storage_helpers.h"

namespace {

constexpr double kNoBoxTolerance = 1e-10;
// An old Info record (version below 257) whose LOD scale is this far from
// the tolerance the box gives was made for other geometry: the cache is stale.
constexpr double kOldToleranceFactor = 1.46484375;
constexpr double kRatioWithoutScale = 50.0;
constexpr double kLargestRatioDeviation = 1.0;
constexpr float kScaleEpsilon = FLT_EPSILON;

// The image of "UnifiedCache" is opened share-exclusive for reading.
constexpr DWORD kUnifiedImageMode = STGM_SHARE_EXCLUSIVE | STGM_READ;

bool IsZeroBox(const Box3& box) {
  const double values[] = {box.min.x, box.min.y, box.min.z, box.max.x, box.max.y, box.max.z};
  for (double value : values)
    if (!(std::fabs(value) <= kNoBoxTolerance)) return false;
  return true;
}

// Level 0 -> 4, level 1 -> 2, level 2 -> 1.
ULONG LevelMaskBit(ULONG level) { return 4u >> level; }

// A child stream of the cache storage by its narrow name: plain in the
// unified image (none when missing), else a compressed stream whose reads
// fail when the stream is missing. E_OUTOFMEMORY when memory ran out; the
// lookup's failure when the document's cache storage is damaged (a lookup in
// the image never fails the load: a damaged image falls back to the plain
// layout).
HRESULT OpenCacheStream(IStorage* cacheStorage, const char* name, bool unified, IStream** out) {
  if (unified) return IsShortage(OpenChildStream(cacheStorage, name, FALSE, out)) ? E_OUTOFMEMORY : S_OK;
  HRESULT opened = S_OK;
  ComRef<IStream> stream(CreateCompressedStream(cacheStorage, name, FALSE, &opened));
  if (!stream) return E_OUTOFMEMORY;
  if (IsDamagedLookup(opened)) return opened;
  *out = stream.Detach();
  return S_OK;
}

void Widen(Box3& box, const Box3& more) {
  box.min.x = std::fmin(box.min.x, more.min.x);
  box.min.y = std::fmin(box.min.y, more.min.y);
  box.min.z = std::fmin(box.min.z, more.min.z);
  box.max.x = std::fmax(box.max.x, more.max.x);
  box.max.y = std::fmax(box.max.y, more.max.y);
  box.max.z = std::fmax(box.max.z, more.max.z);
}

// The list a geometry stream holds: the nodes of one node-list record, or one
// node per buffer record. Every header is checked before its body is read,
// so a record of another type delivers nothing: as the first record it gives
// no list, later it ends the list of buffers. *outOfMemory tells a shortage
// (also one that the stream reports) from damage: the list is then
// dropped, since the caller must fail.
GeometryNode* ReadGeometryList(IStream* stream, GraphicRecord& holder, IMemAllocator* allocator,
                               bool* outOfMemory) {
  HRESULT hr = holder.ReadHeader(stream, nullptr);
  *outOfMemory = IsShortage(hr);
  if (hr != S_OK) return nullptr;
  if (holder.type() == kGeometryNodeListRecord) {
    hr = holder.ReadBody(stream, allocator);
    *outOfMemory = IsShortage(hr);
    if (hr != S_OK) return nullptr;
    return static_cast<GeometryNode*>(holder.TakeObject());
  }
  if (holder.type() != kGeometryBufferRecord) return nullptr;
  GeometryNode* head = nullptr;
  GeometryNode* tail = nullptr;
  for (;;) {
    hr = holder.ReadBody(stream, allocator);
    if (IsShortage(hr)) *outOfMemory = true;
    if (hr != S_OK) break;
    GeometryBuffer* buffer = static_cast<GeometryBuffer*>(holder.TakeObject());
    if (buffer == nullptr) break;
    GeometryNode* node = AllocGeometryNode(kGeometryBufferType, buffer, nullptr, 0, 0, 0);
    if (node == nullptr) {
      FreeGeometryBuffer(buffer);
      *outOfMemory = true;
      break;
    }
    if (tail != nullptr)
      tail->next = node;
    else
      head = node;
    tail = node;
    hr = holder.ReadHeader(stream, nullptr);
    if (IsShortage(hr)) *outOfMemory = true;
    if (hr != S_OK || holder.type() != kGeometryBufferRecord) break;
  }
  if (*outOfMemory) {
    FreeGeometryList(head);
    return nullptr;
  }
  return head;
}

}  // namespace

HRESULT RenderCache::ReadInfo(IStorage* cacheStorage, bool unified, bool* stale) {
  *stale = false;
  ComRef<IStream> stream;
  const HRESULT opened = OpenCacheStream(cacheStorage, kCacheInfoStreamName, unified, stream.Out());
  if (FAILED(opened)) return opened;
  if (!stream) return S_OK;
  GraphicRecord holder;
  // Checked before the body, so that another type's object is never taken
  // for a cache.
  HRESULT hr = holder.ReadHeader(stream.Get(), nullptr);
  if (hr == S_OK && holder.type() == kRenderCacheRecord) hr = holder.ReadBody(stream.Get(), allocator_);
  // Values that a shortage or a read fault kept from being read are not the
  // record's.
  if (IsShortage(hr)) return E_OUTOFMEMORY;
  if (!unified && EndedByReadFault(stream.Get())) return STG_E_READFAULT;
  if (hr == S_OK && holder.type() == kRenderCacheRecord && holder.object() != nullptr) {
    const RenderCache& record = *static_cast<const RenderCache*>(holder.object());
    lodScale_ = record.lodScale_;
    std::memcpy(auxiliary_, record.auxiliary_, sizeof auxiliary_);
    parameterA_ = record.parameterA_ == 0.0 ? kDefaultCacheParameter : record.parameterA_;
    parameterB_ = record.parameterB_ == 0.0 ? kDefaultCacheParameter : record.parameterB_;
    if (record.box_ == nullptr || IsZeroBox(*record.box_)) {
      ReplaceBox(nullptr);
      *stale = true;
    } else if (!ReplaceBox(record.box_)) {
      return E_OUTOFMEMORY;
    } else if (holder.version() < kGraphicRecordVersion) {
      const double tolerance = LodTolerance(2) * kOldToleranceFactor;
      const double ratio = std::fabs(lodScale_) <= kScaleEpsilon || std::fabs(tolerance) <= kScaleEpsilon
                               ? kRatioWithoutScale
                               : std::fabs(tolerance / lodScale_);
      *stale = std::fabs(1.0 - ratio) > kLargestRatioDeviation;
    }
  }
  return S_OK;
}

HRESULT RenderCache::ReadPart(IStorage* cacheStorage, bool unified, ULONG level, ULONG part) {
  RenderCacheLevel* entry = LevelOfDetail(level);
  if (entry == nullptr) return S_FALSE;
  char name[kCacheNameChars];
  FormatGeometryStreamName(name, level, part);
  ComRef<IStream> stream;
  const HRESULT opened = OpenCacheStream(cacheStorage, name, unified, stream.Out());
  if (FAILED(opened)) return opened;
  // A plain stream is missing when the image lacks it.
  if (!stream) return S_FALSE;
  GraphicRecord holder;
  bool outOfMemory = false;
  GeometryNode* list = ReadGeometryList(stream.Get(), holder, allocator_, &outOfMemory);
  // A read fault of the document (its disk or a cut file, not its data)
  // fails the load rather than leaving the part cut short.
  const bool readFault = EndedByReadFault(stream.Get());
  stream.Reset();
  ReplaceGeometryList(part == 0 ? &entry->t0List : &entry->t1List, list);
  if (outOfMemory) return E_OUTOFMEMORY;
  if (readFault) return STG_E_READFAULT;
  return list != nullptr ? S_OK : S_FALSE;
}

void RenderCache::RepairBox() {
  if (box_ != nullptr && !IsZeroBox(*box_)) return;
  bool any = false;
  Box3 united;
  for (ULONG i = 0; i < LevelCount(); ++i) {
    const RenderCacheLevel& entry = *Entry(i);
    for (const GeometryNode* head : {entry.t1List, entry.t0List}) {
      if (head == nullptr || head->box == nullptr) continue;
      if (any)
        Widen(united, *head->box);
      else
        united = *head->box;
      any = true;
    }
  }
  ReplaceBox(any && !IsZeroBox(united) ? &united : nullptr);
}

HRESULT RenderCache::Load(IStorage* parent, ULONG cacheNumber, ULONG levelMask, ULONG partFlags) {
  // The unified store is one for the whole process, laid afresh for every
  // body: a load from it is one reader's turn. Any other load reads its own
  // storage into its thread's own scratch and needs no lock.
  const bool useUnified = TheRenderCacheSettings.useUnifiedCache && UnifiedCacheStore != nullptr;
  CriticalSectionLock lock(&GeometryLock, useUnified);
  if (parent == nullptr) return E_FAIL;
  char name[kCacheNameChars];
  FormatCacheStorageName(name, cacheNumber);

  // The image is laid into the store afresh for every body.
  // Declared in this order so that the cache storage goes before the root
  // it lies in.
  ComRef<IStorage> root;
  ComRef<IStorage> cacheStorage;
  // Every step tells a shortage from what is missing or damaged: a body
  // emptied by one would pass for a body that the document stores empty.
  // The document's own lookups and reads tell damage from absence; the
  // image's results do not (a damaged image falls back to the plain layout).
  if (useUnified) {
    HRESULT opened = S_OK;
    const ComRef<GCompressedStream> image(CreateCompressedStream(parent, kUnifiedCacheStreamName, FALSE, &opened));
    if (!image) return E_OUTOFMEMORY;
    if (IsDamagedLookup(opened)) return opened;
    if (IsShortage(UnifiedCacheStore->Load(image.Get(), kUnifiedImageMode))) return E_OUTOFMEMORY;
    if (EndedByReadFault(image.Get())) return STG_E_READFAULT;
    root = ComRef<IStorage>(UnifiedCacheStore->GetStorage());
    if (IsShortage(OpenChildStorage(root.Get(), name, FALSE, cacheStorage.Out()))) return E_OUTOFMEMORY;
    if (!cacheStorage) root.Reset();
  }
  const bool unified = static_cast<bool>(cacheStorage);
  if (!unified) {
    const HRESULT opened = OpenChildStorage(parent, name, FALSE, cacheStorage.Out());
    if (IsShortage(opened)) return E_OUTOFMEMORY;
    if (IsDamagedLookup(opened)) return opened;
  }
  if (!cacheStorage) return E_FAIL;

  bool stale = false;
  const HRESULT info = ReadInfo(cacheStorage.Get(), unified, &stale);
  if (FAILED(info)) return info;
  bool loaded = false;
  // A shortage, a read fault or a damaged cache storage, which ends the load.
  HRESULT failure = S_OK;
  bool readT0 = true;
  bool readT1 = true;
  for (ULONG level = 0; level < kRenderCacheLevels; ++level) {
    if (levelMask != kEveryLevelOnce) {
      // A stale cache keeps only its finest level.
      if (level >= 1 && stale) readT0 = readT1 = false;
      if ((levelMask & LevelMaskBit(level)) == 0) continue;
    }
    for (ULONG part = 0; part < 2 && SUCCEEDED(failure); ++part) {
      bool& wanted = part == 0 ? readT0 : readT1;
      if (!wanted || (partFlags & (part == 0 ? kLoadPartT0 : kLoadPartT1)) == 0) continue;
      const HRESULT hr = ReadPart(cacheStorage.Get(), unified, level, part);
      if (hr == E_OUTOFMEMORY || IsDamagedLookup(hr)) failure = hr;
      if (hr != S_OK) continue;
      loaded = true;
      if (levelMask == kEveryLevelOnce) wanted = false;
    }
    if (FAILED(failure)) break;
  }

  RepairBox();
  if (!IsConservativeMode())
    for (ULONG i = 0; i < LevelCount(); ++i) Entry(i)->BuildEdgeLists(allocator_);

  cacheStorage.Reset();
  root.Reset();
  if (FAILED(failure)) return failure;
  return loaded ? S_OK : S_FALSE;
}
