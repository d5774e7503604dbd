/*
 * Tests the binary form of a texture map record: 64 bytes of fields, a presence word and a
 * length-counted UTF-16 name, a presence word and an image block of a 28-byte header with its
 * data, and a presence word and a table of three arrays. FillRecord builds a full record,
 * RecordBytes spells out the expected stream, and SavedBytes and LoadFrom run Save and Load over
 * memory streams. Further cases cover equality, Assign, CompareBlobs, what a failed or cut load
 * leaves behind, write failures during Save, and names resolved through the image search path on
 * load.
 */
#include "services/obrant/styles/texture_map_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/styles/search_path_text.h"
#include "tests/services/obrant/stream_fixture.h"
#include "tests/services/obrant/styles/style_stream_fixture.h"
#include "tests/support/record_bytes.h"
#include "tests/support/temp_folder.h"

namespace {

using vnf_test::DefaultTextureFields;
using vnf_test::LoadFrom;
using vnf_test::MemoryStream;
using vnf_test::RecordBytes;
using vnf_test::SavedBytes;
using vnf_test::TempFolder;
using vnf_test::TrickleStream;
using vnf_test::WideName;

// Widens each byte to one UTF-16 unit, so it matches a loaded name only for ASCII paths such as
// the temporary folder's.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// A record with every field away from its default, a name, and an image block
// with a table.
void FillRecord(TextureMapRecord* record, const char16_t* name) {
  record->flags = kTextureTransparentBackground | kTextureWorldUnits | 1;
  record->scaleU = 2.5f;
  record->scaleV = 0.5f;
  record->offsetU = 0.25f;
  record->offsetV = -0.75f;
  record->rotation = 45.0f;
  record->weight = 0.125f;
  record->transparentColor = ColorRGBA(0.5f, 0.25f, 0.0f, 1.0f);
  // reserved1 is signed: -1 is saved as 0xFFFFFFFF, as the round trip's expected stream shows.
  record->reserved1 = -1;
  record->reserved2 = 7;
  record->reserved3 = 9;
  record->reserved4 = 0x12345678;
  ASSERT_EQ(S_OK, record->SetFileName(name));
  record->imageBlock = new TextureImageBlock;
  // The loop gives header words 0 to 5 the values 100 to 105; word 0 is then overwritten with 28
  // header bytes plus the 3 data bytes, so the saved header reads 31, 101 to 105, 3.
  for (int i = 0; i < 6; ++i) record->imageBlock->header[i] = ULONG(100 + i);
  record->imageBlock->header[0] = TextureImageBlock::kHeaderBytes + 3;
  // Word 6 holds the count of data bytes that follow the header.
  record->imageBlock->header[6] = 3;
  record->imageBlock->data = static_cast<BYTE*>(CHeapAlloc(3));
  record->imageBlock->data[0] = 0xAA;
  record->imageBlock->data[1] = 0xBB;
  record->imageBlock->data[2] = 0xCC;
  // Each of the three arrays holds count words; first is saved between the count and the arrays.
  TextureImageTable* table = record->imageBlock->table = new TextureImageTable;
  table->count = 2;
  table->first = 0x11;
  for (int a = 0; a < 3; ++a) {
    table->arrays[a] = static_cast<ULONG*>(CHeapAlloc(2 * sizeof(ULONG)));
    table->arrays[a][0] = ULONG(0x20 + a);
    table->arrays[a][1] = ULONG(0x30 + a);
  }
}

// The stream of a record without a name whose image block announces length
// bytes of data and holds `held` of them.
std::vector<BYTE> ImageBlockStream(ULONG length, size_t held) {
  // No name and an image block: header word 0 is 28 plus the announced length and word 6 the
  // length itself, followed by only `held` bytes of 0x5A, so held below length makes a truncated
  // stream. No table presence word is written; callers append one.
  RecordBytes bytes;
  DefaultTextureFields(bytes).U32(0).U32(1);
  bytes.U32(28 + length);
  for (int i = 1; i < 6; ++i) bytes.U32(0);
  return bytes.U32(length).Fill(held, 0x5A).bytes();
}

TEST(TextureMapRecord, DefaultRecordIsSeventyTwoBytes) {
  TextureMapRecord record;
  RecordBytes expected;
  // The 64 field bytes plus a zero has-name word and a zero has-image word make the 72.
  DefaultTextureFields(expected).U32(0).U32(0);
  EXPECT_EQ(expected.bytes(), SavedBytes(record));
  EXPECT_EQ(72u, expected.size());

  TextureMapRecord loaded;
  // Set before loading: the loaded record's run-time word must come out 0 whatever it held.
  loaded.runtimeWord = 5;
  EXPECT_EQ(S_OK, LoadFrom(&loaded, expected.bytes()));
  EXPECT_TRUE(loaded.IsEqual(record));
  EXPECT_EQ(0u, loaded.runtimeWord);
}

TEST(TextureMapRecord, RoundTripKeepsNameBlockAndTable) {
  TextureMapRecord record;
  FillRecord(&record, u"/nowhere/wood.bmp");
  // The run-time word is saved as 0, not 99, as the second word of the expected stream.
  record.runtimeWord = 99;
  const std::vector<BYTE> bytes = SavedBytes(record);

  RecordBytes expected;
  expected.U32(record.flags).U32(0);
  for (float value : {2.5f, 0.5f, 0.25f, -0.75f, 45.0f, 0.125f, 0.5f, 0.25f, 0.0f, 1.0f}) expected.F32(value);
  expected.U32(0xFFFFFFFF).U32(7).U32(9).U32(0x12345678).U32(1);
  // The name's 17 units follow its count; then has-image 1 and the header, whose first word is 31.
  WideName(expected, u"/nowhere/wood.bmp").U32(1).U32(31);
  for (ULONG word : {101u, 102u, 103u, 104u, 105u, 3u}) expected.U32(word);
  // Three data bytes, has-table 1, count 2, first 0x11, then each array's two words in turn.
  expected.U8(0xAA).U8(0xBB).U8(0xCC).U32(1).U32(2).U32(0x11);
  for (int a = 0; a < 3; ++a) expected.U32(0x20 + a).U32(0x30 + a);
  EXPECT_EQ(expected.bytes(), bytes);

  TextureMapRecord loaded;
  ASSERT_EQ(S_OK, LoadFrom(&loaded, bytes));
  EXPECT_TRUE(loaded.IsEqual(record));
  ASSERT_NE(nullptr, loaded.imageBlock);
  ASSERT_NE(nullptr, loaded.imageBlock->table);
  // arrays[2][1] was set to 0x32 in FillRecord; saving the loaded record again must give the same
  // bytes.
  EXPECT_EQ(0x32u, loaded.imageBlock->table->arrays[2][1]);
  EXPECT_EQ(bytes, SavedBytes(loaded));
}

TEST(TextureMapRecord, EqualityIgnoresOnlyTheRuntimeWord) {
  TextureMapRecord base;
  FillRecord(&base, u"c:\\Wood.bmp");
  struct Case {
    const char* what;
    void (*change)(TextureMapRecord*);
    BOOL equal;
  } cases[] = {
      {"run-time word", [](TextureMapRecord* r) { r->runtimeWord = 3; }, TRUE},
      {"case of the name", [](TextureMapRecord* r) { r->SetFileName(u"c:\\wood.bmp"); }, FALSE},
      {"no name", [](TextureMapRecord* r) { r->SetFileName(nullptr); }, FALSE},
      {"flags", [](TextureMapRecord* r) { r->flags ^= 0x100; }, FALSE},
      {"weight", [](TextureMapRecord* r) { r->weight = 0.126f; }, FALSE},
      {"colour alpha", [](TextureMapRecord* r) { r->transparentColor.a = 0.5f; }, FALSE},
      {"reserved 4", [](TextureMapRecord* r) { r->reserved4 = 0; }, FALSE},
      {"image data", [](TextureMapRecord* r) { r->imageBlock->data[2] = 0; }, FALSE},
      {"no image block", [](TextureMapRecord* r) { delete r->imageBlock; r->imageBlock = nullptr; }, FALSE},
      // The table lies outside the compared block.
      {"table", [](TextureMapRecord* r) { r->imageBlock->table->first = 0; }, TRUE},
  };
  // Each case starts from a fresh full record named like base, changes one thing, and checks
  // equality both ways round.
  for (const Case& c : cases) {
    TextureMapRecord other;
    FillRecord(&other, u"c:\\Wood.bmp");
    c.change(&other);
    EXPECT_EQ(c.equal, base.IsEqual(other)) << c.what;
    EXPECT_EQ(c.equal, other.IsEqual(base)) << c.what;
  }
}

TEST(TextureMapRecord, AssignDropsTheImageBlockAndTheSourceKeepsIt) {
  TextureMapRecord source;
  FillRecord(&source, u"c:\\wood.bmp");
  TextureMapRecord target;
  FillRecord(&target, u"c:\\old.bmp");
  ASSERT_EQ(S_OK, target.Assign(source));
  EXPECT_EQ(nullptr, target.imageBlock);
  ASSERT_NE(nullptr, source.imageBlock);
  // Assign gives the target a name buffer of its own rather than the source's pointer.
  EXPECT_NE(source.fileName, target.fileName);
  EXPECT_EQ(std::u16string(u"c:\\wood.bmp"), target.fileName);
  // Equal but for the block.
  delete source.imageBlock;
  // With the source's block gone, the two records differ in nothing IsEqual compares.
  source.imageBlock = nullptr;
  EXPECT_TRUE(target.IsEqual(source));

  // CopyConstruct from a record without a block must give an equal record.
  TextureMapRecord copy;
  ASSERT_EQ(S_OK, copy.CopyConstruct(target));
  EXPECT_TRUE(copy.IsEqual(target));
}

TEST(CompareBlobs, ComparesTheSizeWordAndOnlyTheBytesHeld) {
  auto block = [](ULONG sizeWord, std::vector<BYTE> data) {
    TextureImageBlock* b = new TextureImageBlock;
    b->header[0] = sizeWord;
    // header[6] tells how many bytes the block holds; header[0] is the size word under test.
    b->header[6] = ULONG(data.size());
    b->data = static_cast<BYTE*>(CHeapAlloc(data.size() + 1));
    for (size_t i = 0; i < data.size(); ++i) b->data[i] = data[i];
    return b;
  };
  struct Case {
    ULONG sizeA;
    std::vector<BYTE> dataA;
    ULONG sizeB;
    std::vector<BYTE> dataB;
    BOOL equal;
  } cases[] = {
      {30, {1, 2}, 30, {1, 2}, TRUE},
      {30, {1, 2}, 30, {1, 3}, FALSE},
      {29, {1, 2}, 29, {1, 3}, TRUE},  // the size word stops before the difference
      {30, {1, 2}, 31, {1, 2}, FALSE},
      {4, {1}, 4, {2}, TRUE},
      // Size words beyond what the blocks hold: only the bytes held count.
      {0xFFFFFFFF, {1, 2}, 0xFFFFFFFF, {1, 2}, TRUE},
      {0xFFFFFFFF, {1, 2}, 0xFFFFFFFF, {1, 2, 3}, FALSE},
  };
  // Example: size word 29 means one data byte past the 28-byte header, so {1,2} and {1,3} agree on
  // it and compare equal; size word 4 lies inside the header, so no data byte is compared. When
  // the size word points past the data, blocks holding different counts differ.
  for (const Case& c : cases) {
    TextureImageBlock* a = block(c.sizeA, c.dataA);
    TextureImageBlock* b = block(c.sizeB, c.dataB);
    EXPECT_EQ(c.equal, CompareBlobs(a, b)) << c.sizeA << " " << c.sizeB;
    delete a;
    delete b;
  }
  TextureImageBlock only;
  // A null block on either side, even on both, gives FALSE.
  EXPECT_FALSE(CompareBlobs(&only, nullptr));
  EXPECT_FALSE(CompareBlobs(nullptr, nullptr));
}

TEST(TextureMapRecord, PresenceWordsOtherThanZeroOrOneFail) {
  RecordBytes badName;
  // Flags 5, then a has-name word of 2.
  DefaultTextureFields(badName, 5).U32(2).U32(0);
  TextureMapRecord record;
  MemoryStream stream(badName.bytes());
  EXPECT_EQ(E_FAIL, record.Load(stream));
  // Load stops right after the bad word: 64 field bytes plus the 4-byte presence word.
  EXPECT_EQ(68u, stream.Position());
  EXPECT_EQ(5u, record.flags);  // the fields read stay

  RecordBytes badImage;
  DefaultTextureFields(badImage).U32(1);
  WideName(badImage, u"x.bmp").U32(2);
  TextureMapRecord named;
  EXPECT_EQ(E_FAIL, LoadFrom(&named, badImage.bytes()));
  // The name read before the failing word stays.
  ASSERT_NE(nullptr, named.fileName);
  EXPECT_EQ(std::u16string(u"x.bmp"), named.fileName);

  RecordBytes withTable;
  // A one-byte image block, then a table presence word of 2: the half-read block is not kept.
  withTable.Append(ImageBlockStream(1, 1)).U32(2);
  TextureMapRecord tabled;
  EXPECT_EQ(E_FAIL, LoadFrom(&tabled, withTable.bytes()));
  EXPECT_EQ(nullptr, tabled.imageBlock);
}

// has-name 0 leaves the name the record holds; the fields are read all the
// same.
TEST(TextureMapRecord, NoStoredNameKeepsTheNameTheRecordHolds) {
  RecordBytes unnamed;
  // Flags 3, has-name 0, has-image 0.
  DefaultTextureFields(unnamed, 3).U32(0).U32(0);
  TextureMapRecord record;
  ASSERT_EQ(S_OK, record.SetFileName(u"/nowhere/kept.bmp"));
  EXPECT_EQ(S_OK, LoadFrom(&record, unnamed.bytes()));
  ASSERT_NE(nullptr, record.fileName);
  EXPECT_EQ(std::u16string(u"/nowhere/kept.bmp"), record.fileName);
  EXPECT_EQ(3u, record.flags);
}

TEST(TextureMapRecord, AbsurdCountsFailFastThroughAStreamThatCannotTellItsSize) {
  RecordBytes name;
  // Has-name 1 and a unit count of 2^30, with only two units behind it.
  DefaultTextureFields(name).U32(1).U32(1u << 30).U16('a').U16('b');
  struct Case {
    const char* what;
    std::vector<BYTE> bytes;
  } cases[] = {
      {"image length above the cap", ImageBlockStream(kMaxTextureImageBytes + 1, 64)},
      {"image length at the cap, data missing", ImageBlockStream(kMaxTextureImageBytes, 100)},
      {"table count above the cap",
       RecordBytes().Append(ImageBlockStream(0, 0)).U32(1).U32(kMaxTextureTableCount + 1).U32(0).bytes()},
      {"table count at the cap, words missing",
       RecordBytes().Append(ImageBlockStream(0, 0)).U32(1).U32(kMaxTextureTableCount).U32(0).U32(1).bytes()},
      {"name of 2^30 units, two there", name.bytes()},
  };
  for (const Case& c : cases) {
    TextureMapRecord record;
    // Each case must fail and leave neither a name nor an image block, whether its count is above
    // the cap or at it with the data missing.
    TrickleStream stream(c.bytes, 7);
    EXPECT_TRUE(FAILED(record.Load(&stream))) << c.what;
    EXPECT_EQ(nullptr, record.fileName) << c.what;
    EXPECT_EQ(nullptr, record.imageBlock) << c.what;
  }
}

// A cut in the image block keeps the name read before it, and no block.
TEST(TextureMapRecord, EveryCutOfAFullRecordFailsAndKeepsOnlyAWholeName) {
  const std::u16string name = u"/nowhere/cut.bmp";
  TextureMapRecord full;
  FillRecord(&full, name.c_str());
  const std::vector<BYTE> bytes = SavedBytes(full);
  // The fields, has-name, the unit count and the units.
  const size_t nameEnd = 64 + 4 + 4 + 2 * name.size();
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    TextureMapRecord record;
    // Every strict prefix of the saved bytes fails; a name is kept only once all its units were
    // read, and no cut keeps the image block.
    EXPECT_NE(S_OK, LoadFrom(&record, std::vector<BYTE>(bytes.begin(), bytes.begin() + cut))) << cut;
    if (cut < nameEnd) {
      EXPECT_EQ(nullptr, record.fileName) << cut;
    } else {
      ASSERT_NE(nullptr, record.fileName) << cut;
      EXPECT_EQ(name, record.fileName) << cut;
    }
    EXPECT_EQ(nullptr, record.imageBlock) << cut;
  }
}

TEST(TextureMapRecord, SaveReportsTheFirstFailedWrite) {
  TextureMapRecord full;
  FillRecord(&full, u"/nowhere/full.bmp");
  const size_t total = SavedBytes(full).size();
  for (size_t budget = 0; budget < total; ++budget) {
    // Each budget below the full size lets that many bytes through before writes fail, and Save
    // must pass on STG_E_MEDIUMFULL from whichever write failed first.
    vnf_test::ByteStream* stream = new vnf_test::ByteStream;
    stream->FailWritesAfter((long long)budget);
    EXPECT_EQ(STG_E_MEDIUMFULL, full.Save(stream)) << budget;
    stream->Release();
  }
  vnf_test::ByteStream* shortWrites = new vnf_test::ByteStream;
  // Short writes, set up with 3, are reported by Save as E_FAIL rather than success.
  shortWrites->ShortWrites(3);
  EXPECT_EQ(E_FAIL, full.Save(shortWrites));
  shortWrites->Release();
}

TEST(TextureMapRecord, AMissingImageIsSavedAndLoadedWithThePathFound) {
  TempFolder tree;
  tree.File("library/Wood.bmp");
  // The search path is the library folder holding Wood.bmp; Free at the end clears it for later
  // tests.
  ImageSearchPathText().Assign((tree / "library").c_str());
  // The expected path in backslash form, ending in the stored spelling wood.bmp rather than the
  // file's Wood.bmp.
  std::string found = tree / "library/wood.bmp";
  for (char& c : found)
    if (c == '/') c = '\\';

  TextureMapRecord record;
  ASSERT_EQ(S_OK, record.SetFileName(u"c:\\gone\\wood.bmp"));
  const std::vector<BYTE> bytes = SavedBytes(record);
  // Save leaves the record's own name as it was.
  EXPECT_EQ(std::u16string(u"c:\\gone\\wood.bmp"), record.fileName);

  TextureMapRecord loaded;
  ASSERT_EQ(S_OK, LoadFrom(&loaded, bytes));
  // Load swaps the missing name for the path found in the search folder.
  EXPECT_EQ(Wide(found), loaded.fileName);

  // Stored under the old name, loaded: the found path replaces it.
  RecordBytes old;
  DefaultTextureFields(old).U32(1);
  WideName(old, u"c:\\gone\\WOOD.BMP").U32(0);
  TextureMapRecord fromOld;
  ASSERT_EQ(S_OK, LoadFrom(&fromOld, old.bytes()));
  // Drops the 8 characters of wood.bmp and appends WOOD.BMP: the found path keeps the stored
  // spelling of the file name.
  std::string foundUpper = found.substr(0, found.size() - 8) + "WOOD.BMP";
  EXPECT_EQ(Wide(foundUpper), fromOld.fileName);

  // A name nothing is found for stays as it was.
  RecordBytes lost;
  DefaultTextureFields(lost).U32(1);
  WideName(lost, u"c:\\gone\\oak.bmp").U32(0);
  TextureMapRecord fromLost;
  ASSERT_EQ(S_OK, LoadFrom(&fromLost, lost.bytes()));
  EXPECT_EQ(std::u16string(u"c:\\gone\\oak.bmp"), fromLost.fileName);
  ImageSearchPathText().Free();
}

}  // namespace
