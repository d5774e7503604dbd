/*
 * Checks PointerMap, which keys entries by pointer. A key's hash is its address shifted right four
 * bits, and its bucket is that hash modulo the table size, which is 17 unless set. The table is
 * allocated on the first insertion through operator[] and freed when the last entry goes. Entries
 * that share a bucket are chained, and a map built with growth enabled enlarges its table as it
 * fills. GetAssocAt reports the bucket even when the key is missing.
 */
#include <gtest/gtest.h>

#include <vector>

#include "services/obrant/pointer_map.h"

namespace {
// Turns a number into a key; the map only hashes keys and never reads through them.
void* Key(uintptr_t value) { return reinterpret_cast<void*>(value); }
}  // namespace

TEST(PointerMap, KeysHashByTheirAddressWithoutTheLowFourBits) {
  const struct {
    uintptr_t key;
    ULONG hash;
    ULONG bucket;
  } cases[] = {{0x1000, 256, 1}, {0x1010, 257, 2}, {0x100F, 256, 1}, {0x0, 0, 0}, {0x1110, 273, 1}};
  PointerMap map(10);
  for (const auto& c : cases) {
    EXPECT_EQ(c.hash, HashPointerKey(Key(c.key))) << std::hex << c.key;
    ULONG bucket = 99;
    EXPECT_EQ(nullptr, map.GetAssocAt(Key(c.key), bucket));
    EXPECT_EQ(c.bucket, bucket) << std::hex << c.key;
  }
}

TEST(PointerMap, FirstInsertionAllocatesTheTableAndTheLastRemovalFreesIt) {
  PointerMap map(10);
  EXPECT_FALSE(map.HasHashTable());
  // Inserting through operator[] makes a null value slot and allocates the 17-bucket table.
  void** value = map[Key(0x1000)];
  ASSERT_NE(nullptr, value);
  EXPECT_EQ(nullptr, *value);
  EXPECT_TRUE(map.HasHashTable());
  EXPECT_EQ(17u, map.GetHashTableSize());
  EXPECT_EQ(1u, map.GetCount());

  *value = Key(0xBEEF);
  EXPECT_EQ(value, map[Key(0x1000)]);
  EXPECT_EQ(1u, map.GetCount());

  // Removing the only entry frees the table, and the next insertion allocates it again.
  EXPECT_TRUE(map.RemoveKey(Key(0x1000)));
  EXPECT_FALSE(map.HasHashTable());
  EXPECT_EQ(0u, map.GetCount());
  ASSERT_NE(nullptr, map[Key(0x2000)]);
  EXPECT_TRUE(map.HasHashTable());
  EXPECT_EQ(nullptr, *map[Key(0x2000)]);
}

TEST(PointerMap, RemovingAnAbsentKeyChangesNothing) {
  PointerMap map(10);
  // On an empty map with no table, removal just reports false.
  EXPECT_FALSE(map.RemoveKey(Key(0x1000)));
  *map[Key(0x1000)] = Key(1);
  // 0x1110 shares bucket 1 with 0x1000.
  EXPECT_FALSE(map.RemoveKey(Key(0x1110)));
  EXPECT_EQ(1u, map.GetCount());
  ULONG bucket;
  ASSERT_NE(nullptr, map.GetAssocAt(Key(0x1000), bucket));
  EXPECT_EQ(Key(1), map.GetAssocAt(Key(0x1000), bucket)->value);
}

TEST(PointerMap, ChainsKeepTheirOtherEntriesWhenOneGoes) {
  PointerMap map(3);
  // Five keys of bucket 1 (17 apart in hash), across two entry blocks.
  std::vector<uintptr_t> keys;
  // Keys 17 × 16 apart differ by 17 in hash, so all five share bucket 1.
  for (uintptr_t i = 0; i < 5; ++i) keys.push_back(0x1000 + i * 17 * 16);
  for (uintptr_t key : keys) *map[Key(key)] = Key(key + 1);
  // Removes the middle, then the head, then the tail of the chain; a second removal of the same
  // key fails.
  for (size_t remove : {size_t(2), size_t(0), size_t(4)}) {
    EXPECT_TRUE(map.RemoveKey(Key(keys[remove])));
    EXPECT_FALSE(map.RemoveKey(Key(keys[remove])));
  }
  EXPECT_EQ(2u, map.GetCount());
  ULONG bucket;
  for (size_t keep : {size_t(1), size_t(3)}) {
    PointerMap::Assoc* assoc = map.GetAssocAt(Key(keys[keep]), bucket);
    ASSERT_NE(nullptr, assoc);
    EXPECT_EQ(1u, bucket);
    EXPECT_EQ(Key(keys[keep] + 1), assoc->value);
  }
}

TEST(PointerMap, HoldsManyEntriesAcrossBlocks) {
  PointerMap map(10);
  std::vector<int> objects(1000);
  for (int& object : objects) *map[&object] = &object + 1;
  EXPECT_EQ(1000u, map.GetCount());
  for (size_t i = 0; i < objects.size(); i += 2) EXPECT_TRUE(map.RemoveKey(&objects[i]));
  ULONG bucket;
  for (size_t i = 0; i < objects.size(); ++i) {
    PointerMap::Assoc* assoc = map.GetAssocAt(&objects[i], bucket);
    if (i % 2 == 0) {
      EXPECT_EQ(nullptr, assoc);
    } else {
      ASSERT_NE(nullptr, assoc);
      EXPECT_EQ(&objects[i] + 1, assoc->value);
    }
  }
  // RemoveAll frees the table but keeps the bucket count of 17.
  map.RemoveAll();
  EXPECT_EQ(0u, map.GetCount());
  EXPECT_FALSE(map.HasHashTable());
  EXPECT_EQ(17u, map.GetHashTableSize());
}

TEST(PointerMap, InitHashTableSetsTheBucketCount) {
  PointerMap map(10);
  // A size of 0 is refused and the count stays 17.
  EXPECT_FALSE(map.InitHashTable(0, TRUE));
  EXPECT_EQ(17u, map.GetHashTableSize());

  // Setting 31 without allocating only changes the count, so 0x1000 later lands in bucket 256 %
  // 31, which is 8.
  EXPECT_TRUE(map.InitHashTable(31, FALSE));
  EXPECT_FALSE(map.HasHashTable());
  EXPECT_EQ(31u, map.GetHashTableSize());
  *map[Key(0x1000)] = Key(7);
  ULONG bucket;
  ASSERT_NE(nullptr, map.GetAssocAt(Key(0x1000), bucket));
  EXPECT_EQ(256u % 31u, bucket);

  PointerMap allocated(10);
  EXPECT_TRUE(allocated.InitHashTable(5, TRUE));
  EXPECT_TRUE(allocated.HasHashTable());
  EXPECT_FALSE(allocated.RemoveKey(Key(0x1000)));
}

namespace {

TEST(PointerMap, AGrowingMapSpreadsItsEntriesAndFindsThemAll) {
  std::vector<char> keys(4096 * 16);
  // The second argument enables growth.
  PointerMap fixed(10), growing(10, true);
  for (size_t i = 0; i < 4096; ++i) {
    *fixed[&keys[i * 16]] = &keys[i * 16];
    *growing[&keys[i * 16]] = &keys[i * 16];
  }
  // Without growth, 4096 entries stay spread over the default bucket count, while the growing map
  // ends with at least 2048 buckets.
  EXPECT_EQ(PointerMap::kDefaultBucketCount, fixed.GetHashTableSize());
  EXPECT_GE(growing.GetHashTableSize(), 2048u);
  EXPECT_EQ(4096u, growing.GetCount());
  for (size_t i = 0; i < 4096; ++i) {
    ULONG bucket = 0;
    PointerMap::Assoc* entry = growing.GetAssocAt(&keys[i * 16], bucket);
    ASSERT_NE(nullptr, entry) << i;
    EXPECT_EQ(&keys[i * 16], entry->value);
    // After growth each key is still found in bucket hash % current size.
    EXPECT_EQ(HashPointerKey(&keys[i * 16]) % growing.GetHashTableSize(), bucket);
  }
  for (size_t i = 0; i < 4096; i += 2) EXPECT_TRUE(growing.RemoveKey(&keys[i * 16]));
  EXPECT_EQ(2048u, growing.GetCount());
  ULONG bucket = 0;
  EXPECT_EQ(nullptr, growing.GetAssocAt(&keys[0], bucket));
  EXPECT_NE(nullptr, growing.GetAssocAt(&keys[16], bucket));
}

}  // namespace
