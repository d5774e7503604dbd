// An ILockBytes over an open file: the file under StgOpenStorage and
// StgCreateDocfile.
#pragma once

#include <atomic>
#include <string>

#include "platform/storage.h"

namespace cfb {

class FileLockBytes final : public ILockBytes {
 public:
  enum class Access { kRead, kReadWrite };
  enum class Disposition { kOpenExisting, kCreateNew, kCreateAlways };

  // Opens name (UTF-16, converted only here). deleteOnRelease removes the
  // file when the last reference goes. *out has reference count 1.
  static HRESULT Open(const OLECHAR* name, Access access, Disposition disposition, bool deleteOnRelease,
                      FileLockBytes** out);
  // A new file in the temporary directory that is gone once released.
  static HRESULT CreateTemporary(FileLockBytes** out);

  // The name as the caller gave it; Stat hands out copies.
  const std::u16string& Name() const { return name_; }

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
  FileLockBytes(int fd, bool writable, std::u16string name, std::string removePath);
  ~FileLockBytes();

  std::atomic<ULONG> refs_{1};
  int fd_;
  bool writable_;
  std::u16string name_;
  std::string removePath_;  // removed at the final Release when not empty
};

// The storage error for an errno value of a failed file operation.
HRESULT StorageErrorFromErrno(int error, HRESULT fallback);

}  // namespace cfb
