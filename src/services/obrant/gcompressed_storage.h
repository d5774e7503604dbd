// GCompressedStorage: a compound file held in memory. Its ILockBytes keeps
// the bytes in a table of 65,536-byte blocks from the "GCLB" allocator, which
// never move; the compound file is opened on them with the storage engine's
// lock-bytes entry points, and the whole image is loaded and saved through
// ICompressedStorage, normally over a GCompressedStream.
#pragma once

#include "platform/com_object.h"
#include "platform/storage.h"
#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/grow_array.h"
#include "services/obrant/icompressed_storage.h"

class JMemAllocator;

// The largest logical size. A few KB of compressed image could otherwise ask
// for gigabytes, and for every body of a document: a larger size is refused,
// and so is an image that claims one or carries more blocks than the table of
// a storage of this size.
constexpr ULONG kMaxCompressedStorageBytes = 1u << 30;
constexpr ULONG kMaxCompressedStorageBlocks = kMaxCompressedStorageBytes / kCompressedBlockSize + 1;
// The bytes before the blocks of an image: the size word and the STATSTG.
constexpr ULONG kCompressedImageHeaderBytes = 76;
// STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE: fresh compound files.
constexpr DWORD kFreshCompoundFileMode = 0x1012;

class GCompressedStorage final : public ICompressedStorage, public ILockBytes {
 public:
  GCompressedStorage(const GCompressedStorage&) = delete;
  GCompressedStorage& operator=(const GCompressedStorage&) = delete;

  // With a count of 1; NULL when there is no memory for the object or its
  // transfer block. The first instance makes the "GCLB" allocator.
  static GCompressedStorage* Create();

  void* GetOwner() override;
  IStorage* GetStorage() override;
  HRESULT Load(IStream* source, DWORD grfMode) override;
  HRESULT Save(IStream* target) override;
  HRESULT DumpToFile(const char* path) override;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;
  // Only the bytes below the logical size are read, chunk by chunk, a chunk
  // running to the end of its block: the last chunk may bring bytes past the
  // logical size. S_OK when everything asked for came, or when the read went
  // past the logical size (so also for one that starts there, or at 2^32 or
  // more); STG_E_READFAULT when it stopped exactly at the logical size, or
  // when offset + count passes 2^32.
  HRESULT ReadAt(ULARGE_INTEGER ulOffset, void* pv, ULONG cb, ULONG* pcbRead) override;
  // Grows the storage to hold the write. STG_E_MEDIUMFULL, with nothing
  // written, when the write would end past kMaxCompressedStorageBytes (so
  // also at 2^32 or more, or when offset + count wraps 32 bits).
  HRESULT WriteAt(ULARGE_INTEGER ulOffset, const void* pv, ULONG cb, ULONG* pcbWritten) override;
  HRESULT Flush() override;
  // A smaller size gives the blocks past it back to "GCLB"; a larger one
  // adds zeroed blocks. STG_E_MEDIUMFULL above kMaxCompressedStorageBytes.
  HRESULT SetSize(ULARGE_INTEGER cb) override;
  HRESULT LockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT UnlockRegion(ULARGE_INTEGER libOffset, ULARGE_INTEGER cb, DWORD dwLockType) override;
  HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;

  // Lays the image of source over the blocks and opens it with grfMode, as
  // Load does once the open compound file is closed.
  HRESULT LoadImage(IStream* source, DWORD grfMode);
  // Makes a fresh compound file on the blocks as they are.
  HRESULT CreateFreshCompoundFile();
  // Releases the open compound file, if any.
  void CloseStorage();

  ULONG logicalSize() const { return logicalSize_; }
  int blockCount() const { return blocks_.GetSize(); }
  const BYTE* Block(int index) const { return blocks_.GetData()[index]; }

 private:
  GCompressedStorage();
  ~GCompressedStorage();

  ILockBytes* LockBytes() { return this; }
  // Grows to size as WriteAt does; with shrink, a smaller size cuts as
  // SetSize does.
  HRESULT Resize(ULONG size, BOOL shrink);
  // Makes sure the table holds count blocks, each zeroed when it is new. On
  // failure the table keeps only blocks that exist.
  HRESULT EnsureBlocks(int count);
  HRESULT Grow(ULONG size);
  void Shrink(ULONG size);
  // Zeroes every block from offset on.
  void ZeroFrom(ULONGLONG offset);
  void StampTimes();
  HRESULT ReadImageBlocks(IStream* source, ULONG* total);

  // 0 only while the object is being destroyed: the compound file it
  // closes then releases these lock bytes once more.
  RefCount<PlainCount, 1, ReleaseAtZero::kIgnore> refs_;
  ULONG logicalSize_;
  // Every block byte at or past this offset is zero, so that zeroing after a
  // smaller image costs only what was written.
  ULONGLONG usedEnd_;
  ComRef<IStorage> storage_;
  void* owner_;
  BYTE* transferBlock_;
  GrowArray<BYTE*> blocks_;
  STATSTG statistics_;
};
