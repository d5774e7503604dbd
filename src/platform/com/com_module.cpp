#include "platform/com_module.h"

#include <sys/stat.h>

#include <filesystem>
#include <new>
#include <string>

#include "platform/last_error.h"
#include "platform/module.h"
#include "platform/module/loaded_objects.h"
#include "platform/registrar.h"
#include "platform/resources.h"
#include "platform/text.h"
#include "platform/typelib.h"

namespace {

// The library's standard class factory. The first reference is the module
// cache's; references beyond it lock the module.
class ClassFactory final : public IClassFactory {
 public:
  ClassFactory(ComModule* module, ComCreatorFunction create) : module_(module), create_(create) {}

  HRESULT QueryInterface(REFIID riid, void** ppv) override {
    static const ComInterfaceEntry kInterfaces[] = {
        InterfaceEntry<ClassFactory, IClassFactory>(IID_IClassFactory), {nullptr, 0}};
    return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
  }
  ULONG AddRef() override {
    const ULONG count = refs_.AddRef();
    if (count == 2) module_->Lock();
    return count;
  }
  ULONG Release() override {
    const ULONG count = refs_.Release([this] { delete this; });
    if (count == 1) module_->Unlock();
    return count;
  }

  HRESULT CreateInstance(IUnknown* pUnkOuter, REFIID riid, void** ppv) override {
    if (ppv == nullptr) return E_POINTER;
    *ppv = nullptr;
    if (pUnkOuter != nullptr && riid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    return create_(pUnkOuter, riid, ppv);
  }
  HRESULT LockServer(BOOL fLock) override {
    if (fLock) {
      module_->Lock();
    } else {
      module_->Unlock();
    }
    return S_OK;
  }

 private:
  ComModule* module_;
  ComCreatorFunction create_;
  RefCount<InterlockedCount, 1> refs_;
};

}  // namespace

IClassFactory* CreateComClassFactory(ComModule* module, ComCreatorFunction create) {
  if (module == nullptr || create == nullptr) return nullptr;
  return new (std::nothrow) ClassFactory(module, create);
}

HRESULT ComModule::Init(const ObjectMapEntry* map, HINSTANCE instance, const GUID* libid) {
  if (map == nullptr) return E_INVALIDARG;
  if (map_ != nullptr) return E_UNEXPECTED;
  size_t count = 0;
  while (map[count].clsid != nullptr) ++count;
  ComRef<IClassFactory>* factories = new (std::nothrow) ComRef<IClassFactory>[count + 1];
  if (factories == nullptr) return E_OUTOFMEMORY;
  InitializeCriticalSection(&lock_);
  factories_ = factories;
  entryCount_ = count;
  instance_ = instance;
  libid_ = libid != nullptr ? *libid : GUID_NULL;
  map_ = map;
  return S_OK;
}

void ComModule::Term() {
  if (map_ == nullptr) return;
  // In map order; delete[] alone would release them last first.
  for (size_t i = 0; i < entryCount_; ++i) factories_[i].Reset();
  delete[] factories_;
  factories_ = nullptr;
  entryCount_ = 0;
  map_ = nullptr;
  DeleteCriticalSection(&lock_);
}

LONG ComModule::Lock() { return InterlockedIncrement(&lockCount_); }

LONG ComModule::Unlock() { return InterlockedDecrement(&lockCount_); }

LONG ComModule::GetLockCount() const { return __atomic_load_n(&lockCount_, __ATOMIC_SEQ_CST); }

HRESULT ComModule::GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) {
  if (ppv == nullptr) return E_POINTER;
  *ppv = nullptr;
  if (map_ == nullptr) return CLASS_E_CLASSNOTAVAILABLE;
  for (size_t i = 0; i < entryCount_; ++i) {
    if (*map_[i].clsid != clsid) continue;
    EnterCriticalSection(&lock_);
    if (!factories_[i]) factories_[i] = ComRef<IClassFactory>(CreateComClassFactory(this, map_[i].createInstance));
    IClassFactory* factory = factories_[i].Get();
    LeaveCriticalSection(&lock_);
    if (factory == nullptr) return E_OUTOFMEMORY;
    return factory->QueryInterface(riid, ppv);
  }
  return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT ComModule::RegisterClasses() {
  if (map_ == nullptr) return E_UNEXPECTED;
  for (size_t i = 0; i < entryCount_; ++i) {
    if (map_[i].updateRegistry == nullptr) continue;
    const HRESULT hr = map_[i].updateRegistry(TRUE);
    if (FAILED(hr)) return hr;
  }
  return S_OK;
}

void ComModule::UnregisterClasses() {
  if (map_ == nullptr) return;
  for (size_t i = 0; i < entryCount_; ++i) {
    if (map_[i].updateRegistry != nullptr) map_[i].updateRegistry(FALSE);
  }
}

namespace {

bool SameFile(const std::string& a, const std::string& b) {
  struct stat sa, sb;
  return stat(a.c_str(), &sa) == 0 && stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

// The path without its "." and ".." steps when that names the same file:
// a program whose run path is $ORIGIN/../lib has the linker load
// "prefix/bin/../lib/libX.so.0", which is "prefix/lib/libX.so.0" unless
// "bin" is a symbolic link that leads elsewhere.
std::string NormalPath(const std::string& path) {
  const std::string normal = std::filesystem::path(path).lexically_normal().string();
  return normal != path && SameFile(normal, path) ? normal : path;
}

// The module's full path as registration writes it, ANSI; "" when the
// handle is unknown. For a versioned library that is its soname link beside
// the file it was loaded by ("libX.so.0" for "libX.so" or "libX.so.0.1.0"),
// when the link is that file: the link is what the linker loads the library
// by, it stays when a compatible release replaces the real file, and unlike
// the development link it is installed wherever the library is. Anything
// else keeps the path it was loaded by, without "." and ".." steps.
std::string ModulePath(HINSTANCE instance) {
  char path[MAX_PATH + 1];
  const DWORD length = GetModuleFileNameA(instance, path, sizeof path);
  if (length == 0 || length >= sizeof path) return std::string();
  const std::string loaded = NormalPath(std::string(path, length));
  const std::string soname = vnplatform::SonameOf(instance);
  const size_t slash = loaded.rfind('/');
  if (soname.empty() || soname.find('/') != std::string::npos || slash == std::string::npos) return loaded;
  const std::string link = loaded.substr(0, slash + 1) + soname;
  return link.size() <= MAX_PATH && SameFile(link, loaded) ? link : loaded;
}

std::u16string WidePath(const std::string& path) {
  const int units = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  if (units <= 0) return std::u16string();
  std::u16string wide(size_t(units), u'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), units);
  wide.resize(size_t(units - 1));
  return wide;
}

}  // namespace

HRESULT ComModule::UpdateRegistryFromResource(UINT id, BOOL doRegister) {
  const std::string path = ModulePath(instance_);
  if (path.empty()) return E_UNEXPECTED;
  const RegistrarReplacement replacements[] = {{"MODULE", path.c_str()}};
  return RegistrarRunResource(instance_, MAKEINTRESOURCE(id), "REGISTRY", replacements, 1, doRegister);
}

HRESULT ComModule::RegisterTypeLibrary() {
  const std::u16string path = WidePath(ModulePath(instance_));
  if (path.empty()) return E_UNEXPECTED;
  ComRef<ITypeLib> lib;
  HRESULT hr = LoadTypeLib(path.c_str(), lib.Out());
  if (FAILED(hr)) return hr;
  return RegisterTypeLib(lib.Get(), path.c_str(), nullptr);
}

HRESULT ComModule::UnregisterTypeLibrary() {
  const std::u16string path = WidePath(ModulePath(instance_));
  if (path.empty()) return E_UNEXPECTED;
  ComRef<ITypeLib> lib;
  HRESULT hr = LoadTypeLib(path.c_str(), lib.Out());
  if (FAILED(hr)) return hr;
  TLIBATTR* attr = nullptr;
  hr = lib->GetLibAttr(&attr);
  if (FAILED(hr)) return hr;
  const TLIBATTR copy = *attr;
  lib->ReleaseTLibAttr(attr);
  const auto unregister =
      reinterpret_cast<LPFNUNREGISTERTYPELIB>(GetProcAddress(GetModuleHandleA("oleaut32.dll"), "UnRegisterTypeLib"));
  if (unregister == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  return unregister(copy.guid, copy.wMajorVerNum, copy.wMinorVerNum, copy.lcid, copy.syskind);
}
