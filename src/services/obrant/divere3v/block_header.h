// The 8-byte header in front of every block of an allocator section, its tags,
// and the status codes of the block checks (facility 4; negative = error,
// positive = warning, 0 = sound).
#pragma once

#include "platform/win_types.h"

struct BlockHeader {
  ULONG size;  // payload bytes, a multiple of 8; 0 for the end sentinel
  ULONG tag;
};
static_assert(sizeof(BlockHeader) == 8, "blocks are laid out behind 8-byte headers");

constexpr ULONG kBlockAllocated = 0xAAAA;
constexpr ULONG kBlockFree = 0xFFFF;      // has an entry in the free-block list
constexpr ULONG kBlockTail = 0xCCCC;      // the unallocated rest of a section
constexpr ULONG kBlockEnd = 0xDEAD;       // end sentinel, size 0
constexpr ULONG kBlockAbsorbed = 0;       // merged into the free block before it

constexpr LONG kBlockStatusNoHeader = LONG(0xC0041208);
constexpr LONG kBlockStatusSizeMismatch = LONG(0xC0041210);
constexpr LONG kBlockStatusTooLarge = LONG(0xC0041220);
constexpr LONG kBlockStatusUnknownTag = LONG(0xC0041204);
constexpr LONG kBlockStatusEmptyBlock = 0x00041202;
constexpr LONG kFreeListStatusUnsorted = 0x00041201;

// Sizes above this are taken for corruption where no size is expected.
constexpr ULONG kLargestPlausibleBlock = 134217728;

// expectedSize 0 = no size expected.
LONG CheckBlockHeader(const BlockHeader* header, ULONG expectedSize);

inline BlockHeader* HeaderOfPayload(void* payload) { return static_cast<BlockHeader*>(payload) - 1; }
inline void* PayloadOf(BlockHeader* header) { return header + 1; }
// The header that follows the block in memory.
inline BlockHeader* NextHeader(BlockHeader* header) {
  return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(header + 1) + header->size);
}
inline ULONG RoundUpTo8(ULONG size) { return (size + 7) & ~ULONG(7); }
