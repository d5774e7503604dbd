// Graphic record type 5, the "Info" of a render cache, through the record
// holder.
#include "services/obrant/graphics/render_cache_record.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/graphics/render_cache_registry.h"
#include "tests/support/record_bytes.h"
#include "tests/support/render_cache_writer.h"

using vnf_test::MemoryStream;

namespace {

// The registry pointer can be null; that counts as no registered caches.
ULONG RegisteredCaches() { return RenderCacheRegistry != nullptr ? RenderCacheRegistry->GetCount() : 0; }

CacheInfoDescription SampleInfo() {
  CacheInfoDescription info;
  info.box = Box3(Vector3(-1, -2, -3));
  info.box.max = Vector3(4, 5, 6);
  info.lodScale = 0.25;
  info.auxiliary = 0x1122334455667788ull;
  info.parameterA = 7;
  info.parameterB = 0;
  return info;
}

TEST(RenderCacheRecord, WriterLaysOutTheCurrentForm) {
  const CacheInfoDescription info = SampleInfo();
  const std::vector<uint8_t> written =
      vnf_test::WrittenBytes([&](IStream* s) { return WriteCacheInfoRecord(s, info); }, false);
  EXPECT_EQ(vnf_test::InfoRecordBytes(kRenderCacheFormatTag, info), written);
  // 89 bytes: two 4-byte words, the 48-byte box, four 8-byte values and a 1-byte end.
  EXPECT_EQ(4u + 4 + 48 + 8 + 8 + 8 + 8 + 1, written.size());

  // A cache without a box stores the zero box.
  CacheInfoDescription none = info;
  none.hasBox = false;
  // Changing max.x makes sure that a box flagged as absent is not written out.
  none.box.max.x = 99;
  CacheInfoDescription zero = none;
  zero.hasBox = true;
  zero.box = Box3();
  EXPECT_EQ(vnf_test::InfoRecordBytes(kRenderCacheFormatTag, zero),
            vnf_test::WrittenBytes([&](IStream* s) { return WriteCacheInfoRecord(s, none); }, false));
}

TEST(RenderCacheRecord, ReaderTakesEachForm) {
  const CacheInfoDescription info = SampleInfo();
  struct Case {
    ULONG tag;
    bool box;
    double parameterA;
  } cases[] = {{kRenderCacheFormatTag, true, 7}, {kOlderRenderCacheFormatTag, true, 0}, {0, false, 0}, {1000, false, 0}};
  const ULONG caches = RegisteredCaches();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tag);
    MemoryStream stream(vnf_test::InfoRecordBytes(c.tag, info));
    GraphicRecord record;
    ASSERT_EQ(S_OK, record.Read(stream, nullptr));
    EXPECT_EQ(kRenderCacheRecord, record.type());
    EXPECT_TRUE(record.owned());
    const RenderCache* cache = static_cast<const RenderCache*>(record.object());
    ASSERT_NE(nullptr, cache);
    // Reading the record registers one cache. Clear, at the end of the loop, has to take the count
    // back down.
    EXPECT_EQ(caches + 1, RegisteredCaches());
    // The reader always gives the cache a box, the zero box for none; the
    // loader decides what that means.
    ASSERT_NE(nullptr, cache->box());
    EXPECT_EQ(c.box ? 6.0 : 0.0, cache->box()->max.z);
    EXPECT_EQ(c.box ? -1.0 : 0.0, cache->box()->min.x);
    EXPECT_EQ(0.25, cache->lodScale());
    // The auxiliary value is stored least significant byte first, so byte 0 is 0x88.
    EXPECT_EQ(0x88, cache->auxiliary()[0]);
    EXPECT_EQ(c.parameterA, cache->parameterA());
    EXPECT_EQ(0.0, cache->parameterB());
    // The reader consumes the whole record, up to and including its end byte.
    EXPECT_EQ(stream.Bytes().size(), stream.Position());
    record.Clear();
    EXPECT_EQ(caches, RegisteredCaches());
  }
}

TEST(RenderCacheRecord, ShortRecordsDeliverNothing) {
  const std::vector<uint8_t> whole = vnf_test::InfoRecordBytes(kRenderCacheFormatTag, SampleInfo());
  const ULONG caches = RegisteredCaches();
  // Every prefix, from 4 bytes up to one byte short of the whole record, must fail, attach no
  // object and leave no cache registered.
  for (size_t size = 4; size < whole.size(); ++size) {
    MemoryStream stream(std::vector<BYTE>(whole.begin(), whole.begin() + size));
    GraphicRecord record;
    EXPECT_NE(S_OK, record.Read(stream, nullptr)) << size;
    EXPECT_EQ(nullptr, record.object()) << size;
    EXPECT_EQ(caches, RegisteredCaches()) << size;
  }
}

}  // namespace
