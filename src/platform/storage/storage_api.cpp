// The compound-file entry points: StgOpenStorage, StgCreateDocfile and their
// ILockBytes forms.
//
// Modes: direct opens work on the file or ILockBytes itself. A transacted
// open works on a private image in memory, read whole at the open, so a
// read-only transacted open is a snapshot: later changes to the file are not
// seen and nothing is ever written to it. A writable transacted root writes
// its image back on Commit, to a file by putting a new file in its place
// (FileLockBytes::Replace). Share modes between opens are not enforced.
// STGM_PRIORITY, STGM_CONVERT, STGM_SIMPLE and STGM_DIRECT_SWMR are not
// offered (STG_E_INVALIDFLAG).
#include <cstring>
#include <string>

#include "platform/com_object.h"
#include "platform/storage/compound_file.h"
#include "platform/storage/file_lock_bytes.h"
#include "platform/storage/memory_lock_bytes.h"
#include "platform/storage/storage_object.h"

using cfb::CompoundFile;
using cfb::FileLockBytes;
using cfb::MemoryLockBytes;

namespace {

constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;
constexpr DWORD kKnownModeBits = kAccessMask | kShareMask | STGM_TRANSACTED | STGM_PRIORITY | STGM_CREATE |
                                 STGM_CONVERT | STGM_DELETEONRELEASE | STGM_NOSCRATCH | STGM_NOSNAPSHOT |
                                 STGM_SIMPLE | STGM_DIRECT_SWMR;

bool Writable(DWORD mode) { return (mode & kAccessMask) != STGM_READ; }

HRESULT CheckRootMode(DWORD mode, bool create) {
  if ((mode & ~kKnownModeBits) != 0) return STG_E_INVALIDFLAG;
  if ((mode & kAccessMask) == kAccessMask || (mode & kShareMask) > STGM_SHARE_DENY_NONE) return STG_E_INVALIDFLAG;
  if ((mode & (STGM_PRIORITY | STGM_CONVERT | STGM_SIMPLE | STGM_DIRECT_SWMR)) != 0) return STG_E_INVALIDFLAG;
  if (!create && (mode & (STGM_CREATE | STGM_DELETEONRELEASE)) != 0) return STG_E_INVALIDFLAG;
  if (create && !Writable(mode)) return STG_E_INVALIDFLAG;
  return S_OK;
}

// The name an ILockBytes gives itself, which its root storage reports.
std::u16string LockBytesName(ILockBytes* lockBytes) {
  STATSTG st = {};
  std::u16string name;
  if (SUCCEEDED(lockBytes->Stat(&st, STATFLAG_DEFAULT)) && st.pwcsName != nullptr) {
    name = st.pwcsName;
    CoTaskMemFree(st.pwcsName);
  }
  return name;
}

HRESULT OpenRoot(ILockBytes* lockBytes, DWORD mode, std::u16string name, IStorage** out) {
  const bool writable = Writable(mode);
  ComRef<CompoundFile> file;
  HRESULT hr = S_OK;
  if ((mode & STGM_TRANSACTED) != 0) {
    const ComRef<MemoryLockBytes> image(MemoryLockBytes::Create());
    if (!image) return STG_E_INSUFFICIENTMEMORY;
    hr = image->LoadFrom(lockBytes);
    if (SUCCEEDED(hr)) hr = CompoundFile::Open(image.Get(), writable, file.Out());
    // A read-only image never goes back, so it keeps no tie to the source.
    if (SUCCEEDED(hr) && writable) file->SetTransacted(image.Get(), lockBytes, true);
  } else {
    hr = CompoundFile::Open(lockBytes, writable, file.Out());
  }
  if (FAILED(hr)) return hr;
  return cfb::StorageObject::CreateRoot(file.Detach(), mode, std::move(name), out);
}

HRESULT CreateRoot(ILockBytes* lockBytes, DWORD mode, uint16_t majorVersion, std::u16string name, IStorage** out) {
  ComRef<CompoundFile> file;
  HRESULT hr = S_OK;
  if ((mode & STGM_TRANSACTED) != 0) {
    const ComRef<MemoryLockBytes> image(MemoryLockBytes::Create());
    if (!image) return STG_E_INSUFFICIENTMEMORY;
    hr = CompoundFile::Create(image.Get(), majorVersion, file.Out());
    if (SUCCEEDED(hr)) {
      file->SetTransacted(image.Get(), lockBytes, true);
      // The target holds an empty compound file from the start.
      hr = file->Commit();
      if (FAILED(hr)) {
        file->Close();
        file.Reset();
      }
    }
  } else {
    hr = CompoundFile::Create(lockBytes, majorVersion, file.Out());
  }
  if (FAILED(hr)) return hr;
  return cfb::StorageObject::CreateRoot(file.Detach(), mode, std::move(name), out);
}

HRESULT VersionFromOptions(const STGOPTIONS* options, uint16_t* majorVersion) {
  *majorVersion = 3;
  if (options == nullptr) return S_OK;
  if (options->usVersion < 1 || options->usVersion > STGOPTIONS_VERSION || options->reserved != 0 ||
      options->pwcsTemplateFile != nullptr)
    return STG_E_INVALIDPARAMETER;
  if (options->ulSectorSize == 512) return S_OK;
  if (options->ulSectorSize != 4096) return STG_E_INVALIDPARAMETER;
  *majorVersion = 4;
  return S_OK;
}

HRESULT CreateOnPath(const OLECHAR* name, DWORD mode, uint16_t majorVersion, IStorage** out) {
  HRESULT hr = CheckRootMode(mode, true);
  if (FAILED(hr)) return hr;
  ComRef<FileLockBytes> file;
  if (name == nullptr) {
    hr = FileLockBytes::CreateTemporary(file.Out());
  } else {
    auto disposition = (mode & STGM_CREATE) != 0 ? FileLockBytes::Disposition::kCreateAlways
                                                 : FileLockBytes::Disposition::kCreateNew;
    hr = FileLockBytes::Open(name, FileLockBytes::Access::kReadWrite, disposition,
                             (mode & STGM_DELETEONRELEASE) != 0, file.Out());
  }
  if (FAILED(hr)) return hr;
  return CreateRoot(file.Get(), mode, majorVersion, file->Name(), out);
}

HRESULT CreateOnLockBytes(ILockBytes* plkbyt, DWORD grfMode, uint16_t majorVersion, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (plkbyt == nullptr) return STG_E_INVALIDPOINTER;
  HRESULT hr = CheckRootMode(grfMode, true);
  if (FAILED(hr)) return hr;
  if ((grfMode & STGM_DELETEONRELEASE) != 0) return STG_E_INVALIDFLAG;
  if ((grfMode & STGM_CREATE) == 0) {
    STATSTG st = {};
    hr = plkbyt->Stat(&st, STATFLAG_NONAME);
    if (FAILED(hr)) return hr;
    CoTaskMemFree(st.pwcsName);
    if (st.cbSize.QuadPart != 0) return STG_E_FILEALREADYEXISTS;
  }
  return CreateRoot(plkbyt, grfMode, majorVersion, LockBytesName(plkbyt), ppstgOpen);
}

}  // namespace

HRESULT StgOpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                       DWORD reserved, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (pstgPriority != nullptr || snbExclude != nullptr || reserved != 0) return STG_E_INVALIDPARAMETER;
  return cfb::GuardMemory([&] {
    HRESULT hr = CheckRootMode(grfMode, false);
    if (FAILED(hr)) return hr;
    // A transacted read-only open never writes the file back.
    const bool keepsFile = (grfMode & STGM_TRANSACTED) == 0 || Writable(grfMode);
    ComRef<FileLockBytes> file;
    hr = FileLockBytes::Open(pwcsName,
                             keepsFile && Writable(grfMode) ? FileLockBytes::Access::kReadWrite
                                                            : FileLockBytes::Access::kRead,
                             FileLockBytes::Disposition::kOpenExisting, false, file.Out());
    if (FAILED(hr)) return hr;
    if (!keepsFile && file->PinSnapshot() == S_OK) {
      // The file serves as its own snapshot: a read of one stream costs that
      // stream, and a change made on disk meanwhile gives a read fault, never
      // a mixture (see PinSnapshot). A file it cannot vouch for is copied.
      ComRef<CompoundFile> compound;
      hr = CompoundFile::Open(file.Get(), false, compound.Out());
      if (FAILED(hr)) return hr;
      // Copied before the root takes the engine over: a shortage here
      // leaves it with its owner.
      std::u16string name(file->Name());
      hr = cfb::StorageObject::CreateRoot(compound.Detach(), grfMode, std::move(name), ppstgOpen);
    } else {
      hr = OpenRoot(file.Get(), grfMode, file->Name(), ppstgOpen);
    }
    return hr;
  });
}

HRESULT StgCreateDocfile(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (reserved != 0) return STG_E_INVALIDPARAMETER;
  return cfb::GuardMemory([&] { return CreateOnPath(pwcsName, grfMode, 3, ppstgOpen); });
}

HRESULT StgCreateStorageEx(const WCHAR* pwcsName, DWORD grfMode, DWORD stgfmt, DWORD grfAttrs,
                           STGOPTIONS* pStgOptions, void* pSecurityDescriptor, REFIID riid, void** ppObjectOpen) {
  if (ppObjectOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppObjectOpen = nullptr;
  if ((stgfmt != STGFMT_DOCFILE && stgfmt != STGFMT_STORAGE) || grfAttrs != 0 || pSecurityDescriptor != nullptr)
    return STG_E_INVALIDPARAMETER;
  if (!IsEqualIID(riid, IID_IStorage)) return E_NOINTERFACE;
  uint16_t majorVersion = 3;
  HRESULT hr = VersionFromOptions(pStgOptions, &majorVersion);
  if (FAILED(hr)) return hr;
  return cfb::GuardMemory([&] {
    IStorage* storage = nullptr;
    HRESULT result = CreateOnPath(pwcsName, grfMode, majorVersion, &storage);
    *ppObjectOpen = storage;
    return result;
  });
}

HRESULT StgCreateDocfileOnILockBytes(ILockBytes* plkbyt, DWORD grfMode, DWORD reserved, IStorage** ppstgOpen) {
  if (reserved != 0) return STG_E_INVALIDPARAMETER;
  return cfb::GuardMemory([&] { return CreateOnLockBytes(plkbyt, grfMode, 3, ppstgOpen); });
}

HRESULT StgCreateDocfileOnILockBytesEx(ILockBytes* plkbyt, DWORD grfMode, const STGOPTIONS* pStgOptions,
                                       IStorage** ppstgOpen) {
  uint16_t majorVersion = 3;
  HRESULT hr = VersionFromOptions(pStgOptions, &majorVersion);
  if (FAILED(hr)) return hr;
  return cfb::GuardMemory([&] { return CreateOnLockBytes(plkbyt, grfMode, majorVersion, ppstgOpen); });
}

HRESULT StgOpenStorageOnILockBytes(ILockBytes* plkbyt, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                                   DWORD reserved, IStorage** ppstgOpen) {
  if (ppstgOpen == nullptr) return STG_E_INVALIDPOINTER;
  *ppstgOpen = nullptr;
  if (plkbyt == nullptr) return STG_E_INVALIDPOINTER;
  if (pstgPriority != nullptr || snbExclude != nullptr || reserved != 0) return STG_E_INVALIDPARAMETER;
  return cfb::GuardMemory([&] {
    HRESULT hr = CheckRootMode(grfMode, false);
    if (FAILED(hr)) return hr;
    return OpenRoot(plkbyt, grfMode, LockBytesName(plkbyt), ppstgOpen);
  });
}

HRESULT StgIsStorageILockBytes(ILockBytes* plkbyt) {
  if (plkbyt == nullptr) return STG_E_INVALIDPOINTER;
  BYTE signature[sizeof(cfb::kSignature)] = {};
  ULONG got = 0;
  ULARGE_INTEGER zero;
  zero.QuadPart = 0;
  HRESULT hr = plkbyt->ReadAt(zero, signature, sizeof(signature), &got);
  if (FAILED(hr)) return hr;
  return got == sizeof(signature) && std::memcmp(signature, cfb::kSignature, sizeof(signature)) == 0 ? S_OK
                                                                                                    : S_FALSE;
}

HRESULT StgIsStorageFile(const OLECHAR* pwcsName) {
  return cfb::GuardMemory([&] {
    ComRef<FileLockBytes> file;
    const HRESULT hr = FileLockBytes::Open(pwcsName, FileLockBytes::Access::kRead,
                                           FileLockBytes::Disposition::kOpenExisting, false, file.Out());
    if (FAILED(hr)) return hr;
    return StgIsStorageILockBytes(file.Get());
  });
}
