/*
 * Checks a block domain's bookkeeping by walking it in a fixed order: the region tree and the
 * region list, each region's header chain, the address list and the bins, the descriptor pools and
 * the small-block classes. Chains collects the free-range descriptors in address order as it
 * walks. List and Pools then check that collected order against the links and against the pools'
 * stretches. Checker keeps only the first fault; each later step still runs but writes nothing.
 * BlkCountDomain only counts along the region list and the address list.
 */
#include "services/obrant/divere3v/blk_domain_check.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "services/obrant/divere3v/blk_layout.h"

using namespace blk;

namespace {

// Keeps the domain view, the caller's message buffer and whether a fault has been found.
struct Checker {
  Dom d;
  char* message;
  size_t size;
  bool ok = true;

  // Only the first fault is written; later calls change nothing. It always returns false, so
  // `return Fail(...)` reads as a failed check. The message is cut to size.
  bool Fail(const char* format, ...) {
    if (!ok) return false;
    ok = false;
    va_list args;
    va_start(args, format);
    std::vsnprintf(message, size, format, args);
    va_end(args);
    return false;
  }

  // The height of the subtree, or -1 after a fault.
  int Tree(Off node, Off low, Off high, std::vector<Off>* order, unsigned depth) {
    if (node == 0) return 0;
    if (depth > 64) return Fail("region tree too deep"), -1;
    const Region* r = RegionAt(d, node);
    if (r->base < low || r->base > high) return Fail("region %x out of tree order", node), -1;
    int left = Tree(r->left, low, r->base, order, depth + 1);
    if (left < 0) return -1;
    order->push_back(node);
    int right = Tree(r->right, r->base, high, order, depth + 1);
    if (right < 0) return -1;
    if (r->balance != right - left || r->balance < -1 || r->balance > 1)
      return Fail("region %x balance %d, heights %d/%d", node, r->balance, left, right), -1;
    return (left > right ? left : right) + 1;
  }

  // The tree's in-order sequence must match the circular next/prev list, with the last region
  // linking back to the first. Each node must sit at NodeFor of its base, and adjacent regions
  // must not overlap.
  bool Regions(std::vector<Off>* order) {
    if (Tree(d.h->root, 0, 0xFFFFFFFFu, order, 0) < 0) return false;
    if (order->empty()) return Fail("no region");
    for (size_t i = 0; i < order->size(); ++i) {
      const Region* r = RegionAt(d, (*order)[i]);
      Off next = (*order)[(i + 1) % order->size()];
      if (r->next != next || RegionAt(d, next)->prev != (*order)[i]) return Fail("region list broken at %x", (*order)[i]);
      if (NodeFor(r->base) != (*order)[i]) return Fail("region node %x not at its base", (*order)[i]);
      if (i + 1 < order->size() && uint64_t(r->base) + r->size > RegionAt(d, next)->base)
        return Fail("regions %x and %x overlap", (*order)[i], next);
    }
    return true;
  }

  // The span must hold exactly blocksPerChunk slots behind the header. Used slots are counted by
  // header words equal to chunk | 1. The free-list walk is capped at blocksPerChunk to catch
  // loops. Used and free slots must fill the chunk, and at least one slot must be used.
  bool Chunk(Off chunk, Off end) {
    const SmallChunk* c = ChunkAt(d, chunk);
    if (d.h->smallClasses == 0 || c->classSize == 0 || c->classSize % 8 != 0 || c->classSize > d.h->smallMax)
      return Fail("chunk %x has class size %u", chunk, c->classSize);
    if (end - chunk != uint32_t(d.h->blocksPerChunk) * c->classSize + kChunkHeaderBytes)
      return Fail("chunk %x spans %u bytes", chunk, end - chunk);
    unsigned used = 0, free = 0;
    for (uint32_t i = 0; i < d.h->blocksPerChunk; ++i)
      if (WordAt(d, chunk + kChunkHeaderBytes + i * c->classSize) == (chunk | 1)) ++used;
    for (Off f = c->freeList; f != 0; f = WordAt(d, f)) {
      if (f < chunk + kChunkHeaderBytes || f >= end || (f - chunk - kChunkHeaderBytes) % c->classSize != 0)
        return Fail("chunk %x free list leaves the chunk", chunk);
      if (++free > d.h->blocksPerChunk) return Fail("chunk %x free list loops", chunk);
    }
    if (used != c->used || used + free != d.h->blocksPerChunk || used == 0)
      return Fail("chunk %x counts %u used (%u marked), %u free", chunk, c->used, used, free);
    return true;
  }

  // Walks each region's header words from its first header to its end word. A nonzero word tagged
  // 0 is a free range's descriptor, a word tagged 1 pointing upward is a large block, and a word
  // tagged 2 is a chunk. Small blocks are reached only through Chunk. Two free ranges in a row
  // fail the check, and each block must end at a header word of the form 8k+4.
  bool Chains(const std::vector<Off>& order, std::vector<Off>* ranges) {
    for (size_t i = 0; i < order.size(); ++i) {
      const Region* r = RegionAt(d, order[i]);
      Off last = LastHeader(*r);
      Off pos = FirstHeader(order[i]);
      bool previousFree = false;
      while (pos < last) {
        Word w = WordAt(d, pos);
        Off end;
        if ((w & 3) == 0 && w != 0) {
          const FreeRange* f = Desc(d, w);
          if (w >= kTempBase || f->address != pos || f->size < 8 || f->size % 8 != 0)
            return Fail("free range at %x has a bad descriptor %x", pos, w);
          if (previousFree) return Fail("free ranges at %x not merged", pos);
          ranges->push_back(w);
          end = pos + f->size;
          previousFree = true;
        } else if ((w & 3) == 1 && (w & ~3u) > pos) {
          end = w & ~3u;
          previousFree = false;
        } else if ((w & 3) == 2) {
          end = w & ~3u;
          if (end <= pos || !Chunk(pos, end)) return Fail("bad chunk at %x", pos);
          previousFree = false;
        } else {
          return Fail("bad header word %x at %x", w, pos);
        }
        if (end > last || (end & 7) != 4) return Fail("block at %x ends at %x past %x", pos, end, last);
        pos = end;
      }
      if (pos != last) return Fail("region %x chain ends at %x, not %x", order[i], pos, last);
      Word expected = i + 1 < order.size() ? (FirstHeader(order[i + 1]) | 3) : 1;
      if (WordAt(d, last) != expected) return Fail("region %x end word %x, not %x", order[i], WordAt(d, last), expected);
    }
    return true;
  }

  // The collected ranges, in address order, must form the circular next/prev list, and rover must
  // name one of them. Each bin may hold only ranges whose FloorLog2 size equals its index. The
  // bins together must hold every range once, with a count cap to catch loops.
  bool List(const std::vector<Off>& ranges) {
    if (ranges.empty()) return d.h->rover == 0 || Fail("rover set without free ranges");
    for (size_t i = 0; i < ranges.size(); ++i) {
      const FreeRange* f = Desc(d, ranges[i]);
      Off next = ranges[(i + 1) % ranges.size()];
      if (f->next != next || Desc(d, next)->prev != ranges[i]) return Fail("address list broken at %x", f->address);
    }
    bool roverFound = false;
    for (Off r : ranges) roverFound |= r == d.h->rover;
    if (!roverFound) return Fail("rover %x is no descriptor", d.h->rover);
    size_t binned = 0;
    for (uint32_t bin = 0; bin < kBinCount; ++bin) {
      Off head = Bins(d)[bin];
      if (head == 0) continue;
      Off s = head;
      do {
        const FreeRange* f = Desc(d, s);
        if (FloorLog2(f->size) != bin) return Fail("range of %u bytes in bin %u", f->size, bin);
        if (Desc(d, f->binNext)->binPrev != s) return Fail("bin %u broken", bin);
        if (++binned > ranges.size()) return Fail("bin %u loops", bin);
        s = f->binNext;
      } while (s != head);
    }
    if (binned != ranges.size()) return Fail("%zu ranges binned of %zu", binned, ranges.size());
    return true;
  }

  // Needs at least two active pools and no reorganization left open. A pool with memory must sit
  // in an allocated block large enough for its slots, and its free chain plus used slots must
  // equal its capacity. Spare pools hold nothing and are page pools. An empty pool past pool 0 is
  // allowed only when just two are active. Each pool's used descriptors must be the next
  // consecutive stretch of the address list, running from its lowest to its highest and lying
  // inside its memory.
  bool Pools(const std::vector<Off>& ranges) {
    if (d.h->temp != nullptr || d.h->reorganizing) return Fail("reorganization left open");
    uint32_t active = d.h->activePools;
    if (active < 2) return Fail("%u active pools", active);
    size_t next = 0, total = 0;
    for (uint32_t i = 0; i < active + d.h->sparePools; ++i) {
      const Pool* p = PoolAt(d, i);
      if (p->capacity != 0 && (WordAt(d, p->base) & 3) != 1) return Fail("pool %u memory is not allocated", i);
      if (p->capacity != 0 && uint64_t(p->capacity) * sizeof(FreeRange) + 4 > BlkBlockSize(reinterpret_cast<void*>(Addr(d, p->base + 4)), TRUE))
        return Fail("pool %u overruns its block", i);
      unsigned chain = 0;
      for (Off s = p->freeChain; s != 0; s = Desc(d, s)->address)
        if (++chain > p->capacity) return Fail("pool %u free chain loops", i);
      if (chain + p->used != p->capacity) return Fail("pool %u: %u free, %u used of %u", i, chain, p->used, p->capacity);
      if (i >= active) {
        if (p->used != 0 || p->kind != kPoolPage) return Fail("spare pool %u in use", i);
        continue;
      }
      if (i > 0 && p->used == 0 && active > 2) return Fail("empty pool %u kept", i);
      if (p->used == 0) continue;
      // The pool's descriptors are the next stretch of the address list.
      if (next >= ranges.size() || ranges[next] != p->lowest) return Fail("pool %u stretch does not start in order", i);
      for (uint32_t k = 0; k < p->used; ++k, ++next) {
        Off s = ranges[next];
        uint32_t rel = s - (p->base + 4);
        if (s < p->base + 4 || rel % sizeof(FreeRange) != 0 || rel / sizeof(FreeRange) >= p->capacity)
          return Fail("descriptor %x outside pool %u", s, i);
      }
      if (ranges[next - 1] != p->highest) return Fail("pool %u highest is not its last", i);
      total += p->used;
    }
    if (total != ranges.size()) return Fail("pools hold %zu of %zu descriptors", total, ranges.size());
    return true;
  }

  // Each class circle may hold only chunks of size (index + 1) * 8 with matching back links; the
  // count cap catches loops.
  bool Classes() {
    if (d.h->smallClasses == 0) return true;
    for (uint32_t c = 0; c < d.h->smallMax / 8u; ++c) {
      Off head = SmallClasses(d)[c];
      if (head == 0) continue;
      Off s = head;
      unsigned n = 0;
      do {
        const SmallChunk* k = ChunkAt(d, s);
        if (k->classSize != (c + 1) * 8) return Fail("chunk %x in class %u", s, c);
        if (ChunkAt(d, k->next)->prev != s) return Fail("class %u circle broken", c);
        if (++n > 1u << 24) return Fail("class %u loops", c);
        s = k->next;
      } while (s != head);
    }
    return true;
  }
};

}  // namespace

bool BlkCheckDomain(BlkDomain* domain, char* message, size_t size) {
  // Size 0 leaves the buffer untouched, and Fail then writes nothing either.
  if (size > 0) message[0] = '\0';
  Checker c{DomOf(domain), message, size};
  if (domain == nullptr || c.d.h->magic != kMagic) return c.Fail("bad magic");
  std::vector<Off> order, ranges;
  // Chains needs the region order, so it runs only after Regions succeeds.
  if (!c.Regions(&order) || !c.Chains(order, &ranges)) return false;
  // Chains gathers ranges region by region in address order.
  return c.List(ranges) && c.Pools(ranges) && c.Classes();
}

// Starts at root and rover and counts along the region list and the address list; nothing is
// checked.
BlkDomainCounts BlkCountDomain(BlkDomain* domain) {
  Dom d = DomOf(domain);
  BlkDomainCounts counts{};
  Off r = d.h->root;
  if (r != 0) {
    Off s = r;
    do {
      ++counts.regions;
      s = RegionAt(d, s)->next;
    } while (s != r);
  }
  if (d.h->rover != 0) {
    Off s = d.h->rover;
    do {
      ++counts.freeRanges;
      counts.freeBytes += Desc(d, s)->size;
      s = Desc(d, s)->next;
    } while (s != d.h->rover);
  }
  counts.activePools = d.h->activePools;
  counts.sparePools = d.h->sparePools;
  return counts;
}
