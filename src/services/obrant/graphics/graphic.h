// Graphic: the reference-counted display handle of one body. A handle that
// does work owns a local RenderCache (kind 86), which Load fills from a
// document; GetInfo answers questions about it and CreateEnumerator walks its
// face strips. Operations the handle cannot serve itself go to the optional
// shared GraphicServer; there is none in this system, so they give
// E_UNEXPECTED.
//
// The "GRAPHIC" allocators hold the vertex arrays of every render cache: the
// first handle makes GraphicAllocator, the last one destroys it with the
// thread arenas; a local cache takes the arena of the thread that made it.
// The instance count is atomic, so that readers make and release their
// handles of local caches on several threads at once without a lock; the
// start-up's graphic array holds handles from start-up to teardown, so that
// while the services run the count never reaches zero and GraphicAllocator
// is neither made nor destroyed under a reader's feet. The
// server's counts take none: handles that use the server are made and
// released on one thread at a time.
#pragma once

#include <atomic>

#include "platform/com_object.h"
#include "services/obrant/graphics/igraphic.h"
#include "services/obrant/graphics/igraphic_server.h"

class JMemAllocator;
class RenderCache;

class Graphic final : public IGraphic {
 public:
  // Count 1, the given kind and data, not active. With createLocal the
  // handle gets a new empty RenderCache in the thread's "GRAPHIC" allocator
  // and kind 86; when the cache cannot be made it keeps kind and data.
  // Without it the handle asks for the GraphicServer.
  Graphic(ULONG kind, void* data, BOOL createLocal);
  // Kind 0, no data, no server: the handles of the GraphicArray.
  Graphic();
  // Kind 86: the cache is destroyed. Otherwise Reset, and the server
  // reference this handle took is given back.
  ~Graphic();
  Graphic(const Graphic&) = delete;
  Graphic& operator=(const Graphic&) = delete;

  // IID_IUnknown alone; E_POINTER for a NULL ppv.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  // At 0 the handle is deleted. A count already 0 is left alone.
  ULONG Release() override;

  // Stores both; nothing is released or created.
  HRESULT SetKindAndData(ULONG kind, void* data) override;
  // Outputs may be NULL.
  HRESULT GetKindAndData(ULONG* kind, void** data) override;
  HRESULT GetFlags(ULONG* flags) override;
  HRESULT SetFlag8() override;
  HRESULT ClearFlag8() override;
  // server data := a (and for kind 86 data := a, without releasing the old
  // cache); data2 := b.
  HRESULT SetData(void* a, ULONG b) override;
  // Kind 86: (data, data2); otherwise (server data, data2). Outputs may be
  // NULL.
  HRESULT GetData(void** a, ULONG* b) override;
  // Clears the server data and data2, after the server's ResetData when
  // there is a server (a failing one leaves them). Always S_OK.
  HRESULT Reset() override;
  HRESULT Flush(ULONG a, ULONG b) override;
  HRESULT GetReserved12(ULONG* out) override;
  // Flush when the active flag changes.
  HRESULT Activate() override;
  HRESULT Deactivate() override;
  // Kind 86: RenderCache::Load on the local cache. Otherwise the server's,
  // or E_UNEXPECTED.
  HRESULT Load(IStorage* parent, ULONG cacheNumber, ULONG levelMask, ULONG partFlags) override;
  // The server's, or E_UNEXPECTED.
  HRESULT ServerCall16(ULONG a, ULONG b, ULONG c, ULONG d) override;
  // See GraphicInfoCode. The server's when there is one. E_FAIL without a
  // cache, E_INVALIDARG for a code above 14 and for 3, 6, 9 and 10, E_POINTER
  // for a NULL out.
  HRESULT GetInfo(ULONG what, void* out) override;
  // The server's, or E_UNEXPECTED.
  HRESULT ServerCall18(ULONG a, ULONG b) override;
  // E_INVALIDARG for a NULL out; the server's when there is one;
  // E_UNEXPECTED for a kind other than 86. Otherwise S_OK with a new
  // enumerator over the local cache in *out, NULL when memory ran out.
  HRESULT CreateEnumerator(ULONG reserved, GraphicStripEnumerator** out) override;
  // 0.
  HRESULT Reserved20() override;
  HRESULT Reserved21() override;
  HRESULT Reserved22() override;

  ULONG refCount() const { return refs_.Value(); }
  ULONG kind() const { return kind_; }
  // The local cache of a kind-86 handle, else NULL.
  RenderCache* localCache() const;

  // The class-wide state.
  static ULONG InstanceCount() { return instanceCount_.load(); }
  // The "GRAPHIC" allocator, NULL while no handle lives or when it could not
  // be made.
  static JMemAllocator* Allocator();
  static IGraphicServer* Server() { return server_; }

 private:
  static void CountInstance();
  // The cache GetInfo answers from: data for kind 86, else the server data.
  RenderCache* InfoCache() const;

  // A count already at 0 belongs to a handle that is being destroyed, or to
  // a caller's extra Release: destroying it again would free it twice.
  RefCount<PlainCount, 1, ReleaseAtZero::kIgnore> refs_;
  ULONG kind_;
  void* data_;
  ULONG data2_;
  ULONG flags_;
  void* serverData_;
  // Set when this handle's constructor took a server reference: only such a
  // handle gives one back.
  bool holdsServer_;

  static std::atomic<ULONG> instanceCount_;
  static IGraphicServer* server_;
  static ULONG serverUseCount_;
};

// A new handle with a local cache, activated, reference count 1, owned by the
// caller; NULL when none can be made, also when memory runs out for its
// cache. With a path the document's "Display" storage is opened (read-only,
// transacted, deny-none) and cache 0 loaded; a file or storage that cannot
// be opened leaves the handle empty.
Graphic* OpenGraphicForDocument(const OLECHAR* path);

// The GraphicArray: 32 handles made by the default constructor at start-up,
// in order, and destroyed at teardown, last first. Its first handle makes the
// "GRAPHIC" allocator before the allocator settings are read; nothing else
// uses them.
constexpr ULONG kGraphicArrayLength = 32;
void BuildGraphicArray();
void DestroyGraphicArray();
