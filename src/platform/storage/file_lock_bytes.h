// An ILockBytes over an open file: the file under StgOpenStorage and
// StgCreateDocfile.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "platform/com_object.h"
#include "platform/os/file_descriptor.h"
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

  // Makes this read-only file a snapshot of itself as it is now, so that a
  // transacted read-only open need not copy it whole: from here on, each
  // read of the file (for a ReadAt or to read ahead, below) and each Stat
  // checks after it that the file's identity, size and change and
  // modification times are still those seen here, and fails with
  // STG_E_READFAULT (the bytes read cleared) once they are not. A file
  // is changed in place only with its times moved to the current time, and
  // before its bytes change, so a read that the check passes saw the file
  // as it was. The check can tell only a change made at a later time than
  // the one the file holds: a file changed less than kSnapshotSettle before
  // now, or stamped in the future, is refused (S_FALSE), and the caller
  // copies it instead. Not seen: stores through a writable shared mapping
  // made before the open, which move the times only when the system writes
  // the page back.
  //
  // Bytes read while the file was as pinned are the snapshot's bytes, so a
  // pinned file reads ahead: a read that goes on from where a run of reads
  // left off gets its own bytes straight into the caller's buffer and fills
  // a window with the file's bytes after them, in one read and one check;
  // the window serves the run's next reads without a system call. Each
  // window grows with its run and is filled again by the read that passes
  // its end; a read elsewhere starts a run of its own, read straight from
  // the file. A window serves only reads ahead of its run, so going back
  // reads the file again and sees a change as a read fault, as without the
  // window.
  HRESULT PinSnapshot();
  // At least the coarsest timestamp step of the file systems a document may
  // live on (2 s): a change made that long after the stamp a file holds gets
  // another stamp.
  static constexpr long kSnapshotSettleSeconds = 2;

  // A transacted root's Commit: makes the file that the name opened leads to
  // hold the size bytes at data, all at once or not at all, against a
  // failing disk and a kill alike. The bytes go to a new file in the same
  // folder, with no name while it is written where the file system allows;
  // once it is whole, synced and given the old file's permission bits, a
  // rename puts it in the old file's place, and the folder is synced. A
  // name that is a symbolic link stays one: the file it leads to is
  // replaced. This object then works on the new file, so that a second
  // Commit and a Revert reach it.
  //
  // The file at the name is then another file: another inode, owned by the
  // user of the process that commits, with the old one's permission bits but
  // not its extended attributes or access lists. Whoever has the old file
  // open, and its other hard links (a hard link cannot survive a rename),
  // keep the old bytes; locks held on it stay with it.
  //
  // A failure leaves the old file as it was and removes the new one. A
  // process killed during the call leaves the old file or the new one at
  // the name; where it was killed between naming the new file and the
  // rename, the new file stays beside it as "<file>.commit-<pid>-<n>" (or,
  // on a file system that cannot make a file without a name,
  // "<file>.commit-XXXXXX" from its creation on), which nothing reads.
  //
  // S_FALSE, with nothing done, when the file has no name (CreateTemporary)
  // or its folder does not let this process make a file there: the caller
  // then writes the file in place. STG_E_NOTCURRENT when the name no longer
  // leads to the file opened (moved, removed, or replaced by another
  // program). When only the folder's sync fails the new file is in place
  // and this object works on it, and the error is answered: the rename may
  // not last through a crash of the system. Only the engine, under its
  // mutex, calls this, and no other call may run meanwhile.
  HRESULT Replace(const BYTE* data, uint64_t size);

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
  FileLockBytes(vnplatform::os::FileDescriptor&& fd, bool writable, std::u16string&& name, std::string&& path,
                bool removeAtRelease);
  ~FileLockBytes();

  // True while the file is as PinSnapshot saw it.
  bool StillPinned();

  // One run of reads of a pinned file and the bytes read ahead for it.
  struct Window {
    std::unique_ptr<BYTE[]> bytes;  // the largest fill, once it is filled
    uint64_t start = 0;   // file offset of bytes[0]
    size_t held = 0;      // bytes read into it
    uint64_t next = 0;    // the end of the run's last read
    size_t fill = 0;      // bytes of its next fill; 0 for a new run
    uint64_t used = 0;    // stamp of its last use; 0 for none yet
  };
  // Two runs: a reader of a compound file goes through the mini stream and
  // through the streams outside it by turns.
  static constexpr size_t kWindows = 2;
  enum class Ahead { kServed, kFault, kThrough };
  // A read of a pinned file from the windows, or kThrough when it is to be
  // read from the file as without them.
  Ahead ReadAhead(uint64_t offset, BYTE* out, ULONG cb, ULONG* got);
  // Reads the wanted bytes at offset into out and the window's next fill
  // after them, with one read and one check (under windowMutex_).
  Ahead Fill(Window* window, uint64_t offset, BYTE* out, size_t wanted, ULONG* got);
  HRESULT ReadThrough(uint64_t offset, BYTE* out, ULONG cb, ULONG* pcbRead);

  struct Identity {
    uint64_t device = 0, inode = 0, size = 0;
    int64_t changeSeconds = 0, changeNanoseconds = 0, modifySeconds = 0, modifyNanoseconds = 0;
    bool operator==(const Identity& other) const;
  };
  static bool ReadIdentity(int fd, Identity* identity);

  RefCount<InterlockedCount, 1> refs_;
  bool pinned_ = false;
  Identity pinnedIdentity_;
  // Set by the first check that finds the file changed: it stays changed.
  std::atomic<bool> changed_{false};
  std::mutex windowMutex_;  // guards windows_ and useStamp_
  Window windows_[kWindows];
  uint64_t useStamp_ = 0;
  vnplatform::os::FileDescriptor fd_;
  bool writable_;
  std::u16string name_;
  std::string path_;  // the name opened, in the file system's encoding; empty for a temporary file
  bool removeAtRelease_;  // path_ is removed at the final Release
};

}  // namespace cfb
