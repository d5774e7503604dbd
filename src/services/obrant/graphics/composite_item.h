// CompositeItem: the record of geometry type 74, a composite of entries and of
// groups of geometry buffers with a block of 128-byte elements. Nothing in
// this system reads one from a document; the size accounting measures it.
#pragma once

#include "services/obrant/locked_ptr_list.h"

// The bytes the composite's parts count for in size totals: their sizes in
// the 32-bit build, which the reported totals use.
constexpr ULONG kCompositeItemBytes = 544;
constexpr ULONG kCompositeElementBytes = 128;
constexpr ULONG kCompositeEntryListBytes = 60;
constexpr ULONG kCompositeEntryBytes = 132;
constexpr ULONG kCompositeGroupListBytes = 80;
constexpr ULONG kCompositeGroupBytes = 96;

struct CompositeItem {
  // Entries are opaque records of their own; the list does not own them.
  LockedPtrList entries;
  // Each group is a LockedPtrList of GeometryBuffer pointers.
  LockedPtrList groups;
  ULONG elementCount;

  explicit CompositeItem(int nodesPerBlock) : entries(nodesPerBlock), groups(nodesPerBlock), elementCount(0) {}
};
