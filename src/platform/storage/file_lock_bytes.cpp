#include "platform/storage/file_lock_bytes.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

#include "platform/com_object.h"
#include "platform/file/file_system_path.h"
#include "platform/os/file_descriptor.h"
#include "platform/os/file_io.h"

namespace cfb {

namespace os = vnplatform::os;

namespace {

// Reading ahead of a pinned snapshot: a window's first fill, and its largest
// once it has doubled with each fill of its run.
constexpr size_t kFirstFill = 64 * 1024;
constexpr size_t kLargestFill = 512 * 1024;
// A read that starts at most this far past the end of a run's last one goes
// on with the run: the next stream of a compound file starts at the sector
// after the last one's end.
constexpr uint64_t kRunGap = 16 * 1024;

// Window buffers that released files gave back, for the next file's windows:
// a page touched for the first time costs a fault, dearer than the copy of
// it, and the allocator would hand a buffer this size out as fresh pages
// each time. At most kPooledWindows are kept.
constexpr size_t kPooledWindows = 4;
std::atomic<BYTE*> g_pooledWindows[kPooledWindows];

BYTE* TakeWindowBuffer() {
  for (std::atomic<BYTE*>& slot : g_pooledWindows) {
    BYTE* held = slot.exchange(nullptr, std::memory_order_acquire);
    if (held != nullptr) return held;
  }
  return new (std::nothrow) BYTE[kLargestFill];
}

void GiveWindowBuffer(BYTE* buffer) {
  if (buffer == nullptr) return;
  for (std::atomic<BYTE*>& slot : g_pooledWindows) {
    BYTE* empty = nullptr;
    if (slot.compare_exchange_strong(empty, buffer, std::memory_order_release)) return;
  }
  delete[] buffer;
}

// 100 ns intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kUnixEpochAsFileTime = 116444736000000000ull;

FILETIME ToFileTime(const struct timespec& t) {
  uint64_t value = kUnixEpochAsFileTime + uint64_t(t.tv_sec) * 10000000ull + uint64_t(t.tv_nsec) / 100;
  FILETIME ft;
  ft.dwLowDateTime = DWORD(value);
  ft.dwHighDateTime = DWORD(value >> 32);
  return ft;
}

OLECHAR* CopyName(const std::u16string& name) {
  OLECHAR* copy = static_cast<OLECHAR*>(CoTaskMemAlloc((name.size() + 1) * sizeof(OLECHAR)));
  if (copy == nullptr) return nullptr;
  std::copy(name.begin(), name.end(), copy);
  copy[name.size()] = 0;
  return copy;
}

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// A folder that does not let this process make a file in it: a Commit then
// writes the file in place, as it may.
bool Refused(int error) { return error == EACCES || error == EPERM; }

// The file system cannot make a file without a name (O_TMPFILE).
bool NoUnnamedFiles(int error) { return error == EOPNOTSUPP || error == EISDIR || error == EINVAL; }

HRESULT WriteError() { return os::StorageErrorFromErrno(errno, STG_E_WRITEFAULT); }

// Removes the name given to a new file that will not replace the old one,
// and answers hr.
HRESULT Discard(const std::string& name, HRESULT hr) {
  os::Unlink(name.c_str());
  return hr;
}

// The bytes of a new file, on disk, with the permission bits of the file it
// is to replace.
HRESULT WriteWhole(int fd, const BYTE* data, uint64_t size, mode_t mode) {
  size_t done = 0;
  if (!os::WriteFullyAt(fd, data, size_t(size), 0, &done)) return WriteError();
  if (os::ChangeMode(fd, mode) != 0 || os::Sync(fd) != 0) return WriteError();
  return S_OK;
}

// Gives the unnamed file fd a name beside target that no other file has:
// the process's id and a count, so that no two writers of one folder pick
// the same, and the next count where a killed writer's file was left.
HRESULT NameBeside(int fd, const std::string& target, std::string* name) {
  static std::atomic<unsigned> counter{0};
  const std::string stem = target + ".commit-" + std::to_string(getpid()) + "-";
  constexpr int kAttempts = 64;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    *name = stem + std::to_string(counter.fetch_add(1, std::memory_order_relaxed));
    if (os::LinkUnnamed(fd, name->c_str()) == 0) return S_OK;
    if (errno != EEXIST) break;
  }
  name->clear();
  return WriteError();
}

// A missing file and a missing folder both give ENOENT; the folder decides.
HRESULT MissingFileError(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos || slash == 0) return STG_E_FILENOTFOUND;
  struct stat st;
  std::string folder = path.substr(0, slash);
  if (stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return STG_E_PATHNOTFOUND;
  return STG_E_FILENOTFOUND;
}

}  // namespace

FileLockBytes::FileLockBytes(os::FileDescriptor&& fd, bool writable, std::u16string&& name, std::string&& path,
                             bool removeAtRelease)
    : fd_(std::move(fd)),
      writable_(writable),
      name_(std::move(name)),
      path_(std::move(path)),
      removeAtRelease_(removeAtRelease) {}

FileLockBytes::~FileLockBytes() {
  for (Window& w : windows_) GiveWindowBuffer(w.bytes.release());
  fd_.Reset();
  if (removeAtRelease_) os::Unlink(path_.c_str());
}

HRESULT FileLockBytes::Open(const OLECHAR* name, Access access, Disposition disposition, bool deleteOnRelease,
                            FileLockBytes** out) {
  *out = nullptr;
  std::string path;
  HRESULT hr = FileSystemPath(name, &path);
  if (FAILED(hr)) return hr;
  std::u16string display(name);
  // Non-blocking only while opening: a FIFO or a device named as a file
  // would otherwise hold the open until a writer comes, which may be never.
  int flags = O_CLOEXEC | O_NONBLOCK | (access == Access::kRead ? O_RDONLY : O_RDWR);
  if (disposition == Disposition::kCreateNew) flags |= O_CREAT | O_EXCL;
  if (disposition == Disposition::kCreateAlways) flags |= O_CREAT | O_TRUNC;
  os::FileDescriptor fd(os::Open(path.c_str(), flags, 0666));
  if (!fd.Valid()) {
    int error = errno;
    return error == ENOENT ? MissingFileError(path) : os::StorageErrorFromErrno(error, STG_E_ACCESSDENIED);
  }
  struct stat st;
  if (os::Stat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return STG_E_ACCESSDENIED;
  const int status = fcntl(fd.Get(), F_GETFL);
  if (status < 0 || fcntl(fd.Get(), F_SETFL, status & ~O_NONBLOCK) != 0) return STG_E_ACCESSDENIED;
  FileLockBytes* bytes = new (std::nothrow) FileLockBytes(std::move(fd), access == Access::kReadWrite,
                                                          std::move(display), std::move(path), deleteOnRelease);
  if (bytes == nullptr) return STG_E_INSUFFICIENTMEMORY;
  *out = bytes;
  return S_OK;
}

HRESULT FileLockBytes::CreateTemporary(FileLockBytes** out) {
  *out = nullptr;
  const char* folder = std::getenv("TMPDIR");
  std::string path = std::string(folder != nullptr && folder[0] != 0 ? folder : "/tmp") + "/stgXXXXXX";
  os::FileDescriptor fd(os::OpenTemporary(&path, O_CLOEXEC));
  if (!fd.Valid()) return os::StorageErrorFromErrno(errno, STG_E_ACCESSDENIED);
  // Removed at once: the open handle keeps the file until the last Release.
  os::Unlink(path.c_str());
  std::u16string display(path.begin(), path.end());
  // No name leads to it any more: a Commit writes it in place.
  FileLockBytes* bytes =
      new (std::nothrow) FileLockBytes(std::move(fd), true, std::move(display), std::string(), false);
  if (bytes == nullptr) return STG_E_INSUFFICIENTMEMORY;
  *out = bytes;
  return S_OK;
}

HRESULT FileLockBytes::QueryInterface(REFIID riid, void** ppv) {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<FileLockBytes, ILockBytes>(IID_ILockBytes),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
}

ULONG FileLockBytes::AddRef() { return refs_.AddRef(); }

ULONG FileLockBytes::Release() {
  return refs_.Release([this] { delete this; });
}

bool FileLockBytes::Identity::operator==(const Identity& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         changeSeconds == other.changeSeconds && changeNanoseconds == other.changeNanoseconds &&
         modifySeconds == other.modifySeconds && modifyNanoseconds == other.modifyNanoseconds;
}

bool FileLockBytes::ReadIdentity(int fd, Identity* identity) {
  struct stat st;
  if (os::Stat(fd, &st) != 0) return false;
  identity->device = uint64_t(st.st_dev);
  identity->inode = uint64_t(st.st_ino);
  identity->size = uint64_t(st.st_size);
  identity->changeSeconds = int64_t(st.st_ctim.tv_sec);
  identity->changeNanoseconds = int64_t(st.st_ctim.tv_nsec);
  identity->modifySeconds = int64_t(st.st_mtim.tv_sec);
  identity->modifyNanoseconds = int64_t(st.st_mtim.tv_nsec);
  return true;
}

HRESULT FileLockBytes::PinSnapshot() {
  if (writable_) return S_FALSE;
  Identity identity;
  struct timespec now;
  if (!ReadIdentity(fd_.Get(), &identity) || clock_gettime(CLOCK_REALTIME, &now) != 0) return S_FALSE;
  // Both times, since the modification time can be set back by anyone who
  // may write the file, and the change time moves with any change, that too.
  const int64_t latest = std::max(identity.changeSeconds, identity.modifySeconds);
  if (int64_t(now.tv_sec) - latest < kSnapshotSettleSeconds) return S_FALSE;
  pinnedIdentity_ = identity;
  pinned_ = true;
  return S_OK;
}

bool FileLockBytes::StillPinned() {
  if (changed_.load(std::memory_order_relaxed)) return false;
  Identity identity;
  if (ReadIdentity(fd_.Get(), &identity) && identity == pinnedIdentity_) return true;
  changed_.store(true, std::memory_order_relaxed);
  return false;
}

HRESULT FileLockBytes::ReadAt(ULARGE_INTEGER ulOffset, void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
  if (ulOffset.QuadPart > uint64_t(INT64_MAX)) return S_OK;
  BYTE* out = static_cast<BYTE*>(pv);
  if (pinned_ && cb != 0) {
    ULONG got = 0;
    switch (ReadAhead(ulOffset.QuadPart, out, cb, &got)) {
      case Ahead::kServed:
        if (pcbRead != nullptr) *pcbRead = got;
        return S_OK;
      case Ahead::kFault: return STG_E_READFAULT;
      case Ahead::kThrough: break;
    }
  }
  return ReadThrough(ulOffset.QuadPart, out, cb, pcbRead);
}

HRESULT FileLockBytes::ReadThrough(uint64_t offset, BYTE* out, ULONG cb, ULONG* pcbRead) {
  // Short only at the end of the file, as on Win32.
  size_t done = 0;
  if (!os::ReadFullyAt(fd_.Get(), out, cb, offset, &done)) {
    if (pcbRead != nullptr) *pcbRead = ULONG(done);
    return STG_E_READFAULT;
  }
  // Checked after the read: bytes of a change were read only once the
  // change had moved the file's times.
  if (pinned_ && !StillPinned()) {
    if (done > 0) std::memset(out, 0, done);
    return STG_E_READFAULT;
  }
  if (pcbRead != nullptr) *pcbRead = ULONG(done);
  return S_OK;
}

FileLockBytes::Ahead FileLockBytes::ReadAhead(uint64_t offset, BYTE* out, ULONG cb, ULONG* got) {
  std::lock_guard<std::mutex> lock(windowMutex_);
  // A changed file, and the part past its end, read as they always did.
  const uint64_t fileEnd = pinnedIdentity_.size;
  if (changed_.load(std::memory_order_relaxed) || offset >= fileEnd) return Ahead::kThrough;
  const size_t wanted = size_t(std::min<uint64_t>(cb, fileEnd - offset));
  Window* run = nullptr;
  for (Window& w : windows_) {
    if (w.used != 0 && offset >= w.next && (offset < w.start + w.held || offset - w.next <= kRunGap)) {
      run = &w;
      break;
    }
  }
  if (run == nullptr) {
    // A run of its own, in the window used longest ago; its first read goes
    // to the file, and reading ahead waits for a second one after it.
    run = &windows_[0];
    for (Window& w : windows_)
      if (w.used < run->used) run = &w;
    run->held = 0;
    run->next = offset + wanted;
    run->fill = 0;
    run->used = ++useStamp_;
    return Ahead::kThrough;
  }
  run->used = ++useStamp_;
  if (offset < run->start || offset + wanted > run->start + run->held) {
    run->fill = run->fill == 0 ? kFirstFill : std::min(run->fill * 2, kLargestFill);
    // A read of half a fill or more is read on its own: reading ahead behind
    // it would hand the next reads copies of little more than it read.
    if (wanted > run->fill / 2) {
      run->held = 0;
      run->next = offset + wanted;
      return Ahead::kThrough;
    }
    return Fill(run, offset, out, wanted, got);
  }
  const size_t from = size_t(offset - run->start);
  const size_t n = std::min(wanted, run->held - from);
  std::memcpy(out, run->bytes.get() + from, n);
  run->next = offset + n;
  *got = ULONG(n);
  return Ahead::kServed;
}

FileLockBytes::Ahead FileLockBytes::Fill(Window* window, uint64_t offset, BYTE* out, size_t wanted, ULONG* got) {
  window->held = 0;
  if (!window->bytes) {
    // Without the memory the read goes to the file, as it would unpinned.
    window->bytes.reset(TakeWindowBuffer());
    if (!window->bytes) return Ahead::kThrough;
  }
  // The read's own bytes go straight to the caller, the window's after them
  // in the same call: only the reads that follow are copies.
  const size_t ahead = size_t(std::min<uint64_t>(window->fill, pinnedIdentity_.size - offset - wanted));
  size_t done = 0;
  const bool read = os::ReadFullyAtSplit(fd_.Get(), out, wanted, window->bytes.get(), ahead, offset, &done);
  const size_t delivered = std::min(done, wanted);
  // Bytes that are not vouched for leave nothing in the caller's buffer; the
  // read through the file reports a failure as it always did.
  if (!read || !StillPinned()) {
    if (delivered > 0) std::memset(out, 0, delivered);
    return read ? Ahead::kFault : Ahead::kThrough;
  }
  window->start = offset + wanted;
  window->held = done - delivered;
  window->next = offset + delivered;
  *got = ULONG(delivered);
  return Ahead::kServed;
}

HRESULT FileLockBytes::WriteAt(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (!writable_) return STG_E_ACCESSDENIED;
  if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
  if (ulOffset.QuadPart > uint64_t(INT64_MAX) - cb) return STG_E_MEDIUMFULL;
  size_t done = 0;
  const bool whole = os::WriteFullyAt(fd_.Get(), pv, cb, ulOffset.QuadPart, &done);
  if (pcbWritten != nullptr) *pcbWritten = ULONG(done);
  return whole ? S_OK : os::StorageErrorFromErrno(errno, STG_E_WRITEFAULT);
}

HRESULT FileLockBytes::Replace(const BYTE* data, uint64_t size) {
  if (!writable_) return STG_E_ACCESSDENIED;
  if (path_.empty()) return S_FALSE;
  struct stat opened;
  if (os::Stat(fd_.Get(), &opened) != 0) return WriteError();
  // The file the name leads to through its links, which must still be the
  // one opened: replacing another program's file would lose it.
  char resolved[PATH_MAX];
  if (realpath(path_.c_str(), resolved) == nullptr)
    return errno == ENOENT ? STG_E_NOTCURRENT : os::StorageErrorFromErrno(errno, STG_E_PATHNOTFOUND);
  const std::string target(resolved);
  struct stat current;
  if (stat(target.c_str(), &current) != 0)
    return errno == ENOENT ? STG_E_NOTCURRENT : os::StorageErrorFromErrno(errno, STG_E_PATHNOTFOUND);
  if (current.st_dev != opened.st_dev || current.st_ino != opened.st_ino) return STG_E_NOTCURRENT;
  const std::string folderPath = FolderOf(target);
  std::string name = target + ".commit-XXXXXX";
  os::FileDescriptor folder(os::Open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid()) return Refused(errno) ? S_FALSE : WriteError();
  // Without a name until it is whole, so that a writer killed while writing
  // leaves nothing behind.
  os::FileDescriptor replacement(os::Open(folderPath.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
  const bool unnamed = replacement.Valid();
  if (!unnamed && NoUnnamedFiles(errno)) replacement.Reset(os::OpenTemporary(&name, O_CLOEXEC));
  if (!replacement.Valid()) return Refused(errno) ? S_FALSE : WriteError();
  HRESULT hr = WriteWhole(replacement.Get(), data, size, opened.st_mode & 07777);
  if (FAILED(hr)) return unnamed ? hr : Discard(name, hr);
  if (unnamed) {
    hr = NameBeside(replacement.Get(), target, &name);
    if (FAILED(hr)) return hr;
  }
  if (os::Rename(name.c_str(), target.c_str()) != 0) return Discard(name, WriteError());
  fd_ = std::move(replacement);
  return os::Sync(folder.Get()) == 0 ? S_OK : WriteError();
}

// Nothing is buffered here: every WriteAt has gone to the file system.
HRESULT FileLockBytes::Flush() { return S_OK; }

HRESULT FileLockBytes::SetSize(ULARGE_INTEGER cb) {
  if (!writable_) return STG_E_ACCESSDENIED;
  if (cb.QuadPart > uint64_t(INT64_MAX)) return STG_E_MEDIUMFULL;
  return os::Truncate(fd_.Get(), cb.QuadPart) == 0 ? S_OK : os::StorageErrorFromErrno(errno, STG_E_WRITEFAULT);
}

HRESULT FileLockBytes::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT FileLockBytes::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT FileLockBytes::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  struct stat st;
  if (os::Stat(fd_.Get(), &st) != 0) return os::StorageErrorFromErrno(errno, STG_E_ACCESSDENIED);
  if (pinned_ && !StillPinned()) return STG_E_READFAULT;
  pstatstg->type = STGTY_LOCKBYTES;
  pstatstg->cbSize.QuadPart = uint64_t(st.st_size);
  pstatstg->mtime = ToFileTime(st.st_mtim);
  pstatstg->ctime = ToFileTime(st.st_ctim);
  pstatstg->atime = ToFileTime(st.st_atim);
  pstatstg->grfMode = writable_ ? STGM_READWRITE : STGM_READ;
  if ((grfStatFlag & STATFLAG_NONAME) == 0) {
    pstatstg->pwcsName = CopyName(name_);
    if (pstatstg->pwcsName == nullptr) return STG_E_INSUFFICIENTMEMORY;
  }
  return S_OK;
}

}  // namespace cfb
