/*
 * Implements IStorage over one directory entry of a CompoundFile shared by the root and every
 * child opened beneath it. Each call that reads or changes the directory holds the file's mutex.
 * Each object records the file's generation when it is made, and CheckCurrent returns
 * STG_E_REVERTED once the file no longer accepts that generation. ProvideChild finds or creates a
 * child entry, acquires an OpenEntry for it and wraps it in a StreamObject or StorageObject.
 * Release hands that entry back, or closes the file when the root goes. CopyTo and MoveElementTo
 * run through storage_copy's interface-only walk.
 */
#include "platform/storage/storage_object.h"

#include <cstring>
#include <new>

#include "platform/com_object.h"
#include "platform/storage/cfb_name.h"
#include "platform/storage/element_enum.h"
#include "platform/storage/storage_copy.h"
#include "platform/storage/stream_object.h"

namespace cfb {

namespace {

constexpr DWORD kAccessMask = 0x3;
constexpr DWORD kShareMask = 0x70;

bool WantsWrite(DWORD mode) { return (mode & kAccessMask) != STGM_READ; }

}  // namespace

// Children need exactly STGM_SHARE_EXCLUSIVE, and read or write but not both access bits. Only
// storages accept the transaction flags, and only creation accepts STGM_CREATE. For example,
// STGM_READWRITE | STGM_SHARE_EXCLUSIVE | STGM_TRANSACTED passes for a storage and fails for a
// stream.
HRESULT CheckChildMode(DWORD grfMode, bool stream, bool create) {
  DWORD allowed = kAccessMask | kShareMask;
  if (!stream) allowed |= STGM_TRANSACTED | STGM_NOSCRATCH | STGM_NOSNAPSHOT;
  if (create) allowed |= STGM_CREATE;
  if ((grfMode & ~allowed) != 0) return STG_E_INVALIDFLAG;
  if ((grfMode & kAccessMask) == kAccessMask) return STG_E_INVALIDFLAG;
  if ((grfMode & kShareMask) != STGM_SHARE_EXCLUSIVE) return STG_E_INVALIDFLAG;
  return S_OK;
}

// The generation stamped here is the one CheckCurrent later tests. A null entry marks the root.
StorageObject::StorageObject(CompoundFile* file, uint32_t id, DWORD mode, CompoundFile::OpenEntry* entry)
    : file_(ComRef<CompoundFile>::Share(file)), id_(id), mode_(mode), entry_(entry), generation_(file->Generation()) {}

StorageObject::~StorageObject() = default;

// The caller's reference on file passes to taken for the length of this call; the root keeps the
// file through its constructor. When allocation fails, the file is closed before that reference
// goes. STGM_CREATE is dropped from the mode the root reports.
HRESULT StorageObject::CreateRoot(CompoundFile* file, DWORD grfMode, std::u16string rootName, IStorage** out) {
  const ComRef<CompoundFile> taken(file);
  StorageObject* root = new (std::nothrow) StorageObject(file, kRootId, grfMode & ~STGM_CREATE, nullptr);
  if (root == nullptr) {
    file->Close();
    return STG_E_INSUFFICIENTMEMORY;
  }
  root->rootName_ = std::move(rootName);
  *out = root;
  return S_OK;
}

HRESULT StorageObject::QueryInterface(REFIID riid, void** ppv) {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<StorageObject, IStorage>(IID_IStorage),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
}

ULONG StorageObject::AddRef() { return refs_.AddRef(); }

ULONG StorageObject::Release() {
  return refs_.Release([this] {
    {
      std::lock_guard<std::mutex> lock(file_->Mutex());
      // The root's last reference closes the file: what was written is
      // flushed and the elements still open are reverted.
      if (entry_ == nullptr)
        file_->Close();
      else
        file_->Relinquish(entry_, generation_);
    }
    // The delete comes after the lock's scope has ended, so the mutex is unlocked before file_ is
    // released along with this object.
    delete this;
  });
}

HRESULT StorageObject::CheckCurrent() const { return file_->Current(generation_) ? S_OK : STG_E_REVERTED; }

bool StorageObject::CanWrite() const { return file_->Writable() && WantsWrite(mode_); }

// A type other than kUnused also requires the found entry to have that type; a mismatch reports
// STG_E_FILENOTFOUND, as if the name were absent. A name MeasureName rejects returns its error as
// is.
HRESULT StorageObject::FindChild(const OLECHAR* name, uint8_t type, uint32_t* id) const {
  size_t units = 0;
  HRESULT hr = MeasureName(name, &units);
  if (FAILED(hr)) return hr;
  const CfbDirectory& directory = file_->Directory();
  *id = directory.Find(id_, name, units);
  // A damaged storage cannot tell a name it lacks from one it lost.
  if (*id == kNoStream) return directory.Damaged(id_) ? STG_E_DOCFILECORRUPT : STG_E_FILENOTFOUND;
  if (type != kUnused && directory.Entry(*id).type != type) return STG_E_FILENOTFOUND;
  return S_OK;
}

// The name is checked before write access, so a bad name reports its own error even on a read-only
// storage. With STGM_CREATE, an existing element of either type is destroyed before the new one is
// made; without it, any existing name gives STG_E_FILEALREADYEXISTS.
HRESULT StorageObject::MakeChild(const OLECHAR* name, DWORD grfMode, uint8_t type, uint32_t* id) {
  size_t units = 0;
  HRESULT hr = MeasureNewName(name, &units);
  if (FAILED(hr)) return hr;
  if (!CanWrite()) return STG_E_ACCESSDENIED;
  CfbDirectory& directory = file_->Directory();
  uint32_t existing = directory.Find(id_, name, units);
  if (existing != kNoStream) {
    if ((grfMode & STGM_CREATE) == 0) return STG_E_FILEALREADYEXISTS;
    hr = file_->DestroyElement(id_, existing);
    if (FAILED(hr)) return hr;
  }
  return file_->CreateElement(id_, name, units, type, id);
}

// Serves all four child calls: a non-null stream selects a stream, otherwise a storage. Each step
// runs only while result is still a success, so the first failure is returned. An open for writing
// is refused here when this storage cannot write, while creation checks write access in MakeChild.
HRESULT StorageObject::ProvideChild(const OLECHAR* name, DWORD grfMode, bool create, IStream** stream,
                                    IStorage** storage) {
  const uint8_t type = stream != nullptr ? kStream : kStorage;
  return GuardMemory([&] {
    std::lock_guard<std::mutex> lock(file_->Mutex());
    HRESULT result = CheckCurrent();
    uint32_t id = kNoStream;
    if (create) {
      if (SUCCEEDED(result)) result = MakeChild(name, grfMode, type, &id);
    } else {
      if (SUCCEEDED(result) && WantsWrite(grfMode) && !CanWrite()) result = STG_E_ACCESSDENIED;
      if (SUCCEEDED(result)) result = FindChild(name, type, &id);
    }
    CompoundFile::OpenEntry* entry = nullptr;
    if (SUCCEEDED(result)) result = file_->Acquire(id, &entry);
    if (FAILED(result)) return result;
    if (stream != nullptr) return StreamObject::Create(file_.Get(), entry, grfMode, stream);
    // The child storage keeps the mode it is used in, not how it was made.
    StorageObject* child = new (std::nothrow) StorageObject(file_.Get(), id, grfMode & ~STGM_CREATE, entry);
    if (child == nullptr) {
      // Hands back the entry acquired above, since no object now exists to own it.
      file_->Relinquish(entry, generation_);
      return STG_E_INSUFFICIENTMEMORY;
    }
    *storage = child;
    return S_OK;
  });
}

HRESULT StorageObject::CreateStream(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                    IStream** ppstm) {
  // The out pointer is cleared before any other check, so every failure leaves it null.
  if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
  *ppstm = nullptr;
  if (reserved1 != 0 || reserved2 != 0) return STG_E_INVALIDPARAMETER;
  HRESULT hr = CheckChildMode(grfMode, true, true);
  if (FAILED(hr)) return hr;
  return ProvideChild(pwcsName, grfMode, true, ppstm, nullptr);
}

HRESULT StorageObject::OpenStream(const OLECHAR* pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2,
                                  IStream** ppstm) {
  if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
  *ppstm = nullptr;
  if (reserved1 != nullptr || reserved2 != 0) return STG_E_INVALIDPARAMETER;
  HRESULT hr = CheckChildMode(grfMode, true, false);
  if (FAILED(hr)) return hr;
  return ProvideChild(pwcsName, grfMode, false, ppstm, nullptr);
}

HRESULT StorageObject::CreateStorage(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                                     IStorage** ppstg) {
  if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
  *ppstg = nullptr;
  if (reserved1 != 0 || reserved2 != 0) return STG_E_INVALIDPARAMETER;
  HRESULT hr = CheckChildMode(grfMode, false, true);
  if (FAILED(hr)) return hr;
  return ProvideChild(pwcsName, grfMode, true, nullptr, ppstg);
}

HRESULT StorageObject::OpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                                   DWORD reserved, IStorage** ppstg) {
  if (ppstg == nullptr) return STG_E_INVALIDPOINTER;
  *ppstg = nullptr;
  if (pstgPriority != nullptr || snbExclude != nullptr || reserved != 0) return STG_E_INVALIDPARAMETER;
  HRESULT hr = CheckChildMode(grfMode, false, false);
  if (FAILED(hr)) return hr;
  return ProvideChild(pwcsName, grfMode, false, nullptr, ppstg);
}

HRESULT StorageObject::CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* pstgDest) {
  if (pstgDest == nullptr) return STG_E_INVALIDPOINTER;
  if (ciidExclude != 0 && rgiidExclude == nullptr) return STG_E_INVALIDPOINTER;
  // No lock is taken here because the copy calls back into this object's own methods, and each of
  // them locks the file's non-recursive mutex.
  return GuardMemory([&] { return CopyStorageContents(this, ciidExclude, rgiidExclude, snbExclude, pstgDest); });
}

HRESULT StorageObject::MoveElementTo(const OLECHAR* pwcsName, IStorage* pstgDest, const OLECHAR* pwcsNewName,
                                     DWORD grfFlags) {
  if (pstgDest == nullptr) return STG_E_INVALIDPOINTER;
  if (grfFlags != STGMOVE_MOVE && grfFlags != STGMOVE_COPY) return STG_E_INVALIDFLAG;
  return GuardMemory([&] {
    HRESULT hr = CopyElement(this, pwcsName, pstgDest, pwcsNewName);
    // The source is destroyed only after the copy succeeds. A failed move leaves it in place,
    // perhaps with part of a copy already in pstgDest.
    if (SUCCEEDED(hr) && grfFlags == STGMOVE_MOVE) hr = DestroyElement(pwcsName);
    return hr;
  });
}

// The commit flags are ignored.
HRESULT StorageObject::Commit(DWORD) {
  return GuardMemory([&] {
    std::lock_guard<std::mutex> lock(file_->Mutex());
    HRESULT hr = CheckCurrent();
    if (FAILED(hr)) return hr;
    // A child's changes belong to the file; only the root publishes a
    // transacted image.
    return entry_ == nullptr ? file_->Commit() : file_->Flush();
  });
}

HRESULT StorageObject::Revert() {
  return GuardMemory([&] {
    std::lock_guard<std::mutex> lock(file_->Mutex());
    HRESULT hr = CheckCurrent();
    // On a child this changes nothing and returns CheckCurrent's result.
    if (FAILED(hr) || entry_ != nullptr) return hr;
    hr = file_->Revert();
    // Taken even when Revert fails, so the root's later calls test against the file's generation
    // as it now stands.
    generation_ = file_->Generation();
    return hr;
  });
}

HRESULT StorageObject::EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) {
  if (ppenum == nullptr) return STG_E_INVALIDPOINTER;
  *ppenum = nullptr;
  if (reserved1 != 0 || reserved2 != nullptr || reserved3 != 0) return STG_E_INVALIDPARAMETER;
  return GuardMemory([&] {
    std::lock_guard<std::mutex> lock(file_->Mutex());
    HRESULT hr = CheckCurrent();
    if (FAILED(hr)) return hr;
    const CfbDirectory& directory = file_->Directory();
    // The enumerator gets this storage's current children and whether the directory marks this
    // storage as damaged.
    return ElementEnum::Create(file_.Get(), directory.Children(id_), directory.Damaged(id_), ppenum);
  });
}

HRESULT StorageObject::DestroyElement(const OLECHAR* pwcsName) {
  return GuardMemory([&] {
    std::lock_guard<std::mutex> lock(file_->Mutex());
    HRESULT hr = CheckCurrent();
    uint32_t id = kNoStream;
    // The lookup comes before the write check, so a missing name reports STG_E_FILENOTFOUND even
    // on a read-only storage.
    if (SUCCEEDED(hr)) hr = FindChild(pwcsName, kUnused, &id);
    if (SUCCEEDED(hr) && !CanWrite()) hr = STG_E_ACCESSDENIED;
    if (SUCCEEDED(hr)) hr = file_->DestroyElement(id_, id);
    return hr;
  });
}

HRESULT StorageObject::RenameElement(const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName) {
  return GuardMemory([&] {
    std::lock_guard<std::mutex> lock(file_->Mutex());
    HRESULT hr = CheckCurrent();
    uint32_t id = kNoStream;
    size_t units = 0;
    if (SUCCEEDED(hr)) hr = FindChild(pwcsOldName, kUnused, &id);
    if (SUCCEEDED(hr)) hr = MeasureNewName(pwcsNewName, &units);
    if (SUCCEEDED(hr) && !CanWrite()) hr = STG_E_ACCESSDENIED;
    if (FAILED(hr)) return hr;
    CfbDirectory& directory = file_->Directory();
    uint32_t clash = directory.Find(id_, pwcsNewName, units);
    // A rename to the element's own name finds the element itself, which does not count as a
    // clash.
    if (clash != kNoStream && clash != id) return STG_E_FILEALREADYEXISTS;
    // An element that is open is refused instead of being renamed underneath its open object.
    if (file_->InUse(id)) return STG_E_ACCESSDENIED;
    directory.Rename(id_, id, pwcsNewName, units);
    file_->NoteChange();
    return S_OK;
  });
}

HRESULT StorageObject::SetElementTimes(const OLECHAR* pwcsName, const FILETIME* pctime, const FILETIME*,
                                       const FILETIME* pmtime) {
  return GuardMemory([&] {
    std::lock_guard<std::mutex> lock(file_->Mutex());
    HRESULT hr = CheckCurrent();
    uint32_t id = id_;
    // A null pwcsName targets this storage's own entry. The access-time argument is unnamed and
    // ignored.
    if (SUCCEEDED(hr) && pwcsName != nullptr) hr = FindChild(pwcsName, kUnused, &id);
    if (SUCCEEDED(hr) && !CanWrite()) hr = STG_E_ACCESSDENIED;
    if (FAILED(hr)) return hr;
    // The format keeps no access time, and a stream's times stay zero.
    DirEntry& e = file_->Directory().Entry(id);
    if (e.type == kStream) return S_OK;
    // A null time leaves the stored value unchanged.
    if (pctime != nullptr) e.ctime = *pctime;
    if (pmtime != nullptr) e.mtime = *pmtime;
    file_->Directory().MarkDirty(id);
    file_->NoteChange();
    return S_OK;
  });
}

HRESULT StorageObject::SetClass(REFCLSID clsid) {
  std::lock_guard<std::mutex> lock(file_->Mutex());
  HRESULT hr = CheckCurrent();
  if (FAILED(hr)) return hr;
  if (!CanWrite()) return STG_E_ACCESSDENIED;
  file_->Directory().Entry(id_).clsid = clsid;
  // The entry is marked dirty so its change is written out, and the file is told that it has a
  // change.
  file_->Directory().MarkDirty(id_);
  file_->NoteChange();
  return S_OK;
}

HRESULT StorageObject::SetStateBits(DWORD grfStateBits, DWORD grfMask) {
  std::lock_guard<std::mutex> lock(file_->Mutex());
  HRESULT hr = CheckCurrent();
  if (FAILED(hr)) return hr;
  if (!CanWrite()) return STG_E_ACCESSDENIED;
  DirEntry& e = file_->Directory().Entry(id_);
  // Only bits set in grfMask change. With stateBits 0xF0, grfStateBits 0x0F and grfMask 0x3C:
  // (0xF0 & ~0x3C) | (0x0F & 0x3C) = 0xC0 | 0x0C = 0xCC.
  e.stateBits = (e.stateBits & ~grfMask) | (grfStateBits & grfMask);
  file_->Directory().MarkDirty(id_);
  file_->NoteChange();
  return S_OK;
}

HRESULT StorageObject::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
  // Zeroed first so that a failure never leaves a stale name pointer.
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  std::lock_guard<std::mutex> lock(file_->Mutex());
  HRESULT hr = CheckCurrent();
  if (FAILED(hr)) return hr;
  const DirEntry& e = file_->Directory().Entry(id_);
  if (entry_ != nullptr) return FillStatFromEntry(e, mode_, grfStatFlag, pstatstg);
  // For the root, the directory entry's name is suppressed and rootName_, the name given at open,
  // is copied in instead. An empty rootName_ leaves pwcsName null.
  hr = FillStatFromEntry(e, mode_, grfStatFlag | STATFLAG_NONAME, pstatstg);
  if (SUCCEEDED(hr) && (grfStatFlag & STATFLAG_NONAME) == 0 && !rootName_.empty()) {
    pstatstg->pwcsName = CopyElementName(rootName_.data(), rootName_.size());
    if (pstatstg->pwcsName == nullptr) hr = STG_E_INSUFFICIENTMEMORY;
  }
  return hr;
}

}  // namespace cfb
