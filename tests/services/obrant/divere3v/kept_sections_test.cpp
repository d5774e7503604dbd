#include "services/obrant/divere3v/kept_sections.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "platform/memory.h"
#include "platform/testing.h"
#include "services/obrant/divere3v/allocator_settings.h"
#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/divere3v/section_totals.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "tests/support/allocator_settings_guard.h"
#include "tests/support/platform_fault_guard.h"
#include "tests/support/virtual_clock.h"

namespace {

constexpr ULONG kSection = 1048576;
// A request that takes a section of kSection bytes of its own: the next one
// no longer fits beside it, and it is not large enough to make the allocator
// double its section size.
constexpr ULONG kHalfSection = kSection / 2;

// Every test starts with nothing kept and with the bound of what may be kept
// at the sections that live now, and ends with nothing kept. Time stands
// still unless a test moves it: what the thread of idle sections decides
// follows the test's clock, however long the test takes.
class KeptSectionsTest : public ::testing::Test {
 protected:
  KeptSectionsTest() { ReleaseKeptSections(); }
  ~KeptSectionsTest() override { ReleaseKeptSections(); }

  // A named allocator of kSection-byte sections holding `sections` of them.
  static JMemAllocator* Holding(int sections, const char* name = "KEEP") {
    auto* allocator = new JMemAllocator(kSection, name);
    for (int k = 0; k < sections; ++k) EXPECT_NE(allocator->Alloc(kHalfSection), nullptr);
    return allocator;
  }

  vnf_test::TestThreadClock clock_;
  vnf_test::AllocatorSettingsGuard settings_;
  vnf_test::PlatformFaultGuard faults_;
};

std::vector<const void*> SectionBases(const JMemAllocator* allocator) {
  std::vector<const void*> bases;
  for (const MemorySection* s = allocator->firstSection(); s != nullptr; s = s->next) bases.push_back(s->base);
  return bases;
}

TEST_F(KeptSectionsTest, AGivenBackSectionServesTheNextOfItsSizeInAnyAllocator) {
  JMemAllocator* first = Holding(1, "FIRST");
  const void* base = first->firstSection()->base;
  const ULONGLONG live = TotalSectionBytes.load();
  first->Release();
  // Kept, but no allocator's section any more.
  EXPECT_EQ(KeptSectionBytes(), kSection);
  EXPECT_EQ(TotalSectionBytes.load(), live - kSection);

  auto* second = new JMemAllocator(kSection, "SECOND");
  void* block = second->Alloc(100);
  const MemorySection* section = second->firstSection();
  EXPECT_EQ(section->base, base);
  EXPECT_EQ(block, static_cast<const char*>(base) + sizeof(BlockHeader));
  EXPECT_NE(section->mapping, nullptr);
  MEMORY_BASIC_INFORMATION info{};
  ASSERT_EQ(VirtualQuery(base, &info, sizeof info), sizeof info);
  EXPECT_EQ(info.Type, DWORD(MEM_MAPPED));
  EXPECT_EQ(KeptSectionBytes(), 0u);
  EXPECT_EQ(TotalSectionBytes.load(), live);
  // Counted and numbered as a section made new.
  EXPECT_EQ(second->totalBytes(), kSection);
  EXPECT_EQ(second->fileCounter(), 1u);
  EXPECT_EQ(second->Validate(), 0);

  // A section of another size is made new.
  auto* other = new JMemAllocator(kSection / 2, "OTHER");
  ASSERT_NE(other->Alloc(100), nullptr);
  EXPECT_NE(other->firstSection()->base, base);
  other->Release();
  second->Release();
}

// Which block a request gets, and every size an allocator reports, do not
// depend on whether its sections were kept ones.
TEST_F(KeptSectionsTest, KeptSectionsHandOutTheBlocksThatNewOnesWould) {
  const ULONG requests[] = {100, 5000, 300000, 700000, 2000000, 40, 600000};
  struct Layout {
    std::vector<UINT_PTR> offsets;  // from the base of the block's section
    std::vector<ULONG> sizes;
    ULONG total = 0;
    ULONG inUse = 0;
    ULONG blockSize = 0;
  };
  auto run = [&](std::vector<const void*>* bases) {
    auto* allocator = new JMemAllocator(kSection, "LAYOUT");
    Layout layout;
    for (ULONG request : requests) {
      void* p = allocator->Alloc(request);
      EXPECT_NE(p, nullptr);
      for (const MemorySection* s = allocator->firstSection(); s != nullptr; s = s->next)
        if (s->SectionContains(p))
          layout.offsets.push_back(UINT_PTR(static_cast<char*>(p) - static_cast<char*>(s->base)));
      layout.sizes.push_back(allocator->GetBlockSize(p));
    }
    layout.total = allocator->GetBlockSize(nullptr);
    layout.inUse = allocator->GetBlockSize(reinterpret_cast<void*>(-1));
    layout.blockSize = allocator->blockSize();
    *bases = SectionBases(allocator);
    allocator->Release();
    return layout;
  };
  std::vector<const void*> newBases, keptBases;
  const Layout fresh = run(&newBases);
  ASSERT_EQ(KeptSectionBytes(), fresh.total);
  const Layout reused = run(&keptBases);
  EXPECT_EQ(reused.offsets, fresh.offsets);
  EXPECT_EQ(reused.sizes, fresh.sizes);
  EXPECT_EQ(reused.total, fresh.total);
  EXPECT_EQ(reused.inUse, fresh.inUse);
  EXPECT_EQ(reused.blockSize, fresh.blockSize);
  // Every section of the second run was one of the first's.
  for (const void* base : keptBases) EXPECT_NE(std::find(newBases.begin(), newBases.end(), base), newBases.end());
}

// MMFReuseLimit caps what is kept; what passes it goes back at once.
TEST_F(KeptSectionsTest, TheSettingCapsWhatIsKept) {
  const struct {
    int limitMegabytes;
    ULONGLONG kept;
  } cases[] = {{0, 0}, {-5, 0}, {1, kSection}, {2, 2 * kSection}, {1024, 3 * kSection}};
  for (const auto& c : cases) {
    TheAllocatorSettings.mmfReuseLimit = c.limitMegabytes;
    Holding(3)->Release();
    EXPECT_EQ(KeptSectionBytes(), c.kept) << c.limitMegabytes;
    ReleaseKeptSections();
  }
}

// Kept and live sections together hold no more than the live ones held at
// once lately: sections that no document needed beside the kept ones go back.
TEST_F(KeptSectionsTest, NoMoreIsKeptThanTheSectionsHeldAtOnce) {
  Holding(2)->Release();
  ASSERT_EQ(KeptSectionBytes(), 2 * kSection);
  // Half-size sections find nothing kept to take, and their two MB beside
  // the two kept ones were never needed at once.
  auto* halves = new JMemAllocator(kHalfSection, "HALF");
  for (int k = 0; k < 4; ++k) ASSERT_NE(halves->Alloc(kHalfSection / 2), nullptr);
  ASSERT_EQ(halves->totalBytes(), 2 * kSection);
  halves->Release();
  EXPECT_EQ(KeptSectionBytes(), 2 * kSection);
  // The kept ones still serve sections of their size.
  JMemAllocator* again = Holding(2);
  EXPECT_EQ(KeptSectionBytes(), 0u);
  again->Release();
  EXPECT_EQ(KeptSectionBytes(), 2 * kSection);
}

TEST_F(KeptSectionsTest, SectionsGoBackOnceIdleAndUseMakesThemNewAgain) {
  Holding(2, "IDLE")->Release();
  clock_.Sleep(kSectionIdleTime - 1);
  TrimKeptSections();
  EXPECT_EQ(KeptSectionBytes(), 2 * kSection);
  // One of them serves a section and comes back: it was used just now.
  Holding(1, "USED")->Release();
  clock_.Sleep(1);
  TrimKeptSections();
  EXPECT_EQ(KeptSectionBytes(), kSection);
  clock_.Sleep(kSectionIdleTime - 2);
  TrimKeptSections();
  EXPECT_EQ(KeptSectionBytes(), kSection);
  clock_.Sleep(1);
  TrimKeptSections();
  EXPECT_EQ(KeptSectionBytes(), 0u);
}

// The runtime heap's free pages that the last Close leaves stay for the next
// document as long as the sections do; without keeping they go at once.
TEST_F(KeptSectionsTest, TheHeapsFreePagesGoBackOnceIdle) {
  CompactHeapWhenIdle();
  EXPECT_TRUE(IsHeapCompactionPending());
  clock_.Sleep(kSectionIdleTime - 1);
  TrimKeptSections();
  EXPECT_TRUE(IsHeapCompactionPending());
  // A later Close starts the wait again.
  CompactHeapWhenIdle();
  clock_.Sleep(1);
  TrimKeptSections();
  EXPECT_TRUE(IsHeapCompactionPending());
  clock_.Sleep(kSectionIdleTime - 1);
  TrimKeptSections();
  EXPECT_FALSE(IsHeapCompactionPending());

  TheAllocatorSettings.mmfReuseLimit = 0;
  CompactHeapWhenIdle();
  EXPECT_FALSE(IsHeapCompactionPending());
}

// Nobody has to call anything: the thread of idle sections gives them back
// (it looks about once a second). The clock keeps moving while the test
// waits, whenever that thread began its wait.
TEST_F(KeptSectionsTest, IdleSectionsGoBackWithoutACall) {
  const ULONGLONG live = TotalSectionBytes.load();
  Holding(1, "ALONE")->Release();
  ASSERT_EQ(KeptSectionBytes(), kSection);
  clock_.Sleep(kSectionIdleTime);
  for (int tries = 0; KeptSectionBytes() != 0 && tries < 6000; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    clock_.Sleep(100);
  }
  EXPECT_EQ(KeptSectionBytes(), 0u);
  EXPECT_EQ(TotalSectionBytes.load(), live);
}

// What a caller relies on being zero is cleared, also in a section that
// another user filled with its own bytes.
TEST_F(KeptSectionsTest, ZeroedArraysStayZeroInAKeptSection) {
  JMemAllocator* dirty = new JMemAllocator(kSection, "DIRTY");
  for (ULONG size : {kHalfSection, kHalfSection - 32}) {
    void* block = dirty->Alloc(size);
    ASSERT_NE(block, nullptr);
    std::memset(block, 0xAB, size);
  }
  ASSERT_EQ(dirty->totalBytes(), kSection);
  dirty->Release();
  ASSERT_EQ(KeptSectionBytes(), kSection);

  auto* clean = new JMemAllocator(kSection, "CLEAN");
  {
    // A normal that only the second vertex has: the first one's reads zero.
    GeometryBuffer added(clean);
    const double points[2][3] = {{1, 2, 3}, {4, 5, 6}};
    const float normal[3] = {0, 0, 1};
    added.AddVertex(1, points[0], nullptr, nullptr, nullptr, nullptr);
    added.AddVertex(1, points[1], normal, nullptr, nullptr, nullptr);
    ASSERT_EQ(KeptSectionBytes(), 0u);  // the arrays live in the dirty section
    ASSERT_NE(added.normals, nullptr);
    for (int k = 0; k < 3; ++k) EXPECT_EQ(added.normals[k], 0.0f) << k;
    EXPECT_EQ(added.normals[5], 1.0f);

    // A packed copy of a buffer whose flags ask for arrays it does not hold.
    GeometryBuffer source(nullptr);
    source.vertexCount = 2;
    source.flags = 1 | kBufferNormals | kBufferTexture | kBufferEdgeFlags;
    source.coordinates = const_cast<double*>(&points[0][0]);
    GeometryBuffer copy(clean);
    ASSERT_EQ(copy.CopyPacked(&source), S_OK);
    for (int k = 0; k < 6; ++k) EXPECT_EQ(copy.normals[k], 0.0f) << k;
    for (int k = 0; k < 4; ++k) EXPECT_EQ(copy.textureCoordinates[k], 0.0f) << k;
    for (int k = 0; k < 2; ++k) EXPECT_EQ(copy.edgeFlags[k], 0) << k;
    source.coordinates = nullptr;
    source.flags = 0;
  }
  clean->Release();
}

// Kept sections serve what they can; past them, a shortage of the system is
// still a failed allocation, and the allocator stays sound.
TEST_F(KeptSectionsTest, AShortageBeyondTheKeptSectionsIsStillAnError) {
  Holding(1, "SHORT")->Release();
  ASSERT_EQ(KeptSectionBytes(), kSection);
  SetPlatformFault(FAULT_CREATE_MAPPING, 0, -1);
  SetPlatformFault(FAULT_MAP_VIEW, 0, -1);
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, -1);
  auto* allocator = new JMemAllocator(kSection, "SHORT");
  EXPECT_NE(allocator->Alloc(kHalfSection), nullptr);
  EXPECT_EQ(allocator->Alloc(kHalfSection), nullptr);
  SetPlatformFault(FAULT_CREATE_MAPPING, 0, 0);
  SetPlatformFault(FAULT_MAP_VIEW, 0, 0);
  SetPlatformFault(FAULT_HEAP_ALLOC, 0, 0);
  EXPECT_EQ(allocator->totalBytes(), kSection);
  EXPECT_EQ(allocator->Validate(), 0);
  EXPECT_NE(allocator->Alloc(kHalfSection), nullptr);
  allocator->Release();
}

// The teardown gives back what is kept, and keeps nothing after it.
TEST_F(KeptSectionsTest, NothingIsKeptOnceKeepingStops) {
  Holding(2, "STOP")->Release();
  CompactHeapWhenIdle();
  ASSERT_EQ(KeptSectionBytes(), 2 * kSection);
  StopKeepingSections();
  EXPECT_EQ(KeptSectionBytes(), 0u);
  EXPECT_FALSE(IsHeapCompactionPending());
  Holding(1, "STOP")->Release();
  CompactHeapWhenIdle();
  EXPECT_EQ(KeptSectionBytes(), 0u);
  EXPECT_FALSE(IsHeapCompactionPending());
  StartKeepingSections();
  Holding(1, "STOP")->Release();
  EXPECT_EQ(KeptSectionBytes(), kSection);
}

}  // namespace
