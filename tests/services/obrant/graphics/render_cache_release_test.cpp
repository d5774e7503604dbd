// The render cache gives back what it holds: its destructor and a repeated
// Load return the "GRAPHIC" allocator to its baseline, and a buffer stream
// with a record of another type in it neither repeats nor leaks a buffer.
#include <gtest/gtest.h>

#include <vector>

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/graphic_allocator.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/graphics/render_cache_record.h"
#include "services/obrant/graphics/render_cache_registry.h"
#include "tests/support/record_bytes.h"
#include "tests/support/render_cache_writer.h"

using vnf_test::FaceStream;
using vnf_test::OpenDocument;
using vnf_test::OpenedDocument;
using vnf_test::QuadFace;
using vnf_test::RecordBytes;
using vnf_test::RenderCacheDocument;

namespace {

ULONGLONG GraphicBytesInUse() { return GraphicAllocator->bytesInUse(); }

ULONG RegisteredCaches() { return RenderCacheRegistry != nullptr ? RenderCacheRegistry->GetCount() : 0; }

// A cache with strips and edge lines on every level.
RenderCacheDescription EdgedCache() {
  RenderCacheDescription cache = vnf_test::FullCache();
  for (GeometryStreamDescription& stream : cache.streams)
    for (FaceDescription& face : stream.faces)
      for (StripDescription& strip : face.strips) strip.edgeFlags.assign(strip.positions.size(), 3);
  return cache;
}

std::vector<uint8_t> Records(const GeometryStreamDescription& stream) {
  return vnf_test::WrittenBytes([&](IStream* s) { return WriteGeometryStream(s, stream); }, false);
}

std::vector<uint8_t> BufferRecord(ULONG x) {
  return Records(FaceStream(0, 1, {QuadFace(0, Vector3(double(x), 0, 0))}, GeometryStreamForm::kBufferRecords));
}

// One node record: a one-node list without the list's header and end byte.
std::vector<uint8_t> NodeRecord() {
  std::vector<uint8_t> list = Records(FaceStream(0, 1, {QuadFace(4, Vector3(0, 0, 0))}));
  // Drops the 4-byte list header at the front and the end byte at the back.
  return std::vector<uint8_t>(list.begin() + 4, list.end() - 1);
}

std::vector<double> FirstXOfEachBuffer(const GeometryNode* list) {
  std::vector<double> xs;
  for (; list != nullptr; list = list->next) {
    EXPECT_EQ(70u, list->kind);
    xs.push_back(static_cast<const GeometryBuffer*>(list->data)->coordinates[0]);
  }
  return xs;
}

TEST(RenderCacheRelease, DestructorGivesBackListsAndBuffers) {
  ASSERT_NE(nullptr, GraphicAllocator);
  const std::vector<uint8_t> file = RenderCacheDocument().Cache(1, EdgedCache()).Build();
  // Taken after the file is built and before any load, so only the cache's own allocations count.
  const ULONGLONG baseline = GraphicBytesInUse();
  const ULONG caches = RegisteredCaches();
  {
    OpenedDocument document = OpenDocument(file);
    RenderCache* cache = new RenderCache();
    cache->SetAllocator(GraphicAllocator);
    ASSERT_EQ(S_OK, cache->Load(document.display.Get(), 1, 127, 0x30));
    for (ULONG level = 0; level < kRenderCacheLevels; ++level)
      ASSERT_NE(nullptr, cache->LevelOfDetail(level)->edgeLineList);
    EXPECT_GT(GraphicBytesInUse(), baseline);
    EXPECT_EQ(caches + 1, RegisteredCaches());
    // The owners' way of destroying a cache.
    EXPECT_EQ(0u, cache->Release());
  }
  EXPECT_EQ(baseline, GraphicBytesInUse());
  EXPECT_EQ(caches, RegisteredCaches());
}

TEST(RenderCacheRelease, RepeatedLoadGivesBackWhatItReplaces) {
  const std::vector<uint8_t> file = RenderCacheDocument().Cache(1, EdgedCache()).Build();
  const ULONGLONG baseline = GraphicBytesInUse();
  OpenedDocument document = OpenDocument(file);
  {
    RenderCache cache;
    cache.SetAllocator(GraphicAllocator);
    ASSERT_EQ(S_OK, cache.Load(document.display.Get(), 1, 127, 0x30));
    const ULONGLONG once = GraphicBytesInUse();
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(S_OK, cache.Load(document.display.Get(), 1, 127, 0x30));
      // Each reload gives back the lists it replaces, so the usage stays at the level after the
      // first load.
      EXPECT_EQ(once, GraphicBytesInUse());
    }
    // A Load that finds the streams missing empties the lists it reads.
    RenderCacheDocument empty;
    // A Cache1 storage with no streams in it.
    empty.DisplayStorage("Cache1");
    OpenedDocument emptyDocument = OpenDocument(empty.Build());
    EXPECT_EQ(S_FALSE, cache.Load(emptyDocument.display.Get(), 1, 127, 0x30));
    // The lists this load reads are emptied, so all of the cache's allocations are back.
    EXPECT_EQ(baseline, GraphicBytesInUse());
    EXPECT_EQ(nullptr, cache.LevelOfDetail(0)->t1List);
    EXPECT_EQ(nullptr, cache.LevelOfDetail(0)->edgeLineList);
  }
  EXPECT_EQ(baseline, GraphicBytesInUse());
}

TEST(RenderCacheRelease, RecordOfAnotherTypeEndsABufferList) {
  CacheInfoDescription info;
  // A buffer stream ends at the first record that is not a buffer record, and buffers after it are
  // not read. When that record comes first, the list stays empty and Load gives S_FALSE. Every
  // case must still return usage to the baseline, including when the other record was partly read.
  struct Case {
    const char* name;
    std::vector<std::vector<uint8_t>> records;
    std::vector<double> buffers;  // the first x of each buffer in the list
  } cases[] = {
      {"buffers alone", {BufferRecord(1), BufferRecord(2), BufferRecord(3)}, {1, 2, 3}},
      // A type without a body: its header alone would read as a record.
      {"unknown type", {BufferRecord(1), BufferRecord(2), RecordBytes().Header(9).bytes(), BufferRecord(3)}, {1, 2}},
      {"node record", {BufferRecord(1), NodeRecord(), BufferRecord(3)}, {1}},
      {"Info record", {BufferRecord(1), vnf_test::InfoRecordBytes(kRenderCacheFormatTag, info), BufferRecord(3)}, {1}},
      {"node list", {BufferRecord(1), Records(FaceStream(0, 1, {QuadFace(4, Vector3(0, 0, 0))}))}, {1}},
      {"node record first", {NodeRecord(), BufferRecord(3)}, {}},
      {"unknown type first", {RecordBytes().Header(9).bytes(), BufferRecord(3)}, {}},
      {"blob first", {RecordBytes().Header(1).U32(2).U16(0).bytes(), BufferRecord(3)}, {}},
  };
  const ULONGLONG baseline = GraphicBytesInUse();
  const ULONG caches = RegisteredCaches();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> stream;
    for (const std::vector<uint8_t>& record : c.records) stream.insert(stream.end(), record.begin(), record.end());
    RenderCacheDocument file;
    file.DisplayStorage("Cache1").DisplayStream("Cache1/L0-T1", stream);
    OpenedDocument document = OpenDocument(file.Build());
    {
      RenderCache cache;
      cache.SetAllocator(GraphicAllocator);
      // S_FALSE exactly when no buffer made it into the list.
      EXPECT_EQ(c.buffers.empty() ? S_FALSE : S_OK, cache.Load(document.display.Get(), 1, 127, 0x30));
      EXPECT_EQ(c.buffers, FirstXOfEachBuffer(cache.LevelOfDetail(0)->t1List));
      EXPECT_EQ(caches + 1, RegisteredCaches());
    }
    // Checked after each case, so a leak in any one case shows up at once.
    EXPECT_EQ(baseline, GraphicBytesInUse());
    EXPECT_EQ(caches, RegisteredCaches());
  }
}

TEST(RenderCacheRelease, InfoOfAnotherTypeLeavesNothingBehind) {
  const ULONGLONG baseline = GraphicBytesInUse();
  RenderCacheDocument file;
  // An Info stream holding a buffer record gives no box, a zero scale and S_FALSE, and it leaves
  // no allocation behind.
  file.DisplayStorage("Cache1").DisplayStream("Cache1/Info", BufferRecord(1));
  OpenedDocument document = OpenDocument(file.Build());
  {
    RenderCache cache;
    cache.SetAllocator(GraphicAllocator);
    EXPECT_EQ(S_FALSE, cache.Load(document.display.Get(), 1, 127, 0x30));
    EXPECT_EQ(nullptr, cache.box());
    EXPECT_EQ(0.0, cache.lodScale());
  }
  EXPECT_EQ(baseline, GraphicBytesInUse());
}

}  // namespace
