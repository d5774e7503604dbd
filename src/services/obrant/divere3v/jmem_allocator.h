// The sectioned allocator for large amounts of display geometry, served as
// IMalloc and its private extension IMemAllocator. Blocks are carved from the
// tails of large sections (memory-mapped temporary files, or module-heap
// blocks when the allocator has no name or mapping fails); freed blocks go to
// a size-ordered free list and are reused best-fit.
#pragma once

#include <atomic>

#include "platform/com_object.h"
#include "platform/sync.h"
#include "services/obrant/divere3v/free_block_list.h"
#include "services/obrant/divere3v/imem_allocator.h"
#include "services/obrant/divere3v/memory_section.h"

// Sizes above this are refused: a block, its header and its section's
// overhead must fit the allocator's 32-bit sizes.
constexpr ULONG kLargestAllocatorRequest = 0xFFFFFF00u;

class JMemAllocator final : public IMemAllocator {
 public:
  // blockSize 0: 2,097,152 bytes with a name, 32,768 without. The name is
  // kept only while DisableMMF is clear; without it every section is a
  // module-heap block.
  JMemAllocator(DWORD blockSize, const char* mapName);
  ~JMemAllocator();
  JMemAllocator(const JMemAllocator&) = delete;
  JMemAllocator& operator=(const JMemAllocator&) = delete;

  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  ULONG Release() override;

  void* Alloc(SIZE_T size) override;
  void* Realloc(void* p, SIZE_T size) override;
  void Free(void* p) override;
  // NULL: the section total; (void*)-1: the bytes in use; else the block's
  // size, which may exceed the size asked for. Takes no lock.
  SIZE_T GetSize(void* p) override;
  int DidAlloc(void* p) override;
  void HeapMinimize() override;

  ULONG GetBlockSize(void* p) override;
  void* Resize(void* p, ULONG size) override;
  void Compact() override;
  void Reset() override;
  BOOL IsValid() override;
  LONG Validate() override;
  // reserved is the capacity of buffer in bytes, terminator included: the
  // report is appended to the text in buffer and cut to fit. A NULL buffer
  // sends the report, cut at 8,192 bytes, to the debugger. Takes no lock.
  void Dump(DWORD reserved, char* buffer, const char* indent) override;
  void DumpToDebugger() override;

  ULONG blockSize() const { return blockSize_; }
  ULONG totalBytes() const { return totalBytes_; }
  ULONGLONG bytesInUse() const { return bytesInUse_; }
  const MemorySection* firstSection() const { return firstSection_; }
  const MemorySection* currentSection() const { return currentSection_; }
  const FreeBlockList* freeList() const { return freeList_; }
  ULONG fileCounter() const { return fileCounter_; }
  // The compactions run so far, asked for or made by an allocation that
  // found no room.
  ULONG compactions() const { return compactions_; }
  const char* mapName() const { return mapName_; }

  // Allocators of one name that live side by side number their section
  // files from one counter, so that no two of them ever try the same name.
  // Set before the first Alloc; the counter outlives the allocator.
  void ShareFileNumbers(std::atomic<ULONG>* counter) { sharedFileNumbers_ = counter; }

 private:
  void* AllocLocked(ULONG size);
  void* AllocFromNewSection(ULONG aligned, ULONG size);
  void* ReallocLocked(void* p, ULONG size);
  void FreeLocked(void* p);
  // The section holding the block at payload p, or NULL for a pointer that
  // is no block of this allocator's sections.
  MemorySection* SectionOfBlock(const void* p) const;
  void DebugCheck();

  // One allocator may serve several threads: every method that changes or
  // walks the sections, the free list or the counts below holds this lock
  // (GetSize, GetBlockSize and Dump read without it).
  CRITICAL_SECTION lock_;
  ULONG blockSize_;
  ULONG totalBytes_;
  ULONGLONG bytesInUse_;
  MemorySection* firstSection_;
  MemorySection* currentSection_;
  FreeBlockList* freeList_;
  // Set by every change of the blocks but an allocation from a section's
  // tail, which leaves nothing to merge; cleared by a compaction that
  // changed nothing. While it is clear a compaction would change nothing
  // either, so an allocation that finds no room skips it: a document's
  // load fills section after section, and walking every block of the full
  // ones before each new section made the load quadratic in its sections.
  bool compactable_;
  ULONG compactions_;
  ULONG fileCounter_;
  std::atomic<ULONG>* sharedFileNumbers_;
  char* mapName_;
  RefCount<PlainCount, 1> refs_;
};

// "%s%s-%x-%03d.tmp" of the folder, the name, the process id and the file
// number, cut to 259 characters. A name whose second character is ':' or '\'
// is a path and gets no folder.
void FormatSectionFileName(char* fileName, const char* folder, const char* mapName, DWORD processId,
                           ULONG fileNumber);
