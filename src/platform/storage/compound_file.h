// The compound-file engine behind the storage objects: the directory, the
// mini FAT and mini stream, stream contents, open elements, and the life of
// one opened or created file over an ILockBytes.
//
// One instance serves a root storage and every element opened from it. Its
// mutex guards everything; the storage objects hold it around each call into
// the engine. Writes go straight to the ILockBytes; the FAT, mini FAT,
// directory and header are kept in memory and written by Flush, which every
// Commit and the root's final Release call.
//
// What a write that fails leaves in a file:
// - A transacted root writes its file at Commit alone: a Commit that fails
//   leaves the file as it was before the call, byte for byte, and keeps the
//   changes for the next Commit. A file on disk is replaced whole, so that
//   a kill during the Commit leaves it as before or as after too; what a
//   caller sees of its identity is told at FileLockBytes::Replace. Another
//   ILockBytes is written in place (see MemoryLockBytes::StoreTo), where
//   only a disk that refuses even the writes that put the old bytes back
//   leaves it damaged.
// - A direct root writes each change to its file as it is made. A call that
//   fails leaves the changes made so far; each table stays marked as changed
//   until it has been written, so the next Flush that succeeds (a
//   later Commit, or the root's final Release) leaves a readable compound
//   file again, whose elements the failed call did not reach are as they
//   were. A disk that fails for good may leave a direct file damaged.
#pragma once

#include <atomic>
#include <new>
#include <mutex>
#include <unordered_map>

#include "platform/com_object.h"
#include "platform/exception.h"
#include "platform/storage/cfb_directory.h"
#include "platform/storage/sector_file.h"

namespace cfb {

class MemoryLockBytes;

class CompoundFile {
 public:
  // One element opened by a storage object (and its clones).
  struct OpenEntry {
    uint32_t id = kNoStream;
    uint32_t refs = 0;
    bool chainBuilt = false;
    bool chainComplete = false;
    bool chainMini = false;
    SectorChain chain;  // the stream's sectors (mini sectors when chainMini)
  };

  // Reads the compound file on lockBytes, which the engine keeps a reference
  // to. writable lets the engine change it.
  static HRESULT Open(ILockBytes* lockBytes, bool writable, CompoundFile** out);
  // Writes a new, empty compound file of the given major version over lockBytes.
  static HRESULT Create(ILockBytes* lockBytes, uint16_t majorVersion, CompoundFile** out);
  // Transacted mode: the engine works on image, a copy of base, and Commit
  // writes the image back to base when baseWritable.
  void SetTransacted(MemoryLockBytes* image, ILockBytes* base, bool baseWritable);

  void AddRef() { refs_.AddRef(); }
  void Release() {
    refs_.Release([this] { delete this; });
  }
  std::mutex& Mutex() { return mutex_; }

  // Storage objects made before a revert or after the close see a different
  // generation and fail with STG_E_REVERTED.
  uint32_t Generation() const { return generation_; }
  bool Current(uint32_t generation) const { return !closed_ && generation == generation_; }
  bool Writable() const { return writable_; }
  uint16_t MajorVersion() const { return sectors_.Header().majorVersion; }
  CfbDirectory& Directory() { return directory_; }

  // Marks an element open. STG_E_ACCESSDENIED when it is open already: every
  // child is opened share-exclusive.
  HRESULT Acquire(uint32_t id, OpenEntry** out);
  void Retain(OpenEntry* entry) { ++entry->refs; }
  void Relinquish(OpenEntry* entry, uint32_t generation);
  // True when id or an element below it is open.
  bool InUse(uint32_t id) const;

  HRESULT ReadStream(OpenEntry* entry, uint64_t offset, void* out, ULONG count, ULONG* read);
  HRESULT WriteStream(OpenEntry* entry, uint64_t offset, const void* data, ULONG count, ULONG* written);
  HRESULT ResizeStream(OpenEntry* entry, uint64_t size);

  // A new element of the given type under storage.
  HRESULT CreateElement(uint32_t storage, const char16_t* name, size_t units, uint8_t type, uint32_t* id);
  // Frees the element id (a child of storage) with everything below it.
  HRESULT DestroyElement(uint32_t storage, uint32_t id);
  void NoteChange() { changed_ = true; }

  HRESULT Flush();
  // Flush, then in transacted mode the image goes to the base.
  HRESULT Commit();
  // Transacted mode: the image is read again from the base.
  HRESULT Revert();
  // The root storage's final Release: a direct writable file is flushed, the
  // ILockBytes released, and every element still open is reverted.
  void Close();

 private:
  CompoundFile(ILockBytes* lockBytes, bool writable);
  ~CompoundFile();

  HRESULT Load();
  HRESULT LoadDirectory();
  HRESULT LoadMiniFat();
  HRESULT EnsureChain(OpenEntry* entry);
  HRESULT EnsureMiniStream();
  HRESULT ReadMini(const SectorChain& chain, uint64_t offset, BYTE* out, uint64_t count, uint64_t* done);
  HRESULT WriteMini(const SectorChain& chain, uint64_t offset, const BYTE* data, uint64_t count);
  HRESULT ZeroStream(const OpenEntry& entry, uint64_t offset, uint64_t count);
  HRESULT ResizeMiniChain(SectorChain* chain, uint64_t units);
  HRESULT Resize(OpenEntry* entry, uint64_t size, uint64_t zeroUpTo);
  // Appends the sectors of stream id to chain; *mini tells which table they
  // come from.
  HRESULT StreamChain(uint32_t id, SectorChain* chain, bool* mini) const;
  HRESULT WriteDirectory();
  HRESULT WriteMiniFat();
  uint64_t MaxStreamSize() const;

  RefCount<InterlockedCount, 1> refs_;
  std::mutex mutex_;
  ComRef<ILockBytes> lockBytes_;
  MemoryLockBytes* image_ = nullptr;
  ComRef<ILockBytes> base_;
  bool baseWritable_ = false;
  bool writable_;
  bool closed_ = false;
  bool changed_ = false;
  uint32_t generation_ = 1;
  SectorFile sectors_;
  SectorTable miniFat_{128};
  CfbDirectory directory_;
  SectorChain directoryChain_;
  SectorChain miniFatChain_;
  SectorChain miniStream_;
  bool miniStreamBuilt_ = false;
  size_t writtenDirectorySectors_ = 0;
  size_t writtenMiniFatSectors_ = 0;
  std::unordered_map<uint32_t, OpenEntry> open_;
  // The entry released last, with its chain's memory, for the next Acquire:
  // a reader opens the streams of a file one after another.
  std::unordered_map<uint32_t, OpenEntry>::node_type spare_;
};

}  // namespace cfb

namespace cfb {

// Runs body and turns a failed allocation inside it into
// STG_E_INSUFFICIENTMEMORY, so that no exception leaves an interface call.
template <typename Body>
HRESULT GuardMemory(Body body) {
  return GuardAllocation<HRESULT>(STG_E_INSUFFICIENTMEMORY, body);
}

// Copies name into a CoTaskMemAlloc block with its terminator; NULL when
// memory runs out.
OLECHAR* CopyElementName(const char16_t* name, size_t units);
// Fills a STATSTG from a directory entry; the name unless STATFLAG_NONAME.
HRESULT FillStatFromEntry(const DirEntry& entry, DWORD grfMode, DWORD grfStatFlag, STATSTG* out);

}  // namespace cfb
