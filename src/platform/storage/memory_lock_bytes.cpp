/*
 * Keeps a compound file's bytes in one growable buffer under mutex_, held in a heap block below 2
 * MB and in a private anonymous mapping from then on. LoadFrom fills the buffer from another
 * ILockBytes in chunks. StoreTo writes it back, first trying FileLockBytes::Replace and otherwise
 * overwriting the target in place while saving each block it changes, so that a failure can put
 * those blocks back. ReadAt, WriteAt and SetSize work on size_, while Reserve and Grow manage
 * capacity_ beneath it. CreateILockBytesOnHGlobal hands out a fresh, empty instance.
 */
#include "platform/storage/memory_lock_bytes.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "platform/com_object.h"
#include "platform/exception.h"
#include "platform/storage/file_lock_bytes.h"

namespace cfb {

namespace {

// Buffers from this size on are private mappings, which grow without a copy
// and can use huge pages: reading a 100 MB document into one is then bound
// by the copy, not by page faults.
constexpr uint64_t kMappedFrom = uint64_t(2) << 20;
// Larger than any compound file this layer is asked to hold.
constexpr uint64_t kMaxBytes = uint64_t(1) << 40;
// Caps each single ReadAt or WriteAt, whose count is a ULONG, at 1 GiB.
constexpr uint64_t kTransferChunk = uint64_t(1) << 30;
// StoreTo compares and writes the image in blocks of this size.
constexpr uint64_t kStoreBlock = 64 * 1024;

// A call that succeeds but delivers fewer than count bytes counts as STG_E_READFAULT; a failing
// result passes through unchanged.
HRESULT ReadExact(ILockBytes* lockBytes, uint64_t at, BYTE* out, ULONG count) {
  ULARGE_INTEGER offset;
  offset.QuadPart = at;
  ULONG got = 0;
  const HRESULT hr = lockBytes->ReadAt(offset, out, count, &got);
  return SUCCEEDED(hr) && got != count ? STG_E_READFAULT : hr;
}

// Splits count into calls of at most kTransferChunk: 3.5 GiB takes four WriteAt calls. A short
// write is STG_E_WRITEFAULT.
HRESULT WriteExact(ILockBytes* lockBytes, uint64_t at, const BYTE* data, uint64_t count) {
  for (uint64_t done = 0; done < count;) {
    const ULONG chunk = ULONG(std::min(count - done, kTransferChunk));
    ULONG put = 0;
    ULARGE_INTEGER offset;
    offset.QuadPart = at + done;
    const HRESULT hr = lockBytes->WriteAt(offset, data + done, chunk, &put);
    if (FAILED(hr)) return hr;
    if (put != chunk) return STG_E_WRITEFAULT;
    done += chunk;
  }
  return S_OK;
}

HRESULT SetSizeOf(ILockBytes* lockBytes, uint64_t size) {
  ULARGE_INTEGER value;
  value.QuadPart = size;
  return lockBytes->SetSize(value);
}

}  // namespace

// nothrow new turns running out of memory into the NULL that callers check for; refs_ starts at 1.
MemoryLockBytes* MemoryLockBytes::Create() { return new (std::nothrow) MemoryLockBytes; }

// A mapping is unmapped with capacity_, the length it was last mapped or remapped with.
MemoryLockBytes::~MemoryLockBytes() {
  if (mapped_)
    munmap(data_, size_t(capacity_));
  else
    std::free(data_);
}

// Below kMappedFrom the heap block doubles, but never past 2 MB less one byte, so doubling alone
// never switches to a mapping: capacity_ 1.5 MB asked for 1.6 MB grows to 2 MB - 1. From
// kMappedFrom on, it grows by half and rounds up to 2 MB: capacity_ 4 MB asked for 5 MB becomes 6
// MB. New capacity is not zeroed here.
bool MemoryLockBytes::Reserve(uint64_t capacity) {
  if (capacity <= capacity_) return true;
  if (capacity > kMaxBytes) return false;
  if (capacity < kMappedFrom) {
    uint64_t grown = std::max<uint64_t>(capacity, std::min<uint64_t>(capacity_ * 2, kMappedFrom - 1));
    // Asks for at least one byte, so a zero request still yields a real block.
    BYTE* block = static_cast<BYTE*>(std::realloc(data_, size_t(std::max<uint64_t>(grown, 1))));
    if (block == nullptr) return false;
    data_ = block;
    capacity_ = grown;
    return true;
  }
  const uint64_t page = uint64_t(2) << 20;
  uint64_t grown = std::max(capacity, capacity_ + capacity_ / 2);
  grown = (grown + page - 1) / page * page;
  void* block = nullptr;
  if (mapped_) {
    block = mremap(data_, size_t(capacity_), size_t(grown), MREMAP_MAYMOVE);
  } else {
    block = mmap(nullptr, size_t(grown), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // Only the live size_ bytes move into the new mapping.
    if (block != MAP_FAILED && size_ != 0) std::memcpy(block, data_, size_t(size_));
  }
  if (block == MAP_FAILED) return false;
  // The huge-page advice is only a hint, and its result is ignored.
  madvise(block, size_t(grown), MADV_HUGEPAGE);
  // The heap block is freed only once the mapping exists, so after a failure data_ still holds the
  // old bytes.
  if (!mapped_) std::free(data_);
  data_ = static_cast<BYTE*>(block);
  capacity_ = grown;
  mapped_ = true;
  return true;
}

bool MemoryLockBytes::Grow(uint64_t size) {
  if (size <= size_) return true;
  if (!Reserve(size)) return false;
  // Needed because a shrinking SetSize leaves old bytes in the capacity, and realloc'd memory is
  // not initialised; growing again must read as zeros.
  std::memset(data_ + size_, 0, size_t(size - size_));
  size_ = size;
  return true;
}

// size_ is reset before Reserve, so a switch to a mapping copies nothing. After a failed read,
// size_ counts only the chunks read in full.
HRESULT MemoryLockBytes::LoadFrom(ILockBytes* source) {
  STATSTG stat = {};
  HRESULT hr = source->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  CoTaskMemFree(stat.pwcsName);
  uint64_t total = stat.cbSize.QuadPart;
  std::lock_guard<std::mutex> lock(mutex_);
  size_ = 0;
  if (!Reserve(total)) return STG_E_INSUFFICIENTMEMORY;
  for (uint64_t at = 0; at < total;) {
    ULONG chunk = ULONG(std::min(total - at, kTransferChunk));
    ULONG got = 0;
    ULARGE_INTEGER offset;
    offset.QuadPart = at;
    hr = source->ReadAt(offset, data_ + at, chunk, &got);
    if (FAILED(hr)) return hr;
    if (got != chunk) return STG_E_READFAULT;
    at += chunk;
    size_ = at;
  }
  return S_OK;
}

HRESULT MemoryLockBytes::StoreTo(ILockBytes* target) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // S_FALSE from Replace means the file cannot be replaced whole, and the in-place path follows;
  // any other result, failures included, is final.
  if (FileLockBytes* file = dynamic_cast<FileLockBytes*>(target)) {
    const HRESULT replaced = file->Replace(data_, size_);
    if (replaced != S_FALSE) return replaced;
  }
  STATSTG stat = {};
  HRESULT hr = target->Stat(&stat, STATFLAG_NONAME);
  if (FAILED(hr)) return hr;
  CoTaskMemFree(stat.pwcsName);
  const uint64_t oldSize = stat.cbSize.QuadPart;
  std::vector<ReplacedBlock> replaced;
  hr = GuardAllocation<HRESULT>(STG_E_INSUFFICIENTMEMORY, [&] { return Overwrite(target, oldSize, &replaced); });
  if (SUCCEEDED(hr)) hr = target->Flush();
  if (FAILED(hr)) {
    // Newest first, so that the file ends as it began; should this fail
    // too, the disk refuses every write and nothing more can be done.
    for (auto block = replaced.rbegin(); block != replaced.rend(); ++block)
      WriteExact(target, block->at, block->bytes.data(), block->bytes.size());
    // Also cuts off the tail that Overwrite wrote past the old end.
    SetSizeOf(target, oldSize);
  }
  return hr;
}

HRESULT MemoryLockBytes::Overwrite(ILockBytes* target, uint64_t oldSize, std::vector<ReplacedBlock>* replaced) const {
  // What lies past the target's end goes first: a full disk fails there,
  // before any byte the target holds has changed.
  if (size_ > oldSize) {
    const HRESULT hr = WriteExact(target, oldSize, data_ + oldSize, size_ - oldSize);
    if (FAILED(hr)) return hr;
  }
  // Only the range both hold is compared. Equal blocks are neither written nor saved. With oldSize
  // 100 KB and size_ 150 KB, the 50 KB tail is written first, then the blocks at 0 and 64 KB (the
  // latter 36 KB long) are compared.
  const uint64_t shared = std::min(oldSize, size_);
  // One block's buffer, smaller when the shared range is shorter.
  std::vector<BYTE> old(size_t(std::min(shared, kStoreBlock)));
  for (uint64_t at = 0; at < shared; at += kStoreBlock) {
    const ULONG count = ULONG(std::min(shared - at, kStoreBlock));
    HRESULT hr = ReadExact(target, at, old.data(), count);
    if (FAILED(hr)) return hr;
    if (std::memcmp(old.data(), data_ + at, count) == 0) continue;
    replaced->push_back({at, std::vector<BYTE>(old.begin(), old.begin() + count)});
    hr = WriteExact(target, at, data_ + at, count);
    if (FAILED(hr)) return hr;
  }
  // Cutting the target comes last, after every block is written.
  return size_ < oldSize ? SetSizeOf(target, size_) : S_OK;
}

HRESULT MemoryLockBytes::QueryInterface(REFIID riid, void** ppv) {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<MemoryLockBytes, ILockBytes>(IID_ILockBytes),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
}

ULONG MemoryLockBytes::AddRef() { return refs_.AddRef(); }

ULONG MemoryLockBytes::Release() {
  return refs_.Release([this] { delete this; });
}

HRESULT MemoryLockBytes::ReadAt(ULARGE_INTEGER ulOffset, void* pv, ULONG cb, ULONG* pcbRead) {
  if (pcbRead != nullptr) *pcbRead = 0;
  if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t offset = ulOffset.QuadPart;
  // A read at or past the end gets zero bytes with S_OK.
  ULONG n = offset < size_ ? ULONG(std::min<uint64_t>(cb, size_ - offset)) : 0;
  if (n != 0) std::memcpy(pv, data_ + offset, n);
  if (pcbRead != nullptr) *pcbRead = n;
  return S_OK;
}

HRESULT MemoryLockBytes::WriteAt(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb, ULONG* pcbWritten) {
  if (pcbWritten != nullptr) *pcbWritten = 0;
  if (pv == nullptr && cb != 0) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  uint64_t offset = ulOffset.QuadPart;
  // Capping offset first keeps offset + cb from overflowing. Reserve then refuses any size over
  // kMaxBytes, which is reported as STG_E_MEDIUMFULL.
  if (offset > kMaxBytes || !Grow(offset + cb)) return STG_E_MEDIUMFULL;
  if (cb != 0) std::memcpy(data_ + offset, pv, cb);
  if (pcbWritten != nullptr) *pcbWritten = cb;
  return S_OK;
}

HRESULT MemoryLockBytes::Flush() { return S_OK; }

HRESULT MemoryLockBytes::SetSize(ULARGE_INTEGER cb) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Shrinking only lowers size_; the capacity stays for later growth.
  if (cb.QuadPart <= size_) {
    size_ = cb.QuadPart;
    return S_OK;
  }
  return Grow(cb.QuadPart) ? S_OK : STG_E_MEDIUMFULL;
}

// No region locking is offered; both lock calls answer STG_E_INVALIDFUNCTION.
HRESULT MemoryLockBytes::LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT MemoryLockBytes::UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) { return STG_E_INVALIDFUNCTION; }

HRESULT MemoryLockBytes::Stat(STATSTG* pstatstg, DWORD) {
  if (pstatstg == nullptr) return STG_E_INVALIDPOINTER;
  std::lock_guard<std::mutex> lock(mutex_);
  // Clearing the whole struct leaves pwcsName null, so callers' CoTaskMemFree gets nothing to
  // free.
  std::memset(pstatstg, 0, sizeof(*pstatstg));
  pstatstg->type = STGTY_LOCKBYTES;
  pstatstg->cbSize.QuadPart = size_;
  pstatstg->grfMode = STGM_READWRITE | STGM_SHARE_EXCLUSIVE;
  return S_OK;
}

}  // namespace cfb

// The delete-on-release flag is ignored; the buffer is owned and freed by the object itself.
HRESULT CreateILockBytesOnHGlobal(HGLOBAL hGlobal, BOOL, ILockBytes** pplkbyt) {
  if (pplkbyt == nullptr) return E_INVALIDARG;
  *pplkbyt = nullptr;
  // Only the fresh-buffer form is offered: no HGLOBAL memory exists here.
  if (hGlobal != nullptr) return E_INVALIDARG;
  cfb::MemoryLockBytes* bytes = cfb::MemoryLockBytes::Create();
  if (bytes == nullptr) return E_OUTOFMEMORY;
  *pplkbyt = bytes;
  return S_OK;
}
