/*
 * Tests MemorySection as a bump allocator over a section made on the module heap, with no file and
 * no mapping. Each block is an 8-byte BlockHeader followed by its payload. The bump pointer points
 * at a kBlockTail header that covers the rest, and a kBlockEnd header with size 0 closes the used
 * area. Together these cost 24 bytes beyond the tail's payload. The tests also trace growth in
 * place, coalescing back into the tail, header validation, reformatting, and the TotalSectionBytes
 * count that creation and release keep.
 */
#include <gtest/gtest.h>

#include "services/obrant/divere3v/memory_section.h"
#include "services/obrant/divere3v/section_totals.h"

namespace {

// A module-heap section of the given size, released at the end.
class HeapSection {
 public:
  // Size 0 and a null pointer for the other arguments give a section on the module heap, as the
  // first test checks by file and mapping staying null.
  explicit HeapSection(ULONG size) : s_() { EXPECT_EQ(s_.CreateSection(size, 0, nullptr), S_OK); }
  ~HeapSection() { s_.ReleaseSection(); }
  MemorySection* operator->() { return &s_; }
  MemorySection& get() { return s_; }
  // Offsets are taken from the section base. A payload at offset 8 belongs to the header at 0.
  BlockHeader* At(ULONG offset) { return reinterpret_cast<BlockHeader*>(static_cast<char*>(s_.base) + offset); }

 private:
  MemorySection s_;
};

TEST(MemorySection, BumpAllocationKeepsATailAndAnEndSentinel) {
  ULONGLONG before = TotalSectionBytes.load();
  HeapSection s(1024);
  EXPECT_EQ(TotalSectionBytes.load(), before + 1024);
  EXPECT_EQ(s->file, nullptr);
  EXPECT_EQ(s->mapping, nullptr);
  EXPECT_EQ(s->bump, s->base);

  // The 100-byte request is rounded up to 104: the header sits at 0..8, the payload at 8..112, and
  // the tail header at 112.
  void* p = s->AllocFromSection(100);
  EXPECT_EQ(p, s.At(8));
  EXPECT_EQ(s.At(0)->size, 104u);
  EXPECT_EQ(s.At(0)->tag, kBlockAllocated);
  EXPECT_EQ(s->bump, s.At(112));
  EXPECT_EQ(s.At(112)->tag, kBlockTail);
  // 1024 - 112 - 24 = 888. The tail header and its 888 bytes end at 1008, where the end sentinel
  // sits.
  EXPECT_EQ(s.At(112)->size, 1024u - 112 - 24);
  EXPECT_EQ(s.At(1008)->tag, kBlockEnd);
  EXPECT_EQ(s.At(1008)->size, 0u);
  EXPECT_EQ(s->ValidateSection(), 0);
  EXPECT_TRUE(s->SectionContains(p));
  // The section range is half open: base + 1024 lies outside it.
  EXPECT_FALSE(s->SectionContains(s.At(1024)));
}

TEST(MemorySection, FirstRequestFitsOnlyWithItsOverhead) {
  HeapSection fits(1024);
  EXPECT_NE(fits->AllocFromSection(1000), nullptr);  // 1000 + 24 = 1024
  HeapSection tooBig(1024);
  // 1001 + 24 already exceeds the 1024 bytes of the section.
  EXPECT_EQ(tooBig->AllocFromSection(1001), nullptr);
}

TEST(MemorySection, LessThan48BytesLeftMakesTheSectionFull) {
  HeapSection s(1024);
  // The header and 976 bytes end at 984, leaving 40 bytes. That is too few for a tail, so the bump
  // pointer moves to the section end and the end sentinel follows the block directly.
  void* p = s->AllocFromSection(976);  // leaves 40 bytes
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(reinterpret_cast<char*>(s->bump), static_cast<char*>(s->base) + 1024);
  EXPECT_EQ(s.At(984)->tag, kBlockEnd);
  // Without a tail, even a 0-byte request fails.
  EXPECT_EQ(s->AllocFromSection(0), nullptr);
  EXPECT_EQ(s->ValidateSection(), 0);

  // Its only block freed and coalesced, the section is empty again.
  FreeBlockList list;
  // The block is marked free and listed by hand. CoalesceSection takes it off the list and makes
  // it the tail again, 1024 - 24 = 1000 bytes long.
  s.At(0)->tag = kBlockFree;
  list.Insert(976, s.At(0));
  s->CoalesceSection(&list);
  EXPECT_EQ(list.count(), 0u);
  EXPECT_TRUE(s->IsEmptySection());
  EXPECT_EQ(s.At(0)->size, 1000u);
  EXPECT_NE(s->AllocFromSection(900), nullptr);
}

TEST(MemorySection, GrowsTheBlockBeforeTheTailInPlace) {
  HeapSection s(1024);
  void* first = s->AllocFromSection(64);
  void* last = s->AllocFromSection(64);
  // The block at 72 is allocated, so the first block cannot grow into it.
  EXPECT_EQ(s->GrowInSection(first, 128), nullptr);  // an allocated block follows
  EXPECT_EQ(s->GrowInSection(last, 500), last);
  // 500 is rounded up to 504 in the header at 72. The tail moves to 584, with 1024 - 584 - 24 =
  // 416 bytes.
  EXPECT_EQ(s.At(72)->size, 504u);
  EXPECT_EQ(s->bump, s.At(72 + 8 + 504));
  EXPECT_EQ(s->bump->tag, kBlockTail);
  EXPECT_EQ(s->bump->size, 1024u - (72 + 8 + 504) - 24);
  EXPECT_EQ(s.At(1008)->tag, kBlockEnd);
  // Growth needs room for the new size and 24 bytes beyond the tail.
  ULONG room = 1024 - (72 + 8 + 504);
  EXPECT_EQ(s->GrowInSection(last, room - 23), nullptr);
  EXPECT_EQ(s->ValidateSection(), 0);
}

TEST(MemorySection, CoalesceGivesAFreeBlockBeforeTheTailBackToIt) {
  HeapSection s(1024);
  s->AllocFromSection(64);
  void* second = s->AllocFromSection(64);
  FreeBlockList list;
  // HeaderOfPayload steps back from a payload to its 8-byte header.
  BlockHeader* h = HeaderOfPayload(second);
  h->tag = kBlockFree;
  list.Insert(h->size, h);
  s->CoalesceSection(&list);
  EXPECT_EQ(list.count(), 0u);
  // A freed block directly before the tail merges into it. The bump pointer moves back to 72, the
  // tail spans 1024 - 72 - 24 = 928 bytes, and the next 64-byte request gets the same address
  // again.
  EXPECT_EQ(s->bump, h);
  EXPECT_EQ(h->tag, kBlockTail);
  EXPECT_EQ(h->size, 1024u - 72 - 24);
  EXPECT_EQ(s->AllocFromSection(64), second);
}

TEST(MemorySection, ValidateReportsDamagedHeaders) {
  struct Case {
    const char* what;
    ULONG size, tag;
    LONG status;
  } cases[] = {
      {"unknown tag", 64, 0x1234, kBlockStatusUnknownTag},
      {"implausible size", 200000000, kBlockAllocated, kBlockStatusTooLarge},
      {"size beyond the section", 4096, kBlockAllocated, kBlockStatusSizeMismatch},
  };
  for (const Case& c : cases) {
    HeapSection s(1024);
    s->AllocFromSection(64);
    s->AllocFromSection(64);
    BlockHeader* second = s.At(72);
    second->size = c.size;
    second->tag = c.tag;
    EXPECT_EQ(s->ValidateSection(), c.status) << c.what;
  }
  // A 0-byte block only warns, and the walk goes on past it: the status is
  // that of the last header checked.
  HeapSection s(1024);
  // A 0-byte request makes a header with size 0, so the next header follows at offset 8.
  s->AllocFromSection(0);
  EXPECT_EQ(s.At(0)->size, 0u);
  EXPECT_EQ(CheckBlockHeader(s.At(0), 0), kBlockStatusEmptyBlock);
  EXPECT_EQ(s->ValidateSection(), 0);
  // The header at 8 is the one after the empty block. Damaging it is seen because it is the last
  // header the walk checks.
  s.At(8)->tag = 0x1234;
  EXPECT_EQ(s->ValidateSection(), kBlockStatusUnknownTag);
}

TEST(MemorySection, ReformatEmptiesAndReleaseGivesBack) {
  ULONGLONG before = TotalSectionBytes.load();
  MemorySection s{};
  ASSERT_EQ(s.CreateSection(4096, 0, nullptr), S_OK);
  s.AllocFromSection(1000);
  s.AllocFromSection(1000);
  // Size 0 on a live section reformats it in place. It becomes empty and still counts its 4096
  // bytes in TotalSectionBytes.
  EXPECT_EQ(s.CreateSection(0, 0, nullptr), S_OK);
  EXPECT_TRUE(s.IsEmptySection());
  EXPECT_EQ(TotalSectionBytes.load(), before + 4096);
  s.ReleaseSection();
  EXPECT_EQ(s.base, nullptr);
  EXPECT_EQ(TotalSectionBytes.load(), before);
  // A second release finds no base and leaves the total unchanged.
  s.ReleaseSection();
  EXPECT_EQ(TotalSectionBytes.load(), before);
}

}  // namespace
