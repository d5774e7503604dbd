/*
 * Implements the Graphic handle, which either owns a local RenderCache (kind kGraphicLocalCache)
 * or forwards its work to one IGraphicServer that every handle in the process shares. The static
 * server_ is made by the first handle that needs it and is counted by serverUseCount_. The atomic
 * instance count goes up whenever a handle is made, and CountInstance creates the graphic
 * allocator whenever it finds none; the last handle destroys the allocator. Most calls go to the
 * server when one exists, and otherwise answer from the local cache, or from serverData_ read as a
 * cache. OpenGraphicForDocument builds an activated local handle and loads it from a compound
 * file's Display storage.
 */
#include "services/obrant/graphics/graphic.h"

#include <cstring>
#include <new>

#include "platform/com_object.h"
#include "services/obrant/graphics/box3.h"
#include "services/obrant/graphics/face_strip_list.h"
#include "services/obrant/graphics/geometry_lock.h"
#include "services/obrant/graphics/graphic_allocator.h"
#include "services/obrant/graphics/graphic_strip_enumerator.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/jclass_loader.h"

// Counts live handles; the destructor that brings it to 0 destroys the allocator.
std::atomic<ULONG> Graphic::instanceCount_{0};
IGraphicServer* Graphic::server_ = nullptr;
// Counts the handles that hold a reference on server_; when it falls to 0 the pointer is dropped,
// so the next handle makes a new server.
ULONG Graphic::serverUseCount_ = 0;

namespace {

// The level masks GetInfo reports for levels of detail 0, 1 and 2.
constexpr ULONG kLevelBits[kRenderCacheLevels] = {4, 2, 1};

// list is a member pointer that chooses which level list to test. Example: lists at levels 0 and 2
// give 4 | 1 = 5.
ULONG LevelsWithList(const RenderCache& cache, GeometryNode* RenderCacheLevel::*list) {
  ULONG bits = 0;
  for (ULONG level = 0; level < kRenderCacheLevels; ++level) {
    const RenderCacheLevel* entry = cache.LevelOfDetail(level);
    if (entry != nullptr && entry->*list != nullptr) bits |= kLevelBits[level];
  }
  return bits;
}

// memcpy writes through out without requiring it to be aligned for the type.
void PutU32(void* out, ULONG value) { std::memcpy(out, &value, sizeof(value)); }
void PutF64(void* out, double value) { std::memcpy(out, &value, sizeof(value)); }

}  // namespace

void Graphic::CountInstance() {
  ++instanceCount_;
  // A failed allocator is tried again by the next handle. Once the services
  // run, another thread may make an allocator at the same time: making one
  // enters the allocator registry, which they share.
  if (GraphicAllocator == nullptr) {
    CriticalSectionLock lock(&GeometryLock, IsGeometryLockMade());
    CreateGraphicAllocator();
  }
}

Graphic::Graphic(ULONG kind, void* data, BOOL createLocal)
    : kind_(kind),
      data_(data),
      data2_(0),
      flags_(0),
      serverData_(nullptr),
      holdsServer_(false) {
  CountInstance();
  // If the cache cannot be made, the handle keeps the caller's kind and data and gets no server
  // either.
  if (createLocal) {
    RenderCache* cache = new (std::nothrow) RenderCache();
    if (cache != nullptr) {
      cache->SetAllocator(ThreadGraphicAllocator());
      data_ = cache;
      kind_ = kGraphicLocalCache;
    }
    return;
  }
  // The first handle that needs a server creates it, and later ones add a reference. holdsServer_
  // records that this handle owes a Release.
  if (server_ == nullptr) {
    void* server = nullptr;
    if (SUCCEEDED(JCreateInstance(CLSID_GraphicServer, nullptr, CLSCTX_INPROC_SERVER, IID_IGraphicServer, &server,
                                  TRUE)) &&
        server != nullptr) {
      server_ = static_cast<IGraphicServer*>(server);
      holdsServer_ = true;
    }
  } else {
    server_->AddRef();
    holdsServer_ = true;
  }
  if (holdsServer_) ++serverUseCount_;
}

Graphic::Graphic()
    : kind_(0),
      data_(nullptr),
      data2_(0),
      flags_(0),
      serverData_(nullptr),
      holdsServer_(false) {
  CountInstance();
}

Graphic::~Graphic() {
  // A local cache is deleted here; for other handles the server is asked to reset its data.
  if (kind_ == kGraphicLocalCache) {
    delete static_cast<RenderCache*>(data_);
    kind_ = 0;
    data_ = nullptr;
  } else {
    Reset();
  }
  if (holdsServer_ && server_ != nullptr) {
    server_->Release();
    if (--serverUseCount_ == 0) server_ = nullptr;
  }
  // The allocator goes only after the cache and the server reference have been released.
  if (--instanceCount_ == 0) DestroyGraphicAllocator();
}

HRESULT Graphic::QueryInterface(REFIID riid, void** ppv) {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<Graphic, IUnknown>(IID_IUnknown),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
}

ULONG Graphic::AddRef() { return refs_.AddRef(); }

ULONG Graphic::Release() {
  return refs_.Release([this] { delete this; });
}

HRESULT Graphic::SetKindAndData(ULONG kind, void* data) {
  kind_ = kind;
  data_ = data;
  return S_OK;
}

HRESULT Graphic::GetKindAndData(ULONG* kind, void** data) {
  if (kind != nullptr) *kind = kind_;
  if (data != nullptr) *data = data_;
  return S_OK;
}

HRESULT Graphic::GetFlags(ULONG* flags) {
  if (flags != nullptr) *flags = flags_;
  return S_OK;
}

HRESULT Graphic::SetFlag8() {
  flags_ |= kGraphicFlag8;
  return S_OK;
}

HRESULT Graphic::ClearFlag8() {
  flags_ &= ~kGraphicFlag8;
  return S_OK;
}

HRESULT Graphic::SetData(void* a, ULONG b) {
  serverData_ = a;
  // For a local handle, a replaces the cache pointer; GetData then returns it and the destructor
  // deletes it.
  if (kind_ == kGraphicLocalCache) data_ = a;
  data2_ = b;
  return S_OK;
}

HRESULT Graphic::GetData(void** a, ULONG* b) {
  if (a != nullptr) *a = kind_ == kGraphicLocalCache ? data_ : serverData_;
  if (b != nullptr) *b = data2_;
  return S_OK;
}

HRESULT Graphic::Reset() {
  if (server_ != nullptr) {
    void* serverData = serverData_;
    // A failing server leaves serverData_ and data2_ as they were, yet the call still reports
    // S_OK.
    if (FAILED(server_->ResetData(&serverData))) return S_OK;
  }
  serverData_ = nullptr;
  data2_ = 0;
  return S_OK;
}

HRESULT Graphic::Flush(ULONG, ULONG) {
  // kGraphicFlushing is set only while Reset runs.
  flags_ |= kGraphicFlushing;
  Reset();
  flags_ &= ~kGraphicFlushing;
  return S_OK;
}

HRESULT Graphic::GetReserved12(ULONG* out) {
  if (out != nullptr) *out = 0;
  return S_OK;
}

HRESULT Graphic::Activate() {
  // Only the change from inactive to active flushes, so a second Activate keeps the data.
  if ((flags_ & kGraphicActive) == 0) Flush(0, 0);
  flags_ |= kGraphicActive;
  return S_OK;
}

HRESULT Graphic::Deactivate() {
  if (flags_ & kGraphicActive) Flush(0, 0);
  flags_ &= ~kGraphicActive;
  return S_OK;
}

HRESULT Graphic::Load(IStorage* parent, ULONG cacheNumber, ULONG levelMask, ULONG partFlags) {
  if (kind_ == kGraphicLocalCache) {
    // A caller may have set kind 86 without a cache: there is nothing to load.
    RenderCache* cache = localCache();
    return cache != nullptr ? cache->Load(parent, cacheNumber, levelMask, partFlags) : E_UNEXPECTED;
  }
  if (server_ != nullptr) return server_->Load(this, parent, cacheNumber, levelMask, partFlags);
  return E_UNEXPECTED;
}

HRESULT Graphic::ServerCall16(ULONG a, ULONG b, ULONG c, ULONG d) {
  if (server_ != nullptr) return server_->ServerCall16(this, a, b, c, d);
  return E_UNEXPECTED;
}

RenderCache* Graphic::localCache() const {
  return kind_ == kGraphicLocalCache ? static_cast<RenderCache*>(data_) : nullptr;
}

RenderCache* Graphic::InfoCache() const {
  // For a handle without a local cache, serverData_ is read as a RenderCache.
  return static_cast<RenderCache*>(kind_ == kGraphicLocalCache ? data_ : serverData_);
}

HRESULT Graphic::GetInfo(ULONG what, void* out) {
  // server_ is process-wide, so once any handle holds a server, every handle's info comes from it,
  // local or not.
  if (server_ != nullptr) return server_->GetInfo(this, what, out);
  RenderCache* cache = InfoCache();
  if (cache == nullptr) return E_FAIL;
  // The checks run in this order: range, then the refused codes 3, 6, 9 and 10, then out. For
  // example, code 3 with out NULL gives E_INVALIDARG, not E_POINTER.
  if (what > kGraphicInfoLastCode) return E_INVALIDARG;
  switch (what) {
    case 3:
    case 6:
    case 9:
    case 10:
      return E_INVALIDARG;
    default:
      break;
  }
  if (out == nullptr) return E_POINTER;
  switch (what) {
    case kGraphicInfoMemorySize:
      PutU32(out, cache->MemorySize(FALSE, 10));
      break;
    case kGraphicInfoBox: {
      // A cache without a box reports a default-constructed Box3.
      const Box3 box = cache->box() != nullptr ? *cache->box() : Box3();
      std::memcpy(out, &box, sizeof(box));
      break;
    }
    case kGraphicInfoLevelFlags:
      PutU32(out, cache->GetLevelFlags(10, 0));
      break;
    case kGraphicInfoAuxiliary:
      std::memcpy(out, cache->auxiliary(), kCacheAuxiliaryBytes);
      break;
    case kGraphicInfoT0Levels:
      PutU32(out, LevelsWithList(*cache, &RenderCacheLevel::t0List));
      break;
    case kGraphicInfoLodScale:
    case kGraphicInfoLodScaleAgain:
      PutF64(out, cache->lodScale());
      break;
    case kGraphicInfoT1Levels:
      PutU32(out, LevelsWithList(*cache, &RenderCacheLevel::t1List));
      break;
    case kGraphicInfoZero:
      PutU32(out, 0);
      break;
    case kGraphicInfoParameterA:
      PutF64(out, cache->parameterA());
      break;
    case kGraphicInfoFaceCount:
      PutU32(out, CountGeometryNodes(FaceStripList(*cache)));
      break;
  }
  return S_OK;
}

HRESULT Graphic::ServerCall18(ULONG a, ULONG b) {
  if (server_ != nullptr) return server_->ServerCall18(this, a, b);
  return E_UNEXPECTED;
}

HRESULT Graphic::CreateEnumerator(ULONG reserved, GraphicStripEnumerator** out) {
  if (out == nullptr) return E_INVALIDARG;
  if (server_ != nullptr) return server_->CreateEnumerator(this, reserved, out);
  RenderCache* cache = localCache();
  if (cache == nullptr) return E_UNEXPECTED;
  // Out of memory is no error here: the caller finds no enumerator.
  *out = GraphicStripEnumerator::Create(this, cache);
  return S_OK;
}

// 0 is S_OK.
HRESULT Graphic::Reserved20() { return 0; }
HRESULT Graphic::Reserved21() { return Reserved20(); }
HRESULT Graphic::Reserved22() { return Reserved20(); }

// NULL when no allocator could be made.
JMemAllocator* Graphic::Allocator() { return GraphicAllocator; }

Graphic* OpenGraphicForDocument(const OLECHAR* path) {
  Graphic* graphic = new (std::nothrow) Graphic(0, nullptr, TRUE);
  if (graphic == nullptr) return nullptr;
  // A handle whose cache, or the cache's levels, could not be made for want
  // of memory would load nothing and pass for a handle of an empty cache.
  const RenderCache* cache = graphic->localCache();
  if (cache == nullptr || cache->LevelCount() < kRenderCacheLevels) {
    graphic->Release();
    return nullptr;
  }
  // Activate on a fresh handle flushes once and marks it active before any load.
  graphic->Activate();
  // With no path, the caller gets an active handle on an empty cache.
  if (path == nullptr) return graphic;
  ComRef<IStorage> root;
  ComRef<IStorage> display;
  // The root is opened transacted and read-only without denying others, and its Display child is
  // opened exclusively.
  if (SUCCEEDED(StgOpenStorage(path, nullptr, STGM_TRANSACTED | STGM_SHARE_DENY_NONE | STGM_READ, nullptr, 0,
                               root.Out())) &&
      root &&
      SUCCEEDED(root->OpenStorage(u"Display", nullptr, STGM_SHARE_EXCLUSIVE | STGM_READ, nullptr, 0, display.Out())) &&
      display) {
    // A cache that is missing or fails to load leaves the handle empty,
    // which is all a caller can be told here.
    graphic->Load(display.Get(), 0, kGraphicLoadAllLevels, kGraphicLoadBothParts);
  }
  return graphic;
}
