// RenderCache::Load over damaged documents, with the unified cache on. After
// every load the "GRAPHIC" allocator must be back at its baseline once the
// cache is gone.
//
// Byte 0 says what the rest is: 0 a whole document (a compound file with a
// "Display" storage; body 1 is loaded); 1 to 5 the content of one stream of
// a good cache in "Display/Cache1" ("Info", "L0-T1", "L0-T0", "L1-T1",
// "L2-T0"), stored through a compressed stream; 6 the content of
// "UnifiedCache" (an in-memory storage image) beside a good plain cache.
// Bit 3 loads with level mask 0x80 instead of 127.
//
// The seeds in corpus/render_cache: documents of the plain and the unified
// layout, and the streams of a cache (its Info record, node lists, buffer
// records, an image) under each selector.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/storage.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/graphics/graphic_allocator.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/graphics/render_cache_settings.h"
#include "services/obrant/graphics/render_cache_writer.h"
#include "services/obrant/graphics/unified_cache_store.h"
#include "services/obrant/startup.h"
#include "services/obrant/storage_helpers.h"

namespace {

constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
constexpr DWORD kDocumentMode = STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ;
constexpr DWORD kChildRead = STGM_SHARE_EXCLUSIVE | STGM_READ;

const char* const kStreamNames[] = {"Info", "L0-T1", "L0-T0", "L1-T1", "L2-T0", "UnifiedCache"};

FaceDescription Face(ULONG id, double z) {
  FaceDescription face;
  face.faceId = id;
  face.styleSlots[1] = id;
  face.hasBox = true;
  face.box.max = Vector3(1, 1, z);
  StripDescription strip;
  for (int i = 0; i < 5; ++i) {
    strip.positions.push_back(Vector3(i / 2, i % 2, z));
    strip.normals.push_back(Vector3(0, 0, 1));
    strip.textureParameters.push_back(float(i));
    strip.textureParameters.push_back(0.5f);
    strip.edgeFlags.push_back(BYTE(i));
  }
  face.strips.push_back(strip);
  face.strips.push_back(strip);
  return face;
}

// Every stream but the one the input replaces (skip: its selector).
RenderCacheDescription GoodCache(int skip) {
  RenderCacheDescription cache;
  cache.hasInfo = skip != 1;
  cache.info.box.max = Vector3(1, 1, 2);
  const struct {
    ULONG level, part;
    GeometryStreamForm form;
  } streams[] = {{0, 1, GeometryStreamForm::kNodeList},
                 {0, 0, GeometryStreamForm::kBufferRecords},
                 {1, 1, GeometryStreamForm::kNodeList},
                 {2, 0, GeometryStreamForm::kBufferRecords}};
  for (int i = 0; i < 4; ++i) {
    if (skip == i + 2) continue;
    GeometryStreamDescription stream;
    stream.level = streams[i].level;
    stream.part = streams[i].part;
    stream.form = streams[i].form;
    stream.faces = {Face(ULONG(i + 1), 0), Face(ULONG(i + 5), 1)};
    cache.streams.push_back(stream);
  }
  return cache;
}

void WriteRaw(IStorage* storage, const char* name, const uint8_t* data, size_t size) {
  GCompressedStream* stream = CreateCompressedStream(storage, name, TRUE);
  if (stream == nullptr) return;
  ULONG written = 0;
  if (size != 0) stream->Write(data, ULONG(size), &written);
  stream->Release();
}

// A document whose one stream holds the input.
ILockBytes* BuildDocument(int selector, const uint8_t* data, size_t size) {
  ILockBytes* bytes = nullptr;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes))) return nullptr;
  IStorage* root = nullptr;
  IStorage* display = nullptr;
  if (SUCCEEDED(StgCreateDocfileOnILockBytes(bytes, kCreate, 0, &root)) &&
      SUCCEEDED(root->CreateStorage(u"Display", kCreate, 0, 0, &display))) {
    WriteRenderCacheStorage(display, 1, GoodCache(selector), TRUE);
    IStorage* target = display;
    IStorage* cache = nullptr;
    if (selector <= 5) target = cache = OpenOrCreateStorage(display, "Cache1", TRUE);
    if (target != nullptr) WriteRaw(target, kStreamNames[selector - 1], data, size);
    if (cache != nullptr) {
      cache->Commit(STGC_DEFAULT);
      cache->Release();
    }
    display->Commit(STGC_DEFAULT);
    root->Commit(STGC_DEFAULT);
  }
  if (display != nullptr) display->Release();
  if (root != nullptr) root->Release();
  return bytes;
}

ILockBytes* DocumentOf(const uint8_t* data, size_t size) {
  ILockBytes* bytes = nullptr;
  if (FAILED(CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes))) return nullptr;
  ULONG written = 0;
  ULARGE_INTEGER zero{};
  if (size != 0) bytes->WriteAt(zero, data, ULONG(size), &written);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartServices();
  // The unified cache is a start-up setting; the target reads both layouts.
  TheRenderCacheSettings.useUnifiedCache = TRUE;
  CreateUnifiedCacheStore();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const int selector = data[0] & 7;
  const ULONG levelMask = (data[0] & 8) != 0 ? kEveryLevelOnce : 127;
  if (selector == 7) return 0;
  ILockBytes* bytes = selector == 0 ? DocumentOf(data + 1, size - 1) : BuildDocument(selector, data + 1, size - 1);
  if (bytes == nullptr) return 0;
  IStorage* root = nullptr;
  IStorage* display = nullptr;
  if (SUCCEEDED(StgOpenStorageOnILockBytes(bytes, nullptr, kDocumentMode, nullptr, 0, &root)))
    root->OpenStorage(u"Display", nullptr, kChildRead, nullptr, 0, &display);
  const ULONGLONG baseline = GraphicAllocator->bytesInUse();
  {
    RenderCache cache;
    cache.SetAllocator(GraphicAllocator);
    cache.Load(display, 1, levelMask, kLoadPartT0 | kLoadPartT1);
    // A repeated load gives back what it replaces.
    cache.Load(display, 1, levelMask, kLoadPartT0 | kLoadPartT1);
    cache.LodTolerance(2);
    cache.GetLevelFlags(10, 0);
    cache.MemorySize(FALSE, 10);
  }
  if (GraphicAllocator->bytesInUse() != baseline) std::abort();
  if (display != nullptr) display->Release();
  if (root != nullptr) root->Release();
  bytes->Release();
  return 0;
}
