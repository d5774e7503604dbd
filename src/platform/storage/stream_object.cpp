/*
 * Implements IStream over one open stream element of a compound file. Each object holds a
 * reference to the file, the shared open entry, its mode, its own position and the generation it
 * was opened in. Read, Write, Seek, SetSize, Commit, Revert, Stat and Clone take the file's mutex
 * and fail with STG_E_REVERTED once that generation is no longer current. Clone adds a second
 * holder of the same entry, and Release gives the entry back.
 */
#include "platform/storage/stream_object.h"

#include <cstring>
#include <new>
#include <vector>

#include "platform/com_object.h"

namespace cfb {

namespace {

constexpr DWORD kAccessMask = 0x3;

// The low two bits hold the access mode: with STGM_READ as 0, STGM_WRITE as 1 and STGM_READWRITE
// as 2, a read-write stream passes both checks, a read-only one fails CanWrite and a write-only
// one fails CanRead.
bool CanRead(DWORD mode) { return (mode & kAccessMask) != STGM_WRITE; }
bool CanWrite(DWORD mode) { return (mode & kAccessMask) != STGM_READ; }

}  // namespace

StreamObject::StreamObject(CompoundFile* file, CompoundFile::OpenEntry* entry, DWORD mode, uint32_t generation)
    : file_(ComRef<CompoundFile>::Share(file)), entry_(entry), mode_(mode), generation_(generation) {}

HRESULT StreamObject::Create(CompoundFile* file, CompoundFile::OpenEntry* entry, DWORD grfMode, IStream** out) {
  // STGM_CREATE only matters while the element is being made, so it is dropped from the mode that
  // later calls and Stat see; the object starts at the file's current generation.
  StreamObject* stream = new (std::nothrow) StreamObject(file, entry, grfMode & ~STGM_CREATE, file->Generation());
  if (stream == nullptr) {
    // On failure the entry taken over from the caller is given back here, so the caller must not
    // release it again.
    file->Relinquish(entry, file->Generation());
    return STG_E_INSUFFICIENTMEMORY;
  }
  *out = stream;
  return S_OK;
}

HRESULT StreamObject::QueryInterface(REFIID riid, void** ppv) {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<StreamObject, IStream>(IID_ISequentialStream),
      InterfaceEntry<StreamObject, IStream>(IID_IStream),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
}

ULONG StreamObject::AddRef() { return refs_.AddRef(); }

ULONG StreamObject::Release() {
  return refs_.Release([this] {
    {
      // The lock lives in this inner scope so it ends before delete this drops the file reference,
      // which may be the last one keeping the mutex alive.
      std::lock_guard<std::mutex> lock(file_->Mutex());
      file_->Relinquish(entry_, generation_);
    }
    delete this;
  });
}

HRESULT StreamObject::Read(void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
  return GuardMemory([&] {
    std::lock_guard<std::mutex> lock(file_->Mutex());
    if (!file_->Current(generation_)) return STG_E_REVERTED;
    if (!CanRead(mode_)) return STG_E_ACCESSDENIED;
    ULONG read = 0;
    HRESULT hr = file_->ReadStream(entry_, position_, pv, cb, &read);
    // The position moves by what was actually transferred even when the call fails part way.
    position_ += read;
    if (pcbRead != nullptr) *pcbRead = read;
    return hr;
  });
}

HRESULT StreamObject::Write(const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
  return GuardMemory([&] {
    std::lock_guard<std::mutex> lock(file_->Mutex());
    if (!file_->Current(generation_)) return STG_E_REVERTED;
    if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
    ULONG written = 0;
    HRESULT hr = file_->WriteStream(entry_, position_, pv, cb, &written);
    position_ += written;
    if (pcbWritten != nullptr) *pcbWritten = written;
    return hr;
  });
}

HRESULT StreamObject::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) {
  std::lock_guard<std::mutex> lock(file_->Mutex());
  if (!file_->Current(generation_)) return STG_E_REVERTED;
  int64_t base = 0;
  switch (dwOrigin) {
    case STREAM_SEEK_SET: base = 0; break;
    case STREAM_SEEK_CUR: base = int64_t(position_); break;
    // The end is the element's size in the directory at the time of the seek.
    case STREAM_SEEK_END: base = int64_t(file_->Directory().Entry(entry_->id).size); break;
    default: return STG_E_INVALIDFUNCTION;
  }
  int64_t target = 0;
  // Positions past the end are allowed, but a negative or overflowing target is refused: with a
  // size of 100, SEEK_END by -150 gives -50 and returns STG_E_INVALIDFUNCTION without moving.
  if (__builtin_add_overflow(base, dlibMove.QuadPart, &target) || target < 0) return STG_E_INVALIDFUNCTION;
  position_ = uint64_t(target);
  if (plibNewPosition != nullptr) plibNewPosition->QuadPart = position_;
  return S_OK;
}

HRESULT StreamObject::SetSize(ULARGE_INTEGER libNewSize) {
  return GuardMemory([&] {
    std::lock_guard<std::mutex> lock(file_->Mutex());
    if (!file_->Current(generation_)) return STG_E_REVERTED;
    if (!CanWrite(mode_)) return STG_E_ACCESSDENIED;
    return file_->ResizeStream(entry_, libNewSize.QuadPart);
  });
}

HRESULT StreamObject::CopyTo(IStream* pstm, ULARGE_INTEGER cb, ULARGE_INTEGER* pcbRead,
                             ULARGE_INTEGER* pcbWritten) {
  if (pcbRead != nullptr) pcbRead->QuadPart = 0;
  if (pcbWritten != nullptr) pcbWritten->QuadPart = 0;
  if (pstm == nullptr) return STG_E_INVALIDPOINTER;
  // Through Read and the target's Write, without holding the lock across
  // the target, which may be a stream of the same file.
  return GuardMemory([&] {
    std::vector<BYTE> buffer(65536);
    uint64_t left = cb.QuadPart;
    uint64_t read = 0;
    uint64_t written = 0;
    HRESULT hr = S_OK;
    while (left > 0) {
      // Chunks are at most 64 KiB: cb of 100000 moves 65536 then 34464 bytes; a read of zero bytes
      // means this stream ended and stops early with S_OK.
      ULONG chunk = ULONG(std::min<uint64_t>(left, buffer.size()));
      ULONG got = 0;
      hr = Read(buffer.data(), chunk, &got);
      read += got;
      if (FAILED(hr) || got == 0) break;
      ULONG put = 0;
      hr = pstm->Write(buffer.data(), got, &put);
      written += put;
      if (FAILED(hr)) break;
      // A short write from the target is reported as STG_E_MEDIUMFULL, with both counts still set
      // to what was moved.
      if (put < got) {
        hr = STG_E_MEDIUMFULL;
        break;
      }
      left -= got;
    }
    if (pcbRead != nullptr) pcbRead->QuadPart = read;
    if (pcbWritten != nullptr) pcbWritten->QuadPart = written;
    return hr;
  });
}

HRESULT StreamObject::Commit(DWORD) {
  return GuardMemory([&] {
    std::lock_guard<std::mutex> lock(file_->Mutex());
    if (!file_->Current(generation_)) return STG_E_REVERTED;
    // Commit ignores its flags and flushes the whole file.
    return file_->Flush();
  });
}

// Streams are direct: there is nothing to go back to.
HRESULT StreamObject::Revert() {
  std::lock_guard<std::mutex> lock(file_->Mutex());
  return file_->Current(generation_) ? S_OK : STG_E_REVERTED;
}

HRESULT StreamObject::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT StreamObject::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT StreamObject::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
  // Zeroed before the lock so a reverted stream still leaves the caller a cleared structure.
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  std::lock_guard<std::mutex> lock(file_->Mutex());
  if (!file_->Current(generation_)) return STG_E_REVERTED;
  return FillStatFromEntry(file_->Directory().Entry(entry_->id), mode_, grfStatFlag, pstatstg);
}

HRESULT StreamObject::Clone(IStream** ppstm) {
  if (ppstm == nullptr) return STG_E_INVALIDPOINTER;
  *ppstm = nullptr;
  std::lock_guard<std::mutex> lock(file_->Mutex());
  if (!file_->Current(generation_)) return STG_E_REVERTED;
  StreamObject* clone = new (std::nothrow) StreamObject(file_.Get(), entry_, mode_, generation_);
  if (clone == nullptr) return STG_E_INSUFFICIENTMEMORY;
  // A clone shares the open element and starts at the original's position.
  file_->Retain(entry_);
  clone->position_ = position_;
  *ppstm = clone;
  return S_OK;
}

}  // namespace cfb
