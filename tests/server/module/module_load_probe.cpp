// The child of the module's shortage sweeps (module_shortage_test.cpp): loads
// the module as a host does, makes its first calls and reads the sample
// through both classes, with one allocation failing.
//
//   module_load_probe plan|shim K classes|register
//
// plan fails allocation K (from 0) of the tests' allocation plan, shim call
// K of the preloaded C-library shim (tests/support/failing_alloc); K -1 fails
// none. The first call after the load is DllGetClassObject (classes) or
// DllRegisterServer (register). A call that answers a shortage, and a load
// that is refused, is made again and must then work. Prints the allocations
// counted up to the end of the load and in all, and exits 0 when every call
// gave what it gives without a shortage, 1 (with the call) when one did not.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/automation.h"
#include "platform/com_object.h"
#include "platform/last_error.h"
#include "platform/module.h"
#include "platform/testing.h"
#include "server/ifacet_reader.h"
#include "server/istyle_library.h"
#include "server/vnfacet_ids.h"

// Under the sanitizers the undefined-behaviour checker keeps a few blocks for
// each module it sees initialised; once the probe unloads the module, the
// pointers to them go with it. They are no leak of the module.
extern "C" const char* __lsan_default_suppressions() { return "leak:libubsan.so\n"; }

namespace {

// The allocations counted so far, and the arming of K, for either source.
class Shortage {
 public:
  Shortage(bool shim, long k) : shim_(shim) {
    if (shim_) {
      arm_ = reinterpret_cast<long (*)(long)>(dlsym(RTLD_DEFAULT, "vnf_failing_alloc_arm"));
      calls_ = reinterpret_cast<long (*)()>(dlsym(RTLD_DEFAULT, "vnf_failing_alloc_calls"));
      if (arm_ == nullptr || calls_ == nullptr) {
        std::fprintf(stderr, "module_load_probe: the shim is not preloaded\n");
        std::exit(2);
      }
      arm_(k);
    } else {
      start_ = k < 0 ? LONG(0x7FFFFFFF) : LONG(k);
      SetAllocationFault(start_, 1);
    }
  }
  ~Shortage() {
    if (!shim_) SetAllocationFault(0, 0);
  }
  Shortage(const Shortage&) = delete;
  Shortage& operator=(const Shortage&) = delete;

  // Counted since the start; once the planned one failed, the plan counts no
  // more, which the sweep reads as K reached.
  long Counted() const {
    if (shim_) return calls_();
    LONG skip = 0, count = 0;
    GetAllocationFault(&skip, &count);
    return count == 0 ? long(start_) + 1 : long(start_ - skip);
  }

 private:
  bool shim_;
  long (*arm_)(long) = nullptr;
  long (*calls_)() = nullptr;
  LONG start_ = 0;
};

bool Fail(const char* what, HRESULT hr) {
  std::fprintf(stderr, "module_load_probe: %s gave 0x%08X\n", what, unsigned(hr));
  return false;
}

// The answers of a shortage: E_OUTOFMEMORY, and the registry's
// ERROR_NOT_ENOUGH_MEMORY that registration passes on as an HRESULT.
bool IsShortage(HRESULT hr) { return hr == E_OUTOFMEMORY || hr == HRESULT_FROM_WIN32(ERROR_NOT_ENOUGH_MEMORY); }

// call once more when it answered a shortage; then it must give S_OK.
template <class Call>
bool Works(const char* what, Call&& call) {
  HRESULT hr = call();
  if (IsShortage(hr)) hr = call();
  return hr == S_OK || Fail(what, hr);
}

bool Equal(const char* what, LONG got, LONG want) {
  if (got == want) return true;
  std::fprintf(stderr, "module_load_probe: %s is %d, not %d\n", what, int(got), int(want));
  return false;
}

// Made before the shortage: the probe's own strings would throw.
const std::string kSample = VNF_SAMPLE_PATH;
const std::u16string kSamplePath(kSample.begin(), kSample.end());

template <class Interface>
bool Create(LPFNGETCLASSOBJECT getClassObject, REFCLSID clsid, REFIID iid, ComRef<Interface>* object) {
  ComRef<IClassFactory> factory;
  return Works("DllGetClassObject", [&] { return getClassObject(clsid, IID_IClassFactory, factory.OutVoid()); }) &&
         Works("CreateInstance", [&] { return factory->CreateInstance(nullptr, iid, object->OutVoid()); });
}

bool ReadBodies(LPFNGETCLASSOBJECT getClassObject, BSTR path) {
  ComRef<IFacetReader> reader;
  LONG bodies = 0, faces = 0, vertices = 0;
  return Create(getClassObject, CLSID_FacetReader, IID_IFacetReader, &reader) &&
         Works("FacetReader Open", [&] { return reader->Open(path); }) &&
         Works("BodyCount", [&] { return reader->get_BodyCount(&bodies); }) && Equal("BodyCount", bodies, 3) &&
         Works("FaceCount", [&] { return reader->get_FaceCount(&faces); }) && Equal("FaceCount", faces, 6) &&
         Works("BodyFaceStripVertCount", [&] { return reader->get_BodyFaceStripVertCount(1, 1, 1, &vertices); }) &&
         Equal("BodyFaceStripVertCount", vertices, 4) && Works("FacetReader Close", [&] { return reader->Close(); });
}

bool ReadStyle(LPFNGETCLASSOBJECT getClassObject, BSTR path) {
  const ULONG kOak = 0x80000005;
  ComRef<IStyleLibrary> library;
  BSTR name = nullptr, description = nullptr;
  bool ok = Create(getClassObject, CLSID_StyleLibrary, IID_IStyleLibrary, &library) &&
            Works("StyleLibrary Open", [&] { return library->Open(path); }) &&
            Works("StyleName", [&] { return library->get_StyleName(kOak, &name); }) &&
            Works("StyleDescription", [&] { return library->get_StyleDescription(kOak, &description); });
  // Compared in place: the probe's own allocations are counted too, and a
  // copy here could meet the shortage meant for the library.
  if (ok && (name == nullptr || std::u16string_view(name) != u"Oak" || description == nullptr ||
             std::u16string_view(description).rfind(u"Diffuse(0.75,0.5,0.25)", 0) != 0)) {
    std::fprintf(stderr, "module_load_probe: the style reads otherwise\n");
    ok = false;
  }
  SysFreeString(name);
  SysFreeString(description);
  return ok && Works("StyleLibrary Close", [&] { return library->Close(); });
}

// A refused load must say why, and the next one load.
HMODULE Load() {
  SetLastError(0);
  HMODULE module = LoadLibraryA(VNF_MODULE_PATH);
  if (module != nullptr) return module;
  if (GetLastError() == 0) {
    std::fprintf(stderr, "module_load_probe: a refused load set no error\n");
    return nullptr;
  }
  module = LoadLibraryA(VNF_MODULE_PATH);
  if (module == nullptr) std::fprintf(stderr, "module_load_probe: the load after a refused one failed too\n");
  return module;
}

bool Run(bool registerFirst, long* loadedAt, const Shortage& shortage) {
  const HMODULE module = Load();
  *loadedAt = shortage.Counted();
  if (module == nullptr) return false;
  const auto canUnloadNow = reinterpret_cast<LPFNCANUNLOADNOW>(GetProcAddress(module, "DllCanUnloadNow"));
  const auto getClassObject = reinterpret_cast<LPFNGETCLASSOBJECT>(GetProcAddress(module, "DllGetClassObject"));
  const auto registerServer = reinterpret_cast<HRESULT (*)()>(GetProcAddress(module, "DllRegisterServer"));
  if (canUnloadNow == nullptr || getClassObject == nullptr || registerServer == nullptr)
    return Fail("GetProcAddress", E_FAIL);
  BSTR path = nullptr;
  const bool ok = (canUnloadNow() == S_OK || Fail("DllCanUnloadNow", S_FALSE)) &&
                  (!registerFirst || Works("DllRegisterServer", registerServer)) &&
                  Works("SysAllocString", [&] { return (path = SysAllocString(kSamplePath.c_str())) != nullptr ? S_OK : E_OUTOFMEMORY; }) &&
                  ReadBodies(getClassObject, path) && ReadStyle(getClassObject, path) &&
                  (canUnloadNow() == S_OK || Fail("DllCanUnloadNow after the reads", S_FALSE));
  SysFreeString(path);
  return (FreeLibrary(module) || Fail("FreeLibrary", E_FAIL)) && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 || (std::strcmp(argv[1], "plan") != 0 && std::strcmp(argv[1], "shim") != 0) ||
      (std::strcmp(argv[3], "classes") != 0 && std::strcmp(argv[3], "register") != 0)) {
    std::fprintf(stderr, "usage: module_load_probe plan|shim K classes|register\n");
    return 2;
  }
  long loadedAt = 0;
  bool ok = false;
  long counted = 0;
  {
    const Shortage shortage(std::strcmp(argv[1], "shim") == 0, std::strtol(argv[2], nullptr, 10));
    ok = Run(std::strcmp(argv[3], "register") == 0, &loadedAt, shortage);
    counted = shortage.Counted();
  }
  std::printf("loaded after %ld\ncounted %ld\n", loadedAt, counted);
  return ok ? 0 : 1;
}
