// The built module loaded at run time, as an in-process client loads it:
// its exports, class objects, object forms and resources.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "platform/automation.h"
#include "platform/com_object.h"
#include "platform/module.h"
#include "platform/resources.h"
#include "server/ifacet_reader.h"
#include "server/vnfacet_ids.h"

// Under the sanitizers the undefined-behaviour checker keeps a few blocks for
// each module it sees initialised; once the tests unload the module, the
// pointers to them go with it and the leak checker reports the checker's own
// blocks. They are no leak of the module.
extern "C" const char* __lsan_default_suppressions() { return "leak:libubsan.so\n"; }

namespace {

// The module, loaded for one test and freed after it.
class LoadedModule : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryA(VNF_MODULE_PATH);
    ASSERT_NE(module_, nullptr);
    canUnloadNow_ = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module_, "DllCanUnloadNow"));
    getClassObject_ = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module_, "DllGetClassObject"));
    ASSERT_NE(canUnloadNow_, nullptr);
    ASSERT_NE(getClassObject_, nullptr);
  }
  void TearDown() override {
    if (module_ != nullptr) {
      EXPECT_TRUE(FreeLibrary(module_));
    }
  }

  ComRef<IClassFactory> Factory(REFCLSID clsid) {
    ComRef<IClassFactory> factory;
    EXPECT_EQ(getClassObject_(clsid, IID_IClassFactory, factory.OutVoid()), S_OK);
    return factory;
  }

  HMODULE module_ = nullptr;
  LPFNCANUNLOADNOW canUnloadNow_ = nullptr;
  LPFNGETCLASSOBJECT getClassObject_ = nullptr;
};

BSTR SamplePath() {
  const std::string path = VNF_SAMPLE_PATH;
  return SysAllocString(std::u16string(path.begin(), path.end()).c_str());
}

TEST_F(LoadedModule, ExportsTheFourEntryPointsAndNothingOfTheServices) {
  for (const char* name : {"DllCanUnloadNow", "DllGetClassObject", "DllRegisterServer", "DllUnregisterServer"}) {
    EXPECT_NE(GetProcAddress(module_, name), nullptr) << name;
  }
  for (const char* name : {"StartServices", "_Z13StartServicesv", "ObjectMap", "_Z13VNFacetModulev"}) {
    EXPECT_EQ(GetProcAddress(module_, name), nullptr) << name;
  }
}

// The module binds to the platform library that the test program loaded
// (by its soname), so that heaps, handles, the registry and the test hooks
// exist once in the process: one file of that name is mapped.
TEST_F(LoadedModule, SharesTheProgramsPlatformLibrary) {
  std::ifstream maps("/proc/self/maps");
  ASSERT_TRUE(maps.is_open());
  std::set<std::string> platforms;
  std::string line;
  while (std::getline(maps, line)) {
    const size_t slash = line.rfind('/');
    if (slash != std::string::npos && line.compare(slash + 1, 16, "libvnplatform.so") == 0)
      platforms.insert(line.substr(line.find('/')));
  }
  EXPECT_EQ(platforms.size(), 1u) << ::testing::PrintToString(platforms);
}

TEST_F(LoadedModule, ClassObjectLookupErrors) {
  EXPECT_EQ(getClassObject_(CLSID_FacetReader, IID_IClassFactory, nullptr), E_POINTER);
  void* object = &object;
  EXPECT_EQ(getClassObject_(IID_IFacetReader, IID_IClassFactory, &object), CLASS_E_CLASSNOTAVAILABLE);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(getClassObject_(CLSID_FacetReader, IID_IDispatch, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

TEST_F(LoadedModule, ClassObjectIsMadeOnceAndCached) {
  ComRef<IClassFactory> first = Factory(CLSID_FacetReader);
  ComRef<IClassFactory> second = Factory(CLSID_FacetReader);
  ASSERT_TRUE(first);
  EXPECT_EQ(first.Get(), second.Get());
  ComRef<IUnknown> unknown;
  ASSERT_EQ(getClassObject_(CLSID_FacetReader, IID_IUnknown, unknown.OutVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(unknown.Get()), static_cast<void*>(first.Get()));
}

// The module stays loaded while a client holds an object, a class object
// or a server lock.
TEST_F(LoadedModule, CanUnloadNowFollowsObjectsAndLocks) {
  EXPECT_EQ(canUnloadNow_(), S_OK);
  ComRef<IClassFactory> factory = Factory(CLSID_FacetReader);
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  ComRef<IFacetReader> reader;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFacetReader, reader.OutVoid()), S_OK);
  factory.Reset();
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  reader.Reset();
  EXPECT_EQ(canUnloadNow_(), S_OK);

  factory = Factory(CLSID_FacetReader);
  EXPECT_EQ(factory->LockServer(TRUE), S_OK);
  factory.Reset();
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  factory = Factory(CLSID_FacetReader);
  EXPECT_EQ(factory->LockServer(FALSE), S_OK);
  factory.Reset();
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(LoadedModule, CreateInstanceArguments) {
  ComRef<IClassFactory> factory = Factory(CLSID_FacetReader);
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IFacetReader, nullptr), E_POINTER);
  IUnknown* outer = factory.Get();  // any object stands for an outer one here
  void* object = &object;
  EXPECT_EQ(factory->CreateInstance(outer, IID_IFacetReader, &object), CLASS_E_NOAGGREGATION);
  EXPECT_EQ(object, nullptr);
  object = &object;
  EXPECT_EQ(factory->CreateInstance(nullptr, IID_IClassFactory, &object), E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
  factory.Reset();
  // The object that did not answer is gone with its module lock.
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(LoadedModule, FacetReaderReadsTheSampleThroughTheModule) {
  ComRef<IClassFactory> factory = Factory(CLSID_FacetReader);
  ComRef<IFacetReader> reader;
  ASSERT_EQ(factory->CreateInstance(nullptr, IID_IFacetReader, reader.OutVoid()), S_OK);
  ComRef<IDispatch> dispatch;
  ASSERT_EQ(reader->QueryInterface(IID_IDispatch, dispatch.OutVoid()), S_OK);
  EXPECT_EQ(static_cast<void*>(dispatch.Get()), static_cast<void*>(reader.Get()));
  BSTR path = SamplePath();
  EXPECT_EQ(reader->Open(path), S_OK);
  SysFreeString(path);
  LONG bodies = 0, faces = 0;
  EXPECT_EQ(reader->get_BodyCount(&bodies), S_OK);
  EXPECT_EQ(reader->get_FaceCount(&faces), S_OK);
  EXPECT_EQ(bodies, 3);
  EXPECT_EQ(faces, 6);
  EXPECT_EQ(reader->Close(), S_OK);
}

// An outer object that aggregates the reader: it forwards what it does not
// answer itself to the inner IUnknown, and counts its own references.
class Outer final : public IUnknown {
 public:
  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    if (riid == IID_IUnknown) {
      *ppv = this;
      AddRef();
      return S_OK;
    }
    return inner_ != nullptr ? inner_->QueryInterface(riid, ppv) : E_NOINTERFACE;
  }
  ULONG AddRef() override { return ++count_; }
  ULONG Release() override { return --count_; }

  IUnknown* inner_ = nullptr;
  ULONG count_ = 1;
};

TEST_F(LoadedModule, AggregatedReaderGivesItsReferencesToTheOuterObject) {
  ComRef<IClassFactory> factory = Factory(CLSID_FacetReader);
  Outer outer;
  ASSERT_EQ(factory->CreateInstance(&outer, IID_IUnknown, reinterpret_cast<void**>(&outer.inner_)), S_OK);
  ASSERT_NE(outer.inner_, nullptr);
  EXPECT_EQ(outer.count_, 1u);

  IFacetReader* reader = nullptr;
  ASSERT_EQ(outer.QueryInterface(IID_IFacetReader, reinterpret_cast<void**>(&reader)), S_OK);
  EXPECT_EQ(outer.count_, 2u);
  // The interface's IUnknown is the outer object's.
  IUnknown* identity = nullptr;
  ASSERT_EQ(reader->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&identity)), S_OK);
  EXPECT_EQ(identity, &outer);
  EXPECT_EQ(outer.count_, 3u);
  identity->Release();
  LONG bodies = -1;
  EXPECT_EQ(reader->get_BodyCount(&bodies), E_FAIL);  // not open
  reader->Release();
  EXPECT_EQ(outer.count_, 1u);

  // The inner IUnknown answers itself for IUnknown.
  IUnknown* inner = nullptr;
  ASSERT_EQ(outer.inner_->QueryInterface(IID_IUnknown, reinterpret_cast<void**>(&inner)), S_OK);
  EXPECT_EQ(inner, outer.inner_);
  EXPECT_EQ(inner->Release(), 1u);
  factory.Reset();
  EXPECT_EQ(canUnloadNow_(), S_FALSE);
  EXPECT_EQ(outer.inner_->Release(), 0u);
  EXPECT_EQ(canUnloadNow_(), S_OK);
}

TEST_F(LoadedModule, CarriesItsStringsScriptsAndVersionBlock) {
  char text[64];
  EXPECT_EQ(LoadStringA(module_, 100, text, sizeof text), 7);
  EXPECT_STREQ(text, "VNFacet");
  EXPECT_EQ(LoadStringA(module_, 103, text, sizeof text), 18);
  EXPECT_STREQ(text, "StyleLibrary Class");
  for (int id : {102, 104}) {
    HRSRC script = FindResourceA(module_, MAKEINTRESOURCE(id), "REGISTRY");
    ASSERT_NE(script, nullptr) << id;
    const char* data = static_cast<const char*>(LockResource(LoadResource(module_, script)));
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(std::string(data, 4), "HKCR");
  }
  HRSRC version = FindResourceA(module_, MAKEINTRESOURCE(1), RT_VERSION);
  ASSERT_NE(version, nullptr);
  const BYTE* block = static_cast<const BYTE*>(LockResource(LoadResource(module_, version)));
  const DWORD size = SizeofResource(module_, version);
  ASSERT_GE(size, 92u);
  // The block's own length, then the fixed part's signature and file version
  // 1.0.0.1 after the key "VS_VERSION_INFO".
  EXPECT_EQ(DWORD(block[0] | block[1] << 8), size);
  auto u32 = [&](size_t at) { return DWORD(block[at] | block[at + 1] << 8 | block[at + 2] << 16 | DWORD(block[at + 3]) << 24); };
  EXPECT_EQ(u32(40), 0xFEEF04BDu);
  EXPECT_EQ(u32(48), 0x00010000u);
  EXPECT_EQ(u32(52), 0x00000001u);
  const std::u16string description = u"FileDescription";
  const std::u16string all(reinterpret_cast<const char16_t*>(block), size / 2);
  const size_t at = all.find(description);
  ASSERT_NE(at, std::u16string::npos);
  // After the key's terminator and the padding to four bytes.
  EXPECT_EQ(all.find(u"VNFacet Module", at), at + description.size() + 2);
}

}  // namespace
