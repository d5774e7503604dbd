// An in-process server for the tests: class factories that count what their
// callers do with them.
#include "tests/support/test_server/test_server.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "services/obrant/graphics/box3.h"
#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/igraphic_server.h"
#include "services/obrant/graphics/render_cache.h"
#include "services/obrant/styles/idisplay_style_library.h"

namespace {

std::atomic<LONG> g_getClassObjectCalls{0};
std::atomic<LONG> g_createInstanceCalls{0};
std::atomic<LONG> g_serverLocks{0};
std::atomic<LONG> g_factoryReferences{0};
std::atomic<LONG> g_liveObjects{0};
std::atomic<LONG> g_releaseOnReset{-1};

// What a caller of IGraphic::GetInfo passes for each code: what a handle with
// a cache of its own writes there. 0 for the codes that answer nothing.
size_t GraphicInfoSize(ULONG what) {
  switch (what) {
    case kGraphicInfoMemorySize:
    case kGraphicInfoLevelFlags:
    case kGraphicInfoT0Levels:
    case kGraphicInfoT1Levels:
    case kGraphicInfoZero:
    case kGraphicInfoFaceCount:
      return sizeof(ULONG);
    case kGraphicInfoBox:
      return sizeof(Box3);
    case kGraphicInfoAuxiliary:
      return kCacheAuxiliaryBytes;
    case kGraphicInfoLodScale:
    case kGraphicInfoLodScaleAgain:
    case kGraphicInfoParameterA:
      return sizeof(double);
    default:
      return 0;
  }
}

// The IUnknown of every object the server makes: IUnknown and the one
// interface iid, a count of its own, and a place among the live objects.
template <class Derived, class Interface>
class ServedObject : public Interface {
 public:
  explicit ServedObject(REFIID iid) : iid_(iid) { ++g_liveObjects; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid != IID_IUnknown && riid != iid_) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++references_); }
  ULONG Release() override {
    const LONG left = --references_;
    if (left == 0) {
      --g_liveObjects;
      delete static_cast<Derived*>(this);
    }
    return ULONG(left);
  }

 private:
  std::atomic<LONG> references_{0};
  const IID iid_;
};

// Hands out a new object, made by make, through its QueryInterface.
template <class Make>
HRESULT CreateServed(IUnknown* outer, REFIID riid, void** ppv, Make make) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (outer != nullptr) return CLASS_E_NOAGGREGATION;
  ++g_createInstanceCalls;
  auto* object = make();
  object->AddRef();
  const HRESULT hr = object->QueryInterface(riid, ppv);
  object->Release();
  return hr;
}

class TestObject final : public ServedObject<TestObject, ITestObject> {
 public:
  explicit TestObject(REFCLSID clsid) : ServedObject(IID_ITestObject), clsid_(clsid) {}

  HRESULT GetClassId(CLSID* clsid) override {
    *clsid = clsid_;
    return S_OK;
  }

 private:
  CLSID clsid_;
};

class TestFactory : public IClassFactory {
 public:
  explicit TestFactory(REFCLSID clsid) : clsid_(clsid) {}

  const CLSID& ClassId() const { return clsid_; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_IClassFactory) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  // The factories are static: their references are only counted.
  ULONG AddRef() override { return ULONG(++g_factoryReferences); }
  ULONG Release() override { return ULONG(--g_factoryReferences); }
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return CreateServed(outer, riid, ppv, [this] { return new TestObject(clsid_); });
  }
  HRESULT LockServer(BOOL lock) override {
    g_serverLocks += lock ? 1 : -1;
    return S_OK;
  }

 private:
  CLSID clsid_;
};

// The factory of a class whose objects are made without arguments.
template <class Object>
class ObjectFactory final : public TestFactory {
 public:
  explicit ObjectFactory(REFCLSID clsid) : TestFactory(clsid) {}
  HRESULT CreateInstance(IUnknown* outer, REFIID riid, void** ppv) override {
    return CreateServed(outer, riid, ppv, [] { return new Object; });
  }
};

// The library of the test style-library server: it counts its loads and
// reports the count as its opaque attribute; everything else is refused.
class TestStyleLibrary final : public ServedObject<TestStyleLibrary, IDisplayStyleLibrary> {
 public:
  TestStyleLibrary() : ServedObject(IID_IDisplayStyleLibrary) {}

  HRESULT GetAttribute(ULONG id, void** out) override {
    if (out == nullptr) return E_INVALIDARG;
    *out = id == kStyleLibraryOpaque ? reinterpret_cast<void*>(uintptr_t(loads_)) : nullptr;
    return id == kStyleLibraryOpaque ? S_OK : E_NOTIMPL;
  }
  HRESULT SetAttribute(ULONG, void*) override { return E_NOTIMPL; }
  HRESULT Load(IStorage* styles, ULONG) override {
    if (styles != nullptr) ++loads_;
    return S_OK;
  }
  HRESULT Save(IStorage*, ULONG) override { return E_NOTIMPL; }
  HRESULT AddStyle(ULONG, const char*, ULONG, void*, StyleEntry**) override { return E_NOTIMPL; }
  HRESULT ModifyStyle(StyleEntry*, ULONG, void*) override { return E_NOTIMPL; }
  HRESULT RemoveStyle(StyleEntry*) override { return E_NOTIMPL; }
  HRESULT RenameStyle(StyleEntry*, const char*) override { return E_NOTIMPL; }
  HRESULT FindStyleByName(const char*, StyleEntry**) override { return E_FAIL; }
  HRESULT FindStyleById(ULONG, StyleEntry**) override { return E_FAIL; }
  HRESULT GetStyleInfo(StyleEntry*, StyleInfo*, ULONG) override { return E_NOTIMPL; }
  HRESULT GetStyleInfoById(ULONG, StyleInfo*, ULONG) override { return E_FAIL; }
  HRESULT Reserved15(void*, void*) override { return E_NOTIMPL; }
  HRESULT Reserved16(void*, void*) override { return E_NOTIMPL; }
  HRESULT CreateEnumerator(const StyleInfo*, IStyleLibraryEnumerator** out) override {
    if (out != nullptr) *out = nullptr;
    return E_NOTIMPL;
  }

 private:
  ULONG loads_ = 0;
};

class TestStyleServer final : public ServedObject<TestStyleServer, IDisplayStyleServer> {
 public:
  TestStyleServer() : ServedObject(IID_IDisplayStyleServer) {}

  HRESULT Reserved3() override { return E_NOTIMPL; }
  HRESULT Reserved4() override { return E_NOTIMPL; }
  HRESULT Reserved5() override { return E_NOTIMPL; }
  HRESULT Reserved6() override { return E_NOTIMPL; }
  HRESULT OpenLibrary(IDisplayStyleLibrary** out, ULONG) override {
    if (out == nullptr) return E_POINTER;
    TestStyleLibrary* library = new TestStyleLibrary;
    library->AddRef();
    *out = library;
    return S_OK;
  }
};

ObjectFactory<TestStyleServer> g_styleServerFactory(CLSID_DisplayStyleLibrary);

// The test graphic server: each forwarded call answers with a result made
// from its arguments, so that a caller can tell what arrived.
class TestGraphicServer final : public ServedObject<TestGraphicServer, IGraphicServer> {
 public:
  TestGraphicServer() : ServedObject(IID_IGraphicServer) {}

  HRESULT Unused3() override { return E_NOTIMPL; }
  HRESULT Unused4() override { return E_NOTIMPL; }
  HRESULT Unused5() override { return E_NOTIMPL; }
  // Data that is kTestRefusedServerData cannot be reset; any other is
  // cleared. Resetting kTestReleasingServerData first releases the handle
  // that last called ServerCall18.
  HRESULT ResetData(void** serverData) override {
    if (*serverData == kTestRefusedServerData) return E_ACCESSDENIED;
    if (*serverData == kTestReleasingServerData && lastCaller_ != nullptr)
      g_releaseOnReset = LONG(std::exchange(lastCaller_, nullptr)->Release());
    *serverData = nullptr;
    return S_OK;
  }
  HRESULT Unused7() override { return E_NOTIMPL; }
  HRESULT Unused8() override { return E_NOTIMPL; }
  HRESULT Unused9() override { return E_NOTIMPL; }
  HRESULT Unused10() override { return E_NOTIMPL; }
  HRESULT Unused11() override { return E_NOTIMPL; }
  HRESULT Load(Graphic*, IStorage* parent, ULONG cacheNumber, ULONG levelMask, ULONG partFlags) override {
    return parent != nullptr ? HRESULT(0x10000 | cacheNumber << 8 | levelMask << 4 | partFlags) : E_INVALIDARG;
  }
  HRESULT ServerCall16(Graphic*, ULONG a, ULONG b, ULONG c, ULONG d) override {
    return HRESULT(0x20000 | a << 12 | b << 8 | c << 4 | d);
  }
  // *out receives the first bytes of the asking handle's address, as many as
  // a caller passes for the code (GraphicInfoSize), the rest of the answer
  // zeros; for a code that answers nothing, and for no out, nothing is
  // written.
  HRESULT GetInfo(Graphic* graphic, ULONG what, void* out) override {
    const size_t size = GraphicInfoSize(what);
    if (out != nullptr && size != 0) {
      const uintptr_t address = reinterpret_cast<uintptr_t>(graphic);
      std::memset(out, 0, size);
      std::memcpy(out, &address, size < sizeof address ? size : sizeof address);
    }
    return HRESULT(0x30000 | what);
  }
  HRESULT ServerCall18(Graphic* graphic, ULONG a, ULONG b) override {
    // Held as its IUnknown, so the release goes through the handle's own
    // table and the server needs none of the handle's code.
    lastCaller_ = graphic;
    return HRESULT(0x40000 | a << 4 | b);
  }
  HRESULT CreateEnumerator(Graphic*, ULONG reserved, GraphicStripEnumerator** out) override {
    *out = nullptr;
    return HRESULT(0x50000 | reserved);
  }

 private:
  IUnknown* lastCaller_ = nullptr;
};

ObjectFactory<TestGraphicServer> g_graphicServerFactory(CLSID_GraphicServer);

TestFactory g_factories[] = {TestFactory(kTestClassA), TestFactory(kTestClassB), TestFactory(kTestClassRegistered)};

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  TestFactory* found = nullptr;
  if (clsid == CLSID_DisplayStyleLibrary) found = &g_styleServerFactory;
  if (clsid == CLSID_GraphicServer) found = &g_graphicServerFactory;
  for (TestFactory& factory : g_factories)
    if (factory.ClassId() == clsid) found = &factory;
  if (found == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  const HRESULT hr = found->QueryInterface(riid, ppv);
  if (SUCCEEDED(hr)) ++g_getClassObjectCalls;
  return hr;
}

extern "C" void TestServerGetCounts(TestServerCounts* counts) {
  counts->getClassObjectCalls = g_getClassObjectCalls;
  counts->createInstanceCalls = g_createInstanceCalls;
  counts->serverLocks = g_serverLocks;
  counts->factoryReferences = g_factoryReferences;
  counts->liveObjects = g_liveObjects;
  counts->releaseOnReset = g_releaseOnReset;
}
