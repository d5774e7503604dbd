// IStream over a stream element of a compound file.
#pragma once

#include "platform/storage/compound_file.h"

namespace cfb {

class StreamObject final : public IStream {
 public:
  // Takes over entry (acquired by the caller, released here on failure) and
  // one new reference to file. Called under the file's lock.
  static HRESULT Create(CompoundFile* file, CompoundFile::OpenEntry* entry, DWORD grfMode, IStream** out);

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
  HRESULT SetSize(ULARGE_INTEGER libNewSize) override;
  HRESULT CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead, ULARGE_INTEGER* pcbWritten) override;
  HRESULT Commit(DWORD grfCommitFlags) override;
  HRESULT Revert() override;
  HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
  HRESULT Clone(IStream** ppstm) override;

 private:
  StreamObject(CompoundFile* file, CompoundFile::OpenEntry* entry, DWORD mode, uint32_t generation);
  ~StreamObject() = default;

  RefCount<InterlockedCount, 1> refs_;
  ComRef<CompoundFile> file_;
  CompoundFile::OpenEntry* entry_;
  DWORD mode_;
  uint32_t generation_;
  uint64_t position_ = 0;
};

}  // namespace cfb
