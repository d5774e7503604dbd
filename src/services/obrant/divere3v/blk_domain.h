// Block domains: a general-purpose sub-allocator over memory regions that its
// caller supplies. All bookkeeping lives inside the managed memory: a domain
// header marked 'Blk!', free-range descriptors in descriptor pools, size bins,
// small-block chunks and an AVL tree of the regions.
//
// The records keep their 32-bit layouts (4-byte header words, 24-byte
// descriptors, 170 descriptors to a page) by holding 32-bit offsets from the
// start of the 4 GB-aligned window that holds the domain's first region, so
// every region of a domain lies inside that window. No locks: one domain is
// used by one thread at a time.
#pragma once

#include "platform/win_types.h"

// A domain is addressed by the position of its header block's header word.
struct BlkDomain;

// Called as callback(domain, bytes, flag); returns 1 after it added at least
// bytes of memory with BlkAddRegion, else 0.
typedef int (*BlkGrowCallback)(BlkDomain* domain, SIZE_T bytes, int flag);

// NULL when size is below 12,288 bytes, the region does not fit inside one
// window, or its bookkeeping does not fit. smallMax or blocksPerChunk 0: no
// small blocks.
BlkDomain* BlkCreateDomain(void* base, SIZE_T size, SIZE_T smallMax, SIZE_T blocksPerChunk);
// BlkCreateDomain(base, size, 64, 25).
BlkDomain* BlkCreateDomainDefault(void* base, SIZE_T size);
// 0, or -1: size below 48, bad magic, a range that overlaps a region or
// leaves the domain's window.
int BlkAddRegion(BlkDomain* domain, void* address, SIZE_T size);
// The 8-aligned payload, or NULL (bad magic, no memory, or a size that the
// 32-bit block fields cannot hold). Size 0 counts as 1.
void* BlkAlloc(BlkDomain* domain, SIZE_T size);
// 0, or -1 (bad magic, a pointer outside the domain, or not an allocated
// block); NULL gives 0. Messages go to the standard error stream only when
// the BLKCHECKS environment variable was set.
int BlkFree(BlkDomain* domain, void* p);
// p NULL: BlkAlloc. NULL when the block cannot be grown (p stays valid) or p
// is refused as by BlkFree.
void* BlkRealloc(BlkDomain* domain, void* p, SIZE_T size);
// The block's size with or without its header word; 0 for NULL or a pointer
// whose header word is not that of an allocated block. p must lie in a domain.
SIZE_T BlkBlockSize(void* p, BOOL withHeader);
// 1 when p lies inside one of the domain's regions, else 0.
int BlkContains(BlkDomain* domain, void* p);
// The previous callback, or (BlkGrowCallback)-1 on a bad magic.
BlkGrowCallback BlkSetGrowCallback(BlkDomain* domain, BlkGrowCallback callback);
