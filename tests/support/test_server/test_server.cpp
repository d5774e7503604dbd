// An in-process server for the tests: class factories that count what their
// callers do with them.
#include "tests/support/test_server/test_server.h"

#include <atomic>

namespace {

std::atomic<LONG> g_getClassObjectCalls{0};
std::atomic<LONG> g_createInstanceCalls{0};
std::atomic<LONG> g_serverLocks{0};
std::atomic<LONG> g_factoryReferences{0};
std::atomic<LONG> g_liveObjects{0};

class TestObject final : public ITestObject {
 public:
  explicit TestObject(REFCLSID clsid) : clsid_(clsid) { ++g_liveObjects; }

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    if (riid != IID_IUnknown && riid != IID_ITestObject) {
      *ppv = nullptr;
      return E_NOINTERFACE;
    }
    *ppv = static_cast<ITestObject*>(this);
    AddRef();
    return S_OK;
  }
  ULONG AddRef() override { return ULONG(++references_); }
  ULONG Release() override {
    const LONG left = --references_;
    if (left == 0) {
      --g_liveObjects;
      delete this;
    }
    return ULONG(left);
  }
  HRESULT GetClassId(CLSID* clsid) override {
    *clsid = clsid_;
    return S_OK;
  }

 private:
  std::atomic<LONG> references_{0};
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
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    ++g_createInstanceCalls;
    TestObject* object = new TestObject(clsid_);
    object->AddRef();
    const HRESULT hr = object->QueryInterface(riid, ppv);
    object->Release();
    return hr;
  }
  HRESULT LockServer(BOOL lock) override {
    g_serverLocks += lock ? 1 : -1;
    return S_OK;
  }

 private:
  CLSID clsid_;
};

TestFactory g_factories[] = {TestFactory(kTestClassA), TestFactory(kTestClassB), TestFactory(kTestClassRegistered)};

}  // namespace

extern "C" HRESULT DllGetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  for (TestFactory& factory : g_factories) {
    if (factory.ClassId() != clsid) continue;
    const HRESULT hr = factory.QueryInterface(riid, ppv);
    if (SUCCEEDED(hr)) ++g_getClassObjectCalls;
    return hr;
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

extern "C" void TestServerGetCounts(TestServerCounts* counts) {
  counts->getClassObjectCalls = g_getClassObjectCalls;
  counts->createInstanceCalls = g_createInstanceCalls;
  counts->serverLocks = g_serverLocks;
  counts->factoryReferences = g_factoryReferences;
  counts->liveObjects = g_liveObjects;
}
