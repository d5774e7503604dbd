// An ILockBytes over a growable buffer in memory: the in-memory lock bytes of
// CreateILockBytesOnHGlobal, and the private image of a transacted open.
#pragma once

#include <mutex>
#include <vector>

#include "platform/com_object.h"
#include "platform/storage.h"

namespace cfb {

class MemoryLockBytes final : public ILockBytes {
 public:
  // Reference count 1; NULL when memory runs out.
  static MemoryLockBytes* Create();

  // Replaces the contents with all the bytes of source, whose size comes
  // from its Stat. STG_E_READFAULT when source delivers fewer.
  HRESULT LoadFrom(ILockBytes* source);
  // Makes target hold the contents, and nothing after them. A file on disk
  // is replaced whole (FileLockBytes::Replace): a failure or a kill leaves
  // the old file or the new one. Any other target, and a file that cannot
  // be replaced so, is written in place, where a failure leaves it as it
  // was, byte for byte: the part past its end is written first, then each
  // block that differs, read from target before it is written over, and
  // target is cut last; on a failure the blocks written get their old bytes
  // back and target its old size. Only when that fails as well (a disk that
  // refuses every write) is target left damaged; a kill meanwhile leaves it
  // part old, part new.
  HRESULT StoreTo(ILockBytes* target) const;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT ReadAt(ULARGE_INTEGER ulOffset, void* pv, ULONG cb, ULONG* pcbRead) override;
  HRESULT WriteAt(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Flush() override;
  HRESULT SetSize(ULARGE_INTEGER cb) override;
  HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;

 private:
  MemoryLockBytes() = default;
  ~MemoryLockBytes();
  // Makes room for size bytes; new bytes up to size are zero.
  bool Grow(uint64_t size);
  // A block of a StoreTo target as it was before the block was written.
  struct ReplacedBlock {
    uint64_t at;
    std::vector<BYTE> bytes;
  };
  // StoreTo's writes, under mutex_; each block written over is first added
  // to *replaced.
  HRESULT Overwrite(ILockBytes* target, uint64_t oldSize, std::vector<ReplacedBlock>* replaced) const;
  bool Reserve(uint64_t capacity);

  RefCount<InterlockedCount, 1> refs_;
  mutable std::mutex mutex_;
  BYTE* data_ = nullptr;
  uint64_t size_ = 0;
  uint64_t capacity_ = 0;
  bool mapped_ = false;  // data_ is a private mapping rather than a heap block
};

}  // namespace cfb
