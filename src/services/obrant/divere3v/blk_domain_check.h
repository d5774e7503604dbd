// A full consistency check of a block domain, for tests and diagnostics:
// memory checkers cannot see inside the regions, so this walks every record.
#pragma once

#include <cstddef>

#include "services/obrant/divere3v/blk_domain.h"

// True when the domain is consistent; otherwise false with the first fault
// found written to message: the region list and the AVL tree with its
// balances, every region's header chain, the free ranges against their bins
// and descriptors, the pools' stretches and the small-block chunks.
bool BlkCheckDomain(BlkDomain* domain, char* message, size_t size);

// The number of free ranges and of active pools, for tests that follow the
// bookkeeping.
struct BlkDomainCounts {
  unsigned regions;
  unsigned freeRanges;
  unsigned activePools;
  unsigned sparePools;
  unsigned long long freeBytes;
};
BlkDomainCounts BlkCountDomain(BlkDomain* domain);
