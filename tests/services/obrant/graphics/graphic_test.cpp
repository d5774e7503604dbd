// The graphic handle's own operations: counts, flags, data words, the flush
// on activation, GetInfo before any load, the server branches without a
// server, and the class-wide "GRAPHIC" allocator.
#include <gtest/gtest.h>

#include <cstring>

#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/graphic_strip_enumerator.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/startup.h"

namespace {

// A handle as the readers make one, released at scope end.
struct Handle {
  // Owns one reference, which the destructor releases once; copying is deleted so two Handles
  // never release the same reference.
  explicit Handle(Graphic* g) : graphic(g) {}
  ~Handle() {
    if (graphic != nullptr) graphic->Release();
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  Graphic* operator->() const { return graphic; }
  Graphic* graphic;
};

// Compares bytes with a default-constructed Box3, which is what GetInfo gives for the box before
// any load.
bool IsZeroBox(const Box3& box) {
  const Box3 zero;
  return std::memcmp(&box, &zero, sizeof(box)) == 0;
}

TEST(Graphic, NewHandleOwnsAnEmptyActiveCache) {
  Handle handle(OpenGraphicForDocument(nullptr));
  ASSERT_NE(nullptr, handle.graphic);
  EXPECT_EQ(1u, handle->refCount());
  ULONG kind = 0;
  void* data = nullptr;
  EXPECT_EQ(S_OK, handle->GetKindAndData(&kind, &data));
  // The handle from OpenGraphicForDocument reports kind 86 with its own local cache as data, and
  // that cache uses the class-wide allocator.
  EXPECT_EQ(86u, kind);
  EXPECT_EQ(handle->localCache(), data);
  ASSERT_NE(nullptr, handle->localCache());
  EXPECT_EQ(Graphic::Allocator(), handle->localCache()->allocator());
  ULONG flags = 0;
  EXPECT_EQ(S_OK, handle->GetFlags(&flags));
  EXPECT_EQ(kGraphicActive, flags);

  // 0xFFFF is a marker: an empty cache must overwrite both the face count and the T1 level count
  // with 0.
  ULONG value = 0xFFFF;
  EXPECT_EQ(S_OK, handle->GetInfo(kGraphicInfoFaceCount, &value));
  EXPECT_EQ(0u, value);
  value = 0xFFFF;
  EXPECT_EQ(S_OK, handle->GetInfo(kGraphicInfoT1Levels, &value));
  EXPECT_EQ(0u, value);
  // The memory size of an empty cache is the cache object alone, kRenderCacheObjectBytes.
  EXPECT_EQ(S_OK, handle->GetInfo(kGraphicInfoMemorySize, &value));
  EXPECT_EQ(kRenderCacheObjectBytes, value);
  // The box starts non-zero, so the check shows GetInfo overwrote all of it.
  Box3 box(Vector3(1, 2, 3));
  EXPECT_EQ(S_OK, handle->GetInfo(kGraphicInfoBox, &box));
  EXPECT_TRUE(IsZeroBox(box));
}

TEST(Graphic, GetInfoRefusesCodesWithoutAnAnswer) {
  Handle handle(OpenGraphicForDocument(nullptr));
  ASSERT_NE(nullptr, handle.graphic);
  // Codes without an answer fail with E_INVALIDARG and leave the out, still 0xABCD, untouched; 15
  // and 0xFFFFFFFF fail the same way.
  for (ULONG what : {3u, 6u, 9u, 10u, 15u, 0xFFFFFFFFu}) {
    ULONG value = 0xABCD;
    EXPECT_EQ(E_INVALIDARG, handle->GetInfo(what, &value)) << what;
    EXPECT_EQ(0xABCDu, value) << what;
  }
  for (ULONG what = 0; what <= kGraphicInfoLastCode; ++what) {
    // Every answering code checks its out and fails with E_POINTER on null; the four unanswered
    // codes are skipped here.
    if (what != 3 && what != 6 && what != 9 && what != 10) {
      EXPECT_EQ(E_POINTER, handle->GetInfo(what, nullptr)) << what;
    }
  }
}

TEST(Graphic, AnswersIUnknownAlone) {
  Handle handle(OpenGraphicForDocument(nullptr));
  ASSERT_NE(nullptr, handle.graphic);
  void* out = nullptr;
  // A successful QueryInterface adds a reference, raising the count to 2, which the Release below
  // gives back.
  EXPECT_EQ(S_OK, handle->QueryInterface(IID_IUnknown, &out));
  EXPECT_EQ(static_cast<IUnknown*>(handle.graphic), out);
  EXPECT_EQ(2u, handle->refCount());
  EXPECT_EQ(1u, handle->Release());
  out = &out;
  // On failure the out is set to null, even though it held a non-null value before.
  EXPECT_EQ(E_NOINTERFACE, handle->QueryInterface(IID_IStorage, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(E_POINTER, handle->QueryInterface(IID_IUnknown, nullptr));
  EXPECT_EQ(2u, handle->AddRef());
  EXPECT_EQ(1u, handle->Release());
}

TEST(Graphic, ReleaseOfTheLastReferenceDestroysTheHandleAndItsCache) {
  // InstanceCount counts every live handle, so it rises by one here and falls back on the last
  // Release.
  const ULONG before = Graphic::InstanceCount();
  Graphic* graphic = OpenGraphicForDocument(nullptr);
  ASSERT_NE(nullptr, graphic);
  EXPECT_EQ(before + 1, Graphic::InstanceCount());
  EXPECT_EQ(0u, graphic->Release());
  EXPECT_EQ(before, Graphic::InstanceCount());
  // The handles of the GraphicArray keep the allocator.
  EXPECT_LE(kGraphicArrayLength, Graphic::InstanceCount());
  EXPECT_NE(nullptr, Graphic::Allocator());
}

TEST(Graphic, FlagsAndDataWords) {
  Handle handle(new Graphic(0, nullptr, FALSE));
  // SetFlag8 and ClearFlag8 set and clear kGraphicFlag8 alone; a handle built with FALSE shows no
  // other flag.
  EXPECT_EQ(S_OK, handle->SetFlag8());
  ULONG flags = 0;
  handle->GetFlags(&flags);
  EXPECT_EQ(kGraphicFlag8, flags);
  EXPECT_EQ(S_OK, handle->ClearFlag8());
  handle->GetFlags(&flags);
  EXPECT_EQ(0u, flags);

  int word = 0;
  EXPECT_EQ(S_OK, handle->SetData(&word, 5));
  void* a = nullptr;
  ULONG b = 0;
  EXPECT_EQ(S_OK, handle->GetData(&a, &b));
  EXPECT_EQ(&word, a);
  EXPECT_EQ(5u, b);
  // kind and data start at 1 and non-null, so the check shows GetKindAndData wrote both.
  ULONG kind = 1;
  void* data = &kind;
  handle->GetKindAndData(&kind, &data);
  EXPECT_EQ(0u, kind);
  EXPECT_EQ(nullptr, data);  // a handle without a cache keeps its data apart
  // Reset zeroes both data words.
  EXPECT_EQ(S_OK, handle->Reset());
  handle->GetData(&a, &b);
  EXPECT_EQ(nullptr, a);
  EXPECT_EQ(0u, b);
  ULONG reserved = 9;
  EXPECT_EQ(S_OK, handle->GetReserved12(&reserved));
  EXPECT_EQ(0u, reserved);
  // The three reserved entries of the table.
  IGraphic* table = handle.graphic;
  EXPECT_EQ(0, table->Reserved20());
  EXPECT_EQ(0, table->Reserved21());
  EXPECT_EQ(0, table->Reserved22());

  EXPECT_EQ(S_OK, handle->SetKindAndData(7, &word));
  handle->GetKindAndData(&kind, &data);
  EXPECT_EQ(7u, kind);
  EXPECT_EQ(&word, data);
  // Puts kind and data back to 0 and null, the values the new handle reported, before the Handle
  // releases it.
  EXPECT_EQ(S_OK, handle->SetKindAndData(0, nullptr));
}

TEST(Graphic, DataWordsOfALocalCacheHandle) {
  Handle handle(OpenGraphicForDocument(nullptr));
  ASSERT_NE(nullptr, handle.graphic);
  RenderCache* cache = handle->localCache();
  EXPECT_EQ(S_OK, handle->SetData(cache, 5));
  void* a = nullptr;
  ULONG b = 0;
  handle->GetData(&a, &b);
  EXPECT_EQ(cache, a);
  EXPECT_EQ(5u, b);
  // Reset clears the second word and the server data; the cache stays.
  handle->Reset();
  handle->GetData(&a, &b);
  EXPECT_EQ(cache, a);
  EXPECT_EQ(0u, b);
}

TEST(Graphic, ActivationFlushesOnlyOnAChange) {
  // A Flush resets the data words, which shows whether one ran.
  Handle handle(new Graphic(0, nullptr, FALSE));
  int word = 0;
  struct Step {
    // Each step names the member to call, the second data word set just before the call, the word
    // expected after it and the flags expected.
    HRESULT (Graphic::*call)();
    ULONG before;  // data2 set before the call
    ULONG after;   // data2 after it
    ULONG flags;
  } steps[] = {
      {&Graphic::Activate, 5, 0, kGraphicActive},
      {&Graphic::Activate, 6, 6, kGraphicActive},
      {&Graphic::Deactivate, 7, 0, 0},
      {&Graphic::Deactivate, 8, 8, 0},
  };
  // Activating the inactive new handle flushes (5 becomes 0 and the pointer null), and activating
  // again keeps 6. The first Deactivate flushes 7 away, and the second keeps 8.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.before);
    handle->SetData(&word, step.before);
    EXPECT_EQ(S_OK, (handle.graphic->*step.call)());
    void* a = nullptr;
    ULONG b = 0;
    handle->GetData(&a, &b);
    EXPECT_EQ(step.after, b);
    // A flush clears the pointer along with the word, so the pointer must be null exactly when the
    // word is 0.
    EXPECT_EQ(step.after != 0 ? static_cast<void*>(&word) : nullptr, a);
    ULONG flags = 0;
    handle->GetFlags(&flags);
    EXPECT_EQ(step.flags, flags);
  }
  handle->SetData(&word, 3);
  EXPECT_EQ(S_OK, handle->Flush(1, 2));
  ULONG flags = 0xFF;
  handle->GetFlags(&flags);
  EXPECT_EQ(0u, flags);  // the flushing flag lasts only while the Flush runs
}

TEST(Graphic, WithoutServerTheServerBranchesAreUnexpected) {
  // No GraphicServer is registered: the class cache finds none.
  Handle handle(new Graphic(0, nullptr, FALSE));
  // Without a server, Load, both server calls and CreateEnumerator with an out all give
  // E_UNEXPECTED. CreateEnumerator checks for a null out first and gives E_INVALIDARG.
  EXPECT_EQ(nullptr, Graphic::Server());
  EXPECT_EQ(E_UNEXPECTED, handle->Load(nullptr, 1, kGraphicLoadAllLevels, kGraphicLoadBothParts));
  EXPECT_EQ(E_UNEXPECTED, handle->ServerCall16(1, 2, 3, 4));
  EXPECT_EQ(E_UNEXPECTED, handle->ServerCall18(1, 2));
  GraphicStripEnumerator* enumerator = nullptr;
  EXPECT_EQ(E_INVALIDARG, handle->CreateEnumerator(0, nullptr));
  EXPECT_EQ(E_UNEXPECTED, handle->CreateEnumerator(0, &enumerator));
  EXPECT_EQ(nullptr, enumerator);
  ULONG value = 0;
  // GetInfo on a handle with neither a cache nor server data fails with E_FAIL.
  EXPECT_EQ(E_FAIL, handle->GetInfo(kGraphicInfoFaceCount, &value));
  // A local-cache handle answers Load itself, and refuses a NULL out first.
  Handle local(OpenGraphicForDocument(nullptr));
  ASSERT_NE(nullptr, local.graphic);
  EXPECT_EQ(E_INVALIDARG, local->CreateEnumerator(0, nullptr));
  EXPECT_EQ(E_FAIL, local->Load(nullptr, 1, kGraphicLoadAllLevels, kGraphicLoadBothParts));
  EXPECT_EQ(E_UNEXPECTED, local->ServerCall16(1, 2, 3, 4));
}

TEST(Graphic, AHandleWithoutCacheAnswersFromTheServerData) {
  // A standalone cache gets a box, an LOD scale of 0.5 and zeroed auxiliary bytes, and then serves
  // as the handle's server data.
  RenderCache* cache = new RenderCache();
  const Box3 box(Vector3(1, 2, 3));
  const BYTE auxiliary[kCacheAuxiliaryBytes] = {};
  ASSERT_EQ(S_OK, cache->SetInfo(&box, 0.5, auxiliary, 4.0, 0.0));
  {
    Handle handle(new Graphic(0, nullptr, FALSE));
    handle->SetData(cache, 0);
    double scale = 0;
    EXPECT_EQ(S_OK, handle->GetInfo(kGraphicInfoLodScale, &scale));
    EXPECT_EQ(0.5, scale);
    Box3 out;
    EXPECT_EQ(S_OK, handle->GetInfo(kGraphicInfoBox, &out));
    // The box comes back with the max.z of 3 from the vector it was built from.
    EXPECT_EQ(3.0, out.max.z);
    // Its kind is not 86: it makes no enumerator over that cache.
    GraphicStripEnumerator* enumerator = nullptr;
    EXPECT_EQ(E_UNEXPECTED, handle->CreateEnumerator(0, &enumerator));
  }
  // Deleted only after the scope has released the handle that points at it.
  delete cache;
}

TEST(Graphic, ConstructorWithLocalCacheReplacesKindAndData) {
  int word = 0;
  Handle handle(new Graphic(5, &word, TRUE));
  // With TRUE as the last argument, the kind 5 and data passed in are replaced by 86 and the local
  // cache.
  EXPECT_EQ(86u, handle->kind());
  ULONG kind = 0;
  void* data = nullptr;
  handle->GetKindAndData(&kind, &data);
  EXPECT_EQ(handle->localCache(), data);
  ULONG flags = 0xFF;
  handle->GetFlags(&flags);
  EXPECT_EQ(0u, flags);  // only OpenGraphicForDocument activates
}

TEST(Graphic, TheFirstHandleMakesTheAllocatorAndTheLastDestroysIt) {
  // Start-up built the GraphicArray, whose first handle made the allocator.
  ASSERT_LE(kGraphicArrayLength, Graphic::InstanceCount());
  ASSERT_NE(nullptr, Graphic::Allocator());
  // The allocator's blocks are 0x800000 bytes and its map is named GRAPHIC.
  EXPECT_EQ(0x800000u, Graphic::Allocator()->blockSize());
  EXPECT_STREQ("GRAPHIC", Graphic::Allocator()->mapName());
  // StopServices drops every handle, the GraphicArray's included, so the count reaches 0 and the
  // allocator goes with the last handle.
  StopServices();
  EXPECT_EQ(0u, Graphic::InstanceCount());
  EXPECT_EQ(nullptr, Graphic::Allocator());
  {
    // The first new handle makes the allocator again, and the second shares it.
    Handle first(new Graphic());
    EXPECT_EQ(1u, Graphic::InstanceCount());
    EXPECT_NE(nullptr, Graphic::Allocator());
    Handle second(new Graphic());
    EXPECT_EQ(2u, Graphic::InstanceCount());
  }
  // Both Handles were released at the end of the scope, and the last release destroyed the
  // allocator.
  EXPECT_EQ(0u, Graphic::InstanceCount());
  EXPECT_EQ(nullptr, Graphic::Allocator());
  // StartServices rebuilds the GraphicArray, so later tests find the handles and allocator that
  // start-up made.
  StartServices();
  EXPECT_EQ(kGraphicArrayLength, Graphic::InstanceCount());
  EXPECT_NE(nullptr, Graphic::Allocator());
}

}  // namespace
