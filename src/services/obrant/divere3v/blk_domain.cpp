// Block domains: creation, regions, and the blocks handed out to callers.
#include <cstdio>
#include <cstring>

#include "platform/crt.h"
#include "platform/debug.h"
#include "platform/system.h"
#include "services/obrant/divere3v/blk_layout.h"

using namespace blk;

namespace {

// Set by any domain's creation when BLKCHECKS is there and not "0"; never
// cleared, as the messages are a process-wide diagnostic switch.
bool g_blkChecks = false;

// Set means any value except exactly "0". A zero return counts as set unless the error says the
// variable is absent. A return of sizeof value or more means the value did not fit the buffer, so
// it cannot be "0".
bool ChecksRequested() {
  char value[16];
  DWORD n = GetEnvironmentVariableA("BLKCHECKS", value, sizeof value);
  if (n == 0) return GetLastError() != ERROR_ENVVAR_NOT_FOUND;
  return n >= sizeof value || std::strcmp(value, "0") != 0;
}

// The domain pointer is the header block's header word, so the Header record starts 4 bytes past
// it. The same layout is built by BlkCreateDomain.
bool Valid(BlkDomain* domain) {
  return domain != nullptr && reinterpret_cast<Header*>(reinterpret_cast<char*>(domain) + 4)->magic == kMagic;
}

void Report(const void* p, const char* what, const char* action) {
  char text[128];
  crt_snprintf(text, sizeof text, "Pointer (0x%.8p) %s:  cannot %s.\n", p, what, action);
  std::fputs(text, stderr);
}

// What a header word says about the block behind it.
struct BlockInfo {
  bool small;
  Off end;    // large: the next header word
  Off chunk;  // small: its chunk's header word
  uint32_t size;
};

// Only a tag of 1 in the low two bits marks an allocated block. A target above the header word is
// a large block's end, which is the next header word. A target below it is the chunk holding a
// small block. Example: a word of 0x1025 at 0x1004 gives a large block ending at 0x1024, 32 bytes
// with its header word.
bool DecodeBlock(const Dom& d, Off header, BlockInfo* info) {
  Word w = WordAt(d, header);
  if ((w & 3) != 1) return false;
  Off target = w & ~3u;
  info->small = target < header;
  if (!info->small) {
    info->end = target;
    info->size = target - header;
    return true;
  }
  info->chunk = target;
  info->size = ChunkAt(d, target)->classSize;
  return true;
}

// The header word of an allocated block at p, or false (with the message of
// the first check that fails when BLKCHECKS is on). A pointer outside the
// domain is refused either way: freeing it would write into foreign memory.
bool CheckedBlock(const Dom& d, const void* p, const char* action, Off* header, BlockInfo* info) {
  Off at;
  Off region = 0;
  // The header word, 4 bytes below p, must lie inside a region. A p below offset 4 or outside the
  // window finds no region.
  if (OffsetOf(d, p, &at) && at >= 4) region = FindRegion(d, at - 4);
  if (region == 0) {
    if (g_blkChecks) Report(p, "out of domain", action);
    return false;
  }
  *header = at - 4;
  // Payloads are 8-aligned, so their header words sit at offsets of the form 8k+4.
  bool ok = (at & 7) == 0 && DecodeBlock(d, *header, info);
  if (ok) {
    const Region* r = RegionAt(d, region);
    if (!info->small) {
      // A large block may not reach past its region's end word.
      ok = info->end <= LastHeader(*r);
    } else {
      // A small block must lie inside a chunk tagged 2 in that region. It must also fall on a slot
      // boundary counted from the chunk's first slot and start before the chunk's end.
      const SmallChunk* c = ChunkAt(d, info->chunk);
      ok = info->chunk >= region && (c->header & 3) == 2 && c->classSize != 0 &&
           (*header - info->chunk - kChunkHeaderBytes) % c->classSize == 0 && *header < (c->header & ~3u);
    }
  }
  if (!ok && g_blkChecks) Report(p, "is free/reserved", action);
  return ok;
}

void FreeSmall(Dom& d, Off header, Off chunk) {
  SmallChunk* c = ChunkAt(d, chunk);
  // Class lists are indexed by classSize / 8 - 1, so the 8-byte class is entry 0.
  Off* current = &SmallClasses(d)[c->classSize / 8 - 1];
  // An empty free list means the chunk was full, and SmallAlloc may already have moved the class's
  // current chunk past it.
  bool wasFull = c->freeList == 0;
  // When the last block goes, the whole chunk leaves its class circle and its span returns as one
  // free range. The class is emptied when this was its only chunk.
  if (--c->used == 0) {
    if (c->next == chunk) {
      *current = 0;
    } else {
      ChunkAt(d, c->prev)->next = c->next;
      ChunkAt(d, c->next)->prev = c->prev;
      if (*current == chunk) *current = c->next;
    }
    AddFree(d, chunk, (c->header & ~3u) - chunk);
    return;
  }
  // A full chunk that regains a block is moved in front of the current chunk and becomes current,
  // so the next allocation of this class uses it.
  if (wasFull && *current != chunk) {
    ChunkAt(d, c->prev)->next = c->next;
    ChunkAt(d, c->next)->prev = c->prev;
    SmallChunk* head = ChunkAt(d, *current);
    c->next = *current;
    c->prev = head->prev;
    ChunkAt(d, head->prev)->next = chunk;
    head->prev = chunk;
    *current = chunk;
  }
  // The freed block's header word now links to the chunk's previous free block, replacing its
  // chunk | 1 tag.
  WordAt(d, header) = c->freeList;
  c->freeList = header;
}

// size + 4 rounded up to 8, or 0 when the block would not fit the 32-bit
// fields.
uint32_t BlockFor(SIZE_T size) {
  // Example: size 13 becomes 17 and is rounded to a 24-byte block. Size 0 gives 8. The bound keeps
  // the rounded value within the 32-bit size fields.
  if (size == 0) size = 1;
  if (size > kLargestBlock - 16) return 0;
  return RoundUp8(uint64_t(size) + 4);
}

bool UsesSmall(const Dom& d, uint32_t block) { return d.h->smallClasses != 0 && block <= d.h->smallMax; }

}  // namespace

namespace blk {

// Searches the bins from FloorLog2(block) upward and stops at the first bin that yields a range.
// The lowest bin can hold ranges smaller than block, so each range's size is checked. Bins below
// firstFitBins take the first range that fits; higher bins take the smallest range that fits in
// that bin. When nothing fits, the grow callback is asked for block plus slack. The search repeats
// for as long as the callback reports success.
Off LargeAlloc(Dom& d, uint32_t block) {
  for (;;) {
    Off found = 0;
    for (uint32_t bin = FloorLog2(block); bin < kBinCount && found == 0; ++bin) {
      Off head = Bins(d)[bin];
      if (head == 0) continue;
      Off s = head;
      do {
        FreeRange* r = Desc(d, s);
        if (r->size >= block) {
          if (bin < d.h->firstFitBins) {
            found = s;
            break;
          }
          if (found == 0 || r->size < Desc(d, found)->size) found = s;
        }
        s = r->binNext;
      } while (s != head);
    }
    if (found == 0) {
      if (d.h->grow != nullptr && d.h->grow(d.domain, SIZE_T(block) + kLargeGrowSlack, 0) != 0) continue;
      return 0;
    }
    d.h->rover = found;
    Off at = Desc(d, found)->address;
    // The block is cut from the start of the range, and what is left stays free.
    CarveFromRange(d, found, at, block);
    return at;
  }
}

Off SmallAlloc(Dom& d, uint32_t block) {
  Off* current = &SmallClasses(d)[block / 8 - 1];
  // A new chunk is built when the class has none or its current chunk is full. The chunk is one
  // large block holding blocksPerChunk slots behind the chunk header.
  if (*current == 0 || ChunkAt(d, *current)->freeList == 0) {
    uint64_t bytes = uint64_t(d.h->blocksPerChunk) * block + kChunkHeaderBytes;
    if (bytes > kLargestBlock) return 0;
    Off chunk = LargeAlloc(d, uint32_t(bytes));
    if (chunk == 0) return 0;
    current = &SmallClasses(d)[block / 8 - 1];
    SmallChunk* c = ChunkAt(d, chunk);
    // The chunk's header word holds its end tagged 2, which CheckedBlock and the checker use to
    // tell chunks apart.
    c->header = (chunk + uint32_t(bytes)) | 2;
    c->classSize = block;
    c->used = 0;
    c->spare = 0;
    c->freeList = 0;
    // The slots are threaded from the last to the first, so the free list starts at the lowest
    // slot.
    for (uint32_t i = d.h->blocksPerChunk; i-- > 0;) {
      Off small = chunk + kChunkHeaderBytes + i * block;
      WordAt(d, small) = c->freeList;
      c->freeList = small;
    }
    // A new chunk joins the class circle just before the current head and becomes current.
    if (*current == 0) {
      c->next = c->prev = chunk;
    } else {
      SmallChunk* head = ChunkAt(d, *current);
      c->next = *current;
      c->prev = head->prev;
      ChunkAt(d, head->prev)->next = chunk;
      head->prev = chunk;
    }
    *current = chunk;
  }
  Off chunk = *current;
  SmallChunk* c = ChunkAt(d, chunk);
  Off small = c->freeList;
  c->freeList = WordAt(d, small);
  // An allocated small block's header word points down to its chunk, tagged 1; DecodeBlock reads a
  // target below the word as a small block.
  WordAt(d, small) = chunk | 1;
  ++c->used;
  // A chunk that becomes full hands current to the next chunk in the circle. That chunk may be
  // full too; the next call checks its free list.
  if (c->freeList == 0) *current = c->next;
  return small;
}

bool GrowBlockInPlace(Dom& d, Off header, uint32_t block) {
  BlockInfo info;
  if (!DecodeBlock(d, header, &info) || info.small) return false;
  // Shrinking always succeeds. A tail of 8 bytes or more goes back as a free range, which AddFree
  // may merge with a free range that follows.
  if (block <= info.size) {
    if (info.size - block >= 8) {
      WordAt(d, header) = (header + block) | 1;
      AddFree(d, header + block, info.size - block);
    }
    return true;
  }
  Word next = WordAt(d, info.end);
  // A nonzero word tagged 0 after the block is a free range's descriptor, and only such a range
  // can be taken. Example: a 32-byte block at 0x1004 grown to 48, with a free range at 0x1024,
  // carves 16 bytes and its header word becomes 0x1035.
  if (next == 0 || (next & 3) != 0) return false;
  FreeRange* r = Desc(d, next);
  if (uint64_t(block) > uint64_t(info.size) + r->size) return false;
  uint32_t need = block - info.size;
  CarveFromRange(d, next, info.end, need);
  WordAt(d, header) = (info.end + need) | 1;
  return true;
}

// Trusts the header word without the region checks of CheckedBlock.
void FreeBlock(Dom& d, Off header) {
  BlockInfo info;
  if (!DecodeBlock(d, header, &info)) return;
  if (info.small)
    FreeSmall(d, header, info.chunk);
  else
    AddFree(d, header, info.size);
}

}  // namespace blk

// Lays out the first region in this order: the region record at NodeFor(start), the domain header
// block with its bins and small-class heads, a block holding two pool records, and a page block
// for pool 1's descriptors. The rest of the region becomes free.
BlkDomain* BlkCreateDomain(void* base, SIZE_T size, SIZE_T smallMax, SIZE_T blocksPerChunk) {
  if (base == nullptr || size < kMinDomainBytes) return nullptr;
  Dom d{};
  d.origin = OriginOf(base);
  uint64_t start = reinterpret_cast<uintptr_t>(base) - d.origin;
  // Offsets from kTempBase upward name temporary descriptors, so a region must end below it.
  if (size > kTempBase || start + size > kTempBase) return nullptr;
  bool small = smallMax != 0 && blocksPerChunk != 0;
  uint32_t largest = 0, perChunk = 0;
  if (small) {
    // Example: the default smallMax of 64 gives 68, rounded to a 72-byte largest class, so there
    // are nine classes of 8 to 72 bytes. perChunk is capped to fit its 16-bit field.
    largest = RoundUp8(uint64_t(smallMax < kLargestSmallBlock ? smallMax : kLargestSmallBlock) + 4);
    if (largest > kLargestSmallBlock) largest = kLargestSmallBlock;
    perChunk = blocksPerChunk < 0xFFFF ? uint32_t(blocksPerChunk) : 0xFFFF;
  }
  Off node = NodeFor(start);
  Off headerBlock = FirstHeader(node);
  uint32_t headerBytes = RoundUp8(4 + sizeof(Header) + 4 * kBinCount + 4 * (largest / 8));
  Off recordBlock = headerBlock + headerBytes;
  constexpr uint32_t kRecordBlockBytes = 56;  // two pool records behind a header word
  // Rounded so that the page block's payload starts on a page boundary, with its header word 4
  // bytes below.
  Off page = (recordBlock + kRecordBlockBytes + 4 + kPageBytes - 1) & ~(kPageBytes - 1);
  Off pageBlock = page - 4;
  Region region = {Off(start), uint32_t(size), node, node, 0, 0, 0};
  Off last = LastHeader(region);
  if (uint64_t(pageBlock) + kPageBlockBytes > last) return nullptr;

  *RegionAt(d, node) = region;
  WordAt(d, headerBlock) = (headerBlock + headerBytes) | 1;
  d.domain = reinterpret_cast<BlkDomain*>(Addr(d, headerBlock));
  d.h = reinterpret_cast<Header*>(Addr(d, headerBlock + 4));
  std::memset(d.h, 0, headerBytes - 4);
  d.h->magic = kMagic;
  d.h->bins = headerBlock + 4 + sizeof(Header);
  d.h->smallClasses = small ? d.h->bins + 4 * kBinCount : 0;
  d.h->root = node;
  d.h->blocksPerChunk = uint16_t(perChunk);
  d.h->smallMax = uint16_t(largest);
  d.h->firstFitBins = kFirstFitBins;
  d.h->binCount = kBinCount;
  WordAt(d, recordBlock) = (recordBlock + kRecordBlockBytes) | 1;
  WordAt(d, pageBlock) = (pageBlock + kPageBlockBytes) | 1;
  // Pool 1 must have slots before the leftover space is freed, because each AddFree needs a
  // descriptor.
  InitFirstPools(d, recordBlock, pageBlock);
  // An end word of 1 marks the highest region; a lower region's end word links to the next
  // region's first header, tagged 3.
  WordAt(d, last) = 1;
  // Gaps of 8 bytes or more become free ranges.
  if (pageBlock - (recordBlock + kRecordBlockBytes) >= 8)
    AddFree(d, recordBlock + kRecordBlockBytes, pageBlock - (recordBlock + kRecordBlockBytes));
  if (last - (pageBlock + kPageBlockBytes) >= 8) AddFree(d, pageBlock + kPageBlockBytes, last - (pageBlock + kPageBlockBytes));
  if (ChecksRequested()) g_blkChecks = true;
  return d.domain;
}

BlkDomain* BlkCreateDomainDefault(void* base, SIZE_T size) { return BlkCreateDomain(base, size, 64, 25); }

int BlkAddRegion(BlkDomain* domain, void* address, SIZE_T size) {
  if (!Valid(domain) || size < kMinRegionBytes || address == nullptr) return -1;
  Dom d = DomOf(domain);
  uintptr_t a = reinterpret_cast<uintptr_t>(address);
  if (a < d.origin || size > kTempBase || uint64_t(a - d.origin) + size > kTempBase) return -1;
  Off base = Off(a - d.origin);
  uint32_t bytes = uint32_t(size);
  // prev is the region at or below base. next is the region after it, or the lowest region when
  // none lies below base.
  Off prev = FloorRegion(d, base);
  Off next = prev != 0 ? RegionAt(d, prev)->next : LowestRegion(d);
  Region* p = prev != 0 ? RegionAt(d, prev) : nullptr;
  Region* n = RegionAt(d, next);
  // The region list is circular, so next can lie below base when base is above every region.
  bool nextAbove = n->base > base;
  // A range that starts at an existing base or overlaps either neighbour is refused.
  if (p != nullptr && (p->base == base || uint64_t(p->base) + p->size > base)) return -1;
  if (nextAbove && uint64_t(base) + bytes > n->base) return -1;
  bool continuesPrev = p != nullptr && p->base + p->size == base;
  bool reachesNext = nextAbove && base + bytes == n->base;

  // The new range joins two regions. The old end word of prev, the new bytes and next's leading
  // record area up to its first header become one free range, and next's node leaves the tree.
  if (continuesPrev && reachesNext) {
    Off oldLast = LastHeader(*p);
    Off nextFirst = FirstHeader(next);
    p->size += bytes + n->size;
    RemoveRegionNode(d, next);
    AddFree(d, oldLast, nextFirst - oldLast);
  } else if (continuesPrev) {
    // The end word moves to the new end, and everything from the old end word to the new one
    // becomes free.
    Off oldLast = LastHeader(*p);
    Word endWord = WordAt(d, oldLast);
    p->size += bytes;
    Off newLast = LastHeader(*p);
    WordAt(d, newLast) = endWord;
    AddFree(d, oldLast, newLast - oldLast);
  } else if (reachesNext) {
    // The merged region gets a node at the new base, which replaces next's node in the tree.
    Off node = NodeFor(base);
    Off nextFirst = FirstHeader(next);
    Region* r = RegionAt(d, node);
    r->base = base;
    r->size = bytes + n->size;
    ReplaceRegionNode(d, next, node);
    // prev's end word must now link to the region's new first header.
    if (p != nullptr) WordAt(d, LastHeader(*p)) = FirstHeader(node) | 3;
    AddFree(d, FirstHeader(node), nextFirst - FirstHeader(node));
  } else {
    Off node = NodeFor(base);
    Region* r = RegionAt(d, node);
    *r = {base, bytes, next, n->prev, 0, 0, 0};
    RegionAt(d, n->prev)->next = node;
    n->prev = node;
    InsertRegionNode(d, node);
    if (p != nullptr) WordAt(d, LastHeader(*p)) = FirstHeader(node) | 3;
    Off last = LastHeader(*r);
    // Tagged 3 when linking to the region above, or 1 for the highest region, as Chains expects.
    WordAt(d, last) = nextAbove ? FirstHeader(next) | 3 : 1;
    AddFree(d, FirstHeader(node), last - FirstHeader(node));
  }
  // The AddFree calls above may have left pools empty.
  RemoveEmptyPools(d);
  return 0;
}

void* BlkAlloc(BlkDomain* domain, SIZE_T size) {
  if (!Valid(domain)) return nullptr;
  uint32_t block = BlockFor(size);
  if (block == 0) return nullptr;
  Dom d = DomOf(domain);
  // The payload starts 4 bytes past the header word.
  Off header = UsesSmall(d, block) ? SmallAlloc(d, block) : LargeAlloc(d, block);
  RemoveEmptyPools(d);
  return header != 0 ? reinterpret_cast<void*>(Addr(d, header + 4)) : nullptr;
}

int BlkFree(BlkDomain* domain, void* p) {
  // The domain is checked before p, so NULL with a bad domain still gives -1.
  if (!Valid(domain)) return -1;
  if (p == nullptr) return 0;
  Dom d = DomOf(domain);
  Off header;
  BlockInfo info;
  if (!CheckedBlock(d, p, "free", &header, &info)) return -1;
  if (info.small)
    FreeSmall(d, header, info.chunk);
  else
    AddFree(d, header, info.size);
  RemoveEmptyPools(d);
  return 0;
}

void* BlkRealloc(BlkDomain* domain, void* p, SIZE_T size) {
  if (!Valid(domain)) return nullptr;
  if (p == nullptr) return BlkAlloc(domain, size);
  Dom d = DomOf(domain);
  Off header;
  BlockInfo info;
  if (!CheckedBlock(d, p, "realloc", &header, &info)) return nullptr;
  uint32_t block = BlockFor(size);
  if (block == 0) return nullptr;
  // A small block is never resized: it stays only when the request fits its class. A large block
  // may shrink, or grow into a free range that follows it.
  if (info.small ? info.size >= block : GrowBlockInPlace(d, header, block)) {
    RemoveEmptyPools(d);
    return p;
  }
  void* q = BlkAlloc(domain, size);
  if (q == nullptr) return nullptr;
  // Copies the old payload without its header word; p is freed only after the copy.
  std::memcpy(q, p, info.size - 4);
  BlkFree(domain, p);
  return q;
}

SIZE_T BlkBlockSize(void* p, BOOL withHeader) {
  if (p == nullptr) return 0;
  // Only the origin is filled in, so a large block needs nothing but its header word. A small
  // block also reads its chunk's class size.
  Dom d{};
  d.origin = OriginOf(p);
  Off at = Off(reinterpret_cast<uintptr_t>(p) - d.origin);
  BlockInfo info;
  if (at < 4 || !DecodeBlock(d, at - 4, &info)) return 0;
  return withHeader ? info.size : info.size - 4;
}

int BlkContains(BlkDomain* domain, void* p) {
  if (!Valid(domain)) return 0;
  Dom d = DomOf(domain);
  Off at;
  // Unlike BlkFree, this tests p itself, not the word 4 bytes below it.
  return OffsetOf(d, p, &at) && FindRegion(d, at) != 0 ? 1 : 0;
}

BlkGrowCallback BlkSetGrowCallback(BlkDomain* domain, BlkGrowCallback callback) {
  // -1 cannot be a previous callback, so it marks a bad magic.
  if (!Valid(domain)) return reinterpret_cast<BlkGrowCallback>(-1);
  Header* h = DomOf(domain).h;
  BlkGrowCallback previous = h->grow;
  h->grow = callback;
  return previous;
}
