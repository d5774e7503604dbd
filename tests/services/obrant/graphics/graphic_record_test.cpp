/*
 * Exercises GraphicRecord's writing and reading of typed records over in-memory streams. Each
 * record starts with a 4-byte header carrying its type and version. Type 1 carries a size-prefixed
 * blob and types 2 and 3 carry geometry buffers and nodes, while types such as 0, 8, 9 and 0xFFFF
 * are read as the header alone. A read fails on a short header, passes on the stream's own error,
 * refuses an oversized or truncated blob, and goes on cleanly after a failed node body. A blob or
 * a registered type 5 body stays owned by the record until TakeObject hands it over or a new read
 * or destruction frees it.
 */
#include "services/obrant/graphics/graphic_record.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/graphic_record_body.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/graphics/record_io.h"
#include "tests/support/record_bytes.h"

using vnf_test::MemoryStream;
using vnf_test::RecordBytes;
using vnf_test::TrickleStream;

namespace {

TEST(GraphicRecord, ShortHeaderFails) {
  // Empty, one byte and three bytes are each shorter than the 4-byte header, so each read fails
  // and leaves no object.
  const std::vector<BYTE> cases[] = {{}, {0xED}, {0x02, 0x00, 0x01}};
  for (const std::vector<BYTE>& bytes : cases) {
    MemoryStream stream(bytes);
    GraphicRecord record;
    EXPECT_EQ(E_FAIL, record.Read(stream, nullptr)) << bytes.size();
    EXPECT_EQ(nullptr, record.object());
  }
}

TEST(GraphicRecord, FailingStreamGivesItsResult) {
  // The stream fails partway with STG_E_READFAULT, and Read hands that code back rather than
  // turning it into E_FAIL.
  TrickleStream stream(RecordBytes().Header(1).U32(0).bytes(), 2, 2, STG_E_READFAULT);
  GraphicRecord record;
  EXPECT_EQ(STG_E_READFAULT, record.Read(&stream, nullptr));
}

TEST(GraphicRecord, TypeWithoutBodyReadsTheHeaderAlone) {
  // None of these types has a body, so the read stops after the 4-byte header and leaves the u32
  // and end byte unread, as Position 4 shows.
  const USHORT types[] = {0, 8, 9, 0xFFFF};
  for (USHORT type : types) {
    MemoryStream stream(RecordBytes().Header(type, 300).U32(1234).End().bytes());
    GraphicRecord record;
    EXPECT_EQ(S_OK, record.Read(stream, nullptr)) << type;
    EXPECT_EQ(4u, stream.Position());
    EXPECT_EQ(type, record.type());
    EXPECT_EQ(300, record.version());
    EXPECT_EQ(nullptr, record.object());
  }
}

TEST(GraphicRecord, TypeWithoutBodyLeavesTheHoldersObject) {
  std::vector<double> coordinates = {1, 2, 3};
  GeometryBuffer buffer;
  buffer.vertexCount = 1;
  buffer.flags = 3;
  buffer.coordinates = coordinates.data();
  MemoryStream stream;
  GraphicRecord writer;
  ASSERT_EQ(S_OK, writer.Write(stream, kGeometryBufferRecord, kGraphicRecordVersion, &buffer, 0));
  // A type 9 record has no body, so writing it needs no object.
  GraphicRecord().Write(stream, 9, kGraphicRecordVersion, nullptr, 0);
  stream.Rewind();
  GraphicRecord record;
  ASSERT_EQ(S_OK, record.Read(stream, nullptr));
  void* read = record.object();
  ASSERT_NE(nullptr, read);
  EXPECT_EQ(S_OK, record.Read(stream, nullptr));
  EXPECT_EQ(9, record.type());
  // Reading the bodiless record changes the type but keeps the buffer from the record before,
  // which the test then frees itself.
  EXPECT_EQ(read, record.object());
  FreeGeometryBuffer(static_cast<GeometryBuffer*>(read));
}

TEST(GraphicRecord, BlobRoundTrip) {
  const char text[] = "blob of bytes";
  MemoryStream stream;
  GraphicRecord writer;
  ASSERT_EQ(S_OK, writer.Write(stream, kBlobRecord, kGraphicRecordVersion, const_cast<char*>(text), sizeof text));
  ASSERT_EQ(S_OK, writer.Write(stream, kBlobRecord, kGraphicRecordVersion, nullptr, 0));
  // A blob is its header, a u32 byte count and the raw bytes, with no end byte; the empty blob is
  // a header and a zero count.
  EXPECT_EQ(RecordBytes()
                .Header(1)
                .U32(sizeof text)
                .Raw(text, sizeof text)
                .Header(1)
                .U32(0)
                .bytes(),
            stream.Bytes());
  // Writing never takes ownership of the caller's bytes; only the reader's copy is owned.
  EXPECT_FALSE(writer.owned());
  stream.Rewind();
  GraphicRecord record;
  ASSERT_EQ(S_OK, record.Read(stream, nullptr));
  EXPECT_TRUE(record.owned());
  EXPECT_EQ(sizeof text, record.size());
  EXPECT_EQ(0, std::memcmp(record.data(), text, sizeof text));
  ASSERT_EQ(S_OK, record.Read(stream, nullptr));
  EXPECT_EQ(0u, record.size());
  // A zero count reads back as no data at all, not as an empty allocation.
  EXPECT_EQ(nullptr, record.data());
}

TEST(GraphicRecord, BlobSizeIsCappedAndMustBeThere) {
  {
    // One byte over the cap, the read fails after the 8 bytes of header and count, before any of
    // the 64 fill bytes and without owning anything.
    MemoryStream stream(RecordBytes().Header(1).U32(ULONG(kMaxRecordArrayBytes + 1)).Fill(64, 1).bytes());
    GraphicRecord record;
    EXPECT_EQ(E_FAIL, record.Read(stream, nullptr));
    EXPECT_EQ(8u, stream.Position());
    EXPECT_FALSE(record.owned());
  }
  {
    // Exactly the cap is accepted, but only 64 bytes follow, so the body runs short and the read
    // fails with nothing owned.
    MemoryStream stream(RecordBytes().Header(1).U32(ULONG(kMaxRecordArrayBytes)).Fill(64, 1).bytes());
    GraphicRecord record;
    EXPECT_EQ(E_FAIL, record.Read(stream, nullptr));
    EXPECT_FALSE(record.owned());
    EXPECT_EQ(nullptr, record.data());
  }
}

TEST(GraphicRecord, TakeObjectHandsTheBlobToTheCaller) {
  MemoryStream stream(RecordBytes().Header(1).U32(3).Raw("abc", 3).bytes());
  // This constructor reads a record straight from the stream.
  GraphicRecord record(stream);
  ASSERT_TRUE(record.owned());
  // TakeObject moves the blob out: the record no longer owns or shows it, and the caller frees it
  // with CHeapFree.
  void* bytes = record.TakeObject();
  EXPECT_FALSE(record.owned());
  EXPECT_EQ(nullptr, record.data());
  EXPECT_EQ(0, std::memcmp(bytes, "abc", 3));
  CHeapFree(bytes);
}

TEST(GraphicRecord, FailedBodyIsFollowedByAWordThatTheReaderSkips) {
  MemoryStream stream;
  GraphicRecord writer;
  // Writing a buffer record without a buffer fails with E_POINTER, yet the header and a zero word
  // are still written.
  EXPECT_EQ(E_POINTER, writer.Write(stream, kGeometryBufferRecord, kGraphicRecordVersion, nullptr, 0));
  EXPECT_EQ(RecordBytes().Header(2).U32(0).bytes(), stream.Bytes());

  // A node record whose size word is too small fails after its id; the word
  // after it is dropped and the next record reads as it should.
  MemoryStream read(RecordBytes()
                        .Header(3)
                        .U32(56)
                        .U32(50)
                        .U32(1)
                        .U32(0)
                        .Header(1)
                        .U32(2)
                        .Raw("ok", 2)
                        .bytes());
  GraphicRecord record;
  EXPECT_EQ(E_FAIL, record.Read(read, nullptr));
  EXPECT_EQ(nullptr, record.object());
  // 20 bytes are consumed: the 4-byte header and four u32 words, the last being the dropped word,
  // so the blob that follows is read next.
  EXPECT_EQ(20u, read.Position());
  ASSERT_EQ(S_OK, record.Read(read, nullptr));
  EXPECT_EQ(0, std::memcmp(record.data(), "ok", 2));
}

TEST(GraphicRecord, WholeRecordsReadFromAStreamThatDeliversByteByByte) {
  const char text[] = "trickle";
  MemoryStream written;
  GraphicRecord().Write(written, kBlobRecord, kGraphicRecordVersion, const_cast<char*>(text), sizeof text);
  // The stream hands out one byte per Read call, so GraphicRecord must keep reading until the
  // header, count and body are complete.
  TrickleStream stream(written.Bytes(), 1);
  GraphicRecord record;
  ASSERT_EQ(S_OK, record.Read(&stream, nullptr));
  EXPECT_EQ(0, std::memcmp(record.data(), text, sizeof text));
}

// A body of type 5 for the registration test: one u32, owned by the holder.
int g_destroyed = 0;
// Reads the u32 and the end byte into a new ULONG. On any failure it deletes the ULONG and leaves
// *object untouched, so a failed read hands out nothing.
HRESULT ReadWordBody(IStream* stream, USHORT, void** object, IMemAllocator*) {
  ULONG* word = new ULONG(0);
  HRESULT hr = ReadU32(stream, word);
  if (hr == S_OK) hr = ReadEndByte(stream);
  if (hr != S_OK) {
    delete word;
    return hr;
  }
  *object = word;
  return S_OK;
}
// Writes the word and then the end byte that ReadWordBody expects; only the end byte's result is
// returned.
HRESULT WriteWordBody(IStream* stream, const void* object) {
  WriteU32(stream, *static_cast<const ULONG*>(object));
  return WriteEndByte(stream);
}
// Counts each destruction, so the test can tell when the record frees what it holds.
void DestroyWord(void* object) {
  ++g_destroyed;
  delete static_cast<ULONG*>(object);
}

// Puts back the body that start-up registered for the render caches, which
// every later load of a document reads its caches through.
class RenderCacheBodyRestored {
 public:
  // Copies the registered body at construction and registers it back in the destructor. The copy
  // dereferences FindGraphicRecordBody's result, so the test checks that result is non-null before
  // building this.
  RenderCacheBodyRestored() : saved_(*FindGraphicRecordBody(kRenderCacheRecord)) {}
  ~RenderCacheBodyRestored() { RegisterGraphicRecordBody(kRenderCacheRecord, saved_); }

 private:
  const GraphicRecordBody saved_;
};

TEST(GraphicRecord, LaterTypesReadThroughTheirRegisteredBodies) {
  ASSERT_NE(nullptr, FindGraphicRecordBody(kRenderCacheRecord));
  const RenderCacheBodyRestored restored;
  g_destroyed = 0;
  const GraphicRecordBody body = {ReadWordBody, WriteWordBody, DestroyWord};
  // Registration is refused for the built-in buffer type, for type 8, and for a body lacking its
  // read and destroy functions; only type 5 with a full body is accepted.
  EXPECT_FALSE(RegisterGraphicRecordBody(kGeometryBufferRecord, body));
  EXPECT_FALSE(RegisterGraphicRecordBody(8, body));
  EXPECT_FALSE(RegisterGraphicRecordBody(kRenderCacheRecord, GraphicRecordBody{nullptr, WriteWordBody, nullptr}));
  ASSERT_TRUE(RegisterGraphicRecordBody(kRenderCacheRecord, body));

  ULONG word = 0xC0FFEE;
  MemoryStream stream;
  GraphicRecord writer;
  ASSERT_EQ(S_OK, writer.Write(stream, kRenderCacheRecord, kGraphicRecordVersion, &word, 0));
  // The registered writer puts out the type 5 header, the word and the end byte.
  EXPECT_EQ(RecordBytes().Header(5).U32(word).End().bytes(), stream.Bytes());
  stream.Rewind();
  {
    GraphicRecord record;
    ASSERT_EQ(S_OK, record.Read(stream, nullptr));
    EXPECT_TRUE(record.owned());
    EXPECT_EQ(word, *static_cast<ULONG*>(record.object()));
    // A new read frees what the holder owns before it reads on.
    stream.Rewind();
    ASSERT_EQ(S_OK, record.Read(stream, nullptr));
    EXPECT_EQ(1, g_destroyed);
  }
  // The second read destroyed the first word, and the record's destruction at the end of the scope
  // destroyed the second, bringing the count to 2.
  EXPECT_EQ(2, g_destroyed);
}

}  // namespace
