// IStorage over a storage element of a compound file: the root storage of a
// whole file, or a child storage opened from it.
#pragma once

#include <string>

#include "platform/storage/compound_file.h"

namespace cfb {

class StorageObject final : public IStorage {
 public:
  // The root storage of file, which it takes over (one reference). rootName
  // is what Stat reports as the root's name; empty for none.
  static HRESULT CreateRoot(CompoundFile* file, DWORD grfMode, std::u16string rootName, IStorage** out);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT CreateStream(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                       IStream** ppstm) override;
  HRESULT OpenStream(const OLECHAR* pwcsName, void* reserved1, DWORD grfMode, DWORD reserved2,
                     IStream** ppstm) override;
  HRESULT CreateStorage(const OLECHAR* pwcsName, DWORD grfMode, DWORD reserved1, DWORD reserved2,
                        IStorage** ppstg) override;
  HRESULT OpenStorage(const OLECHAR* pwcsName, IStorage* pstgPriority, DWORD grfMode, SNB snbExclude,
                      DWORD reserved, IStorage** ppstg) override;
  HRESULT CopyTo(DWORD ciidExclude, const IID* rgiidExclude, SNB snbExclude, IStorage* pstgDest) override;
  HRESULT MoveElementTo(const OLECHAR* pwcsName, IStorage* pstgDest, const OLECHAR* pwcsNewName,
                        DWORD grfFlags) override;
  HRESULT Commit(DWORD grfCommitFlags) override;
  HRESULT Revert() override;
  HRESULT EnumElements(DWORD reserved1, void* reserved2, DWORD reserved3, IEnumSTATSTG** ppenum) override;
  HRESULT DestroyElement(const OLECHAR* pwcsName) override;
  HRESULT RenameElement(const OLECHAR* pwcsOldName, const OLECHAR* pwcsNewName) override;
  HRESULT SetElementTimes(const OLECHAR* pwcsName, const FILETIME* pctime, const FILETIME* patime,
                          const FILETIME* pmtime) override;
  HRESULT SetClass(REFCLSID clsid) override;
  HRESULT SetStateBits(DWORD grfStateBits, DWORD grfMask) override;
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;

 private:
  StorageObject(CompoundFile* file, uint32_t id, DWORD mode, CompoundFile::OpenEntry* entry);
  ~StorageObject();

  // Under the file's lock: STG_E_REVERTED when this object no longer counts.
  HRESULT CheckCurrent() const;
  bool CanWrite() const;
  HRESULT FindChild(const OLECHAR* name, uint8_t type, uint32_t* id) const;
  HRESULT MakeChild(const OLECHAR* name, DWORD grfMode, uint8_t type, uint32_t* id);
  // The child stream (stream non-NULL) or storage named name, made first
  // when create is set, opened in grfMode: the body of the four Create and
  // Open calls once their arguments are checked.
  HRESULT ProvideChild(const OLECHAR* name, DWORD grfMode, bool create, IStream** stream, IStorage** storage);

  RefCount<InterlockedCount, 1> refs_;
  ComRef<CompoundFile> file_;
  uint32_t id_;
  DWORD mode_;
  CompoundFile::OpenEntry* entry_;  // NULL for the root
  uint32_t generation_;
  std::u16string rootName_;
};

// Checks the mode of a child element: share-exclusive always; transacted only
// for storages (where it means direct within the file); STGM_CREATE only when
// creating. STG_E_INVALIDFLAG otherwise.
HRESULT CheckChildMode(DWORD grfMode, bool stream, bool create);

}  // namespace cfb
