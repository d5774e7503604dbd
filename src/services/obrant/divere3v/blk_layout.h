// Inside the block domain only: the records that live in domain memory and
// the helpers that turn their 32-bit offsets into addresses.
#pragma once

#include <cstdint>

#include "services/obrant/divere3v/blk_domain.h"

namespace blk {

// An offset from the window origin; 0 is no record.
typedef uint32_t Off;
typedef uint32_t __attribute__((may_alias)) Word;

constexpr uint64_t kWindowBytes = uint64_t(1) << 32;
// Descriptors of the temporary array (process heap, not domain memory) are
// named by offsets from here up, which no region may reach.
constexpr Off kTempBase = 0xFFE00000u;
constexpr uint32_t kMagic = 0x426C6B21;  // 'Blk!'
constexpr uint32_t kMinDomainBytes = 12288;
constexpr uint32_t kMinRegionBytes = 48;
constexpr uint32_t kPageBytes = 4096;
constexpr uint32_t kPageBlockBytes = 4104;  // header word, a page of descriptors, the next header word
constexpr uint32_t kPartialPoolMin = 240;
constexpr uint32_t kOverflowRangeMin = 32;
constexpr uint32_t kOverflowSmallBlock = 72;
constexpr uint32_t kPoolGrowRequest = 8240;
constexpr uint32_t kLargeGrowSlack = 40;
constexpr uint32_t kChunkHeaderBytes = 24;
constexpr uint32_t kBinCount = 32;
constexpr uint32_t kFirstFitBins = 16;
constexpr uint32_t kLargestSmallBlock = 65528;
// The largest block whose end and size still fit the 32-bit fields.
constexpr uint64_t kLargestBlock = kTempBase;

constexpr uint16_t kPoolOverflow = 0x4C;  // 'L'
constexpr uint16_t kPoolPage = 0x50;      // 'P'
constexpr uint16_t kPoolPartial = 0x4E;   // 'N'

struct __attribute__((may_alias)) Region {
  Off base;  // as given
  uint32_t size;
  Off next, prev;  // circular, in address order
  Off left, right;
  int32_t balance;
};
static_assert(sizeof(Region) == 28, "region node layout");

struct __attribute__((may_alias)) FreeRange {
  Off address;
  uint32_t size;
  Off next, prev;        // address order, one circle for the domain
  Off binNext, binPrev;  // circular within the size bin
};
static_assert(sizeof(FreeRange) == 24, "descriptor layout");

struct __attribute__((may_alias)) Pool {
  Off base;  // header word of the pool's block, 0 while pool 0 has no memory
  uint16_t kind;
  uint16_t capacity;
  uint16_t used;
  uint16_t spare;
  Off freeChain;
  Off lowest, highest;  // by the address they describe
};
static_assert(sizeof(Pool) == 24, "pool record layout");

struct __attribute__((may_alias)) SmallChunk {
  Word header;  // end | 2
  uint32_t classSize;
  uint16_t used;
  uint16_t spare;
  Off freeList;  // through the free small blocks' header words
  Off next, prev;
};
static_assert(sizeof(SmallChunk) == kChunkHeaderBytes, "chunk layout");

// The fields after the domain header block's header word.
struct __attribute__((may_alias)) Header {
  uint32_t magic;
  Off bins;
  Off smallClasses;  // 0 without small blocks
  Off pools;
  Off root;
  Off rover;
  uint16_t blocksPerChunk;
  uint16_t smallMax;
  uint16_t firstFitBins;
  uint16_t binCount;
  uint16_t tempCapacity;
  uint16_t tempUsed;
  uint16_t sparePools;
  uint16_t activePools;
  uint32_t reorganizing;
  uint32_t spare;
  BlkGrowCallback grow;
  FreeRange* temp;  // NULL outside a pool reorganization
};
static_assert(sizeof(Header) == 64, "domain header layout");

// A domain in use: its window origin and header.
struct Dom {
  BlkDomain* domain;
  uintptr_t origin;
  Header* h;
};

inline uintptr_t OriginOf(const void* p) { return reinterpret_cast<uintptr_t>(p) & ~uintptr_t(kWindowBytes - 1); }
inline Dom DomOf(BlkDomain* domain) {
  Dom d;
  d.domain = domain;
  d.origin = OriginOf(domain);
  d.h = reinterpret_cast<Header*>(reinterpret_cast<char*>(domain) + 4);
  return d;
}
inline uintptr_t Addr(const Dom& d, Off o) { return d.origin + o; }
inline Word& WordAt(const Dom& d, Off o) { return *reinterpret_cast<Word*>(d.origin + o); }
inline Region* RegionAt(const Dom& d, Off o) { return reinterpret_cast<Region*>(d.origin + o); }
inline SmallChunk* ChunkAt(const Dom& d, Off o) { return reinterpret_cast<SmallChunk*>(d.origin + o); }
inline FreeRange* Desc(const Dom& d, Off o) {
  if (o >= kTempBase) return d.h->temp + (o - kTempBase) / sizeof(FreeRange);
  return reinterpret_cast<FreeRange*>(d.origin + o);
}
inline Pool* PoolAt(const Dom& d, uint32_t index) {
  return reinterpret_cast<Pool*>(d.origin + d.h->pools) + index;
}
inline Off* Bins(const Dom& d) { return reinterpret_cast<Off*>(d.origin + d.h->bins); }
inline Off* SmallClasses(const Dom& d) { return reinterpret_cast<Off*>(d.origin + d.h->smallClasses); }

inline uint32_t RoundUp8(uint64_t v) { return uint32_t((v + 7) & ~uint64_t(7)); }
inline uint32_t FloorLog2(uint32_t v) { return 31 - uint32_t(__builtin_clz(v)); }

// The node of a region given at base (offset): base rounded up to 8, and never
// at offset 0, which names no record.
inline Off NodeFor(uint64_t base) {
  Off node = RoundUp8(base);
  return node == 0 ? 8 : node;
}
inline Off FirstHeader(Off node) { return node + sizeof(Region); }
// The last header position of a region: the highest word that ends inside it
// and stands at 4 modulo 8.
inline Off LastHeader(const Region& r) { return ((r.base + r.size - 8) & ~7u) + 4; }

// Free ranges and descriptors (blk_free_ranges.cpp).
bool AddFree(Dom& d, Off address, uint32_t bytes);
void ReleaseDescriptor(Dom& d, Off desc);
void Rebin(Dom& d, Off desc, uint32_t newSize);
void Unbin(Dom& d, Off desc);
void Bin(Dom& d, Off desc);
// Turns [block, block + bytes) of the range into an allocated block; the rest
// of the range stays free.
void CarveFromRange(Dom& d, Off desc, Off block, uint32_t bytes);
void RemoveEmptyPools(Dom& d);
void InitFirstPools(Dom& d, Off recordBlock, Off pageBlock);

// Blocks (blk_domain.cpp).
Off LargeAlloc(Dom& d, uint32_t block);
Off SmallAlloc(Dom& d, uint32_t block);
// Grows a large block where it stands (into the free range above it) or
// shrinks it; false for a small block or when the room is not there.
bool GrowBlockInPlace(Dom& d, Off header, uint32_t block);
void FreeBlock(Dom& d, Off header);

// Regions (blk_region_tree.cpp).
Off FindRegion(const Dom& d, Off position);
// The region with the largest base at or below base, or 0.
Off FloorRegion(const Dom& d, Off base);
Off LowestRegion(const Dom& d);
// The tree only; the caller links the list.
void InsertRegionNode(Dom& d, Off node);
void RemoveRegionNode(Dom& d, Off node);
void ReplaceRegionNode(Dom& d, Off oldNode, Off newNode);

// The offset of p in the domain's window, or false when p lies outside it.
inline bool OffsetOf(const Dom& d, const void* p, Off* out) {
  uintptr_t a = reinterpret_cast<uintptr_t>(p);
  if (a < d.origin || a - d.origin >= kTempBase) return false;
  *out = Off(a - d.origin);
  return true;
}

}  // namespace blk
