#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/memory.h"
#include "platform/testing.h"
#include "services/obrant/divere3v/allocator_registry.h"
#include "services/obrant/divere3v/allocator_settings.h"
#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/divere3v/section_totals.h"
#include "services/obrant/graphics/gdata_allocator.h"
#include "tests/support/allocator_settings_guard.h"
#include "tests/support/test_process.h"

namespace {

// An unnamed allocator: its sections are module-heap blocks.
class Allocator {
 public:
  explicit Allocator(DWORD blockSize = 0, const char* name = nullptr) : a_(new JMemAllocator(blockSize, name)) {}
  ~Allocator() { EXPECT_EQ(a_->Release(), 0u); }
  JMemAllocator* operator->() const { return a_; }
  JMemAllocator* get() const { return a_; }

 private:
  JMemAllocator* a_;
};

BlockHeader* HeaderOf(void* p) { return HeaderOfPayload(p); }

int SectionCount(const JMemAllocator& a) {
  int n = 0;
  for (const MemorySection* s = a.firstSection(); s != nullptr; s = s->next) ++n;
  return n;
}

TEST(JMemAllocator, SectionSizeDoublesUpTo32MegabytesAndLargeRequestsGetTheirOwn) {
  Allocator a(8388608);
  struct Step {
    ULONG request, blockSize, sectionSize;
  } steps[] = {
      {5000000, 16777216, 16777216},
      {20000000, 33554432, 33554432},
      {40000000, 33554432, 40000064},
      // Just below the standard size a section could not hold the block with
      // its overhead, so this one gets its own section too.
      {33554432 - 16, 33554432, 33554432 - 16 + 64},
  };
  ULONG total = 0;
  for (const Step& step : steps) {
    void* p = a->Alloc(step.request);
    ASSERT_NE(p, nullptr) << step.request;
    EXPECT_EQ(a->blockSize(), step.blockSize) << step.request;
    EXPECT_EQ(a->currentSection()->size, step.sectionSize) << step.request;
    EXPECT_EQ(a->currentSection()->base, HeaderOf(p));
    total += step.sectionSize;
  }
  EXPECT_EQ(SectionCount(*a.get()), 4);
  EXPECT_EQ(a->GetSize(nullptr), total);
  EXPECT_EQ(a->GetSize(reinterpret_cast<void*>(-1)), 5000000u + 20000000 + 40000000 + 33554432 - 16);
  EXPECT_EQ(a->IsValid(), TRUE);
}

TEST(JMemAllocator, DefaultBlockSizesAndBlockSizes) {
  Allocator unnamed;
  EXPECT_EQ(unnamed->blockSize(), 32768u);
  Allocator named(0, "");
  EXPECT_EQ(named->blockSize(), 2097152u);
  void* p = unnamed->Alloc(13);
  EXPECT_EQ(unnamed->GetSize(p), 16u);
  EXPECT_EQ(unnamed->GetBlockSize(p), 16u);
  EXPECT_EQ(unnamed->DidAlloc(p), 0);
  EXPECT_EQ(unnamed->GetSize(nullptr), 32768u);
}

TEST(JMemAllocator, ReallocGrowsInPlaceOrMoves) {
  Allocator a;
  char* first = static_cast<char*>(a->Alloc(64));
  std::memset(first, 'a', 64);
  EXPECT_EQ(a->Realloc(first, 10), first);  // blocks never shrink
  EXPECT_EQ(a->GetSize(first), 64u);
  EXPECT_EQ(a->Realloc(first, 64), first);

  // The last block grows into the tail.
  EXPECT_EQ(a->Realloc(first, 1000), first);
  EXPECT_EQ(a->GetSize(first), 1000u);
  EXPECT_EQ(a->GetSize(reinterpret_cast<void*>(-1)), 1000u);

  // With an allocated block behind it, a block moves and keeps its bytes.
  char* second = static_cast<char*>(a->Alloc(16));
  char* moved = static_cast<char*>(a->Realloc(first, 2000));
  ASSERT_NE(moved, first);
  EXPECT_EQ(moved[0], 'a');
  EXPECT_EQ(moved[63], 'a');
  EXPECT_EQ(HeaderOf(first)->tag, kBlockFree);
  EXPECT_EQ(a->GetSize(reinterpret_cast<void*>(-1)), 16u + 2000);

  EXPECT_EQ(a->Validate(), 0);

  // A free block that follows is absorbed in place.
  Allocator b;
  void* absorbing = b->Alloc(32);
  void* behind = b->Alloc(200);
  b->Alloc(8);
  b->Free(behind);
  EXPECT_EQ(b->freeList()->count(), 1u);
  EXPECT_EQ(b->Realloc(absorbing, 100), absorbing);
  EXPECT_EQ(b->GetSize(absorbing), 32u + 8 + 200);
  EXPECT_EQ(b->freeList()->count(), 0u);
  EXPECT_EQ(b->bytesInUse(), 248u);
  EXPECT_EQ(b->Validate(), 0);
  (void)second;
}

TEST(JMemAllocator, FreeTwiceOrNullChangesNothing) {
  Allocator a;
  void* p = a->Alloc(100);
  a->Alloc(100);
  a->Free(nullptr);
  EXPECT_EQ(a->freeList(), nullptr);
  a->Free(p);
  ULONGLONG inUse = a->bytesInUse();
  a->Free(p);
  EXPECT_EQ(a->bytesInUse(), inUse);
  EXPECT_EQ(a->freeList()->count(), 1u);
  EXPECT_EQ(a->Validate(), 0);
}

TEST(JMemAllocator, FreeRefusesPointersOfNoSectionOfItsOwn) {
  Allocator a;
  Allocator other;
  void* mine = a->Alloc(100);
  void* theirs = other->Alloc(100);
  // A block of the right shape that lies outside the allocator.
  alignas(8) unsigned char fake[64] = {};
  reinterpret_cast<BlockHeader*>(fake)->size = 56;
  reinterpret_cast<BlockHeader*>(fake)->tag = kBlockAllocated;
  void* fakePayload = fake + sizeof(BlockHeader);
  void* heapBlock = std::malloc(64);

  for (void* foreign : {theirs, fakePayload, heapBlock, static_cast<void*>(static_cast<char*>(mine) + 4)}) {
    a->Free(foreign);
    EXPECT_EQ(a->freeList(), nullptr);
    EXPECT_EQ(a->bytesInUse(), 104u);
    EXPECT_EQ(a->Realloc(foreign, 4000), nullptr);
  }
  EXPECT_EQ(reinterpret_cast<BlockHeader*>(fake)->tag, kBlockAllocated);
  EXPECT_EQ(HeaderOf(theirs)->tag, kBlockAllocated);
  EXPECT_EQ(a->Validate(), 0);
  EXPECT_EQ(other->Validate(), 0);
  std::free(heapBlock);
}

TEST(JMemAllocator, SizesThatWouldWrapAreRefused) {
  Allocator a;
  void* p = a->Alloc(24);
  std::memset(p, 'k', 24);
  const SIZE_T wrapping[] = {0xFFFFFFFFu, 0xFFFFFFF9u, 0xFFFFFFF0u, kLargestAllocatorRequest + SIZE_T(1),
                             SIZE_T(1) << 32, (SIZE_T(1) << 32) + 24};
  for (SIZE_T size : wrapping) {
    EXPECT_EQ(a->Alloc(size), nullptr) << size;
    EXPECT_EQ(a->Realloc(p, size), nullptr) << size;
  }
  EXPECT_EQ(a->Resize(p, 0xFFFFFFFFu), nullptr);
  EXPECT_EQ(SectionCount(*a.get()), 1);
  EXPECT_EQ(a->GetSize(p), 24u);
  EXPECT_EQ(static_cast<char*>(p)[23], 'k');
  EXPECT_EQ(a->bytesInUse(), 24u);
  EXPECT_EQ(a->Validate(), 0);
}

TEST(JMemAllocator, FreeListTurnsUnsortedAfter1024EntriesUntilCompacted) {
  Allocator a(1 << 20);
  std::vector<void*> blocks;
  for (int i = 0; i < 2 * 1025; ++i) blocks.push_back(a->Alloc(16 + 8 * (i % 7)));
  for (int i = 0; i < 1024; ++i) a->Free(blocks[size_t(2 * i)]);
  EXPECT_TRUE(a->freeList()->sorted());
  a->Free(blocks[2 * 1024]);
  EXPECT_EQ(a->freeList()->count(), 1025u);
  EXPECT_FALSE(a->freeList()->sorted());
  a->Compact();
  EXPECT_TRUE(a->freeList()->sorted());
  EXPECT_EQ(a->freeList()->count(), 1025u);
  EXPECT_EQ(a->Validate(), 0);
}

TEST(JMemAllocator, CompactMergesFreeNeighboursBackIntoTheTail) {
  Allocator a;
  void* keep = a->Alloc(40);
  void* b1 = a->Alloc(100);
  void* b2 = a->Alloc(200);
  void* b3 = a->Alloc(300);
  a->Free(b2);
  a->Free(b1);
  a->Free(b3);
  EXPECT_EQ(a->freeList()->count(), 3u);
  a->Compact();
  EXPECT_EQ(a->freeList()->count(), 0u);
  EXPECT_EQ(a->currentSection()->bump, HeaderOf(b1));
  EXPECT_EQ(a->Alloc(8), b1);
  a->Free(keep);
  EXPECT_EQ(a->Validate(), 0);
}

// A load fills section after section with blocks it keeps: a compaction
// before each new section would walk every block of the full ones again.
// Only a block gone free (or a grown one) gives a compaction something to
// merge, and then the next allocation without room compacts as before.
TEST(JMemAllocator, AnAllocationWithoutRoomCompactsOnlyAfterABlockWentFree) {
  // Four blocks of 1,000 bytes fill a section of 4,096; the free list's
  // one block, of 16 bytes, serves none of them.
  Allocator a(4096);
  void* first = a->Alloc(16);
  void* second = a->Alloc(1000);
  a->Free(first);  // the free list exists from here on; nothing to merge
  ASSERT_NE(second, nullptr);
  std::vector<void*> kept;
  for (int i = 0; i < 91; ++i) kept.push_back(a->Alloc(1000));
  ASSERT_EQ(SectionCount(*a.get()), 23);
  // The first section that ran out compacted once and found nothing.
  EXPECT_EQ(a->compactions(), 1u);

  // The last block of the current section goes free: the next allocation
  // without room, too large for the free list's blocks, merges it back
  // into the tail and is served there.
  const ULONG before = a->compactions();
  void* last = kept.back();
  kept.pop_back();
  a->Free(last);
  const int sections = SectionCount(*a.get());
  void* big = a->Alloc(1048);
  EXPECT_EQ(a->compactions(), before + 1);
  EXPECT_EQ(big, last);
  EXPECT_EQ(SectionCount(*a.get()), sections);
  EXPECT_EQ(a->Validate(), 0);
}

TEST(JMemAllocator, ResetEmptiesEverySectionAndServesFromTheLast) {
  Allocator a(4096);
  for (int i = 0; i < 20; ++i) a->Free(a->Alloc(1000));
  for (int i = 0; i < 10; ++i) a->Alloc(1000);
  ASSERT_GT(SectionCount(*a.get()), 1);
  a->Reset();
  EXPECT_EQ(a->bytesInUse(), 0u);
  EXPECT_EQ(a->freeList()->count(), 0u);
  for (const MemorySection* s = a->firstSection(); s != nullptr; s = s->next) EXPECT_TRUE(s->IsEmptySection());
  const MemorySection* last = a->firstSection();
  while (last->next != nullptr) last = last->next;
  EXPECT_EQ(a->currentSection(), last);
  EXPECT_EQ(a->Alloc(10), PayloadOf(static_cast<BlockHeader*>(last->base)));
  EXPECT_EQ(a->Validate(), 0);
}

TEST(JMemAllocator, HeapMinimizeReleasesEmptyStandardSectionsButTheFirst) {
  Allocator a(4096);
  std::vector<void*> blocks;
  for (int i = 0; i < 12; ++i) blocks.push_back(a->Alloc(1500));  // two to a section
  ASSERT_EQ(SectionCount(*a.get()), 6);
  ULONG total = a->totalBytes();
  for (size_t i = 0; i < blocks.size(); ++i)
    if (i != 4) a->Free(blocks[i]);
  TopDownHint.store(0x10000);
  a->HeapMinimize();
  EXPECT_EQ(TopDownHint.load(), 0u);
  EXPECT_EQ(SectionCount(*a.get()), 2);  // the first, and the one still in use
  EXPECT_EQ(a->firstSection()->next->base, HeaderOf(blocks[4]));
  EXPECT_EQ(a->totalBytes(), total);  // never reduced
  EXPECT_EQ(a->currentSection(), a->firstSection()->next);
  EXPECT_EQ(a->Validate(), 0);

  // Only sections of the current standard size go.
  Allocator b(4096);
  std::vector<void*> more;
  for (int i = 0; i < 4; ++i) more.push_back(b->Alloc(1500));
  more.push_back(b->Alloc(3000));  // doubles the standard size
  ASSERT_EQ(b->blockSize(), 8192u);
  ASSERT_EQ(SectionCount(*b.get()), 3);
  for (void* p : more) b->Free(p);
  b->HeapMinimize();
  ASSERT_EQ(SectionCount(*b.get()), 2);
  EXPECT_EQ(b->firstSection()->next->size, 4096u);
  EXPECT_TRUE(b->firstSection()->next->IsEmptySection());
  EXPECT_EQ(b->currentSection(), b->firstSection()->next);
}

TEST(JMemAllocator, ValidateReportsCorruptedHeaders) {
  struct Case {
    const char* what;
    int block;  // 0 allocated, 1 free
    ULONG size, tag;
    LONG status;
  } cases[] = {
      {"unknown tag", 0, 0, 0x5555, kBlockStatusUnknownTag},
      {"size above 128 MB", 0, 200000000, kBlockAllocated, kBlockStatusTooLarge},
      {"free block differs from its entry", 1, 512, kBlockFree, kBlockStatusSizeMismatch},
      {"free block with a bad tag", 1, 0, 0x5555, kBlockStatusUnknownTag},
  };
  for (const Case& c : cases) {
    Allocator a;
    void* allocated = a->Alloc(100);
    void* freed = a->Alloc(100);
    a->Alloc(100);
    a->Free(freed);
    ASSERT_EQ(a->Validate(), 0);
    BlockHeader* h = HeaderOf(c.block == 0 ? allocated : freed);
    if (c.size != 0) h->size = c.size;
    h->tag = c.tag;
    EXPECT_EQ(a->Validate(), c.status) << c.what;
    EXPECT_FALSE(a->IsValid()) << c.what;
  }
}

TEST(JMemAllocator, AtDebugLevelADamagedSectionIsClosedToBumpAllocation) {
  const vnf_test::AllocatorSettingsGuard settings;
  TheAllocatorSettings.memoryAllocatorDebugLevel = TRUE;
  Allocator a(4096);
  void* first = a->Alloc(100);
  a->Alloc(100);
  HeaderOf(a->Alloc(100))->tag = 0x5555;
  a->Free(first);
  a->Compact();
  const MemorySection* damaged = a->firstSection();
  EXPECT_EQ(reinterpret_cast<const char*>(damaged->bump), static_cast<const char*>(damaged->base) + damaged->size);
  void* next = a->Alloc(100);
  EXPECT_EQ(next, first);  // the free block is still handed out
  EXPECT_NE(a->Alloc(100), nullptr);
  EXPECT_EQ(SectionCount(*a.get()), 2);
  EXPECT_EQ(a->Validate(), kBlockStatusUnknownTag);
}

TEST(JMemAllocator, AnswersItsInterfacesOnly) {
  Allocator a;
  for (const IID* iid : {&IID_IUnknown, &IID_IMalloc, &IID_IMemAllocator}) {
    void* p = nullptr;
    EXPECT_EQ(a->QueryInterface(*iid, &p), S_OK);
    EXPECT_EQ(p, static_cast<IMemAllocator*>(a.get()));
    EXPECT_EQ(a->Release(), 1u);
  }
  void* p = &p;
  EXPECT_EQ(a->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(a->AddRef(), 2u);
  EXPECT_EQ(a->Release(), 1u);
}

TEST(JMemAllocator, EntersAndLeavesTheRegistry) {
  // The registry holds only what start-up made there: no allocator an
  // earlier test keeps, nor the GRAPHIC one of a restart of the services,
  // which finds the settings read.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  ASSERT_TRUE(TheAllocatorSettings.memoryAllocatorMap);
  // The allocator built at start-up would keep the registry alive.
  const vnf_test::AllocatorSettingsGuard settings;
  DestroyGDataAllocator();
  auto* first = new JMemAllocator(0, nullptr);
  auto* second = new JMemAllocator(0, nullptr);
  EXPECT_TRUE(IsInAllocatorRegistry(first));
  EXPECT_TRUE(IsInAllocatorRegistry(second));
  first->Release();
  EXPECT_FALSE(IsInAllocatorRegistry(first));
  ASSERT_NE(AllocatorRegistry, nullptr);
  second->Release();
  EXPECT_EQ(AllocatorRegistry, nullptr);

  // Built while the setting is clear and no registry exists, it stays out.
  TheAllocatorSettings.memoryAllocatorMap = FALSE;
  auto* outside = new JMemAllocator(0, nullptr);
  EXPECT_EQ(AllocatorRegistry, nullptr);
  outside->Release();
}

TEST(JMemAllocator, DisableMmfHandsEveryCallToTheRuntime) {
  const vnf_test::AllocatorSettingsGuard settings;
  TheAllocatorSettings.disableMMF = TRUE;
  Allocator a(0, "GDATA");
  EXPECT_EQ(a->mapName(), nullptr);
  void* p = a->Alloc(100);
  ASSERT_NE(p, nullptr);
  p = a->Realloc(p, 5000);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(a->GetSize(p), 0u);
  EXPECT_EQ(a->GetSize(nullptr), 0u);
  EXPECT_EQ(a->GetSize(reinterpret_cast<void*>(-1)), 0u);
  a->Free(p);
  EXPECT_EQ(a->firstSection(), nullptr);
}

TEST(JMemAllocator, ModuleHeapExhaustionGivesNullNotAnException) {
  Allocator a;
  void* p = a->Alloc(100);
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, -1);
  EXPECT_EQ(a->Alloc(100000), nullptr);
  EXPECT_EQ(a->Realloc(p, 100000), nullptr);
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, 0);
  EXPECT_EQ(a->GetSize(p), 104u);
  EXPECT_EQ(SectionCount(*a.get()), 1);
  EXPECT_NE(a->Alloc(100000), nullptr);
  EXPECT_EQ(a->Validate(), 0);
}

}  // namespace
