/*
 * Builds compound-file test documents whose "Display" storage holds render-cache streams made by
 * the system's own writers, each passed through WrittenBytes so that it lands compressed.
 * RenderCacheDocument wraps a CompoundFileBuilder, and every method prefixes its path with
 * "Display/". OpenDocument opens the built bytes as the readers do. InfoRecordBytes lays out Info
 * records by hand, and QuadFace, FaceStream and FullCache make small geometry descriptions.
 */
#include "tests/support/render_cache_writer.h"

#include <gtest/gtest.h>

#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/graphics/render_cache_record.h"
#include "tests/support/record_bytes.h"

namespace vnf_test {

namespace {

constexpr DWORD kDocumentMode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;  // 0x10040
constexpr DWORD kChildReadMode = STGM_SHARE_EXCLUSIVE | STGM_READ;                  // 0x10

std::string DisplayPath(const std::string& path) { return "Display/" + path; }

}  // namespace

// The compressed stream gets one reference from AddRef and gives it up after Commit. The memory's
// bytes are taken only once write and Commit have both been checked for S_OK.
std::vector<uint8_t> WrittenBytes(const std::function<HRESULT(IStream*)>& write, bool compressed) {
  MemoryStream memory;
  if (compressed) {
    GCompressedStream* stream = new GCompressedStream(memory.get());
    stream->AddRef();
    EXPECT_EQ(S_OK, write(stream));
    EXPECT_EQ(S_OK, stream->Commit(STGC_DEFAULT));
    stream->Release();
  } else {
    EXPECT_EQ(S_OK, write(memory.get()));
  }
  return memory.Bytes();
}

std::vector<uint8_t> CompressedBytes(const std::vector<uint8_t>& raw) {
  return WrittenBytes(
      [&raw](IStream* stream) {
        ULONG written = 0;
        // An empty input skips Write, so the result is whatever the compressed stream commits for
        // no data.
        return raw.empty() ? S_OK : stream->Write(raw.data(), ULONG(raw.size()), &written);
      },
      true);
}

std::vector<uint8_t> InfoRecordBytes(ULONG formatTag, const CacheInfoDescription& info) {
  RecordBytes bytes;
  bytes.Header(kRenderCacheRecord, info.version).U32(formatTag);
  // Without a box the record carries a default Box3, so the field layout does not depend on
  // hasBox.
  const Box3 box = info.hasBox ? info.box : Box3();
  if (formatTag == kRenderCacheFormatTag || formatTag == kOlderRenderCacheFormatTag)
    bytes.F64(box.min.x).F64(box.min.y).F64(box.min.z).F64(box.max.x).F64(box.max.y).F64(box.max.z);
  bytes.F64(info.lodScale);
  // auxiliary goes out low byte first: 0x0102 gives 02 01 followed by six zero bytes.
  for (int i = 0; i < 8; ++i) bytes.U8(BYTE(info.auxiliary >> (8 * i)));
  if (formatTag == kRenderCacheFormatTag) bytes.F64(info.parameterA).F64(info.parameterB);
  bytes.End();
  return bytes.bytes();
}

// Adds "Display" first, so even a document with no caches has the storage that OpenDocument opens.
RenderCacheDocument::RenderCacheDocument() { builder_.Storage("Display"); }

RenderCacheDocument& RenderCacheDocument::Cache(ULONG number, const RenderCacheDescription& cache) {
  char name[kCacheNameChars];
  FormatCacheStorageName(name, number);
  // The name is copied out because the same buffer is reused below for each geometry stream's
  // name.
  const std::string storage = name;
  builder_.Storage(DisplayPath(storage));
  if (cache.hasInfo)
    builder_.Stream(DisplayPath(storage + "/" + kCacheInfoStreamName),
                    WrittenBytes([&](IStream* s) { return WriteCacheInfoRecord(s, cache.info); }, true));
  for (const GeometryStreamDescription& stream : cache.streams) {
    FormatGeometryStreamName(name, stream.level, stream.part);
    builder_.Stream(DisplayPath(storage + "/" + name),
                    WrittenBytes([&](IStream* s) { return WriteGeometryStream(s, stream); }, true));
  }
  return *this;
}

RenderCacheDocument& RenderCacheDocument::UnifiedCache(const std::vector<NumberedRenderCache>& caches) {
  builder_.Stream(DisplayPath(kUnifiedCacheStreamName),
                  WrittenBytes([&](IStream* s) { return WriteUnifiedCacheImage(s, caches); }, true));
  return *this;
}

RenderCacheDocument& RenderCacheDocument::DisplayStream(const std::string& path, const std::vector<uint8_t>& content,
                                                        bool compress) {
  builder_.Stream(DisplayPath(path), compress ? CompressedBytes(content) : content);
  return *this;
}

RenderCacheDocument& RenderCacheDocument::DisplayStorage(const std::string& path) {
  builder_.Storage(DisplayPath(path));
  return *this;
}

OpenedDocument OpenDocument(const std::vector<uint8_t>& bytes) {
  OpenedDocument document;
  // With a null handle and TRUE, the lock bytes allocate their own memory and free it when
  // released; the document's bytes are then written at offset 0.
  EXPECT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, document.bytes.Out()));
  ULONG written = 0;
  ULARGE_INTEGER zero{};
  EXPECT_EQ(S_OK, document.bytes->WriteAt(zero, bytes.data(), ULONG(bytes.size()), &written));
  EXPECT_EQ(S_OK, StgOpenStorageOnILockBytes(document.bytes.Get(), nullptr, kDocumentMode, nullptr, 0,
                                              document.root.Out()));
  // display is opened only when the root opened. A failed OpenStorage leaves it null without a
  // test failure, which is how a file with no "Display" shows.
  if (document.root)
    document.root->OpenStorage(u"Display", nullptr, kChildReadMode, nullptr, 0, document.display.Out());
  return document;
}

FaceDescription QuadFace(ULONG faceId, const Vector3& origin, BYTE edgeFlags) {
  FaceDescription face;
  face.faceId = faceId;
  StripDescription strip;
  const double corners[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
  for (const auto& corner : corners) {
    // With origin (2, 3, 5) the positions are (2,3,5), (3,3,5), (2,4,5), (3,4,5).
    strip.positions.push_back(Vector3(origin.x + corner[0], origin.y + corner[1], origin.z));
    strip.normals.push_back(Vector3(0, 0, 1));
    strip.textureParameters.push_back(float(corner[0]));
    strip.textureParameters.push_back(float(corner[1]));
    strip.edgeFlags.push_back(edgeFlags);
  }
  face.strips.push_back(strip);
  return face;
}

GeometryStreamDescription FaceStream(ULONG level, ULONG part, const std::vector<FaceDescription>& faces,
                                     GeometryStreamForm form) {
  GeometryStreamDescription stream;
  stream.level = level;
  stream.part = part;
  stream.form = form;
  stream.faces = faces;
  return stream;
}

RenderCacheDescription FullCache() {
  RenderCacheDescription cache;
  cache.info.box = Box3(Vector3(0, 0, 0));
  cache.info.box.max = Vector3(1, 1, 1);
  for (ULONG level = 0; level < kRenderCacheLevels; ++level)
    for (ULONG part = 0; part < 2; ++part)
      cache.streams.push_back(FaceStream(level, part, {QuadFace(10 * level + part + 1, Vector3(0, 0, double(level)))}));
  return cache;
}

}  // namespace vnf_test
