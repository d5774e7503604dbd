/*
 * Implements an in-memory ILockBytes whose bytes live in a table of fixed-size blocks taken from
 * an allocator shared by all instances and released by the last one. logicalSize_ bounds reads,
 * and usedEnd_ marks the highest byte ever written, so that zeroing can stop there. The storage
 * engine opens a compound file over these lock bytes. LoadImage reads a header (a size word and a
 * STATSTG) and then the raw blocks; Save commits and closes the compound file, writes the header
 * and every block, then reopens it. The open compound file is closed before any image is laid over
 * the blocks.
 */
#include "services/obrant/gcompressed_storage.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "platform/byte_codec.h"
#include "platform/com_object.h"
#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/platform_helpers.h"
#include "services/obrant/storage_helpers.h"
#include "services/obrant/stream_io.h"
#include "services/obrant/trace_text_ring.h"

namespace {

constexpr DWORD kGclbSectionBytes = 2097152;
// Reopening after Save uses read-write exclusive mode without STGM_CREATE, so the saved compound
// file is opened rather than replaced.
constexpr DWORD kReopenMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
// The name Stat hands out; sizeof counts the terminator, so the copy made there includes it.
const OLECHAR kLockBytesName[] = u"ICompressedStorage";

// Made by the first instance and destroyed with the last; like the rest of
// an instance, unguarded.
JMemAllocator* BlockAllocator = nullptr;
// Counts live instances, so that the destructor of the last one can release BlockAllocator.
ULONG InstanceCount = 0;

const char* AddressText(const void* p) { return TraceHexText(ULONGLONG(reinterpret_cast<uintptr_t>(p))); }

// Low word first, in the same order ReadFileTime reads it back.
void PutFileTime(ByteWriter& out, const FILETIME& time) {
  out.PutU32(time.dwLowDateTime);
  out.PutU32(time.dwHighDateTime);
}

void ReadFileTime(ByteReader& in, FILETIME* time) {
  in.ReadU32(&time->dwLowDateTime);
  in.ReadU32(&time->dwHighDateTime);
}

// The image's STATSTG, field by field, from the image's offset 4 on.
constexpr size_t kImageStatisticsBytes = 68;

// The name pointer is not stored: a zero word takes its place, and LoadStatistics skips it.
void StoreStatistics(BYTE* p, const STATSTG& s) {
  ByteWriter out(p, kImageStatisticsBytes);
  out.PutU32(0);
  out.PutU32(s.type);
  out.PutU64(s.cbSize.QuadPart);
  PutFileTime(out, s.mtime);
  PutFileTime(out, s.ctime);
  PutFileTime(out, s.atime);
  out.PutU32(s.grfMode);
  out.PutU32(s.grfLocksSupported);
  out.PutGuid(s.clsid);
  out.PutU32(s.grfStateBits);
  out.PutU32(s.reserved);
}

STATSTG LoadStatistics(const BYTE* p) {
  STATSTG s;
  // Zeroed first, so pwcsName comes back NULL.
  std::memset(&s, 0, sizeof s);
  ByteReader in(p, kImageStatisticsBytes);
  in.Skip(4);
  in.ReadU32(&s.type);
  uint64_t size = 0;
  in.ReadU64(&size);
  s.cbSize.QuadPart = size;
  ReadFileTime(in, &s.mtime);
  ReadFileTime(in, &s.ctime);
  ReadFileTime(in, &s.atime);
  in.ReadU32(&s.grfMode);
  in.ReadU32(&s.grfLocksSupported);
  in.ReadGuid(&s.clsid);
  in.ReadU32(&s.grfStateBits);
  in.ReadU32(&s.reserved);
  return s;
}

}  // namespace

// owner_ is the object itself, which GetOwner returns; Create refuses an object that got no
// transfer block.
GCompressedStorage::GCompressedStorage()
    : logicalSize_(0), usedEnd_(0), owner_(this), transferBlock_(nullptr) {
  std::memset(&statistics_, 0, sizeof statistics_);
  statistics_.type = STGTY_LOCKBYTES;
  statistics_.grfMode = kFreshCompoundFileMode;
  ++InstanceCount;
  // The count is raised before the allocator is tried, so the destructor's decrement matches even
  // when the allocator could not be made.
  if (BlockAllocator == nullptr) BlockAllocator = new (std::nothrow) JMemAllocator(kGclbSectionBytes, "GCLB");
  if (BlockAllocator != nullptr) transferBlock_ = static_cast<BYTE*>(BlockAllocator->Alloc(kCompressedBlockSize));
}

GCompressedStorage::~GCompressedStorage() {
  // The compound file is released first, while the blocks it reads still exist.
  CloseStorage();
  if (BlockAllocator != nullptr) {
    BlockAllocator->Free(transferBlock_);
    for (int i = 0; i < blocks_.GetSize(); ++i) BlockAllocator->Free(blocks_.GetData()[i]);
  }
  blocks_.SetSize(0, -1);
  // Only the last instance releases the allocator and clears the pointer, so the next instance
  // made will create it again.
  if (--InstanceCount == 0 && BlockAllocator != nullptr) {
    BlockAllocator->Release();
    BlockAllocator = nullptr;
  }
}

GCompressedStorage* GCompressedStorage::Create() {
  // When the transfer block is missing, the ComRef drops the object as it goes out of scope.
  ComRef<GCompressedStorage> object(new (std::nothrow) GCompressedStorage());
  if (!object || object->transferBlock_ == nullptr) return nullptr;
  return object.Detach();
}

void GCompressedStorage::CloseStorage() { storage_.Reset(); }

void* GCompressedStorage::GetOwner() { return owner_; }

IStorage* GCompressedStorage::GetStorage() {
  // The caller gets its own reference and must release it; the result is NULL when no compound
  // file is open.
  if (storage_) storage_->AddRef();
  return storage_.Get();
}

// ---- Blocks ----

HRESULT GCompressedStorage::EnsureBlocks(int count) {
  // The cap is checked before any allocation, so a huge count claimed by an image fails at once.
  if (count > int(kMaxCompressedStorageBlocks)) return STG_E_MEDIUMFULL;
  const int had = blocks_.GetSize();
  if (count <= had) return S_OK;
  // The table is resized first and then filled; each new block is zeroed, which keeps every byte
  // past usedEnd_ zero.
  if (BlockAllocator == nullptr || !blocks_.SetSize(count, -1)) return E_OUTOFMEMORY;
  for (int i = had; i < count; ++i) {
    BYTE* block = static_cast<BYTE*>(BlockAllocator->Alloc(kCompressedBlockSize));
    if (block == nullptr) {
      // The table never holds a block that does not exist.
      blocks_.SetSize(i, -1);
      return E_OUTOFMEMORY;
    }
    std::memset(block, 0, kCompressedBlockSize);
    blocks_.GetData()[i] = block;
  }
  return S_OK;
}

HRESULT GCompressedStorage::Grow(ULONG size) {
  // Grow never shrinks: a smaller or equal size is a no-op.
  if (size <= logicalSize_) return S_OK;
  if (size > kMaxCompressedStorageBytes) return STG_E_MEDIUMFULL;
  // One block beyond the size, also when it is an exact multiple of the
  // block size.
  HRESULT hr = EnsureBlocks(int(size / kCompressedBlockSize) + 1);
  if (FAILED(hr)) return hr;
  // cbSize always follows the logical size.
  logicalSize_ = size;
  statistics_.cbSize.QuadPart = size;
  return S_OK;
}

void GCompressedStorage::Shrink(ULONG size) {
  // keep follows Grow's rule of size / block size + 1, so a size of exactly one block keeps two
  // blocks.
  const int keep = int(size / kCompressedBlockSize) + 1;
  if (blocks_.GetSize() > keep) {
    for (int i = keep; i < blocks_.GetSize(); ++i) BlockAllocator->Free(blocks_.GetData()[i]);
    blocks_.SetSize(keep, -1);
    // The freed blocks lay past the new table end, so the high-water mark is clipped to that end.
    if (usedEnd_ > ULONGLONG(keep) * kCompressedBlockSize) usedEnd_ = ULONGLONG(keep) * kCompressedBlockSize;
  }
  // The size drops even when no block is freed; bytes between it and its block's end are not
  // zeroed here.
  logicalSize_ = size;
  statistics_.cbSize.QuadPart = size;
}

void GCompressedStorage::ZeroFrom(ULONGLONG offset) {
  // Past usedEnd_ every block is still zero from its allocation.
  const ULONGLONG tableEnd = ULONGLONG(blocks_.GetSize()) * kCompressedBlockSize;
  const ULONGLONG end = usedEnd_ < tableEnd ? usedEnd_ : tableEnd;
  // Zeroes piece by piece from offset up to the smaller of usedEnd_ and the table end: with offset
  // 100 and usedEnd_ one block plus 200, this clears bytes 100 to the end of block 0, then the
  // first 200 bytes of block 1.
  for (ULONGLONG position = offset; position < end;) {
    const ULONG within = ULONG(position % kCompressedBlockSize);
    const ULONGLONG room = kCompressedBlockSize - within;
    const ULONGLONG chunk = end - position < room ? end - position : room;
    std::memset(blocks_.GetData()[position / kCompressedBlockSize] + within, 0, size_t(chunk));
    position += chunk;
  }
  // The mark is only lowered; an offset past usedEnd_ leaves it where it is.
  if (usedEnd_ > offset) usedEnd_ = offset;
}

HRESULT GCompressedStorage::Resize(ULONG size, BOOL shrink) {
  // Growth happens regardless of shrink, and a smaller size cuts the storage only when shrink is
  // set.
  if (size > logicalSize_) return Grow(size);
  if (shrink) Shrink(size);
  return S_OK;
}

// ---- ILockBytes ----

HRESULT GCompressedStorage::QueryInterface(REFIID riid, void** ppv) {
  // The table lists ILockBytes alone and ends with a null entry.
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<GCompressedStorage, ILockBytes>(IID_ILockBytes),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
}

ULONG GCompressedStorage::AddRef() { return refs_.AddRef(); }

ULONG GCompressedStorage::Release() {
  // On the last release Flush runs and the object deletes itself; the destructor then closes the
  // compound file and frees the blocks.
  return refs_.Release([this] {
    Flush();
    delete this;
  });
}

HRESULT GCompressedStorage::ReadAt(ULARGE_INTEGER ulOffset, void* pv, ULONG cb, ULONG* pcbRead) {
  OutputDebugMessage("ReadAt(%I64d,%s,%d,%s)\r\n", LONGLONG(ulOffset.QuadPart), AddressText(pv), int(cb),
                     AddressText(pcbRead));
  // The access time is stamped even when the call then fails.
  statistics_.atime = CurrentFileTime();
  if (pcbRead != nullptr) *pcbRead = 0;
  if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
  // No byte lies at 2^32 or beyond: such a read starts past the logical size.
  if (ulOffset.QuadPart > 0xFFFFFFFFu) return S_OK;
  // The sum is taken in 64 bits, so it cannot wrap: an offset of 0xFFFFFF00 with a count of 0x200
  // is refused.
  if (ulOffset.QuadPart + cb > 0xFFFFFFFFu) return STG_E_READFAULT;

  BYTE* target = static_cast<BYTE*>(pv);
  ULONG position = ULONG(ulOffset.QuadPart);
  ULONG left = cb;
  // Example: with a logical size of 100, a read of 50 bytes at 80 is one chunk that copies all 50
  // bytes, and the result is S_OK; a read of 10 bytes at 100 copies nothing and ends at the size,
  // which gives STG_E_READFAULT.
  while (left > 0 && position < logicalSize_) {
    // The chunk runs to the end of its block, which lies inside the table
    // because the position lies below the logical size.
    const ULONG within = position % kCompressedBlockSize;
    const ULONG chunk = left < kCompressedBlockSize - within ? left : kCompressedBlockSize - within;
    std::memcpy(target, blocks_.GetData()[position / kCompressedBlockSize] + within, chunk);
    target += chunk;
    position += chunk;
    left -= chunk;
  }
  if (pcbRead != nullptr) *pcbRead = cb - left;
  return left == 0 || position > logicalSize_ ? S_OK : STG_E_READFAULT;
}

HRESULT GCompressedStorage::WriteAt(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb, ULONG* pcbWritten) {
  OutputDebugMessage("WriteAt(%I64d,%s,%d,%s)\r\n", LONGLONG(ulOffset.QuadPart), AddressText(pv), int(cb),
                     AddressText(pcbWritten));
  // Both times are stamped before the checks, so a refused write still updates them.
  statistics_.mtime = statistics_.atime = CurrentFileTime();
  if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
  // The sum cannot wrap 64 bits, and past the cap lie 2^32 and every 32-bit
  // wrap, which would otherwise alias their low bits onto real data.
  const ULONGLONG end = ulOffset.QuadPart + cb;
  if (end > kMaxCompressedStorageBytes) {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    return STG_E_MEDIUMFULL;
  }
  // Grow allocates every block before anything is copied, so a failure writes nothing; a
  // zero-length write still raises the size to its offset.
  HRESULT hr = Grow(ULONG(end));
  if (FAILED(hr)) {
    if (pcbWritten != nullptr) *pcbWritten = 0;
    return hr;
  }
  if (cb == 0) return S_OK;

  const BYTE* source = static_cast<const BYTE*>(pv);
  ULONG position = ULONG(ulOffset.QuadPart);
  ULONG left = cb;
  // Every block touched exists, because Grow ensured end / block size + 1 blocks.
  while (left > 0) {
    const ULONG within = position % kCompressedBlockSize;
    const ULONG chunk = left < kCompressedBlockSize - within ? left : kCompressedBlockSize - within;
    std::memcpy(blocks_.GetData()[position / kCompressedBlockSize] + within, source, chunk);
    source += chunk;
    position += chunk;
    left -= chunk;
  }
  // Raising usedEnd_ tells ZeroFrom that these bytes must be cleared later.
  if (end > usedEnd_) usedEnd_ = end;
  if (pcbWritten != nullptr) *pcbWritten = cb;
  return S_OK;
}

HRESULT GCompressedStorage::Flush() {
  OutputDebugMessage("Flush()\r\n");
  return S_OK;
}

HRESULT GCompressedStorage::SetSize(ULARGE_INTEGER cb) {
  OutputDebugMessage("SetSize(%I64d)\r\n", LONGLONG(cb.QuadPart));
  // Checked whole: the low 32 bits of a size of 4 GB or more would cut the
  // storage instead.
  if (cb.QuadPart > kMaxCompressedStorageBytes) return STG_E_MEDIUMFULL;
  // shrink is TRUE, so a smaller size gives blocks back.
  return Resize(ULONG(cb.QuadPart), TRUE);
}

HRESULT GCompressedStorage::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  OutputDebugMessage("LockRegion()\r\n");
  // The storage engine is told that region locking is not supported.
  return STG_E_INVALIDFUNCTION;
}

HRESULT GCompressedStorage::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) {
  OutputDebugMessage("UnlockRegion()\r\n");
  return STG_E_INVALIDFUNCTION;
}

HRESULT GCompressedStorage::Stat(STATSTG* pstatstg, DWORD grfStatFlag) {
  OutputDebugMessage("Stat(%s,%s)\r\n", AddressText(pstatstg), TraceHexText(grfStatFlag));
  if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
  *pstatstg = statistics_;
  pstatstg->pwcsName = nullptr;
  if ((grfStatFlag & STATFLAG_NONAME) == 0) {
    // Allocated with CoTaskMemAlloc, as STATSTG requires, so the caller frees it with
    // CoTaskMemFree.
    pstatstg->pwcsName = static_cast<OLECHAR*>(CoTaskMemAlloc(sizeof kLockBytesName));
    // On failure every other field has already been copied out.
    if (pstatstg->pwcsName == nullptr) return STG_E_INSUFFICIENTMEMORY;
    std::memcpy(pstatstg->pwcsName, kLockBytesName, sizeof kLockBytesName);
  }
  return S_OK;
}

// ---- Images ----

void GCompressedStorage::StampTimes() {
  statistics_.mtime = statistics_.ctime = statistics_.atime = CurrentFileTime();
}

HRESULT GCompressedStorage::CreateFreshCompoundFile() {
  // STGM_CREATE in the mode makes a new compound file over whatever the blocks hold.
  return StgCreateDocfileOnILockBytes(LockBytes(), kFreshCompoundFileMode, 0, storage_.Out());
}

HRESULT GCompressedStorage::ReadImageBlocks(IStream* source, ULONG* total) {
  // The cap in bytes: the largest table times the block size.
  const ULONGLONG largest = ULONGLONG(kMaxCompressedStorageBlocks) * kCompressedBlockSize;
  *total = 0;
  for (;;) {
    ULONG got = 0;
    HRESULT hr = source->Read(transferBlock_, kCompressedBlockSize, &got);
    // A compressed source fails at its trailer, a plain one delivers 0.
    if (FAILED(hr) || got == 0) return S_OK;
    // A source that claims more bytes than were asked for is refused.
    if (got > kCompressedBlockSize) return STG_E_READFAULT;
    const ULONGLONG end = ULONGLONG(*total) + got;
    if (end > largest) return STG_E_MEDIUMFULL;
    // Rounded up: an end of one block plus one byte needs two blocks.
    hr = EnsureBlocks(int((end + kCompressedBlockSize - 1) / kCompressedBlockSize));
    if (FAILED(hr)) return hr;
    // A source may deliver less than it was asked for and go on, so the
    // bytes land at the image's offset, across a block end if need be.
    for (ULONG done = 0; done < got;) {
      const ULONG position = *total + done;
      const ULONG within = position % kCompressedBlockSize;
      const ULONG room = kCompressedBlockSize - within;
      const ULONG chunk = got - done < room ? got - done : room;
      std::memcpy(blocks_.GetData()[position / kCompressedBlockSize] + within, transferBlock_ + done, chunk);
      done += chunk;
    }
    *total = ULONG(end);
    // The image's bytes now count as written, so a later ZeroFrom will clear them.
    if (end > usedEnd_) usedEnd_ = end;
  }
}

HRESULT GCompressedStorage::LoadImage(IStream* source, DWORD grfMode) {
  BYTE header[kCompressedImageHeaderBytes];
  std::memset(header, 0, sizeof header);
  ULONG got = 0;
  HRESULT hr = source->Read(header, 4, &got);
  // A source that fails or delivers nothing on the first read is taken as an empty image.
  const bool empty = FAILED(hr) || got == 0;
  hr = S_OK;
  ULONG sizeWord = 0;
  ULONG total = 0;
  if (!empty) {
    // A partial size word or a partial header is a read fault.
    if (got != 4) hr = STG_E_READFAULT;
    if (SUCCEEDED(hr)) {
      got = 0;
      hr = source->Read(header + 4, kCompressedImageHeaderBytes - 4, &got);
      if (SUCCEEDED(hr) && got != kCompressedImageHeaderBytes - 4) hr = STG_E_READFAULT;
    }
    // The word is read even after a fault, but its value is used only on success.
    ByteReader(header, sizeof header).ReadU32(&sizeWord);
    if (SUCCEEDED(hr) && sizeWord > kMaxCompressedStorageBytes) hr = STG_E_MEDIUMFULL;
    if (SUCCEEDED(hr)) hr = ReadImageBlocks(source, &total);
  }
  // No byte of an earlier image stays behind the loaded one, not even in the
  // tail of its last block.
  ZeroFrom(total);
  if (SUCCEEDED(hr)) {
    // The size word and cbSize may claim no more than the blocks delivered:
    // ReadAt stays inside the table, and the storage engine, which sizes the
    // file from cbSize, inside the image.
    STATSTG image = LoadStatistics(header + 4);
    // Example: a size word of 300,000 with only 200,000 bytes delivered gives a logical size of
    // 200,000.
    const ULONG size = sizeWord < total ? sizeWord : total;
    if (image.cbSize.QuadPart > total) image.cbSize.QuadPart = total;
    // When the blocks end exactly on a block boundary, the table holds one block fewer than Grow's
    // rule asks for, so it is topped up here.
    hr = EnsureBlocks(int(size / kCompressedBlockSize) + 1);
    if (SUCCEEDED(hr)) {
      statistics_ = image;
      logicalSize_ = size;
    }
  }
  if (FAILED(hr)) {
    // Any failure wipes every written byte and leaves an empty storage with no compound file open.
    ZeroFrom(0);
    logicalSize_ = 0;
    statistics_.cbSize.QuadPart = 0;
    return hr;
  }
  // An empty image gives a fresh compound file, recorded with the fresh-file mode and new times.
  if (total == 0) {
    hr = CreateFreshCompoundFile();
    statistics_.grfMode = kFreshCompoundFileMode;
    StampTimes();
    return hr;
  }
  hr = StgOpenStorageOnILockBytes(LockBytes(), nullptr, grfMode, nullptr, 0, storage_.Out());
  // grfMode is recorded even when the open fails.
  statistics_.grfMode = grfMode;
  return hr;
}

// ---- ICompressedStorage ----

HRESULT GCompressedStorage::Load(IStream* source, DWORD grfMode) {
  // Any open compound file is released before its blocks can be changed.
  CloseStorage();
  if (source == nullptr) {
    // Blocks and size stay as they were.
    HRESULT hr = CreateFreshCompoundFile();
    statistics_.grfMode = kFreshCompoundFileMode;
    StampTimes();
    return hr;
  }
  return LoadImage(source, grfMode);
}

HRESULT GCompressedStorage::Save(IStream* target) {
  if (target == nullptr) return E_POINTER;
  HRESULT result = S_OK;
  if (storage_) {
    // Committed and closed so the blocks hold the complete file before they are copied; a commit
    // error is reported ahead of a write error.
    result = storage_->Commit(STGC_OVERWRITE);
    CloseStorage();
  }
  BYTE header[kCompressedImageHeaderBytes];
  // The image starts with the logical size word, followed by the statistics at offset 4.
  ByteWriter(header, sizeof header).PutU32(logicalSize_);
  StoreStatistics(header + 4, statistics_);
  HRESULT hr = WriteExact(target, header, sizeof header);
  // Every block in the table is written whole, including bytes past the logical size.
  for (int i = 0; SUCCEEDED(hr) && i < blocks_.GetSize(); ++i)
    hr = WriteExact(target, blocks_.GetData()[i], kCompressedBlockSize);
  if (SUCCEEDED(result)) result = hr;
  // Reopened also after a failed write: the blocks themselves are intact.
  StgOpenStorageOnILockBytes(LockBytes(), nullptr, kReopenMode, nullptr, 0, storage_.Out());
  return result;
}

HRESULT GCompressedStorage::DumpToFile(const char* path) {
  if (path == nullptr) return E_FAIL;
  // Writes only the raw blocks, with no header; "wb+" truncates an existing file.
  std::FILE* file = std::fopen(path, "wb+");
  if (file == nullptr) return E_FAIL;
  bool written = true;
  for (int i = 0; i < blocks_.GetSize(); ++i)
    written = std::fwrite(blocks_.GetData()[i], 1, kCompressedBlockSize, file) == kCompressedBlockSize && written;
  written = std::fclose(file) == 0 && written;
  return written ? S_OK : E_FAIL;
}

// ---- Creation ----

HRESULT CreateCompressedStorage(ICompressedStorage** out, IStorage** storage, IStream* source, DWORD grfMode) {
  if (out == nullptr) return E_INVALIDARG;
  *out = nullptr;
  if (storage != nullptr) *storage = nullptr;
  GCompressedStorage* object = GCompressedStorage::Create();
  if (object == nullptr) return E_OUTOFMEMORY;
  // Neither outcome fails the creation: GetStorage then answers NULL.
  if (source == nullptr) object->CreateFreshCompoundFile();
  else object->LoadImage(source, grfMode);
  *out = object;
  // GetStorage adds a reference that the caller owns.
  if (storage != nullptr) *storage = object->GetStorage();
  return S_OK;
}

void ReleaseCompressedStorage(ICompressedStorage* compressedStorage) {
  if (compressedStorage == nullptr) return;
  // Takes over the caller's reference.
  const ComRef<GCompressedStorage> object(static_cast<GCompressedStorage*>(compressedStorage));
  // Closes the compound file first; the ComRef's release at the end of scope then drops the
  // caller's reference.
  object->CloseStorage();
}
