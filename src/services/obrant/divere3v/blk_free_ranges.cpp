// Free ranges, their descriptors and the descriptor pools of a block domain.
//
// Every free range has one 24-byte descriptor; descriptors live in pools, and
// the active pools are kept sorted by the addresses their descriptors
// describe, each pool holding one contiguous stretch of the address list. That
// keeps finding a range's neighbours to a binary search over the pools and a
// walk inside one pool.
#include <cstring>

#include "services/obrant/divere3v/blk_layout.h"
#include "services/obrant/divere3v/c_heap.h"

namespace blk {
namespace {

struct Slot {
  Off off;
  int pool;  // -1: the temporary array
};

bool IsTemp(Off desc) { return desc >= kTempBase; }

// The last non-empty pool whose lowest descriptor lies at or below address,
// else the first non-empty pool; -1 when every pool is empty.
int FindPool(const Dom& d, Off address) {
  int lo = 0, hi = int(d.h->activePools) - 1, best = -1;
  while (lo <= hi) {
    int mid = (lo + hi) / 2, m = mid;
    while (m <= hi && PoolAt(d, m)->used == 0) ++m;
    if (m > hi) {
      hi = mid - 1;
    } else if (Desc(d, PoolAt(d, m)->lowest)->address <= address) {
      best = m;
      lo = m + 1;
    } else {
      hi = mid - 1;
    }
  }
  if (best >= 0) return best;
  for (uint32_t i = 0; i < d.h->activePools; ++i)
    if (PoolAt(d, i)->used != 0) return int(i);
  return -1;
}

bool SlotInPool(const Dom& d, uint32_t index, Off slot) {
  const Pool* p = PoolAt(d, index);
  if (p->base == 0 || slot < p->base + 4) return false;
  uint32_t rel = slot - (p->base + 4);
  return rel % sizeof(FreeRange) == 0 && rel / sizeof(FreeRange) < p->capacity;
}

// The pool whose memory holds the descriptor: found by the address it
// describes, checked against the pool's memory.
int PoolOfSlot(const Dom& d, Off slot) {
  if (IsTemp(slot)) return -1;
  int guess = FindPool(d, Desc(d, slot)->address);
  if (guess >= 0 && SlotInPool(d, uint32_t(guess), slot)) return guess;
  for (uint32_t i = 0; i < d.h->activePools; ++i)
    if (SlotInPool(d, i, slot)) return int(i);
  return -1;
}

// The pool of a neighbouring descriptor, by the stretch its address falls in
// (a temporary descriptor has none of its own).
int PoolNear(const Dom& d, Off desc) {
  int pool = PoolOfSlot(d, desc);
  return pool >= 0 ? pool : FindPool(d, Desc(d, desc)->address);
}

void ThreadSlots(const Dom& d, Pool* p) {
  p->freeChain = 0;
  for (uint32_t k = p->capacity; k-- > 0;) {
    Off slot = p->base + 4 + k * uint32_t(sizeof(FreeRange));
    Desc(d, slot)->address = p->freeChain;
    p->freeChain = slot;
  }
}

Off PopSlot(const Dom& d, uint32_t index) {
  Pool* p = PoolAt(d, index);
  Off slot = p->freeChain;
  p->freeChain = Desc(d, slot)->address;
  ++p->used;
  return slot;
}

void PushSlot(const Dom& d, uint32_t index, Off slot) {
  Pool* p = PoolAt(d, index);
  FreeRange* r = Desc(d, slot);
  std::memset(r, 0, sizeof *r);
  r->address = p->freeChain;
  p->freeChain = slot;
  --p->used;
}

Off NextOwned(const Dom& d, Off desc) {
  do desc = Desc(d, desc)->next;
  while (IsTemp(desc));
  return desc;
}

Off PrevOwned(const Dom& d, Off desc) {
  do desc = Desc(d, desc)->prev;
  while (IsTemp(desc));
  return desc;
}

void NoteInPool(const Dom& d, uint32_t index, Off desc) {
  Pool* p = PoolAt(d, index);
  Off address = Desc(d, desc)->address;
  if (p->lowest == 0) {
    p->lowest = p->highest = desc;
    return;
  }
  if (address < Desc(d, p->lowest)->address) p->lowest = desc;
  if (address > Desc(d, p->highest)->address) p->highest = desc;
}

void DropFromPoolBounds(const Dom& d, uint32_t index, Off desc) {
  Pool* p = PoolAt(d, index);
  if (p->lowest == desc && p->highest == desc) {
    p->lowest = p->highest = 0;
  } else if (p->lowest == desc) {
    p->lowest = NextOwned(d, desc);
  } else if (p->highest == desc) {
    p->highest = PrevOwned(d, desc);
  }
}

// Links desc into one of its circles (address order, or its bin) after
// `after`, or alone when after is 0.
void LinkInto(const Dom& d, Off after, Off desc, Off FreeRange::*next, Off FreeRange::*prev) {
  FreeRange* r = Desc(d, desc);
  if (after == 0) {
    r->*next = r->*prev = desc;
    return;
  }
  FreeRange* a = Desc(d, after);
  r->*prev = after;
  r->*next = a->*next;
  Desc(d, a->*next)->*prev = desc;
  a->*next = desc;
}

// Takes desc out of a circle; false when it was alone there.
bool UnlinkFrom(const Dom& d, Off desc, Off FreeRange::*next, Off FreeRange::*prev) {
  FreeRange* r = Desc(d, desc);
  if (r->*next == desc) return false;
  Desc(d, r->*prev)->*next = r->*next;
  Desc(d, r->*next)->*prev = r->*prev;
  return true;
}

void LinkAfter(const Dom& d, Off prev, Off desc) { LinkInto(d, prev, desc, &FreeRange::next, &FreeRange::prev); }

Off LargestRange(const Dom& d) {
  Off best = 0;
  if (d.h->rover != 0) {
    Off s = d.h->rover;
    do {
      if (best == 0 || Desc(d, s)->size > Desc(d, best)->size) best = s;
      s = Desc(d, s)->next;
    } while (s != d.h->rover);
  }
  return best;
}

void Unlink(const Dom& d, Off desc) {
  FreeRange* r = Desc(d, desc);
  if (d.h->rover == desc) d.h->rover = r->next != desc ? r->next : 0;
  UnlinkFrom(d, desc, &FreeRange::next, &FreeRange::prev);
}

// The descriptor that precedes address in address order; the highest one
// when address lies below them all.
Off FindPrev(const Dom& d, Off address) {
  Off s = d.h->rover;
  int pool = FindPool(d, address);
  if (pool >= 0) {
    const Pool* p = PoolAt(d, pool);
    Off low = Desc(d, p->lowest)->address, high = Desc(d, p->highest)->address;
    s = address <= low || address - low < (high > address ? high - address : 0) ? p->lowest : p->highest;
  }
  FreeRange* r = Desc(d, s);
  if (r->address < address) {
    for (;;) {
      Off n = r->next;
      FreeRange* next = Desc(d, n);
      if (next->address <= r->address || next->address > address) return s;
      s = n;
      r = next;
    }
  }
  for (;;) {
    Off p = r->prev;
    FreeRange* prev = Desc(d, p);
    if (prev->address >= r->address) return p;
    if (prev->address < address) return p;
    s = p;
    r = prev;
  }
}

// Moves the descriptor in slot from into the free slot to, with every link
// that names it.
void MoveDescriptor(const Dom& d, Off from, Off to) {
  FreeRange* f = Desc(d, from);
  FreeRange* t = Desc(d, to);
  *t = *f;
  if (f->next == from) {
    t->next = t->prev = to;
  } else {
    Desc(d, f->prev)->next = to;
    Desc(d, f->next)->prev = to;
  }
  uint32_t bin = FloorLog2(f->size);
  if (f->binNext == from) {
    t->binNext = t->binPrev = to;
  } else {
    Desc(d, f->binPrev)->binNext = to;
    Desc(d, f->binNext)->binPrev = to;
  }
  if (Bins(d)[bin] == from) Bins(d)[bin] = to;
  WordAt(d, t->address) = to;
  if (d.h->rover == from) d.h->rover = to;
}

// Pool `from` hands its edge descriptor toward `to` (a neighbour with a free
// slot): its highest when `to` lies above, its lowest when below.
void TransferEdge(const Dom& d, uint32_t from, uint32_t to) {
  Pool* src = PoolAt(d, from);
  bool up = to > from;
  Off desc = up ? src->highest : src->lowest;
  DropFromPoolBounds(d, from, desc);
  Off slot = PopSlot(d, to);
  MoveDescriptor(d, desc, slot);
  PushSlot(d, from, desc);
  Pool* dst = PoolAt(d, to);
  if (dst->lowest == 0)
    dst->lowest = dst->highest = slot;
  else if (up)
    dst->lowest = slot;
  else
    dst->highest = slot;
}

bool HasFreeSlot(const Dom& d, uint32_t index) { return PoolAt(d, index)->freeChain != 0; }

// Brings a free slot from the nearest lender to pool lo (lender below) or hi
// (lender above), every pool between passing one edge descriptor along.
bool Borrow(const Dom& d, uint32_t lo, uint32_t hi, uint32_t maxDistance, bool allowPool0, uint32_t* into) {
  uint32_t active = d.h->activePools;
  for (uint32_t k = 1; k <= maxDistance; ++k) {
    bool anyInRange = false;
    if (hi + k < active) {
      anyInRange = true;
      uint32_t lender = hi + k;
      if (HasFreeSlot(d, lender)) {
        for (uint32_t i = lender; i > hi; --i) TransferEdge(d, i - 1, i);
        *into = hi;
        return true;
      }
    }
    if (lo >= k && (lo - k >= 1 || allowPool0)) {
      anyInRange = true;
      uint32_t lender = lo - k;
      if (HasFreeSlot(d, lender)) {
        for (uint32_t i = lender; i < lo; ++i) TransferEdge(d, i + 1, i);
        *into = lo;
        return true;
      }
    }
    if (!anyInRange) break;
  }
  return false;
}

bool GrowPools(Dom& d, uint32_t full);
bool MakeOverflowPool(Dom& d);

// The pools that may hold a descriptor for address without breaking their
// stretches: [lo, hi], the pools around its neighbours.
void Candidates(const Dom& d, Off address, uint32_t* lo, uint32_t* hi) {
  Off p = FindPrev(d, address);
  FreeRange* prev = Desc(d, p);
  Off n = prev->next;
  bool hasPrev = prev->address < address, hasNext = Desc(d, n)->address > address;
  int a = PoolNear(d, p), b = PoolNear(d, n);
  if (a < 0) a = 1;
  if (b < 0) b = a;
  if (!hasPrev) a = b;
  if (!hasNext) b = a;
  if (a > b) a = b;
  *lo = uint32_t(a);
  *hi = uint32_t(b);
}

bool TakeTemp(Dom& d, Slot* out) {
  if (d.h->temp == nullptr || d.h->tempUsed >= d.h->tempCapacity) return false;
  out->off = kTempBase + uint32_t(d.h->tempUsed++) * uint32_t(sizeof(FreeRange));
  out->pool = -1;
  return true;
}

// Gives up the lowest free range of the pool (it stays marked allocated) so
// that its descriptor slot can be used.
bool GiveUpLowestRange(Dom& d, uint32_t pool) {
  Off desc = PoolAt(d, pool)->lowest;
  if (desc == 0) return false;
  FreeRange* r = Desc(d, desc);
  Off address = r->address;
  uint32_t size = r->size;
  ReleaseDescriptor(d, desc);
  WordAt(d, address) = (address + size) | 1;
  return true;
}

bool TakeSlot(Dom& d, Off address, bool allowGrow, Slot* out) {
  if (d.h->rover == 0) {
    for (uint32_t i = 1; i <= d.h->activePools; ++i) {
      uint32_t index = i % d.h->activePools;
      if (HasFreeSlot(d, index)) {
        *out = {PopSlot(d, index), int(index)};
        return true;
      }
    }
    return TakeTemp(d, out);
  }
  for (int round = 0; round < 4; ++round) {
    uint32_t lo, hi, into;
    Candidates(d, address, &lo, &hi);
    for (uint32_t i = lo; i <= hi; ++i) {
      if (HasFreeSlot(d, i)) {
        *out = {PopSlot(d, i), int(i)};
        return true;
      }
    }
    if (Borrow(d, lo, hi, 1, false, &into)) {
      *out = {PopSlot(d, into), int(into)};
      return true;
    }
    if (d.h->reorganizing) return TakeTemp(d, out);
    if (!allowGrow || !GrowPools(d, hi)) break;
  }
  // Overflow: any distance, then pool 0, then give a range up.
  for (int round = 0; round < 3; ++round) {
    uint32_t lo, hi, into;
    Candidates(d, address, &lo, &hi);
    for (uint32_t i = lo; i <= hi; ++i) {
      if (HasFreeSlot(d, i)) {
        *out = {PopSlot(d, i), int(i)};
        return true;
      }
    }
    if (Borrow(d, lo, hi, d.h->activePools, PoolAt(d, 0)->capacity != 0, &into)) {
      *out = {PopSlot(d, into), int(into)};
      return true;
    }
    if (round == 0 && PoolAt(d, 0)->capacity == 0 && MakeOverflowPool(d)) continue;
    if (!GiveUpLowestRange(d, lo)) return false;
  }
  return false;
}

// Finds memory for a new pool: a whole aligned page, asking the grow callback
// once for room when no range holds one, else a piece of the largest range.
bool AllocPoolMemory(Dom& d, Off* base, uint16_t* kind, uint16_t* capacity) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    Off s = d.h->rover;
    if (s != 0) {
      do {
        FreeRange* r = Desc(d, s);
        uint64_t page = (uint64_t(r->address) + 4 + kPageBytes - 1) & ~uint64_t(kPageBytes - 1);
        if (page - 4 + kPageBlockBytes <= uint64_t(r->address) + r->size) {
          *base = Off(page - 4);
          *kind = kPoolPage;
          *capacity = (kPageBlockBytes - 4) / sizeof(FreeRange);
          CarveFromRange(d, s, *base, kPageBlockBytes);
          return true;
        }
        s = r->next;
      } while (s != d.h->rover);
    }
    if (attempt != 0 || d.h->grow == nullptr || d.h->grow(d.domain, kPoolGrowRequest, 1) != 1) break;
  }
  Off best = LargestRange(d);
  if (best == 0 || Desc(d, best)->size < kPartialPoolMin) return false;
  FreeRange* r = Desc(d, best);
  uint32_t bytes = r->size <= kPageBytes || r->size - kPageBytes < 8 ? r->size : kPageBytes;
  *base = r->address;
  *kind = kPoolPartial;
  uint32_t slots = (bytes - 4) / sizeof(FreeRange);
  *capacity = uint16_t(slots > 0xFFFF ? 0xFFFF : slots);
  CarveFromRange(d, best, *base, bytes);
  return true;
}

uint32_t RecordCapacity(const Dom& d) {
  Off block = d.h->pools - 4;
  return ((WordAt(d, block) & ~3u) - block - 4) / sizeof(Pool);
}

// Makes room for one more pool record, moving the record array when it
// cannot grow where it is. The new array is in place before the old one is
// freed, since freeing it looks the pools up.
bool ReserveRecord(Dom& d) {
  uint32_t count = uint32_t(d.h->activePools) + d.h->sparePools;
  if (count < RecordCapacity(d)) return true;
  if (count >= 0xFFFF) return false;
  uint32_t wanted = count * 2 > 0xFFFF ? 0xFFFF : count * 2;
  uint32_t block = RoundUp8(uint64_t(wanted) * sizeof(Pool) + 4);
  Off old = d.h->pools - 4;
  if (GrowBlockInPlace(d, old, block)) return true;
  Off moved = block <= d.h->smallMax && d.h->smallClasses != 0 ? SmallAlloc(d, block) : LargeAlloc(d, block);
  if (moved == 0) return false;
  std::memcpy(reinterpret_cast<void*>(Addr(d, moved + 4)), reinterpret_cast<void*>(Addr(d, d.h->pools)),
              count * sizeof(Pool));
  d.h->pools = moved + 4;
  FreeBlock(d, old);
  return true;
}

bool AddPool(Dom& d, uint32_t full) {
  Pool record;
  uint32_t active = d.h->activePools;
  if (d.h->sparePools > 0) {
    record = *PoolAt(d, active);
    uint32_t spares = d.h->sparePools;
    std::memmove(PoolAt(d, active), PoolAt(d, active + 1), (spares - 1) * sizeof(Pool));
    --d.h->sparePools;
    ThreadSlots(d, &record);
  } else {
    if (!ReserveRecord(d)) return false;
    Off base;
    uint16_t kind, capacity;
    if (!AllocPoolMemory(d, &base, &kind, &capacity)) return false;
    std::memset(&record, 0, sizeof record);
    record.base = base;
    record.kind = kind;
    record.capacity = capacity;
    ThreadSlots(d, &record);
  }
  record.used = 0;
  record.lowest = record.highest = 0;
  active = d.h->activePools;
  if (full >= active) full = active - 1;
  uint32_t tail = active + d.h->sparePools - (full + 1);
  std::memmove(PoolAt(d, full + 2), PoolAt(d, full + 1), tail * sizeof(Pool));
  *PoolAt(d, full + 1) = record;
  ++d.h->activePools;
  uint32_t used = PoolAt(d, full)->used;
  uint32_t moving = (used < record.capacity ? used : record.capacity) / 2;
  if (full == 0 && used <= record.capacity) moving = used;
  for (uint32_t k = 0; k < moving; ++k) TransferEdge(d, full, full + 1);
  return true;
}

// Gives each temporary descriptor that still describes a range a slot in a
// real pool; a range that finds none stays marked allocated.
void RehomeTemporaries(Dom& d) {
  for (uint32_t i = 0; i < d.h->tempUsed; ++i) {
    Off temp = kTempBase + i * uint32_t(sizeof(FreeRange));
    FreeRange saved = d.h->temp[i];
    if (saved.size == 0) continue;
    Unbin(d, temp);
    Unlink(d, temp);
    d.h->temp[i].size = 0;
    Slot slot;
    if (!TakeSlot(d, saved.address, false, &slot) || slot.pool < 0) {
      WordAt(d, saved.address) = (saved.address + saved.size) | 1;
      continue;
    }
    FreeRange* r = Desc(d, slot.off);
    r->address = saved.address;
    r->size = saved.size;
    LinkAfter(d, d.h->rover == 0 ? 0 : FindPrev(d, saved.address), slot.off);
    Bin(d, slot.off);
    WordAt(d, saved.address) = slot.off;
    NoteInPool(d, uint32_t(slot.pool), slot.off);
    if (d.h->rover == 0) d.h->rover = slot.off;
  }
}

bool GrowPools(Dom& d, uint32_t full) {
  if (d.h->temp != nullptr) return false;
  uint32_t entries = (uint32_t(d.h->activePools) + 1) / 2 * 5;
  if (entries > 0xFFFF) entries = 0xFFFF;
  // On the process heap: its size follows the pool count, which a thread's
  // stack cannot promise.
  FreeRange* temp = static_cast<FreeRange*>(CHeapCalloc(entries, sizeof(FreeRange)));
  if (temp == nullptr) return false;
  d.h->temp = temp;
  d.h->tempCapacity = uint16_t(entries);
  d.h->tempUsed = 0;
  d.h->reorganizing = 1;
  bool added = AddPool(d, full);
  d.h->reorganizing = 0;
  RehomeTemporaries(d);
  d.h->temp = nullptr;
  d.h->tempCapacity = d.h->tempUsed = 0;
  CHeapFree(temp);
  return added;
}

// Gives pool 0 memory of its own: the largest free range, or one block of
// the largest small class when its current chunk has one free.
bool MakeOverflowPool(Dom& d) {
  Off best = LargestRange(d);
  Off base = 0;
  uint32_t bytes = 0;
  uint32_t largestClass = d.h->smallClasses != 0 ? d.h->smallMax : 0;
  Off chunk = largestClass != 0 ? SmallClasses(d)[largestClass / 8 - 1] : 0;
  bool smallFree = chunk != 0 && ChunkAt(d, chunk)->freeList != 0 && largestClass >= kOverflowRangeMin;
  if (best != 0 && Desc(d, best)->size >= kOverflowSmallBlock) {
    base = Desc(d, best)->address;
    bytes = Desc(d, best)->size;
    CarveFromRange(d, best, base, bytes);
  } else if (smallFree) {
    base = SmallAlloc(d, largestClass);
    bytes = largestClass;
  } else if (best != 0 && Desc(d, best)->size >= kOverflowRangeMin) {
    base = Desc(d, best)->address;
    bytes = Desc(d, best)->size;
    CarveFromRange(d, best, base, bytes);
  }
  if (base == 0) return false;
  Pool* p = PoolAt(d, 0);
  uint32_t slots = (bytes - 4) / sizeof(FreeRange);
  p->base = base;
  p->capacity = uint16_t(slots > 0xFFFF ? 0xFFFF : slots);
  p->used = 0;
  p->lowest = p->highest = 0;
  ThreadSlots(d, p);
  return true;
}

}  // namespace

void Bin(Dom& d, Off desc) {
  Off& head = Bins(d)[FloorLog2(Desc(d, desc)->size)];
  // At the tail: first fit meets the older ranges first.
  LinkInto(d, head == 0 ? 0 : Desc(d, head)->binPrev, desc, &FreeRange::binNext, &FreeRange::binPrev);
  if (head == 0) head = desc;
}

void Unbin(Dom& d, Off desc) {
  FreeRange* r = Desc(d, desc);
  Off& head = Bins(d)[FloorLog2(r->size)];
  if (!UnlinkFrom(d, desc, &FreeRange::binNext, &FreeRange::binPrev))
    head = 0;
  else if (head == desc)
    head = r->binNext;
}

void Rebin(Dom& d, Off desc, uint32_t newSize) {
  FreeRange* r = Desc(d, desc);
  if (FloorLog2(r->size) == FloorLog2(newSize)) {
    r->size = newSize;
    return;
  }
  Unbin(d, desc);
  r->size = newSize;
  Bin(d, desc);
}

void ReleaseDescriptor(Dom& d, Off desc) {
  FreeRange* r = Desc(d, desc);
  if (IsTemp(desc)) {
    Unbin(d, desc);
    Unlink(d, desc);
    r->size = 0;
    return;
  }
  int pool = PoolOfSlot(d, desc);
  if (pool >= 0) DropFromPoolBounds(d, uint32_t(pool), desc);
  Unbin(d, desc);
  Unlink(d, desc);
  if (pool >= 0) PushSlot(d, uint32_t(pool), desc);
}

bool AddFree(Dom& d, Off address, uint32_t bytes) {
  if (d.h->rover != 0) {
    Off p = FindPrev(d, address);
    FreeRange* prev = Desc(d, p);
    Off n = prev->next;
    FreeRange* next = Desc(d, n);
    bool touchPrev = prev->address < address && prev->address + prev->size == address;
    bool touchNext = next->address > address && address + bytes == next->address;
    if (touchPrev && touchNext && p != n) {
      WordAt(d, next->address) = 0;
      WordAt(d, address) = 0;
      uint32_t merged = prev->size + bytes + next->size;
      ReleaseDescriptor(d, n);
      Rebin(d, p, merged);
      d.h->rover = p;
      return true;
    }
    if (touchPrev) {
      WordAt(d, address) = 0;
      Rebin(d, p, prev->size + bytes);
      d.h->rover = p;
      return true;
    }
    if (touchNext) {
      WordAt(d, next->address) = 0;
      next->address = address;
      Rebin(d, n, next->size + bytes);
      WordAt(d, address) = n;
      d.h->rover = n;
      return true;
    }
  }
  Slot slot;
  if (!TakeSlot(d, address, true, &slot)) {
    // No descriptor anywhere: the range stays out of use rather than lost
    // track of.
    WordAt(d, address) = (address + bytes) | 1;
    return false;
  }
  FreeRange* r = Desc(d, slot.off);
  r->address = address;
  r->size = bytes;
  LinkAfter(d, d.h->rover == 0 ? 0 : FindPrev(d, address), slot.off);
  Bin(d, slot.off);
  WordAt(d, address) = slot.off;
  if (slot.pool >= 0) NoteInPool(d, uint32_t(slot.pool), slot.off);
  d.h->rover = slot.off;
  return true;
}

void CarveFromRange(Dom& d, Off desc, Off block, uint32_t bytes) {
  FreeRange* r = Desc(d, desc);
  Off start = r->address;
  uint32_t before = block - start;
  uint32_t after = start + r->size - (block + bytes);
  WordAt(d, block) = (block + bytes) | 1;
  if (before >= 8) {
    Rebin(d, desc, before);
    if (after >= 8) AddFree(d, block + bytes, after);
    return;
  }
  if (after >= 8) {
    r->address = block + bytes;
    Rebin(d, desc, after);
    WordAt(d, block + bytes) = desc;
    return;
  }
  ReleaseDescriptor(d, desc);
}

void RemoveEmptyPools(Dom& d) {
  while (d.h->temp == nullptr && d.h->activePools > 2) {
    uint32_t found = 0;
    for (uint32_t i = 1; i < d.h->activePools && found == 0; ++i)
      if (PoolAt(d, i)->used == 0) found = i;
    if (found == 0) return;
    Pool record = *PoolAt(d, found);
    uint32_t count = uint32_t(d.h->activePools) + d.h->sparePools;
    std::memmove(PoolAt(d, found), PoolAt(d, found + 1), (count - found - 1) * sizeof(Pool));
    --d.h->activePools;
    if (record.kind == kPoolPage) {
      // The page stays with its record for the next pool.
      uint32_t active = d.h->activePools;
      std::memmove(PoolAt(d, active + 1), PoolAt(d, active), d.h->sparePools * sizeof(Pool));
      *PoolAt(d, active) = record;
      ++d.h->sparePools;
    } else {
      AddFree(d, record.base, (WordAt(d, record.base) & ~3u) - record.base);
    }
  }
}

void InitFirstPools(Dom& d, Off recordBlock, Off pageBlock) {
  d.h->pools = recordBlock + 4;
  Pool* overflow = PoolAt(d, 0);
  std::memset(overflow, 0, 2 * sizeof(Pool));
  overflow->kind = kPoolOverflow;
  Pool* page = PoolAt(d, 1);
  page->base = pageBlock;
  page->kind = kPoolPage;
  page->capacity = (kPageBlockBytes - 4) / sizeof(FreeRange);
  ThreadSlots(d, page);
  d.h->activePools = 2;
  d.h->sparePools = 0;
}

}  // namespace blk
