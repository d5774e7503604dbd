// OpenDisplayStyleLibrary: a library for an opened document, loaded from the
// document's style library number 0 below "/Display/Styles/".
#include <cstring>

#include "platform/com_object.h"
#include "services/obrant/gwide_string.h"
#include "services/obrant/jclass_loader.h"
#include "services/obrant/out_of_memory_guard.h"
#include "services/obrant/storage_helpers.h"
#include "services/obrant/styles/display_style_library.h"

namespace {

constexpr const char kStylesPath[] = "/Display/Styles/";

// The storages of a path below a root, innermost component first. The
// storages opened are released with the path; the root is not.
class StoragePath {
 public:
  static constexpr int kMaxComponents = 32;

  // Cuts the text at its last '/' again and again; each non-empty part after
  // a cut is the next component.
  explicit StoragePath(const char* text) : count_(0), opened_() {
    char rest[64];
    std::strncpy(rest, text, sizeof rest - 1);
    rest[sizeof rest - 1] = 0;
    for (;;) {
      char* cut = std::strrchr(rest, '/');
      const char* part = cut != nullptr ? cut + 1 : rest;
      if (*part != 0 && count_ < kMaxComponents) names_[count_++].Assign(part);
      if (cut == nullptr) break;
      *cut = 0;
    }
  }
  ~StoragePath() {
    // Innermost first, each before the storage it was opened from.
    for (int i = 0; i < count_; ++i) opened_[i].Reset();
  }
  StoragePath(const StoragePath&) = delete;
  StoragePath& operator=(const StoragePath&) = delete;

  // Opens the components from the outermost inward, each from the one
  // before; a component whose parent did not open is not tried. The
  // innermost storage in *innermost, or NULL; E_OUTOFMEMORY when a storage
  // could not be opened for want of memory, and the lookup's failure when a
  // damaged storage could not find one (IsDamagedLookup): neither is a
  // missing storage.
  HRESULT Open(IStorage* root, IStorage** innermost) {
    *innermost = nullptr;
    IStorage* parent = root;
    for (int i = count_ - 1; i >= 0 && parent != nullptr; --i) {
      const HRESULT hr = parent->OpenStorage(names_[i].Text(), nullptr, STGM_READ | STGM_SHARE_EXCLUSIVE, nullptr,
                                             0, opened_[i].Out());
      if (IsShortage(hr)) return E_OUTOFMEMORY;
      if (IsDamagedLookup(hr)) return hr;
      parent = opened_[i].Get();
    }
    if (count_ > 0) *innermost = opened_[0].Get();
    return S_OK;
  }

 private:
  int count_;
  GWideString names_[kMaxComponents];
  ComRef<IStorage> opened_[kMaxComponents];
};

// The library of the registered style-library server; NULL when there is
// none or it hands out nothing.
IDisplayStyleLibrary* LibraryFromServer() {
  ComRef<IDisplayStyleServer> server;
  if (FAILED(JCreateInstance(CLSID_DisplayStyleLibrary, nullptr, CLSCTX_INPROC_SERVER, IID_IDisplayStyleServer,
                             server.OutVoid(), TRUE)) ||
      !server)
    return nullptr;
  IDisplayStyleLibrary* library = nullptr;
  if (FAILED(server->OpenLibrary(&library, 0))) library = nullptr;
  return library;
}

IDisplayStyleLibrary* LocalLibrary() {
  DisplayStyleLibrary* made = DisplayStyleLibrary::Create(nullptr, 0);
  if (made == nullptr) return nullptr;
  IDisplayStyleLibrary* library = nullptr;
  made->inner()->QueryInterface(IID_IDisplayStyleLibrary, reinterpret_cast<void**>(&library));
  return library;
}

}  // namespace

HRESULT LoadDisplayStyleLibrary(IStorage* document, BOOL local, IDisplayStyleLibrary** out) {
  *out = nullptr;
  const bool fromServer = document != nullptr && !local;
  ComRef<IDisplayStyleLibrary> library(fromServer ? LibraryFromServer() : LocalLibrary());
  // Only a local library is made here: none is a shortage.
  if (!library) return fromServer ? E_FAIL : E_OUTOFMEMORY;
  if (document != nullptr) {
    // Load's other failures keep what it read, as bad bytes in the library
    // do.
    const HRESULT hr = GuardOutOfMemory(E_OUTOFMEMORY, [&] {
      StoragePath path(kStylesPath);
      IStorage* styles = nullptr;
      HRESULT opened = path.Open(document, &styles);
      if (SUCCEEDED(opened) && styles != nullptr) opened = library->Load(styles, 0);
      if (IsShortage(opened)) return E_OUTOFMEMORY;
      return IsDamagedLookup(opened) ? opened : S_OK;
    });
    if (FAILED(hr)) return hr;
  }
  *out = library.Detach();
  return S_OK;
}

IDisplayStyleLibrary* OpenDisplayStyleLibrary(IStorage* document, BOOL local) {
  IDisplayStyleLibrary* library = nullptr;
  LoadDisplayStyleLibrary(document, local, &library);
  return library;
}
