// RenderCache::Load on compound files made with the record writers: the Info
// forms, the stale test, the box repair, the level masks and the failures.
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <vector>

#include "services/obrant/divere3v/conservative_mode.h"
#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/graphics/render_cache_record.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/allocator_settings_guard.h"
#include "tests/support/render_cache_writer.h"

using vnf_test::FaceStream;
using vnf_test::FullCache;
using vnf_test::OpenDocument;
using vnf_test::OpenedDocument;
using vnf_test::QuadFace;
using vnf_test::RenderCacheDocument;

namespace {

// The low seven bits. The mask cases below show bit 4 selecting level 0, bit 2 level 1 and bit 1
// level 2, while bits 8 to 64 select no level.
constexpr ULONG kAllLevels = 127;
// The part cases below show that 0x10 alone reads only T1 and 0x20 alone reads only T0.
constexpr ULONG kBothParts = 0x30;

// The face ids of a list, in list order.
std::vector<ULONG> Ids(const GeometryNode* list) {
  std::vector<ULONG> ids;
  for (; list != nullptr; list = list->next) ids.push_back(list->id);
  return ids;
}

// The first face id of each list, level 0 to 2, T0 then T1; 0 for no list.
std::vector<ULONG> Heads(const RenderCache& cache) {
  std::vector<ULONG> heads;
  // Each level adds two entries, so a cache with all three levels gives six values.
  for (ULONG level = 0; level < kRenderCacheLevels; ++level) {
    const RenderCacheLevel* entry = cache.LevelOfDetail(level);
    // A list's head id, or 0 when the list is empty.
    heads.push_back(entry->t0List != nullptr ? entry->t0List->id : 0);
    heads.push_back(entry->t1List != nullptr ? entry->t1List->id : 0);
  }
  return heads;
}

Box3 MakeBox(const Vector3& min, const Vector3& max) {
  // The one-point constructor sets both corners to min, so max is overwritten afterwards.
  Box3 box(min);
  box.max = max;
  return box;
}

void ExpectBox(const Box3& expected, const Box3* actual) {
  // An ASSERT in a void helper returns only from the helper: the test carries on after a null box,
  // but the failure is recorded.
  ASSERT_NE(nullptr, actual);
  EXPECT_EQ(expected.min.x, actual->min.x);
  EXPECT_EQ(expected.min.y, actual->min.y);
  EXPECT_EQ(expected.min.z, actual->min.z);
  EXPECT_EQ(expected.max.x, actual->max.x);
  EXPECT_EQ(expected.max.y, actual->max.y);
  EXPECT_EQ(expected.max.z, actual->max.z);
}

HRESULT LoadDocument(RenderCache& cache, const std::vector<uint8_t>& file, ULONG number = 1,
                     ULONG levelMask = kAllLevels, ULONG partFlags = kBothParts) {
  OpenedDocument document = OpenDocument(file);
  // EXPECT rather than ASSERT, because the helper must return a value. A missing display storage
  // reaches Load as null, and Load rejects null with E_FAIL.
  EXPECT_TRUE(document.display);
  return cache.Load(document.display.Get(), number, levelMask, partFlags);
}

// FullCache's face ids: 10 x level + part + 1.
const std::vector<ULONG> kEveryList = {1, 2, 11, 12, 21, 22};

TEST(RenderCacheLoad, ReadsEveryStreamOfEveryLevel) {
  RenderCache cache;
  ASSERT_EQ(S_OK, LoadDocument(cache, RenderCacheDocument().Cache(1, FullCache()).Build()));
  EXPECT_EQ(kEveryList, Heads(cache));
  ExpectBox(MakeBox(Vector3(0, 0, 0), Vector3(1, 1, 1)), cache.box());
  EXPECT_EQ(1.0, cache.lodScale());
  // Entry 0 holds level 2.
  EXPECT_EQ(22u, cache.Entry(0)->t1List->id);
  // The strips arrive as written: four vertices and their separator.
  const GeometryBuffer* buffer = static_cast<const GeometryBuffer*>(cache.LevelOfDetail(0)->t1List->data);
  ASSERT_NE(nullptr, buffer);
  // The five vertices are the four corners plus the separator. Coordinates hold three doubles per
  // vertex, so index 12 is the separator's x, which carries DBL_MAX.
  EXPECT_EQ(5u, buffer->vertexCount);
  EXPECT_EQ(1u, buffer->stripCount);
  EXPECT_EQ(1.0, buffer->coordinates[3]);
  EXPECT_EQ(1.0f, buffer->normals[2]);
  EXPECT_EQ(1.0f, buffer->textureCoordinates[7]);
  EXPECT_EQ(DBL_MAX, buffer->coordinates[12]);
}

TEST(RenderCacheLoad, MissingStreamsLeaveOnlyTheirListsEmpty) {
  // FullCache writes its streams in the order L0-T0, L0-T1, L1-T0 and so on, so dropping index 2
  // empties only level 1's T0 list. When every stream is dropped, no list gets filled and Load
  // returns S_FALSE rather than failing.
  struct Case {
    std::vector<size_t> dropped;  // indices into FullCache's streams
    HRESULT result;
    std::vector<ULONG> heads;
  } cases[] = {
      {{2}, S_OK, {1, 2, 0, 12, 21, 22}},                // "L1-T0"
      {{1, 3, 5}, S_OK, {1, 0, 11, 0, 21, 0}},            // every T1
      {{0, 1, 2, 3, 4, 5}, S_FALSE, {0, 0, 0, 0, 0, 0}},  // Info alone
  };
  for (const Case& c : cases) {
    RenderCacheDescription description = FullCache();
    // Erasing from the highest index down keeps the lower indices valid. Erasing upward would
    // shift the later streams and remove the wrong ones, which is why each dropped list must be in
    // ascending order.
    for (size_t i = c.dropped.size(); i-- > 0;) description.streams.erase(description.streams.begin() + c.dropped[i]);
    RenderCache cache;
    EXPECT_EQ(c.result, LoadDocument(cache, RenderCacheDocument().Cache(1, description).Build()));
    EXPECT_EQ(c.heads, Heads(cache));
  }
}

TEST(RenderCacheLoad, MissingCacheOrParentFails) {
  RenderCache cache;
  // Only Cache1 exists, so asking for cache 2 fails.
  EXPECT_EQ(E_FAIL, LoadDocument(cache, RenderCacheDocument().Cache(1, FullCache()).Build(), 2));
  EXPECT_EQ(E_FAIL, cache.Load(nullptr, 1, kAllLevels, kBothParts));
  // The failed loads leave the cache untouched: six empty lists and no box.
  EXPECT_EQ(std::vector<ULONG>(6, 0), Heads(cache));
  EXPECT_EQ(nullptr, cache.box());
  // "Cache1" as a stream is no cache storage.
  EXPECT_EQ(E_FAIL, LoadDocument(cache, RenderCacheDocument().DisplayStream("Cache1", {1, 2, 3}).Build()));
}

TEST(RenderCacheLoad, InfoFormsByTag) {
  const Box3 box = MakeBox(Vector3(-1, -2, -3), Vector3(4, 5, 6));
  // With the current tag, a zero parameter reads back as 12.0 and a nonzero one is kept. The older
  // tag stores neither parameter. Tags 0 and 82 are not recognised forms, so the box is not taken.
  // In every case the scale and the auxiliary bytes still come through.
  struct Case {
    ULONG tag;
    double parameterA, parameterB;
    bool boxRead;
    double expectedA, expectedB;
  } cases[] = {
      {kRenderCacheFormatTag, 3.0, 0.0, true, 3.0, 12.0},
      {kRenderCacheFormatTag, 0.0, 0.5, true, 12.0, 0.5},
      {kOlderRenderCacheFormatTag, 3.0, 3.0, true, 12.0, 12.0},  // A and B are not stored
      {0, 3.0, 3.0, false, 12.0, 12.0},
      {82, 3.0, 3.0, false, 12.0, 12.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    CacheInfoDescription info;
    info.box = box;
    info.lodScale = 0.75;
    info.auxiliary = 0x0807060504030201ull;
    info.parameterA = c.parameterA;
    info.parameterB = c.parameterB;
    RenderCacheDescription description = FullCache();
    // The builder writes no Info of its own, so the hand-made Info stream below is the only one in
    // the storage.
    description.hasInfo = false;
    RenderCacheDocument document;
    document.Cache(1, description).DisplayStream("Cache1/Info", vnf_test::InfoRecordBytes(c.tag, info));
    RenderCache cache;
    ASSERT_EQ(S_OK, LoadDocument(cache, document.Build()));
    EXPECT_EQ(0.75, cache.lodScale());
    // 0x0807060504030201 stored least significant byte first gives the bytes 1 to 8 in order.
    const BYTE auxiliary[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(0, std::memcmp(auxiliary, cache.auxiliary(), 8));
    EXPECT_EQ(c.expectedA, cache.parameterA());
    EXPECT_EQ(c.expectedB, cache.parameterB());
    if (c.boxRead) {
      ExpectBox(box, cache.box());
      EXPECT_EQ(kEveryList, Heads(cache));
    } else {
      // The zero box: the cache is stale, keeps level 0, and its box comes
      // from the nodes, which have none.
      EXPECT_EQ(nullptr, cache.box());
      EXPECT_EQ((std::vector<ULONG>{1, 2, 0, 0, 0, 0}), Heads(cache));
    }
  }
}

TEST(RenderCacheLoad, OldInfoIsStaleWhenItsScaleDoesNotFitTheBox) {
  // A diagonal of 1,500 gives LodTolerance(2) = 1024 / 1500, which the old
  // factor turns into 1.0.
  struct Case {
    // Under version 256, scales of 1.0 and 0.6 pass, 0.4 and 0.0 make the cache stale, and a
    // negative scale is not checked. Version 257 never goes stale here.
    USHORT version;
    double lodScale;
    bool stale;
  } cases[] = {
      {256, 1.0, false}, {256, 0.6, false}, {256, 0.4, true}, {256, 0.0, true},
      {256, -1.0, false}, {257, 0.4, false}, {257, 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.version << " " << c.lodScale);
    RenderCacheDescription description = FullCache();
    description.info.version = c.version;
    description.info.box = MakeBox(Vector3(0, 0, 0), Vector3(1500, 0, 0));
    description.info.lodScale = c.lodScale;
    RenderCache cache;
    ASSERT_EQ(S_OK, LoadDocument(cache, RenderCacheDocument().Cache(1, description).Build()));
    const std::vector<ULONG> levelZero = {1, 2, 0, 0, 0, 0};
    EXPECT_EQ(c.stale ? levelZero : kEveryList, Heads(cache));
    // The stored box is kept whether or not the cache turned out stale.
    ExpectBox(description.info.box, cache.box());
  }
}

TEST(RenderCacheLoad, BoxRepairedFromTheFirstNodeOfEveryList) {
  FaceDescription first = QuadFace(1, Vector3(0, 0, 0));
  first.hasBox = true;
  first.box = MakeBox(Vector3(1, 1, 1), Vector3(2, 2, 2));
  FaceDescription second = QuadFace(2, Vector3(0, 0, 0));
  second.hasBox = true;
  second.box = MakeBox(Vector3(1, 0, 1), Vector3(3, 2, 2));
  FaceDescription later = QuadFace(3, Vector3(0, 0, 0));
  later.hasBox = true;
  later.box = MakeBox(Vector3(-9, -9, -9), Vector3(9, 9, 9));
  FaceDescription bare = QuadFace(4, Vector3(0, 0, 0));

  // The repaired box is the union of the boxes on the head node of each list that was read; later
  // nodes do not count. In "two heads", the union of (1,1,1)-(2,2,2) and (1,0,1)-(3,2,2) is
  // (1,0,1)-(3,2,2), and the -9..9 box of the non-head node is ignored. In "no Info", the level-2
  // head has no box, so only first's box remains.
  struct Case {
    const char* name;
    bool info;  // an Info with the zero box, which also makes the cache stale
    std::vector<GeometryStreamDescription> streams;
    bool hasBox;
    Box3 expected;
  } cases[] = {
      {"two heads", true, {FaceStream(0, 1, {first, later}), FaceStream(0, 0, {second})}, true,
       MakeBox(Vector3(1, 0, 1), Vector3(3, 2, 2))},
      {"no Info", false, {FaceStream(0, 1, {first}), FaceStream(2, 0, {bare, later})}, true,
       MakeBox(Vector3(1, 1, 1), Vector3(2, 2, 2))},
      // A stale cache reads level 0 only, so the level-1 box is not seen.
      {"stale", true, {FaceStream(0, 1, {bare}), FaceStream(1, 1, {later})}, false, Box3()},
      {"no node boxes", false, {FaceStream(0, 1, {bare})}, false, Box3()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderCacheDescription description;
    description.hasInfo = c.info;
    // A cache without a box stores the zero box. When the Info is present, that zero box is what
    // makes the cache stale.
    description.info.hasBox = false;
    description.streams = c.streams;
    RenderCache cache;
    ASSERT_EQ(S_OK, LoadDocument(cache, RenderCacheDocument().Cache(1, description).Build()));
    if (c.hasBox)
      ExpectBox(c.expected, cache.box());
    else
      EXPECT_EQ(nullptr, cache.box());
  }
}

TEST(RenderCacheLoad, LevelMasksAndPartFlags) {
  // Level 0 lacks its T1 stream, level 1 its T0 stream.
  RenderCacheDescription gaps = FullCache();
  gaps.streams.erase(gaps.streams.begin() + 2);
  // Index 2 goes before index 1, so the first erase does not shift the second. This removes L1-T0
  // and L0-T1.
  gaps.streams.erase(gaps.streams.begin() + 1);
  RenderCacheDescription stale = FullCache();
  stale.info.hasBox = false;

  // 0x80 takes the first list present in each part, searching from level 0. Over the gaps, T0
  // finds level 0's list (id 1), and T1, missing at level 0, finds level 1's list (id 12). A stale
  // cache offers only level 0, so a mask asking for levels 1 and 2 reads nothing and returns
  // S_FALSE.
  struct Case {
    const char* name;
    RenderCacheDescription description;
    ULONG levelMask, partFlags;
    HRESULT result;
    std::vector<ULONG> heads;
  } cases[] = {
      {"127", FullCache(), kAllLevels, kBothParts, S_OK, kEveryList},
      {"level 0", FullCache(), 4, kBothParts, S_OK, {1, 2, 0, 0, 0, 0}},
      {"levels 1 and 2", FullCache(), 3, kBothParts, S_OK, {0, 0, 11, 12, 21, 22}},
      {"0x81 is level 2", FullCache(), 0x81, kBothParts, S_OK, {0, 0, 0, 0, 21, 22}},
      {"0x80 takes the first of each part", FullCache(), 0x80, kBothParts, S_OK, {1, 2, 0, 0, 0, 0}},
      {"0x80 over gaps", gaps, 0x80, kBothParts, S_OK, {1, 0, 0, 12, 0, 0}},
      {"0x80 on a stale cache", stale, 0x80, kBothParts, S_OK, {1, 2, 0, 0, 0, 0}},
      {"stale cache, levels 1 and 2", stale, 3, kBothParts, S_FALSE, {0, 0, 0, 0, 0, 0}},
      {"T1 only", FullCache(), kAllLevels, 0x10, S_OK, {0, 2, 0, 12, 0, 22}},
      {"T0 only", FullCache(), kAllLevels, 0x20, S_OK, {1, 0, 11, 0, 21, 0}},
      {"no part", FullCache(), kAllLevels, 0, S_FALSE, {0, 0, 0, 0, 0, 0}},
      {"no level", FullCache(), 0x78, kBothParts, S_FALSE, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderCache cache;
    EXPECT_EQ(c.result,
              LoadDocument(cache, RenderCacheDocument().Cache(1, c.description).Build(), 1, c.levelMask, c.partFlags));
    EXPECT_EQ(c.heads, Heads(cache));
  }
}

TEST(RenderCacheLoad, BufferRecordStreamsGiveOneNodePerBuffer) {
  RenderCacheDescription description;
  // In the buffer-record form, each face is written as a bare buffer record, not as a node.
  description.streams.push_back(FaceStream(
      0, 1, {QuadFace(5, Vector3(0, 0, 0)), QuadFace(6, Vector3(1, 0, 0)), QuadFace(7, Vector3(2, 0, 0))},
      GeometryStreamForm::kBufferRecords));
  RenderCache cache;
  ASSERT_EQ(S_OK, LoadDocument(cache, RenderCacheDocument().Cache(1, description).Build()));
  const GeometryNode* list = cache.LevelOfDetail(0)->t1List;
  // Such nodes carry id 0, kind 70 and no box. Their order is still checked through the first x of
  // each buffer: 0, 1, 2.
  EXPECT_EQ((std::vector<ULONG>{0, 0, 0}), Ids(list));
  std::vector<double> firstX;
  for (const GeometryNode* node = list; node != nullptr; node = node->next) {
    EXPECT_EQ(70u, node->kind);
    EXPECT_EQ(nullptr, node->box);
    firstX.push_back(static_cast<const GeometryBuffer*>(node->data)->coordinates[0]);
  }
  EXPECT_EQ((std::vector<double>{0, 1, 2}), firstX);
}

TEST(RenderCacheLoad, NodeListsKeepIdsSlotsAndBoxes) {
  FaceDescription face = QuadFace(9, Vector3(0, 0, 0));
  face.styleSlots[0] = 5;
  face.styleSlots[2] = 7;
  face.hasBox = true;
  face.box = MakeBox(Vector3(0, 0, 0), Vector3(1, 1, 0));
  RenderCacheDescription description;
  description.streams.push_back(FaceStream(0, 1, {face, QuadFace(10, Vector3(0, 1, 0))}));
  RenderCache cache;
  ASSERT_EQ(S_OK, LoadDocument(cache, RenderCacheDocument().Cache(1, description).Build()));
  const GeometryNode* list = cache.LevelOfDetail(0)->t1List;
  EXPECT_EQ((std::vector<ULONG>{9, 10}), Ids(list));
  // The slots written with the face survive the load: this lookup returns 7, the value put in slot
  // 2, not slot 0's 5.
  EXPECT_EQ(7u, list->GetSlot(-1, 0xFFFFFFFF));
  ExpectBox(face.box, list->box);
  // The second face was written without a box, so its node has none.
  EXPECT_EQ(nullptr, list->next->box);
}

TEST(RenderCacheLoad, EdgeLinesFollowTheVisibleEdges) {
  RenderCacheDescription description;
  description.streams.push_back(
      FaceStream(0, 1, {QuadFace(1, Vector3(0, 0, 0), 3), QuadFace(2, Vector3(0, 0, 1), 0), QuadFace(3, Vector3(0, 0, 2), 3)}));
  const std::vector<uint8_t> file = RenderCacheDocument().Cache(1, description).Build();
  RenderCache cache;
  ASSERT_EQ(S_OK, LoadDocument(cache, file));
  const GeometryNode* lines = cache.LevelOfDetail(0)->edgeLineList;
  // One line node per face with visible edges; the lists are not parallel.
  ASSERT_EQ((std::vector<ULONG>{0, 0}), Ids(lines));
  const GeometryBuffer* first = static_cast<const GeometryBuffer*>(lines->data);
  // The perimeter 0, 1, 3, 2, 0 and its separator.
  ASSERT_EQ(6u, first->vertexCount);
  // The perimeter in vertex order 0, 1, 3, 2, 0 of the unit quad at the origin: (0,0), (1,0),
  // (1,1), (0,1), back to (0,0).
  const double expectedX[] = {0, 1, 1, 0, 0};
  const double expectedY[] = {0, 0, 1, 1, 0};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(expectedX[i], first->coordinates[3 * i]);
    EXPECT_EQ(expectedY[i], first->coordinates[3 * i + 1]);
  }
  // The second line node belongs to the third face, which sits at z = 2, so its first z is 2.0.
  EXPECT_EQ(2.0, static_cast<const GeometryBuffer*>(lines->next->data)->coordinates[2]);
}

// The conservative flag never clears in the services; the guard clears it
// again for the later tests of the process.
TEST(RenderCacheLoad, NoEdgeLinesInConservativeMode) {
  const vnf_test::AllocatorSettingsGuard settings;
  RenderCacheDescription description;
  description.streams.push_back(FaceStream(0, 1, {QuadFace(1, Vector3(0, 0, 0), 3)}));
  // The flag is set before the load, which still builds the strips but leaves out the edge lines.
  SetConservativeFlag();
  RenderCache cache;
  ASSERT_EQ(S_OK, LoadDocument(cache, RenderCacheDocument().Cache(1, description).Build()));
  EXPECT_NE(nullptr, cache.LevelOfDetail(0)->t1List);
  EXPECT_EQ(nullptr, cache.LevelOfDetail(0)->edgeLineList);
}

TEST(RenderCacheLoad, DamagedStreamsGiveNoListsAndNoFailure) {
  std::vector<uint8_t> nodeList = vnf_test::WrittenBytes(
      [](IStream* s) { return WriteGeometryStream(s, FaceStream(0, 1, {QuadFace(1, Vector3(0, 0, 0))})); }, false);
  std::vector<uint8_t> truncated(nodeList.begin(), nodeList.begin() + nodeList.size() / 2);
  std::vector<uint8_t> hugeCount = nodeList;
  // The vertex count of the nested buffer record: after the list's header,
  // the node's header, its size, kind, id and box, the buffer's header and
  // its size word.
  const size_t vertexCount = 4 + 4 + 12 + 48 + 4 + 4;
  // The offset is 4 + 4 + 12 + 48 + 4 + 4 = 76. The byte there must be 5 (four corners plus the
  // separator), which guards the offset before it is changed.
  ASSERT_EQ(5u, hugeCount[vertexCount]);
  // The bytes FF FF FF 7F read back as 0x7FFFFFFF.
  for (size_t i = 0; i < 4; ++i) hugeCount[vertexCount + i] = i < 3 ? 0xFF : 0x7F;
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool compress;
  } cases[] = {
      {"truncated node list", truncated, true},
      {"absurd vertex count", hugeCount, true},
      {"short header", {0x04, 0x00, 0x01}, true},
      {"stream not compressed", nodeList, false},
      {"empty", {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RenderCache cache;
    RenderCacheDocument document;
    // The same damaged bytes serve as both L0-T1 and Info. Neither yields anything, and Load
    // reports S_FALSE rather than an error.
    document.DisplayStorage("Cache1").DisplayStream("Cache1/L0-T1", c.bytes, c.compress);
    document.DisplayStream("Cache1/Info", c.bytes, c.compress);
    EXPECT_EQ(S_FALSE, LoadDocument(cache, document.Build()));
    EXPECT_EQ(nullptr, cache.LevelOfDetail(0)->t1List);
  }
}

// What a load gave: for each list, level 0 to 2, T0 then T1, each node's
// face id, its buffer's vertex count and every coordinate.
std::vector<double> Geometry(const RenderCache& cache) {
  std::vector<double> values;
  for (ULONG level = 0; level < kRenderCacheLevels; ++level) {
    const RenderCacheLevel* entry = cache.LevelOfDetail(level);
    for (const GeometryNode* node : {entry->t0List, entry->t1List}) {
      // The -1 markers keep lists apart, so a node that moved to another list changes the
      // sequence.
      values.push_back(-1);  // the start of a list
      for (; node != nullptr; node = node->next) {
        values.push_back(node->id);
        const GeometryBuffer* buffer = static_cast<const GeometryBuffer*>(node->data);
        // A node without data adds only its id.
        if (buffer == nullptr) continue;
        values.push_back(buffer->vertexCount);
        values.insert(values.end(), buffer->coordinates, buffer->coordinates + 3 * buffer->vertexCount);
      }
    }
  }
  return values;
}

// A load into a cache whose allocator is new, with sections far smaller than
// GRAPHIC's, so that the load makes its sections (scratch files, mappings,
// views) as it goes: each allocation of it failing in turn gives
// E_OUTOFMEMORY or the whole cache, never S_OK with lists left out.
TEST(RenderCacheLoad, EveryAllocationOfALoadThatMakesSectionsCanFail) {
  const vnf_test::AllocatorSettingsGuard settings;
  constexpr DWORD kSmallSection = 64 * 1024;
  const std::vector<uint8_t> file = RenderCacheDocument().Cache(1, FullCache()).Build();
  const OpenedDocument document = OpenDocument(file);
  ASSERT_TRUE(document.display);
  auto load = [&](vnf_test::AllocationShortage& shortage, std::vector<double>* geometry) {
    // Sections of 64 KiB, so that the load has to make new sections while it runs.
    JMemAllocator* allocator = new JMemAllocator(kSmallSection, "SWEEP");
    HRESULT hr = E_UNEXPECTED;
    {
      RenderCache cache;
      cache.SetAllocator(allocator);
      hr = shortage.Run([&] { return cache.Load(document.display.Get(), 1, kAllLevels, kBothParts); });
      *geometry = Geometry(cache);
    }
    allocator->Release();
    return hr;
  };
  std::vector<double> expected;
  {
    // The run with -1 is the reference: it has to succeed, and its geometry is what any later S_OK
    // must match.
    vnf_test::AllocationShortage none(-1);
    ASSERT_EQ(load(none, &expected), S_OK);
  }
  long k = 0;
  for (;; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
    vnf_test::AllocationShortage shortage(k);
    std::vector<double> geometry;
    const HRESULT hr = load(shortage, &geometry);
    // If allocation k was never reached, every allocation of the load has now had its turn to
    // fail, so the sweep ends.
    if (!shortage.Spent()) break;
    ASSERT_TRUE(hr == S_OK || hr == E_OUTOFMEMORY) << std::hex << hr;
    if (hr == S_OK) {
      EXPECT_EQ(geometry, expected);
    }
  }
  // More than ten allocations failed in turn, which shows the load really made its sections along
  // the way.
  EXPECT_GT(k, 10);
}

}  // namespace
