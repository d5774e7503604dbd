/*
 * Tests HashTable, a chained table that stores copies of records or, with its pointer flags, the
 * caller's own pointers, along with the HashString text hash. Records are found through caller
 * hash and compare functions and a key offset inside each record. HashFind and the HashNext walk
 * share one current position, which HashRemoveCurrent needs and then clears. So a find restarts a
 * walk and a missed find leaves nothing to remove. Further tests cover flag normalization, refused
 * arguments, block growth and which records HashDestroy frees.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/hash_table.h"

namespace {

struct Entry {
  int key;
  int value;
};

// Keys map to key mod bucket count, so with 10 buckets 3 and 13 share bucket 3.
ULONG HashInt(const void* key, ULONG bucketCount) { return ULONG(*static_cast<const int*>(key)) % bucketCount; }
// Returns 0 when the ints match, the same sense as strcmp, which EqualText passes through.
int EqualInt(const void* a, const void* b) { return *static_cast<const int*>(a) != *static_cast<const int*>(b); }

ULONG HashText(const void* key, ULONG bucketCount) { return HashString(static_cast<const char*>(key), bucketCount); }
int EqualText(const void* a, const void* b) {
  return std::strcmp(static_cast<const char*>(a), static_cast<const char*>(b));
}

// A table of Entry records keyed by their int, 10 buckets.
HashTable* CreateEntryTable(WORD flags) {
  return HashCreate(10, HashInt, EqualInt, offsetof(Entry, key), sizeof(Entry), flags);
}

// The values of a whole walk, in walk order.
std::vector<int> WalkValues(HashTable* table) {
  std::vector<int> values;
  // Resetting first makes the walk begin at the first bucket whatever a previous walk or find left
  // behind.
  HashResetIteration(table);
  while (void* record = HashNext(table)) values.push_back(static_cast<Entry*>(record)->value);
  return values;
}

}  // namespace

TEST(HashTable, CreateNormalizesTheFlags) {
  const struct {
    WORD given;
    WORD normalized;
  } cases[] = {
      {0x0C, 0x2C},  // the class cache's: pointers, duplicates allowed, not owned
      {0x00, 0x00}, {0x02, 0x52}, {0x10, 0x50}, {0x30, 0x30}, {0x40, 0x00},
      {0x48, 0x48}, {0x18, 0x28}, {0x68, 0x08}, {0x01, 0x01},
  };
  // Each row pairs the flags given to HashCreate with the value the table holds in its flags field
  // afterwards.
  for (const auto& c : cases) {
    HashTable* table = CreateEntryTable(c.given);
    ASSERT_NE(nullptr, table) << std::hex << c.given;
    EXPECT_EQ(c.normalized, table->flags) << std::hex << c.given;
    HashDestroy(table);
  }
}

TEST(HashTable, CreateRefusesWhatCannotMakeATable) {
  EXPECT_EQ(nullptr, HashCreate(0, HashInt, EqualInt, 0, sizeof(Entry), 0));
  EXPECT_EQ(nullptr, HashCreate(10, nullptr, EqualInt, 0, sizeof(Entry), 0));
  EXPECT_EQ(nullptr, HashCreate(10, HashInt, nullptr, 0, sizeof(Entry), 0));
  EXPECT_EQ(nullptr, HashCreate(10, HashInt, EqualInt, 0, -8, 0));
  // The key would lie past the end of each copied record.
  EXPECT_EQ(nullptr, HashCreate(10, HashInt, EqualInt, sizeof(Entry), sizeof(Entry), 0));
  EXPECT_EQ(nullptr, HashCreate(10, HashInt, EqualInt, 4, 8, kHashIndirectKey));
}

TEST(HashTable, InsertCopiesRecordsAndFindsThemByKey) {
  HashTable* table = CreateEntryTable(0);
  ASSERT_NE(nullptr, table);
  Entry entry = {42, 1};
  void* existing = &entry;
  // existing starts non-null so the test can see HashInsert clear it when no equal key is stored.
  Entry* stored = static_cast<Entry*>(HashInsert(table, &entry, &existing, 0));
  ASSERT_NE(nullptr, stored);
  EXPECT_EQ(nullptr, existing);
  EXPECT_NE(&entry, stored);
  // Changing the caller's record after the insert must not reach the stored copy.
  entry.value = 99;
  const int key = 42;
  EXPECT_EQ(stored, HashFind(table, &key));
  EXPECT_EQ(1, stored->value);
  const int absent = 52;
  EXPECT_EQ(nullptr, HashFind(table, &absent));
  HashDestroy(table);
}

TEST(HashTable, AnEqualKeyIsRefusedUnlessDuplicatesAreAllowed) {
  HashTable* table = CreateEntryTable(0);
  Entry first = {7, 1}, second = {7, 2};
  void* stored = HashInsert(table, &first, nullptr, 0);
  void* existing = nullptr;
  // A refused insert returns null and hands back, through existing, the record already holding key
  // 7.
  EXPECT_EQ(nullptr, HashInsert(table, &second, &existing, 0));
  EXPECT_EQ(stored, existing);
  EXPECT_EQ(std::vector<int>{1}, WalkValues(table));
  HashDestroy(table);

  table = CreateEntryTable(kHashAllowDuplicates);
  HashInsert(table, &first, nullptr, 0);
  HashInsert(table, &second, &existing, 0);
  EXPECT_EQ(nullptr, existing);
  const int key = 7;
  // Chains are searched from the head, where inserts go.
  EXPECT_EQ(2, static_cast<Entry*>(HashFind(table, &key))->value);
  EXPECT_EQ((std::vector<int>{2, 1}), WalkValues(table));
  HashDestroy(table);
}

TEST(HashTable, WalkGoesBucketByBucketNewestFirstAndSurvivesRemoval) {
  HashTable* table = CreateEntryTable(0);
  // Keys 3 and 13 fall into bucket 3, 7 and 17 into bucket 7.
  for (Entry entry : {Entry{7, 70}, Entry{3, 30}, Entry{13, 130}, Entry{17, 170}})
    ASSERT_NE(nullptr, HashInsert(table, &entry, nullptr, 0));
  // Buckets are walked in index order and each chain from its newest record: bucket 3 gives 13
  // then 3, bucket 7 gives 17 then 7.
  EXPECT_EQ((std::vector<int>{130, 30, 170, 70}), WalkValues(table));
  // The walk ended with NULL, so the next HashNext starts a new one.
  EXPECT_EQ(130, static_cast<Entry*>(HashNext(table))->value);
  // A find in the middle of a walk starts it over too.
  const int key = 17;
  EXPECT_EQ(170, static_cast<Entry*>(HashFind(table, &key))->value);
  EXPECT_EQ(130, static_cast<Entry*>(HashNext(table))->value);

  HashResetIteration(table);
  std::vector<int> visited;
  while (void* record = HashNext(table)) {
    visited.push_back(static_cast<Entry*>(record)->value);
    // Removing the current record must not break the walk, which still visits all four; a second
    // remove finds no current record and returns -1.
    EXPECT_EQ(0, HashRemoveCurrent(table));
    EXPECT_EQ(-1, HashRemoveCurrent(table));
  }
  EXPECT_EQ((std::vector<int>{130, 30, 170, 70}), visited);
  EXPECT_EQ(std::vector<int>{}, WalkValues(table));
  HashDestroy(table);
}

TEST(HashTable, RemoveCurrentNeedsACurrentRecord) {
  HashTable* table = CreateEntryTable(0);
  EXPECT_EQ(-1, HashRemoveCurrent(table));
  Entry entry = {5, 50};
  HashInsert(table, &entry, nullptr, 0);
  const int absent = 15;
  EXPECT_EQ(nullptr, HashFind(table, &absent));
  // 15 falls in bucket 5 along with key 5 but does not match, and the missed find leaves no
  // current record to remove.
  EXPECT_EQ(-1, HashRemoveCurrent(table));

  const int key = 5;
  ASSERT_NE(nullptr, HashFind(table, &key));
  EXPECT_EQ(0, HashRemoveCurrent(table));
  EXPECT_EQ(-1, HashRemoveCurrent(table));
  EXPECT_EQ(nullptr, HashFind(table, &key));
  // The freed record slot serves the next insert.
  EXPECT_NE(nullptr, HashInsert(table, &entry, nullptr, 0));
  EXPECT_EQ(std::vector<int>{50}, WalkValues(table));
  HashDestroy(table);
}

TEST(HashTable, BlocksComeOneBucketCountAtATime) {
  const struct {
    WORD flags;
    ULONG blocksAtStart;
  } cases[] = {{0, 2}, {kHashStorePointers, 1}, {kHashMallocRecords, 1}};
  for (const auto& c : cases) {
    HashTable* table = CreateEntryTable(c.flags);
    ASSERT_NE(nullptr, table);
    // Blocks at creation differ: 2 for copied records, 1 when pointers are stored or records are
    // malloc'd.
    EXPECT_EQ(c.blocksAtStart, table->blocks.count);
    std::vector<Entry> entries(21);
    for (int i = 0; i < 21; ++i) {
      entries[i] = {i, i};
      ASSERT_NE(nullptr, HashInsert(table, &entries[i], nullptr, 0));
      // The 11th and the 21st insert need new blocks.
      const ULONG perInsert = c.blocksAtStart;
      // With 10 buckets, i / 10 counts the rounds of new blocks: for the flag-free table that is 2
      // blocks through i = 9, 4 from i = 10 and 6 from i = 20.
      EXPECT_EQ(c.blocksAtStart + perInsert * ULONG(i / 10), table->blocks.count) << i;
    }
    for (int i = 0; i < 21; ++i) {
      Entry* found = static_cast<Entry*>(HashFind(table, &i));
      ASSERT_NE(nullptr, found);
      EXPECT_EQ(i, found->value);
    }
    HashDestroy(table);
  }
}

TEST(HashTable, IndirectTextKeysAndVariableSizeRecords) {
  struct Named {
    const char* name;
    int value;
  };
  // Each record holds a pointer to its name, and each insert passes the record's size, since the
  // table is given none.
  HashTable* table = HashCreate(7, HashText, EqualText, offsetof(Named, name), 0,
                                kHashIndirectKey | kHashVariableSize);
  ASSERT_NE(nullptr, table);
  const char* names[] = {"alpha", "beta", "gamma", "delta"};
  for (int i = 0; i < 4; ++i) {
    Named named = {names[i], i};
    ASSERT_NE(nullptr, HashInsert(table, &named, nullptr, sizeof named));
  }
  // Too short to hold its key pointer.
  Named short_record = {"epsilon", 9};
  void* existing = &short_record;
  EXPECT_EQ(nullptr, HashInsert(table, &short_record, &existing, 4));
  EXPECT_EQ(nullptr, existing);
  const std::string key = "gamma";
  // The lookup key is a separate std::string copy of the text, so the match goes through EqualText
  // on the characters, not through the stored pointer.
  Named* found = static_cast<Named*>(HashFind(table, key.c_str()));
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(2, found->value);
  EXPECT_EQ(0, HashRemoveCurrent(table));
  EXPECT_EQ(nullptr, HashFind(table, key.c_str()));
  HashDestroy(table);  // the copies of their own go with it
}

TEST(HashTable, StoredPointersAreFreedOnlyWhenOwned) {
  HashTable* owning = CreateEntryTable(kHashStorePointers | kHashFreeRecords);
  for (int i = 0; i < 3; ++i) {
    Entry* entry = static_cast<Entry*>(CHeapAlloc(sizeof(Entry)));
    *entry = {i, i};
    // With stored pointers, insert returns the caller's own pointer rather than a copy.
    EXPECT_EQ(entry, HashInsert(owning, entry, nullptr, 0));
  }
  const int key = 1;
  ASSERT_NE(nullptr, HashFind(owning, &key));
  EXPECT_EQ(0, HashRemoveCurrent(owning));  // freed here, the others by HashDestroy
  HashDestroy(owning);

  // With both ownership flags, which cancel, the caller's records are left alone.
  Entry kept = {4, 4};
  HashTable* plain = CreateEntryTable(kHashStorePointers | kHashFreeRecords | kHashNotOwned);
  EXPECT_EQ(&kept, HashInsert(plain, &kept, nullptr, 0));
  EXPECT_EQ(0, HashRemoveCurrent(plain));
  // The record survives the remove with its values intact.
  EXPECT_EQ(4, kept.key);
  EXPECT_EQ(4, kept.value);
  HashDestroy(plain);
}

// Malloc'd copies of records the table does not own are still the table's:
// destroying it frees them (the leak check of the sanitizer build sees any
// that stay).
TEST(HashTable, MallocCopiesOfUnownedRecordsGoWithTheTable) {
  HashTable* table = CreateEntryTable(kHashMallocRecords | kHashNotOwned);
  Entry source[3] = {{1, 10}, {2, 20}, {3, 30}};
  for (Entry& entry : source) {
    Entry* copy = static_cast<Entry*>(HashInsert(table, &entry, nullptr, sizeof entry));
    ASSERT_NE(nullptr, copy);
    EXPECT_NE(&entry, copy);
  }
  const int key = 2;
  const Entry* found = static_cast<const Entry*>(HashFind(table, &key));
  ASSERT_NE(nullptr, found);
  EXPECT_EQ(20, found->value);
  HashDestroy(table);
  // The source records were copied, not taken over, so the destroy leaves them unchanged.
  EXPECT_EQ(20, source[1].value);
}

TEST(HashString, XorsLittleEndianGroupsOfFour) {
  const struct {
    const char* text;
    ULONG bucketCount;
    ULONG hash;
  } cases[] = {
      {"", 1, 0}, {"", 17, 0}, {"", 0xFFFFFFFF, 0},
      {"abcd", 0, 0x64636261}, {"abcde", 0, 0x64636261 ^ 0x65}, {"abcdabcd", 0, 0},
      {"abcde", 17, (0x64636261u ^ 0x65u) % 17}, {"\xff", 0, 0xFF},
  };
  // The text is XORed as little-endian 4-byte groups, a short tail filling the low bytes: abcd
  // gives 0x64636261, abcde adds 0x65, abcdabcd cancels to 0. A bucket count of 0 returns the raw
  // value, other counts take it modulo the count, and the single byte 0xFF hashes to 0xFF, so
  // bytes are read unsigned.
  for (const auto& c : cases) EXPECT_EQ(c.hash, HashString(c.text, c.bucketCount)) << c.text << " " << c.bucketCount;
}
