/*
 * Checks one block header, returning 0, a negative error or a positive warning.
 */
#include "services/obrant/divere3v/block_header.h"

LONG CheckBlockHeader(const BlockHeader* header, ULONG expectedSize) {
  if (header == nullptr) return kBlockStatusNoHeader;
  // Zero size off the end sentinel returns a warning before the size and tag checks.
  if (header->size == 0 && header->tag != kBlockEnd) return kBlockStatusEmptyBlock;
  if (expectedSize != 0 && header->size != expectedSize) return kBlockStatusSizeMismatch;
  if (expectedSize == 0 && header->size > kLargestPlausibleBlock) return kBlockStatusTooLarge;
  switch (header->tag) {
    case kBlockAllocated:
    case kBlockFree:
    case kBlockTail:
    case kBlockEnd:
    case kBlockAbsorbed: return 0;
    default: return kBlockStatusUnknownTag;
  }
}
