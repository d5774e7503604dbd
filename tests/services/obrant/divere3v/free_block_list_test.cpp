/*
 * Tests FreeBlockList, a list of free block headers kept largest first, on hand-built layouts in
 * zeroed, 8-byte-aligned memory, where each header takes 8 bytes and the next header follows its
 * payload. Fixed cases pin down splitting, the smallest-fit choice, stable sorting, merging of
 * adjacent free blocks, validation and purging. LinearReference restates those rules as a vector
 * walk. A random trace then drives it and the list with one operation sequence on two identical
 * layouts, and requires equal entries, order, sorted mark and memory throughout. The last test
 * fixes the order of CheckBlockHeader's checks.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "services/obrant/divere3v/free_block_list.h"

namespace {

// A stretch of 8-byte aligned memory in which a test lays out block headers.
class BlockImage {
 public:
  // Rounds the byte count down to whole 64-bit words, so headers at multiples of 8 are aligned;
  // the words start at zero, so a header never written reads as size 0, tag 0.
  explicit BlockImage(size_t bytes) : words_(bytes / 8, 0) {}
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

// Follows next from the head, so the result shows list order as well as sizes.
std::vector<ULONG> Sizes(const FreeBlockList& list) {
  std::vector<ULONG> sizes;
  for (const FreeBlockList::Entry* e = list.head(); e != nullptr; e = e->next) sizes.push_back(e->size);
  return sizes;
}

TEST(FreeBlockList, SplitsOnlyLargeBlocksWithAWorthwhileRest) {
  struct Case {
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
    // The rest keeps 8 bytes for its own header: of the 232 bytes beyond 800 it reports 224, and a
    // 0-byte request splits 1032 into 0 and 1024.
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
    EXPECT_EQ(reinterpret_cast<const char*>(rest), static_cast<char*>(payload) + c.handedOut);
    EXPECT_EQ(rest->size, c.rest);
    EXPECT_EQ(rest->tag, kBlockFree);
    // The rest is appended, not inserted, so the list drops its sorted mark.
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
  // Insert places each entry ahead of all entries of equal size.
  for (BlockHeader* h : {a, b, c, d}) list.Insert(h->size, h);
  EXPECT_EQ(Sizes(list), (std::vector<ULONG>{304, 304, 200, 104}));
  EXPECT_EQ(list.head()->header, d);  // the newest of equal sizes first
  EXPECT_TRUE(list.sorted());

  // A 0 request fits the head; any other takes the last entry, walking from the head, that still
  // reaches it: for 150 that is 200, after 304 and 304.
  EXPECT_EQ(list.FitSize(0), 304u);
  EXPECT_EQ(list.FitSize(150), 200u);
  EXPECT_EQ(list.FitSize(304), 304u);
  EXPECT_EQ(list.FitSize(400), 0u);
  EXPECT_EQ(list.TakeBlock(400), nullptr);
  // Blocks of 304 and 200 are not above 1,024 bytes, so neither is split.
  EXPECT_EQ(list.TakeBlock(300), PayloadOf(b));  // the fitting one nearest the tail
  EXPECT_EQ(list.TakeBlock(150), PayloadOf(c));
  EXPECT_EQ(Sizes(list), (std::vector<ULONG>{304, 104}));
  list.Remove(a);
  // A header no longer listed is removed as a no-op.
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
  // Expected: the 64, the 48s at indexes 1 and 3, the 32s at 2 and 5, the 16s at 0 and 7, then the
  // 8, equal sizes keeping their appended order.
  EXPECT_EQ(order, (std::vector<BlockHeader*>{headers[6], headers[1], headers[3], headers[2], headers[5], headers[0],
                                              headers[7], headers[4]}));
  EXPECT_EQ(list.Validate(), 0);
}

TEST(FreeBlockList, CoalesceAbsorbsFollowingFreeBlocks) {
  BlockImage image(4096);
  FreeBlockList list;
  // Headers chain by size plus 8: 0 + 8 + 96 = 104 and 104 + 8 + 32 = 144 make three adjacent free
  // blocks, and 144 + 8 + 200 = 352 is the allocated block that ends the merge.
  BlockHeader* first = image.Put(0, 96, kBlockFree);
  BlockHeader* second = image.Put(104, 32, kBlockFree);
  BlockHeader* third = image.Put(144, 200, kBlockFree);
  image.Put(352, 40, kBlockAllocated);
  BlockHeader* lone = image.Put(400, 1000, kBlockFree);
  image.Put(1408, 0, kBlockEnd);
  for (BlockHeader* h : {third, lone, first, second}) list.Insert(h->size, h);

  list.Coalesce();
  // third is taken in through first, since the block after third is allocated; each absorbed
  // header adds its size plus 8.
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
  // Shrinking large under the list puts 8 before 16 while the mark stays set; the header after
  // large reads as zeroed memory, so nothing merges.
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
  list.Append(100000008, image.Put(200, 100000008, kBlockFree));
  list.Append(16, image.Put(300, 16, kBlockAllocated));
  // The absorbed entry and the one above 100,000,000 bytes go; an allocated tag counts as known
  // and stays.
  list.PurgeInvalid();
  EXPECT_EQ(Sizes(list), (std::vector<ULONG>{64, 16}));
}

// The list as it was kept before its index: every lookup walks the entries
// from the head. The indexed list must choose exactly what this one chooses.
class LinearReference {
 public:
  struct Item {
    ULONG size;
    BlockHeader* header;
  };
  std::vector<Item> items;
  bool sorted = true;

  // Passes only strictly larger sizes, so a new entry lands ahead of equal ones.
  void Insert(ULONG size, BlockHeader* header) {
    size_t i = 0;
    while (i < items.size() && items[i].size > size) ++i;
    items.insert(items.begin() + long(i), Item{size, header});
  }
  void Append(ULONG size, BlockHeader* header) {
    items.push_back(Item{size, header});
    sorted = false;
  }
  void Remove(BlockHeader* header) {
    for (size_t i = 0; i < items.size(); ++i) {
      if (items[i].header != header) continue;
      items.erase(items.begin() + long(i));
      return;
    }
  }
  // Returns an index, or -1. The scan stops at the first entry smaller than the request, so on a
  // sorted list the last index reached is the smallest fitting block.
  long Fit(ULONG size) const {
    if (size == 0) return items.empty() ? -1 : 0;
    long fit = -1;
    for (size_t i = 0; i < items.size() && items[i].size >= size; ++i) fit = long(i);
    return fit;
  }
  ULONG FitSize(ULONG size) const {
    long fit = Fit(size);
    return fit < 0 ? 0 : items[size_t(fit)].size;
  }
  // The request is rounded up to 8; for 2048 and 1, a = 8 and the rest is 2048 - 8 - 8 = 2032,
  // appended at the tail.
  void* TakeBlock(ULONG size) {
    long fit = Fit(size);
    if (fit < 0) return nullptr;
    ULONG a = RoundUpTo8(size);
    Item item = items[size_t(fit)];
    items.erase(items.begin() + fit);
    item.header->tag = kBlockAllocated;
    if (item.size > 1024 && item.size - a > a / 4) {
      item.header->size = a;
      BlockHeader* rest = reinterpret_cast<BlockHeader*>(static_cast<char*>(PayloadOf(item.header)) + a);
      rest->size = item.size - a - 8;
      rest->tag = kBlockFree;
      Append(rest->size, rest);
    }
    return PayloadOf(item.header);
  }
  // Does nothing on a list marked sorted, even if sizes changed underneath.
  void Sort() {
    if (sorted) return;
    std::stable_sort(items.begin(), items.end(), [](const Item& x, const Item& y) { return x.size > y.size; });
    sorted = true;
  }
  void PurgeInvalid() {
    items.erase(std::remove_if(items.begin(), items.end(),
                               [](const Item& item) {
                                 ULONG tag = item.header->tag;
                                 bool known = tag == kBlockAllocated || tag == kBlockFree || tag == kBlockTail ||
                                              tag == kBlockEnd;
                                 return !known || item.size > 100000000;
                               }),
                items.end());
  }
  // Each free entry, in list order, takes in the free headers that follow it, then rereads its
  // size from the header, so changed sizes are picked up. Purge runs only after an absorption, and
  // Sort does nothing unless the mark was cleared.
  void Coalesce() {
    bool absorbed = false;
    for (Item& item : items) {
      if (item.header->tag != kBlockFree) continue;
      for (BlockHeader* next = NextHeader(item.header); next->tag == kBlockFree; next = NextHeader(item.header)) {
        next->tag = kBlockAbsorbed;
        item.header->size += next->size + 8;
        absorbed = true;
      }
      item.size = item.header->size;
    }
    if (absorbed) PurgeInvalid();
    Sort();
  }
};

// Random traces of frees (sorted and appended), fits, removals, sorts and
// merges over one block layout, replayed on the indexed list and on the
// reference, each on its own copy of the layout: both must hand out the same
// blocks and keep the same entries in the same order.
TEST(FreeBlockList, ChoosesWhatTheLinearWalkChooses) {
  constexpr size_t kImageBytes = 1 << 20;
  for (unsigned seed : {1u, 2u, 3u}) {
    std::mt19937 random(seed);
    BlockImage indexedImage(kImageBytes);
    size_t offset = 0;
    for (;;) {
      // Sizes are multiples of 8 up to 3,352; each block needs 8 header bytes, and 8 more are left
      // for the end sentinel, hence 16.
      ULONG size = 8 * ULONG(random() % 420);
      if (offset + 16 + size > kImageBytes) break;
      indexedImage.Put(offset, size, kBlockAllocated);
      offset += 8 + size;
    }
    indexedImage.Put(offset, 0, kBlockEnd);
    BlockImage referenceImage = indexedImage;
    FreeBlockList list;
    LinearReference reference;
    size_t longest = 0;
    // The images lie at different addresses, so blocks compare by offset; null becomes -1 so two
    // failed takes match.
    auto offsetIn = [](BlockImage& image, const void* p) {
      return p == nullptr ? -1L : long(static_cast<const char*>(p) - reinterpret_cast<char*>(image.At(0)));
    };
    // The blocks of the layout with the given tag, walked in address order.
    auto blocksTagged = [&](ULONG tag) {
      std::vector<size_t> offsets;
      // Following sizes from offset 0 steps over absorbed headers, which lie inside the block that
      // took them in.
      for (BlockHeader* h = indexedImage.At(0); h->tag != kBlockEnd; h = NextHeader(h))
        if (h->tag == tag) offsets.push_back(size_t(offsetIn(indexedImage, h)));
      return offsets;
    };
    for (int step = 0; step < 12000; ++step) {
      unsigned op = random() % 100;
      SCOPED_TRACE(testing::Message() << "seed " << seed << " step " << step << " op " << op);
      if (op < 45) {
        std::vector<size_t> handedOut = blocksTagged(kBlockAllocated);
        if (handedOut.empty()) continue;
        size_t at = handedOut[random() % handedOut.size()];
        BlockHeader* h = indexedImage.At(at);
        BlockHeader* r = referenceImage.At(at);
        h->tag = r->tag = kBlockFree;
        if (random() % 4 != 0) {
          ASSERT_TRUE(list.Insert(h->size, h));
          reference.Insert(r->size, r);
        } else {
          ASSERT_TRUE(list.Append(h->size, h));
          reference.Append(r->size, r);
        }
      } else if (op < 65) {
        // One request in eight is 0, which takes the head; the others are drawn below 600 or below
        // 4,000.
        ULONG size = random() % 8 == 0 ? 0 : ULONG(random() % (random() % 2 ? 600 : 4000));
        ASSERT_EQ(offsetIn(indexedImage, list.TakeBlock(size)), offsetIn(referenceImage, reference.TakeBlock(size)))
            << size;
      } else if (op < 73) {
        // Removing an allocated block, which is on neither list, must change neither; either way
        // the block ends up allocated in both images.
        std::vector<size_t> candidates = blocksTagged(random() % 4 != 0 ? kBlockFree : kBlockAllocated);
        if (candidates.empty()) continue;
        size_t at = candidates[random() % candidates.size()];
        list.Remove(indexedImage.At(at));
        reference.Remove(referenceImage.At(at));
        indexedImage.At(at)->tag = referenceImage.At(at)->tag = kBlockAllocated;
      } else if (op < 93) {
        ULONG size = ULONG(random() % 4000);
        ASSERT_EQ(list.FitSize(size), reference.FitSize(size)) << size;
      } else if (op < 96) {
        list.Coalesce();
        reference.Coalesce();
      } else if (op < 98) {
        list.Sort();
        reference.Sort();
      } else {
        list.PurgeInvalid();
        reference.PurgeInvalid();
      }
      ASSERT_EQ(list.count(), reference.items.size());
      ASSERT_EQ(bool(list.sorted()), reference.sorted);
      longest = std::max(longest, reference.items.size());
      size_t i = 0;
      for (const FreeBlockList::Entry* e = list.head(); e != nullptr; e = e->next, ++i) {
        ASSERT_EQ(e->size, reference.items[i].size) << i;
        ASSERT_EQ(offsetIn(indexedImage, e->header), offsetIn(referenceImage, reference.items[i].header)) << i;
      }
      // Every 512 steps the images must match byte for byte, headers written by splits and merges
      // included.
      if (step % 512 == 0) {
        ASSERT_EQ(std::memcmp(indexedImage.At(0), referenceImage.At(0), kImageBytes), 0);
      }
    }
    EXPECT_EQ(std::memcmp(indexedImage.At(0), referenceImage.At(0), kImageBytes), 0);
    // Long enough for a tree of some depth.
    EXPECT_GT(longest, 100u);
  }
}

TEST(BlockHeader, ChecksInTheirOrder) {
  BlockHeader h{};
  // The cases run in check order: an empty block is reported before a bad tag or mismatch, and an
  // expected size of 0 skips the comparison; 134,217,736, 8 bytes over 128 MiB, is too large only
  // when no size is expected.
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
  EXPECT_EQ(CheckBlockHeader(nullptr, 0), kBlockStatusNoHeader);
}

}  // namespace
