// RenderCache: the display geometry of one body as a document stores it: a
// bounding box, the four values of its "Info" record and three levels of
// detail, each with a T1 list (face strips), a T0 list and an edge-line list
// of geometry nodes. A Graphic owns one and fills it with Load; the record
// reader of type 5 makes one to carry an "Info" record.
//
// Document layout: the parent (the document's "Display" storage) holds one
// storage "Cache%lu" per body and may hold the stream "UnifiedCache". A
// "Cache%lu" holds the stream "Info" (one RenderCacheRecord) and up to six
// geometry streams "L%d-T%d" (level 0-2, part 0 or 1), compressed block
// streams; "UnifiedCache" is a compressed block stream whose content is the
// image of an in-memory compound file holding "Cache%lu" storages of the
// same form with plain streams.
#pragma once

#include <cstddef>

#include "platform/storage.h"
#include "services/obrant/divere3v/imem_allocator.h"
#include "services/obrant/graphics/box3.h"
#include "services/obrant/graphics/render_cache_base.h"
#include "services/obrant/graphics/render_cache_level.h"
#include "services/obrant/grow_array.h"

// The levels of detail; level n lives in entry kRenderCacheLevels - 1 - n.
constexpr ULONG kRenderCacheLevels = 3;
// The bytes counted for the cache object itself in its memory total: its size
// in the 32-bit build, which the reported totals use.
constexpr ULONG kRenderCacheObjectBytes = 136;
// Parameters A and B of an Info record that stores 0.
constexpr double kDefaultCacheParameter = 12.0;
// The auxiliary value of an Info record.
constexpr ULONG kCacheAuxiliaryBytes = 8;

// Load's arguments: levelMask bits 4, 2, 1 select levels 0, 1, 2; exactly
// kEveryLevelOnce takes each part from the first level that has it.
constexpr ULONG kEveryLevelOnce = 0x80;
constexpr ULONG kLoadPartT1 = 0x10;
constexpr ULONG kLoadPartT0 = 0x20;

// The fixed names of the document layout. Child names are narrow texts,
// converted through the ANSI code page when opened.
constexpr char kCacheInfoStreamName[] = "Info";
constexpr char kUnifiedCacheStreamName[] = "UnifiedCache";
constexpr size_t kCacheNameChars = 24;
// "Cache%lu" of a cache number.
void FormatCacheStorageName(char (&name)[kCacheNameChars], ULONG cacheNumber);
// "L%d-T%d" of a level (0-2) and a part (0 or 1).
void FormatGeometryStreamName(char (&name)[kCacheNameChars], ULONG level, ULONG part);

// GetLevelFlags modes that prefer one list of an entry.
constexpr ULONG kLevelFlagsPreferT0 = 1;
constexpr ULONG kLevelFlagsPreferT1 = 4;

class RenderCache final : public RenderCacheBase {
 public:
  // Count 1, no box, values 0, three zeroed levels; entered in the
  // RenderCacheRegistry.
  RenderCache();
  // Gives back the lists of every level with their buffers (their arrays go
  // back to the cache's allocator), the level array and the box; leaves the
  // registry.
  ~RenderCache() override;

  // Where the packed geometry arrays of this cache go (NULL: the module
  // heap). The owner keeps the allocator alive as long as the cache.
  void SetAllocator(IMemAllocator* allocator) { allocator_ = allocator; }
  IMemAllocator* allocator() const { return allocator_; }

  // Reads the body's storage "Cache%lu" of parent, from the unified image
  // first when UseUnifiedCache is on. S_OK (0) when at least one list was
  // loaded, S_FALSE (1) when none, E_FAIL when the storage is in neither
  // place or parent is NULL; E_OUTOFMEMORY when memory ran out,
  // STG_E_READFAULT when a read of the document failed and
  // STG_E_DOCFILECORRUPT when a lookup in parent or the cache storage met
  // damage (IsDamagedLookup), which end the load. Bad bytes in a stream end
  // only that stream's list.
  // Runs under the geometry lock. A list read replaces the one before, which
  // is given back.
  HRESULT Load(IStorage* parent, ULONG cacheNumber, ULONG levelMask, ULONG partFlags);

  // 4^level x 64 / the box's diagonal (256 without a box or for a diagonal
  // below 1e-6), at most 1,000,000.
  double LodTolerance(ULONG level) const;
  // Entry 0-2: the flags of that entry; any entry from the level count on:
  // the OR over all entries. An entry gives, with mode 1, its T0 flags when
  // it has a T0 list, else its T1 flags when it has a T1 list; with mode 4
  // the other way round; with any other mode the flags of both lists it has.
  ULONG GetLevelFlags(ULONG entry, ULONG mode) const;
  // Entry 0-2, or every entry for any other number: each list's flags :=
  // value when the list exists, else 0.
  void SetLevelFlags(ULONG entry, ULONG value);
  ULONG LevelCount() const { return ULONG(levels_.GetSize()); }
  // Which 0, 1, 2 or 10: the memory total := 136 + each level's
  // RenderCacheLevel::ByteSize(recompute) (without recompute, the sizes last
  // stored, 0 for a level never measured). Which 10 gives the memory total;
  // which 0-2 (an entry index) that entry's byte size without the level's own
  // 32, so only its lists. Which 11: 136, nothing computed. Any other: 0.
  // Totals saturate at 0xFFFFFFFF. Graphic::GetInfo(0) asks for (FALSE, 10).
  ULONG MemorySize(BOOL recompute, ULONG which);

  // Entry index (0-2; entry 0 holds level 2), NULL past the level count.
  RenderCacheLevel* Entry(ULONG index);
  const RenderCacheLevel* Entry(ULONG index) const;
  // The entry of a level of detail (0-2), NULL past the level count.
  const RenderCacheLevel* LevelOfDetail(ULONG level) const;
  RenderCacheLevel* LevelOfDetail(ULONG level);

  // The bounding box (a heap copy), NULL for none.
  const Box3* box() const { return box_; }
  double lodScale() const { return lodScale_; }
  // Eight bytes copied from the Info record without interpretation.
  const BYTE* auxiliary() const { return auxiliary_; }
  double parameterA() const { return parameterA_; }
  double parameterB() const { return parameterB_; }
  ULONG memoryTotal() const { return memoryTotal_; }

  // Sets the values an Info record carries; box NULL gives the cache no box.
  // E_OUTOFMEMORY, with the box unchanged, when the box cannot be copied.
  HRESULT SetInfo(const Box3* box, double lodScale, const BYTE auxiliary[kCacheAuxiliaryBytes], double parameterA, double parameterB);

 private:
  // Replaces the box by a heap copy of *box (NULL: none). FALSE when the copy
  // cannot be had; the old box is then kept.
  bool ReplaceBox(const Box3* box);
  // Steps of Load. The values of the Info record, and whether it says the
  // cache is stale: S_OK, also when it is missing or holds bad bytes;
  // E_OUTOFMEMORY when memory ran out reading it, and the failures that end
  // the load (see Load) of its lookup and its read.
  HRESULT ReadInfo(IStorage* cacheStorage, bool unified, bool* stale);
  // S_OK when the part gave a list, S_FALSE when it gave none, E_OUTOFMEMORY
  // when memory or the document's geometry budget ran out; the failures that
  // end the load of its lookup and its read.
  HRESULT ReadPart(IStorage* cacheStorage, bool unified, ULONG level, ULONG part);
  void RepairBox();

  IMemAllocator* allocator_;
  Box3* box_;
  ULONG memoryTotal_;
  double lodScale_;
  double parameterA_;
  BYTE auxiliary_[kCacheAuxiliaryBytes];
  double parameterB_;
  GrowArray<RenderCacheLevel> levels_;
};
