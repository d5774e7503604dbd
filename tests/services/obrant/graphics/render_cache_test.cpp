// The render cache object: its IUnknown, the LOD tolerance, the level flag
// words and the memory total.
#include "services/obrant/graphics/render_cache.h"

#include <gtest/gtest.h>

#include "services/obrant/graphics/geometry_node.h"

namespace {

// Box3 takes one point and then has its max corner set, so a box with two distinct corners is
// built in these two steps.
Box3 MakeBox(const Vector3& min, const Vector3& max) {
  Box3 box(min);
  box.max = max;
  return box;
}

// Zero-filled auxiliary bytes for SetInfo calls where the auxiliary content is not what the test
// checks.
const BYTE kNoAuxiliary[kCacheAuxiliaryBytes] = {};

TEST(RenderCache, AnswersIUnknownAlone) {
  RenderCache* cache = new RenderCache();
  EXPECT_EQ(1u, cache->refCount());
  void* out = nullptr;
  EXPECT_EQ(S_OK, cache->QueryInterface(IID_IUnknown, &out));
  EXPECT_EQ(static_cast<IUnknown*>(cache), out);
  EXPECT_EQ(2u, cache->refCount());
  // untouched is preset to a known address so the check after E_NOINTERFACE can see that a failed
  // query leaves the out-pointer as it was.
  void* untouched = &out;
  EXPECT_EQ(E_NOINTERFACE, cache->QueryInterface(IID_IStream, &untouched));
  EXPECT_EQ(static_cast<void*>(&out), untouched);
  EXPECT_EQ(E_POINTER, cache->QueryInterface(IID_IUnknown, nullptr));
  // Release returns the new count: 2 drops to 1, then to 0, and the test deletes nothing itself
  // afterwards.
  EXPECT_EQ(1u, cache->Release());
  EXPECT_EQ(0u, cache->Release());
}

TEST(RenderCache, StartsEmpty) {
  RenderCache cache;
  EXPECT_EQ(kRenderCacheLevels, cache.LevelCount());
  for (ULONG i = 0; i < cache.LevelCount(); ++i) {
    const RenderCacheLevel* entry = cache.Entry(i);
    EXPECT_EQ(nullptr, entry->t1List);
    EXPECT_EQ(nullptr, entry->t0List);
    EXPECT_EQ(nullptr, entry->edgeLineList);
    EXPECT_EQ(0u, entry->byteSize);
  }
  EXPECT_EQ(nullptr, cache.Entry(3));
  // LevelOfDetail counts the other way from Entry: detail 0 is entry 2 and detail 2 is entry 0.
  EXPECT_EQ(cache.Entry(2), cache.LevelOfDetail(0));
  EXPECT_EQ(cache.Entry(0), cache.LevelOfDetail(2));
  EXPECT_EQ(nullptr, cache.box());
  EXPECT_EQ(0.0, cache.lodScale());
  EXPECT_EQ(0.0, cache.parameterA());
}

TEST(RenderCache, LodTolerance) {
  struct Case {
    bool hasBox;
    Box3 box;
    ULONG level;
    double expected;
  } cases[] = {
      {true, MakeBox(Vector3(0, 0, 0), Vector3(32, 0, 0)), 0, 2.0},
      {true, MakeBox(Vector3(-16, 0, 0), Vector3(16, 0, 0)), 1, 8.0},
      {true, MakeBox(Vector3(0, 0, 0), Vector3(3, 4, 12)), 2, 1024.0 / 13},
      {false, Box3(), 2, 4.0},
      {false, Box3(), 0, 0.25},
      // Too small a diagonal counts as none.
      {true, MakeBox(Vector3(0, 0, 0), Vector3(1e-7, 0, 0)), 0, 0.25},
      {true, MakeBox(Vector3(0, 0, 0), Vector3(1e-5, 0, 0)), 0, 1000000.0},
      {false, Box3(), 12, 1000000.0},
  };
  for (const Case& c : cases) {
    RenderCache cache;
    // A case without a box passes a null box, so the cache has no diagonal to scale by.
    ASSERT_EQ(S_OK, cache.SetInfo(c.hasBox ? &c.box : nullptr, 0, kNoAuxiliary, 0, 0));
    // The table follows 64 x 4^level over the box diagonal, e.g. diagonal 32 at level 1 gives 256
    // / 32 = 8, or 0.25 x 4^level without a box; a 1e-7 diagonal counts as none, and anything
    // above 1e6 comes back as 1e6 (64 / 1e-5 and 0.25 x 4^12 both cap).
    EXPECT_DOUBLE_EQ(c.expected, cache.LodTolerance(c.level)) << c.level << " " << c.box.max.x;
  }
}

TEST(RenderCache, LevelFlagsFollowTheListsThatExist) {
  RenderCache cache;
  // Entry 0: T1 only; entry 1: T0 only; entry 2: both.
  cache.Entry(0)->t1List = AllocGeometryNode(70, nullptr, nullptr, 0, 0, 0);
  cache.Entry(1)->t0List = AllocGeometryNode(70, nullptr, nullptr, 0, 0, 0);
  cache.Entry(2)->t1List = AllocGeometryNode(70, nullptr, nullptr, 0, 0, 0);
  cache.Entry(2)->t0List = AllocGeometryNode(70, nullptr, nullptr, 0, 0, 0);

  // Which 10 reaches every entry but writes a flag word only for a list that exists, so entry 0
  // gets only t1Flags and entry 1 only t0Flags.
  cache.SetLevelFlags(10, 0xF0);
  EXPECT_EQ(0xF0u, cache.Entry(0)->t1Flags);
  EXPECT_EQ(0u, cache.Entry(0)->t0Flags);
  EXPECT_EQ(0u, cache.Entry(1)->t1Flags);
  EXPECT_EQ(0xF0u, cache.Entry(1)->t0Flags);
  cache.SetLevelFlags(0, 0x1);
  cache.SetLevelFlags(1, 0x2);
  cache.Entry(2)->t1Flags = 0x4;
  cache.Entry(2)->t0Flags = 0x8;

  struct Case {
    ULONG entry, mode, expected;
  } cases[] = {
      {0, 0, 0x1}, {0, 1, 0x1}, {0, 4, 0x1}, {1, 0, 0x2}, {1, 4, 0x2},
      {2, 0, 0xC}, {2, 1, 0x8}, {2, 4, 0x4}, {3, 0, 0xF}, {10, 1, 0xB},
      {10, 4, 0x7}, {10, 2, 0xF},
  };
  // Mode 1 takes an entry's T0 word and mode 4 its T1 word, each falling back to the other list
  // when the preferred one is absent; mode 0 ors both; entries 3 and 10 or all entries, e.g. mode
  // 1 gives 0x1 | 0x2 | 0x8 = 0xB.
  for (const Case& c : cases) EXPECT_EQ(c.expected, cache.GetLevelFlags(c.entry, c.mode)) << c.entry << " " << c.mode;

  // Flags stored for a list that is gone count for nothing.
  cache.Entry(2)->t0Flags = 0x80;
  FreeGeometryList(cache.Entry(2)->t0List);
  cache.Entry(2)->t0List = nullptr;
  // With t0List gone, the stale 0x80 is ignored and mode 1 falls back to the T1 word 0x4.
  EXPECT_EQ(0x4u, cache.GetLevelFlags(2, 1));
}

TEST(RenderCache, MemorySizeOfTheStoredLevelSizes) {
  RenderCache cache;
  EXPECT_EQ(136u, cache.MemorySize(FALSE, 10));
  EXPECT_EQ(136u, cache.memoryTotal());
  EXPECT_EQ(136u, cache.MemorySize(TRUE, 11));
  EXPECT_EQ(0u, cache.MemorySize(FALSE, 5));
  cache.Entry(0)->byteSize = 100;
  cache.Entry(2)->byteSize = 32;
  // Which 10 adds each entry's stored byteSize to the base 136 without measuring again: 136 + 100
  // + 32 = 268, and that sum is also kept in memoryTotal.
  EXPECT_EQ(268u, cache.MemorySize(FALSE, 10));
  EXPECT_EQ(268u, cache.memoryTotal());
}

TEST(RenderCache, SetInfoCopiesTheBox) {
  RenderCache cache;
  Box3 box = MakeBox(Vector3(1, 2, 3), Vector3(4, 5, 6));
  const BYTE auxiliary[kCacheAuxiliaryBytes] = {9, 8, 7, 6, 5, 4, 3, 2};
  ASSERT_EQ(S_OK, cache.SetInfo(&box, 0.5, auxiliary, 3, 4));
  // Changing the caller's box after SetInfo must not reach the cache, which shows the box was
  // copied.
  box.max.x = 99;
  ASSERT_NE(nullptr, cache.box());
  EXPECT_EQ(4.0, cache.box()->max.x);
  EXPECT_EQ(0.5, cache.lodScale());
  // Index 7 is the last of the auxiliary bytes, so all of them were copied.
  EXPECT_EQ(2, cache.auxiliary()[7]);
  EXPECT_EQ(3.0, cache.parameterA());
  EXPECT_EQ(4.0, cache.parameterB());
  // A later SetInfo with a null box clears the box set before.
  ASSERT_EQ(S_OK, cache.SetInfo(nullptr, 0.5, auxiliary, 3, 4));
  EXPECT_EQ(nullptr, cache.box());
}

}  // namespace
