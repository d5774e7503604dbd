/*
 * Tests FreeBlockList over block headers laid out by hand in a BlockImage. Insert keeps entries
 * largest first, newest first among equal sizes, and leaves the list sorted. Append adds at the
 * end and leaves it unsorted until Sort, which is stable. TakeBlock hands out the smallest fitting
 * block and splits only large blocks with a worthwhile rest. Coalesce merges following free
 * blocks, while Validate and PurgeInvalid check the entries against their headers. The last test
 * fixes the order in which CheckBlockHeader applies its checks.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "services/obrant/free_block_list.h"

namespace {

// A stretch of 8-byte aligned memory in which a test lays out block headers.
class BlockImage {
 public:
  // The words give 8-byte alignment and start zeroed. The byte count is cut down to whole words.
  explicit BlockImage(size_t bytes) : words_(bytes / 8, 0) {}
  // The offset plus an 8-byte header must lie inside the image.
  BlockHeader* At(size_t offset) { return reinterpret_cast<BlockHeader*>(reinterpret_cast<char*>(words_.data()) + offset); }
  BlockHeader* Put(size_t offset, ULONG size, ULONG tag) {
    BlockHeader* h = At(offset);
    h->size = size;
    h->tag = tag;
    return h;
  }

 private:
  std::vector<uint64_t> words_;
};

// Reads the sizes stored in the entries, which can differ from the sizes in the headers.
std::vector<ULONG> Sizes(const FreeBlockList& list) {
  std::vector<ULONG> sizes;
  for (const FreeBlockList::Entry* e = list.head(); e != nullptr; e = e->next) sizes.push_back(e->size);
  return sizes;
}

TEST(FreeBlockList, SplitsOnlyLargeBlocksWithAWorthwhileRest) {
  struct Case {
    // rest is the size of the new free block after the handed-out bytes and its own 8-byte header:
    // 1032 - 800 - 8 = 224.
    ULONG free, asked, handedOut, rest;  // rest 0: no split
  } cases[] = {
      {1032, 800, 800, 224},  // 232 left is more than a quarter of 800
      {1024, 800, 1024, 0},   // not above 1,024 bytes
      {1200, 1000, 1200, 0},  // 200 left is not more than 250
      {2048, 1, 8, 2032},     // the request is rounded up to 8
      {1032, 0, 0, 1024},     // a 0-byte request takes the largest block
  };
  for (const Case& c : cases) {
    BlockImage image(4096);
    FreeBlockList list;
    BlockHeader* h = image.Put(0, c.free, kBlockFree);
    list.Insert(c.free, h);
    void* payload = list.TakeBlock(c.asked);
    ASSERT_EQ(payload, PayloadOf(h)) << c.free << "/" << c.asked;
    EXPECT_EQ(h->tag, kBlockAllocated);
    EXPECT_EQ(h->size, c.handedOut) << c.free << "/" << c.asked;
    if (c.rest == 0) {
      EXPECT_EQ(list.count(), 0u);
      continue;
    }
    ASSERT_EQ(list.count(), 1u);
    const BlockHeader* rest = list.head()->header;
    // The rest's header follows the handed-out payload directly.
    EXPECT_EQ(reinterpret_cast<const char*>(rest), static_cast<char*>(payload) + c.handedOut);
    EXPECT_EQ(rest->size, c.rest);
    EXPECT_EQ(rest->tag, kBlockFree);
    // Putting the rest back leaves the list marked unsorted.
    EXPECT_FALSE(list.sorted());
  }
}

TEST(FreeBlockList, KeepsLargestFirstAndHandsOutTheSmallestFit) {
  BlockImage image(8192);
  FreeBlockList list;
  BlockHeader* a = image.Put(0, 104, kBlockFree);
  BlockHeader* b = image.Put(200, 304, kBlockFree);
  BlockHeader* c = image.Put(600, 200, kBlockFree);
  BlockHeader* d = image.Put(1000, 304, kBlockFree);
  // Insert order 104, 304, 200, 304: the later 304, d, goes ahead of b.
  for (BlockHeader* h : {a, b, c, d}) list.Insert(h->size, h);
  EXPECT_EQ(Sizes(list), (std::vector<ULONG>{304, 304, 200, 104}));
  EXPECT_EQ(list.head()->header, d);  // the newest of equal sizes first
  EXPECT_TRUE(list.sorted());

  // FitSize(0) gives the largest size, FitSize(n) the smallest listed size of at least n, and 0
  // when none fits.
  EXPECT_EQ(list.FitSize(0), 304u);
  EXPECT_EQ(list.FitSize(150), 200u);
  EXPECT_EQ(list.FitSize(304), 304u);
  EXPECT_EQ(list.FitSize(400), 0u);
  EXPECT_EQ(list.TakeBlock(400), nullptr);
  EXPECT_EQ(list.TakeBlock(300), PayloadOf(b));  // the fitting one nearest the tail
  EXPECT_EQ(list.TakeBlock(150), PayloadOf(c));
  EXPECT_EQ(Sizes(list), (std::vector<ULONG>{304, 104}));
  // Removing an entry that is no longer listed leaves the list unchanged.
  list.Remove(a);
  list.Remove(a);
  EXPECT_EQ(Sizes(list), (std::vector<ULONG>{304}));
  list.Clear();
  EXPECT_EQ(list.count(), 0u);
  EXPECT_EQ(list.head(), nullptr);
}

TEST(FreeBlockList, SortIsStableAndLargestFirst) {
  BlockImage image(8192);
  FreeBlockList list;
  std::vector<BlockHeader*> headers;
  // Equal sizes are inserted in pairs: 48 at 1 and 3, 32 at 2 and 5, 16 at 0 and 7. A stable sort
  // keeps each pair in that order.
  const ULONG sizes[] = {16, 48, 32, 48, 8, 32, 64, 16};
  for (size_t i = 0; i < 8; ++i) {
    headers.push_back(image.Put(i * 128, sizes[i], kBlockFree));
    list.Append(sizes[i], headers.back());
  }
  EXPECT_FALSE(list.sorted());
  list.Sort();
  EXPECT_TRUE(list.sorted());
  std::vector<BlockHeader*> order;
  for (const FreeBlockList::Entry* e = list.head(); e != nullptr; e = e->next) order.push_back(e->header);
  EXPECT_EQ(order, (std::vector<BlockHeader*>{headers[6], headers[1], headers[3], headers[2], headers[5], headers[0],
                                              headers[7], headers[4]}));
  EXPECT_EQ(list.Validate(), 0);
}

TEST(FreeBlockList, CoalesceAbsorbsFollowingFreeBlocks) {
  BlockImage image(4096);
  FreeBlockList list;
  // Layout: first at 0..104, second at 104..144, third at 144..352, an allocated block at
  // 352..400, lone at 400..1408, and the end at 1408.
  BlockHeader* first = image.Put(0, 96, kBlockFree);
  BlockHeader* second = image.Put(104, 32, kBlockFree);
  BlockHeader* third = image.Put(144, 200, kBlockFree);
  image.Put(352, 40, kBlockAllocated);
  BlockHeader* lone = image.Put(400, 1000, kBlockFree);
  image.Put(1408, 0, kBlockEnd);
  for (BlockHeader* h : {third, lone, first, second}) list.Insert(h->size, h);

  list.Coalesce();
  // first takes the two following blocks with their 8-byte headers: 96 + 8 + 32 + 8 + 200 = 344.
  EXPECT_EQ(first->size, 96u + 8 + 32 + 8 + 200);
  EXPECT_EQ(second->tag, kBlockAbsorbed);
  EXPECT_EQ(third->tag, kBlockAbsorbed);
  ASSERT_EQ(list.count(), 2u);
  // The enlarged entry keeps its place in a list that was sorted.
  EXPECT_EQ(list.head()->header, lone);
  EXPECT_EQ(list.head()->next->header, first);
  EXPECT_EQ(list.head()->next->size, first->size);
  EXPECT_EQ(list.Validate(), 0);
}

TEST(FreeBlockList, ValidateReportsTheFirstFault) {
  struct Case {
    const char* what;
    ULONG listedSize, headerSize, tag;
    LONG status;
  } cases[] = {
      {"sound", 64, 64, kBlockFree, 0},
      {"size differs", 64, 72, kBlockFree, kBlockStatusSizeMismatch},
      {"unknown tag", 64, 64, 0x1234, kBlockStatusUnknownTag},
      {"empty block", 0, 0, kBlockFree, kBlockStatusEmptyBlock},
  };
  for (const Case& c : cases) {
    BlockImage image(1024);
    FreeBlockList list;
    // The size given to Insert may differ from the header's size, which is what the second case
    // relies on.
    list.Insert(c.listedSize, image.Put(0, c.headerSize, c.tag));
    EXPECT_EQ(list.Validate(), c.status) << c.what;
  }

  // A list marked sorted whose entries are out of order only warns.
  BlockImage image(1024);
  FreeBlockList list;
  BlockHeader* small = image.Put(0, 16, kBlockFree);
  BlockHeader* large = image.Put(100, 64, kBlockFree);
  list.Insert(16, small);
  list.Insert(64, large);
  // The header size is changed behind the list's back. Coalesce re-reads it but keeps the order,
  // so 8 now stands before 16 in a list still marked sorted.
  large->size = 8;
  list.Coalesce();  // re-reads the sizes in place and keeps the order
  EXPECT_TRUE(list.sorted());
  EXPECT_EQ(Sizes(list), (std::vector<ULONG>{8, 16}));
  EXPECT_EQ(list.Validate(), kFreeListStatusUnsorted);
}

TEST(FreeBlockList, PurgeDropsAbsorbedAndImplausibleEntries) {
  BlockImage image(1024);
  FreeBlockList list;
  list.Insert(64, image.Put(0, 64, kBlockFree));
  list.Insert(32, image.Put(100, 32, kBlockAbsorbed));
  // Appended without checks. Only the absorbed entry and the implausibly large one are dropped, so
  // the allocated 16-byte entry stays.
  list.Append(100000008, image.Put(200, 100000008, kBlockFree));
  list.Append(16, image.Put(300, 16, kBlockAllocated));
  list.PurgeInvalid();
  EXPECT_EQ(Sizes(list), (std::vector<ULONG>{64, 16}));
}

TEST(BlockHeader, ChecksInTheirOrder) {
  BlockHeader h{};
  struct Case {
    ULONG size, tag, expected;
    LONG status;
  } cases[] = {
      {0, kBlockEnd, 0, 0},
      {0, kBlockAllocated, 0, kBlockStatusEmptyBlock},
      {0, 0x1234, 8, kBlockStatusEmptyBlock},
      {16, kBlockFree, 24, kBlockStatusSizeMismatch},
      {134217736, kBlockAllocated, 0, kBlockStatusTooLarge},
      {134217736, kBlockAllocated, 134217736, 0},
      {16, 0x1234, 16, kBlockStatusUnknownTag},
      {16, kBlockTail, 0, 0},
      {16, kBlockAbsorbed, 0, 0},
  };
  for (const Case& c : cases) {
    h.size = c.size;
    h.tag = c.tag;
    EXPECT_EQ(CheckBlockHeader(&h, c.expected), c.status) << c.size << "/" << std::hex << c.tag;
  }
  // A null header has its own status.
  EXPECT_EQ(CheckBlockHeader(nullptr, 0), kBlockStatusNoHeader);
}

}  // namespace
