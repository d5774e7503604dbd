/*
 * Keeps one body's render cache: three level entries in a growable array, an optional heap copy of
 * the bounding box and the Info values. The constructor sizes the array and registers the cache.
 * The destructor unregisters it, then gives back each level's lists, the array and the box. Level
 * numbers map to entries in reverse order. Flag reads and writes look only at lists that exist,
 * and MemorySize sums the levels into the stored total.
 */
#include "services/obrant/graphics/render_cache.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/graphics/render_cache_registry.h"
#include "services/obrant/saturating_size.h"

namespace {

// Stands in for the diagonal when there is no box, and for a diagonal below kSmallestDiagonal,
// where dividing by it would give a huge tolerance.
constexpr double kDiagonalWithoutBox = 256.0;
constexpr double kSmallestDiagonal = 1e-6;
constexpr double kToleranceBase = 64.0;
constexpr double kLargestTolerance = 1000000.0;

// The values of which in MemorySize past the entry indexes: the whole total and the object alone.
constexpr ULONG kMemorySizeWhole = 10;
constexpr ULONG kMemorySizeObject = 11;

// The flags one entry gives to GetLevelFlags.
ULONG EntryFlags(const RenderCacheLevel& level, ULONG mode) {
  // A list takes part only when its pointer is set; with neither list present, every mode gives 0.
  const bool t0 = level.t0List != nullptr;
  const bool t1 = level.t1List != nullptr;
  if (mode == kLevelFlagsPreferT0) return t0 ? level.t0Flags : t1 ? level.t1Flags : 0;
  if (mode == kLevelFlagsPreferT1) return t1 ? level.t1Flags : t0 ? level.t0Flags : 0;
  return (t1 ? level.t1Flags : 0) | (t0 ? level.t0Flags : 0);
}

void SetEntryFlags(RenderCacheLevel& level, ULONG value) {
  // Both fields are written each time, so an absent list's flags become 0 rather than keeping an
  // old value.
  level.t1Flags = level.t1List != nullptr ? value : 0;
  level.t0Flags = level.t0List != nullptr ? value : 0;
}

}  // namespace

void FormatCacheStorageName(char (&name)[kCacheNameChars], ULONG cacheNumber) {
  std::snprintf(name, sizeof name, "Cache%lu", static_cast<unsigned long>(cacheNumber));
}

void FormatGeometryStreamName(char (&name)[kCacheNameChars], ULONG level, ULONG part) {
  std::snprintf(name, sizeof name, "L%d-T%d", int(level), int(part));
}

RenderCache::RenderCache()
    : allocator_(nullptr),
      box_(nullptr),
      memoryTotal_(0),
      lodScale_(0),
      parameterA_(0),
      auxiliary_{},
      parameterB_(0) {
  // Growth -1 keeps the default rule. Without memory for the levels the
  // cache has none, and every operation copes with a level count of 0.
  levels_.SetSize(int(kRenderCacheLevels), -1);
  RegisterRenderCache(this);
}

RenderCache::~RenderCache() {
  UnregisterRenderCache(this);
  // A cache whose level array could not be sized has count 0, so this loop then frees nothing.
  for (ULONG i = 0; i < LevelCount(); ++i) Entry(i)->FreeLists();
  levels_.SetSize(0, -1);
  CHeapFree(box_);
  box_ = nullptr;
}

RenderCacheLevel* RenderCache::Entry(ULONG index) {
  return index < LevelCount() ? levels_.GetData() + index : nullptr;
}

const RenderCacheLevel* RenderCache::Entry(ULONG index) const {
  return index < LevelCount() ? levels_.GetData() + index : nullptr;
}

RenderCacheLevel* RenderCache::LevelOfDetail(ULONG level) {
  // Level n maps to entry 2 - n, so level 0 is entry 2 and level 2 is entry 0.
  return level < kRenderCacheLevels ? Entry(kRenderCacheLevels - 1 - level) : nullptr;
}

const RenderCacheLevel* RenderCache::LevelOfDetail(ULONG level) const {
  return level < kRenderCacheLevels ? Entry(kRenderCacheLevels - 1 - level) : nullptr;
}

bool RenderCache::ReplaceBox(const Box3* box) {
  Box3* copy = nullptr;
  if (box != nullptr) {
    copy = static_cast<Box3*>(CHeapAlloc(sizeof(Box3)));
    if (copy == nullptr) return false;
    *copy = *box;
  }
  CHeapFree(box_);
  box_ = copy;
  return true;
}

HRESULT RenderCache::SetInfo(const Box3* box, double lodScale, const BYTE auxiliary[kCacheAuxiliaryBytes], double parameterA,
                             double parameterB) {
  // Only the box copy can fail, and it runs first, so on E_OUTOFMEMORY no other value has changed
  // either.
  if (!ReplaceBox(box)) return E_OUTOFMEMORY;
  lodScale_ = lodScale;
  std::memcpy(auxiliary_, auxiliary, sizeof auxiliary_);
  parameterA_ = parameterA;
  parameterB_ = parameterB;
  return S_OK;
}

double RenderCache::LodTolerance(ULONG level) const {
  double diagonal = kDiagonalWithoutBox;
  if (box_ != nullptr) {
    const double dx = box_->max.x - box_->min.x;
    const double dy = box_->max.y - box_->min.y;
    const double dz = box_->max.z - box_->min.z;
    diagonal = std::sqrt(dx * dx + dy * dy + dz * dz);
  }
  if (diagonal < kSmallestDiagonal) diagonal = kDiagonalWithoutBox;
  // The power is the 32-bit 1 << 2 * level, whose shift count the processor
  // takes modulo 32; the count is even, so the power stays positive.
  const int power = 1 << ((2 * level) & 31);
  // Level 1 with a diagonal of 128: power 4, so 4 x 64 / 128 = 2; level 0 with no box: 64 / 256 =
  // 0.25.
  const double tolerance = power * kToleranceBase / diagonal;
  return tolerance > kLargestTolerance ? kLargestTolerance : tolerance;
}

ULONG RenderCache::GetLevelFlags(ULONG entry, ULONG mode) const {
  // With count 3, entries 0-2 read one entry, and any larger number, such as 3 or 0xFFFFFFFF, ORs
  // all three.
  if (entry < LevelCount()) return EntryFlags(*Entry(entry), mode);
  ULONG flags = 0;
  for (ULONG i = 0; i < LevelCount(); ++i) flags |= EntryFlags(*Entry(i), mode);
  return flags;
}

void RenderCache::SetLevelFlags(ULONG entry, ULONG value) {
  // An entry below 3 that does not exist (count 0) changes nothing; the sweep below is reached
  // only from 3 up.
  if (entry < kRenderCacheLevels) {
    if (RenderCacheLevel* level = Entry(entry)) SetEntryFlags(*level, value);
    return;
  }
  for (ULONG i = 0; i < LevelCount(); ++i) SetEntryFlags(*Entry(i), value);
}

ULONG RenderCache::MemorySize(BOOL recompute, ULONG which) {
  if (which == kMemorySizeObject) return kRenderCacheObjectBytes;
  // Values 3-9 and 12 and above give 0 before the total is touched.
  if (which != kMemorySizeWhole && which >= kRenderCacheLevels) return 0;
  ULONG total = kRenderCacheObjectBytes;
  for (ULONG i = 0; i < LevelCount(); ++i) total = AddSaturated(total, Entry(i)->ByteSize(recompute));
  // Stored on every path past here, also when only one entry's share is asked for.
  memoryTotal_ = total;
  if (which == kMemorySizeWhole) return total;
  // A level never measured holds 0, which has no lists' share to give.
  const RenderCacheLevel* entry = Entry(which);
  // A byteSize below 32 would wrap the unsigned subtraction, so it gives 0 instead.
  if (entry == nullptr || entry->byteSize < kRenderCacheLevelBytes) return 0;
  return entry->byteSize - kRenderCacheLevelBytes;
}
