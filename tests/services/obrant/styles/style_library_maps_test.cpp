// The document id map of a display style library: its walk is the order of
// a saved library, so it is checked against a plain model of 17 chains
// through long runs of sets, replacements and removals.
#include "services/obrant/styles/style_library_maps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/services/obrant/styles/document_id_model.h"

namespace {

using vnf_test::DocumentIdModel;

std::vector<std::pair<ULONG, ULONG>> Walk(const DocumentIdMap& map) {
  std::vector<std::pair<ULONG, ULONG>> walk;
  for (const DocumentIdMap::Assoc* assoc = map.First(); assoc != nullptr; assoc = map.Next(assoc))
    walk.emplace_back(DocumentIdMap::DocumentIdOf(assoc), DocumentIdMap::GlobalIdOf(assoc));
  return walk;
}

// A small generator of its own, so that every run sees the same ids.
class Ids {
 public:
  ULONG Next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 17;
    state_ ^= state_ << 5;
    return state_;
  }

 private:
  uint32_t state_ = 2463534242u;
};

TEST(DocumentIdMap, WalkLookupsAndCountFollowTheModelAsTheMapGrows) {
  for (ULONG size : {1u, 16u, 17u, 300u, 5000u, 20000u}) {
    DocumentIdMap map;
    DocumentIdModel model;
    Ids random;
    std::vector<ULONG> ids;
    // Ids a document holds: its own (bit 31), packed codes (bit 30), small
    // ones that crowd one chain, and repeats that replace a value.
    for (ULONG i = 0; i < size; ++i) {
      const ULONG r = random.Next();
      ULONG id;
      switch (i % 4) {
        case 0: id = 0x80000000u | (r & 0xFFFFF); break;
        case 1: id = 0x40000000u | r; break;
        case 2: id = (i / 4) * 17 * 16; break;  // all in chain 0
        default: id = ids.empty() ? r : ids[r % ids.size()]; break;
      }
      ids.push_back(id);
      ASSERT_TRUE(map.Set(id, i + 1));
      model.Set(id, i + 1);
    }
    ASSERT_EQ(model.Walk(), Walk(map)) << size;
    ASSERT_EQ(model.Walk().size(), map.GetCount()) << size;

    // Every third id goes, some twice, and some come back as new keys.
    for (size_t i = 0; i < ids.size(); i += 3) {
      map.Remove(ids[i]);
      model.Remove(ids[i]);
      if (i % 2 == 0) map.Remove(ids[i]);
    }
    for (size_t i = 0; i < ids.size(); i += 7) {
      ASSERT_TRUE(map.Set(ids[i], 7));
      model.Set(ids[i], 7);
    }
    const std::vector<std::pair<ULONG, ULONG>> walk = model.Walk();
    ASSERT_EQ(walk, Walk(map)) << size;
    EXPECT_EQ(walk.size(), map.GetCount()) << size;
    for (const std::pair<ULONG, ULONG>& pair : walk) {
      ULONG value = 0;
      ASSERT_TRUE(map.Lookup(pair.first, &value)) << pair.first;
      EXPECT_EQ(pair.second, value);
      ASSERT_NE(nullptr, map.Find(pair.first));
      EXPECT_EQ(pair.first, DocumentIdMap::DocumentIdOf(map.Find(pair.first)));
    }
    for (size_t i = 0; i < ids.size(); i += 3) {
      const bool kept = std::any_of(walk.begin(), walk.end(), [&](const auto& pair) { return pair.first == ids[i]; });
      ULONG value = 0;
      EXPECT_EQ(kept, map.Lookup(ids[i], &value) == TRUE) << ids[i];
    }
  }
}

TEST(DocumentIdMap, EmptiedAndRefilledMapWalksOnlyItsNewKeys) {
  DocumentIdMap map;
  ULONG value = 0;
  EXPECT_EQ(nullptr, map.First());
  EXPECT_FALSE(map.Lookup(0, &value));
  map.Remove(0);  // nothing allocated yet
  for (ULONG id = 0; id < 100; ++id) ASSERT_TRUE(map.Set(id, id));
  for (ULONG id = 0; id < 100; ++id) map.Remove(id);
  EXPECT_EQ(0u, map.GetCount());
  EXPECT_EQ(nullptr, map.First());
  EXPECT_EQ(nullptr, map.Find(5));
  // 0x10 lies in chain 1, 0x00 and 0x110 in chain 0, the newer first.
  for (ULONG id : {0x10u, 0x00u, 0x110u}) ASSERT_TRUE(map.Set(id, id + 1));
  EXPECT_EQ((std::vector<std::pair<ULONG, ULONG>>{{0x110, 0x111}, {0x00, 0x01}, {0x10, 0x11}}), Walk(map));
}

}  // namespace
