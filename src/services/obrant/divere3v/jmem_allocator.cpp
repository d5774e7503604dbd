/*
 * Implements the sectioned allocator behind IMalloc and IMemAllocator. Alloc, Realloc and Free
 * take lock_ and run the *Locked methods. A request is tried against the current section's tail,
 * then every section's tail, then the size-ordered free list, then all of these again after a
 * compaction when compactable_ says one could help, and last from a new section. Freed blocks are
 * tagged free and listed rather than returned, Compact merges them, and HeapMinimize drops empty
 * standard sections after the first. With DisableMMF set, each call goes to the C runtime heap
 * instead.
 */
#include "services/obrant/divere3v/jmem_allocator.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "platform/com_object.h"
#include "platform/system.h"
#include "services/obrant/divere3v/allocator_registry.h"
#include "services/obrant/divere3v/allocator_settings.h"
#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/divere3v/module_heap.h"
#include "services/obrant/divere3v/section_totals.h"
#include "services/obrant/out_of_memory_guard.h"

// {5E0F7C3A-91B2-4D6E-A8F1-3C2B7D9E4A10}
const IID IID_IMemAllocator = {0x5E0F7C3A, 0x91B2, 0x4D6E, {0xA8, 0xF1, 0x3C, 0x2B, 0x7D, 0x9E, 0x4A, 0x10}};

namespace {

constexpr ULONG kDefaultNamedBlockSize = 2097152;
constexpr ULONG kDefaultUnnamedBlockSize = 32768;
// The standard section size doubles with large requests up to this.
constexpr ULONG kLargestBlockSize = 33554432;
// A request that a standard section cannot hold gets a section of its own,
// this much larger than the request.
constexpr ULONG kOwnSectionSlack = 64;
// Once the free list holds this many entries, freed blocks are appended
// unsorted; the next compaction sorts the list again.
constexpr ULONG kSortedFreeListEntries = 1024;

// The high bit of GetVersion's result is clear on the NT family, and only there is a name kept for
// mapped sections.
bool IsNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

char* CopyName(const char* name) {
  size_t length = std::strlen(name);
  char* copy = static_cast<char*>(CHeapAlloc(length + 2));
  // When the C heap refuses, the allocator is left without a name.
  if (copy != nullptr) std::memcpy(copy, name, length + 1);
  return copy;
}

}  // namespace

void FormatSectionFileName(char* fileName, const char* folder, const char* mapName, DWORD processId,
                           ULONG fileNumber) {
  // Only the first two characters are examined: a drive letter with ':' or a leading '\' marks a
  // path. An empty name is never a path.
  bool isPath = mapName[0] != '\0' && (mapName[1] == ':' || mapName[1] == '\\');
  // snprintf cuts the result to MAX_PATH - 1 characters and always terminates it.
  std::snprintf(fileName, MAX_PATH, "%s%s-%x-%03d.tmp", isPath ? "" : folder, mapName, unsigned(processId),
                int(fileNumber));
}

JMemAllocator::JMemAllocator(DWORD blockSize, const char* mapName)
    : blockSize_(0),
      totalBytes_(0),
      bytesInUse_(0),
      firstSection_(nullptr),
      currentSection_(nullptr),
      freeList_(nullptr),
      compactable_(true),
      compactions_(0),
      fileCounter_(0),
      sharedFileNumbers_(nullptr),
      mapName_(nullptr) {
  InitializeCriticalSection(&lock_);
  if (blockSize == 0) blockSize = mapName != nullptr ? kDefaultNamedBlockSize : kDefaultUnnamedBlockSize;
  // Section sizes stay multiples of 8, so that every header is aligned.
  blockSize_ = blockSize > kLargestAllocatorRequest ? kLargestAllocatorRequest : RoundUpTo8(blockSize);
  // When any of these conditions fails, mapName_ stays NULL and every section comes from the
  // module heap.
  if (!TheAllocatorSettings.disableMMF && mapName != nullptr && IsNtFamily()) mapName_ = CopyName(mapName);
  // The allocator registers itself when a registry already exists or the settings ask for an
  // allocator map.
  if (AllocatorRegistry != nullptr || TheAllocatorSettings.memoryAllocatorMap) EnterAllocatorRegistry(this);
}

JMemAllocator::~JMemAllocator() {
  while (firstSection_ != nullptr) {
    MemorySection* next = firstSection_->next;
    // Each section's memory is released before its object is deleted; next was read first.
    firstSection_->ReleaseSection();
    delete firstSection_;
    firstSection_ = next;
  }
  currentSection_ = nullptr;
  CHeapFree(mapName_);
  delete freeList_;
  LeaveAllocatorRegistry(this);
  DeleteCriticalSection(&lock_);
}

HRESULT JMemAllocator::QueryInterface(REFIID riid, void** ppv) {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<JMemAllocator, IMemAllocator>(IID_IMemAllocator),
      InterfaceEntry<JMemAllocator, IMemAllocator>(IID_IMalloc),
      {nullptr, 0},
  };
  // Both interface IDs give out the same IMemAllocator pointer, since IMemAllocator extends
  // IMalloc.
  return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
}

ULONG JMemAllocator::AddRef() { return refs_.AddRef(); }

ULONG JMemAllocator::Release() {
  return refs_.Release([this] { delete this; });
}

void JMemAllocator::DebugCheck() {
  // Validation runs after each change only at a nonzero debug level, and its result is ignored.
  if (TheAllocatorSettings.memoryAllocatorDebugLevel) IsValid();
}

void* JMemAllocator::Alloc(SIZE_T size) {
  // In this mode, sizes are not checked against kLargestAllocatorRequest.
  if (TheAllocatorSettings.disableMMF) return CHeapAlloc(size);
  // Sizes that would wrap once rounded up or given a header are refused.
  if (size > kLargestAllocatorRequest) return nullptr;
  return GuardOutOfMemory<void*>(nullptr, [&] {
    // The lock lives inside the guarded lambda and is released when the lambda returns, however it
    // returns.
    CriticalSectionLock lock(&lock_);
    // The cast cannot truncate, because size was checked against kLargestAllocatorRequest above.
    return AllocLocked(ULONG(size));
  });
}

void* JMemAllocator::AllocLocked(ULONG size) {
  // The free list and a new section are sized by the request rounded to 8, while section tails
  // take the raw size; for example, 13 gives a = 16.
  const ULONG a = RoundUpTo8(size);
  void* p = currentSection_ != nullptr ? currentSection_->AllocFromSection(size) : nullptr;
  // All sections are then tried in list order, which includes the current one again.
  for (MemorySection* s = firstSection_; p == nullptr && s != nullptr; s = s->next) p = s->AllocFromSection(size);
  if (p == nullptr && freeList_ != nullptr) {
    p = freeList_->TakeBlock(a);
    // A block taken from the list may leave a free remainder behind it.
    if (p != nullptr) compactable_ = true;
    // A compaction runs only when something has changed since the last compaction that found
    // nothing to merge.
    if (p == nullptr && compactable_) {
      Compact();
      // The merges may have changed both the sections and the list, so both are tried again.
      for (MemorySection* s = firstSection_; p == nullptr && s != nullptr; s = s->next) p = s->AllocFromSection(size);
      if (p == nullptr) p = freeList_->TakeBlock(a);
    }
  }
  if (p == nullptr) p = AllocFromNewSection(a, size);
  // The block's own size is counted, and it may exceed the size asked for.
  if (p != nullptr) bytesInUse_ += HeaderOfPayload(p)->size;
  DebugCheck();
  return p;
}

void* JMemAllocator::AllocFromNewSection(ULONG a, ULONG size) {
  std::unique_ptr<MemorySection> section(new (std::nothrow) MemorySection());
  if (section == nullptr) return nullptr;
  // For example, with blockSize_ at 32768, a request of 20000 bytes (more than 16384) doubles
  // blockSize_ to 65536 before the section is sized. Doubling stops once the size reaches
  // 33554432.
  if (a > blockSize_ / 2 && blockSize_ < kLargestBlockSize) blockSize_ *= 2;
  // A request that a standard section could not hold with its overhead
  // gets a section of its own.
  ULONG sectionSize = a + kSectionOverhead > blockSize_ ? a + kOwnSectionSlack : blockSize_;
  HRESULT hr = S_OK;
  if (mapName_ != nullptr && mapName_[0] != '\0') {
    // The number comes from the shared counter when one is set, else from fileCounter_.
    // fileCounter_ counts this allocator's files either way.
    const ULONG number = sharedFileNumbers_ != nullptr ? sharedFileNumbers_->fetch_add(1) : fileCounter_;
    ++fileCounter_;
    // Memory that a mapped section of this size gave back serves as the
    // new section; it needs no file, and its name is counted all the same.
    if (!section->CreateFromKept(sectionSize)) {
      char folder[MAX_PATH];
      SectionFileFolder(folder, sizeof folder);
      char fileName[MAX_PATH];
      FormatSectionFileName(fileName, folder, mapName_, GetCurrentProcessId(), number);
      hr = section->CreateSection(sectionSize, a, fileName);
    }
  } else {
    // Only an unnamed allocator compacts the module heap before taking a section from it; an
    // allocator with an empty name skips this.
    if (mapName_ == nullptr) HeapCompact(ModuleHeap, 0);
    hr = section->CreateSection(sectionSize, a, nullptr);
  }
  // On failure, the unique_ptr deletes the unlinked section object.
  if (FAILED(hr)) return nullptr;
  totalBytes_ += section->size;
  MemorySection* added = section.release();
  // The new section is linked right after the current one, not at the end of the list, and becomes
  // current.
  if (currentSection_ != nullptr) {
    added->next = currentSection_->next;
    currentSection_->next = added;
  } else {
    firstSection_ = added;
  }
  currentSection_ = added;
  // The section was sized to hold the rounded request, so its tail serves it.
  return added->AllocFromSection(size);
}

MemorySection* JMemAllocator::SectionOfBlock(const void* p) const {
  const char* payload = static_cast<const char*>(p);
  for (MemorySection* s = firstSection_; s != nullptr; s = s->next) {
    if (!s->SectionContains(payload)) continue;
    UINT_PTR offset = UINT_PTR(payload - static_cast<const char*>(s->base));
    // Inside a section, a payload is accepted only at a whole multiple of the header size past the
    // base, and at least one header in. Any other address inside the section, the base included,
    // is rejected.
    if (offset < sizeof(BlockHeader) || offset % sizeof(BlockHeader) != 0) return nullptr;
    return s;
  }
  return nullptr;
}

void* JMemAllocator::Realloc(void* p, SIZE_T size) {
  if (TheAllocatorSettings.disableMMF) return CHeapRealloc(p, size);
  // A NULL p is served as Alloc, which repeats the mode and size checks.
  if (p == nullptr) return Alloc(size);
  if (size > kLargestAllocatorRequest) return nullptr;
  return GuardOutOfMemory<void*>(nullptr, [&] {
    CriticalSectionLock lock(&lock_);
    return ReallocLocked(p, ULONG(size));
  });
}

void* JMemAllocator::ReallocLocked(void* p, ULONG size) {
  MemorySection* section = SectionOfBlock(p);
  BlockHeader* header = HeaderOfPayload(p);
  // Only a block of this allocator that is handed out can grow.
  if (section == nullptr || header->tag != kBlockAllocated) return nullptr;
  // A shrinking request returns the block unchanged and at its larger size.
  if (size <= header->size) return p;
  // Growth moves block boundaries, so a later compaction may find work.
  compactable_ = true;
  char* sectionEnd = static_cast<char*>(section->base) + section->size;
  for (;;) {
    BlockHeader* next = NextHeader(header);
    // Growth stops when the next header would run past the section's end.
    if (reinterpret_cast<char*>(next + 1) > sectionEnd) break;
    if (next->tag == kBlockFree) {
      // A free neighbour is taken off the list and absorbed along with its header, and the loop
      // goes on until the block is large enough.
      if (freeList_ != nullptr) freeList_->Remove(next);
      ULONG grown = next->size + ULONG(sizeof(BlockHeader));
      header->size += grown;
      bytesInUse_ += grown;
      if (header->size >= size) {
        DebugCheck();
        return p;
      }
      continue;
    }
    if (next->tag == kBlockTail) {
      ULONG before = header->size;
      // At the section's tail, GrowInSection extends the block in place. The in-use count gains
      // only what the header size actually grew by.
      if (section->GrowInSection(p, size) != nullptr) {
        bytesInUse_ += header->size - before;
        DebugCheck();
        return p;
      }
    }
    break;
  }
  // Otherwise the block moves. The copy covers its current size, including any neighbours absorbed
  // above. If no new block is found, p stays valid and keeps that growth.
  void* q = AllocLocked(size);
  if (q == nullptr) return nullptr;
  std::memcpy(q, p, header->size);
  FreeLocked(p);
  DebugCheck();
  return q;
}

void JMemAllocator::Free(void* p) {
  if (TheAllocatorSettings.disableMMF) {
    CHeapFree(p);
    return;
  }
  if (p == nullptr) return;
  CriticalSectionLock lock(&lock_);
  FreeLocked(p);
}

void JMemAllocator::FreeLocked(void* p) {
  // A pointer that is no block of this allocator is refused before its
  // header is read, so that the free list cannot be corrupted.
  if (SectionOfBlock(p) == nullptr) return;
  BlockHeader* header = HeaderOfPayload(p);
  // Blocks that are already free, and tail or end headers, are ignored, so freeing the same
  // pointer twice changes nothing more.
  if (header->tag != kBlockAllocated) return;
  if (freeList_ == nullptr) freeList_ = new (std::nothrow) FreeBlockList;
  if (freeList_ == nullptr) return;
  // Up to kSortedFreeListEntries entries are inserted in size order; beyond that, blocks are
  // appended.
  BOOL listed = freeList_->count() < kSortedFreeListEntries ? freeList_->Insert(header->size, header)
                                                            : freeList_->Append(header->size, header);
  // Without a list entry the block stays handed out rather than be lost.
  if (!listed) return;
  bytesInUse_ -= header->size;
  header->tag = kBlockFree;
  compactable_ = true;
  DebugCheck();
}

SIZE_T JMemAllocator::GetSize(void* p) { return GetBlockSize(p); }

ULONG JMemAllocator::GetBlockSize(void* p) {
  if (TheAllocatorSettings.disableMMF) return 0;
  if (p == nullptr) return totalBytes_;
  // The 64-bit in-use count is cut to 32 bits.
  if (p == reinterpret_cast<void*>(-1)) return ULONG(bytesInUse_);
  return HeaderOfPayload(p)->size;
}

int JMemAllocator::DidAlloc(void*) { return 0; }

void* JMemAllocator::Resize(void* p, ULONG size) { return Realloc(p, size); }

void JMemAllocator::Compact() {
  // A critical section can be re-entered by the thread that owns it, so AllocLocked and
  // HeapMinimize can call Compact while they hold the lock.
  CriticalSectionLock lock(&lock_);
  ++compactions_;
  bool changed = freeList_ != nullptr && freeList_->Coalesce();
  // changed is placed after the call so that every section is still coalesced once one has
  // reported a change.
  for (MemorySection* s = firstSection_; s != nullptr; s = s->next) changed = s->CoalesceSection(freeList_) || changed;
  compactable_ = changed;
}

void JMemAllocator::HeapMinimize() {
  CriticalSectionLock lock(&lock_);
  Compact();
  if (firstSection_ != nullptr) {
    // The first section is always kept.
    MemorySection* previous = firstSection_;
    MemorySection* s = firstSection_->next;
    while (s != nullptr) {
      MemorySection* next = s->next;
      // Only empty sections of exactly the current standard size go. Sections of their own, and
      // those made before blockSize_ last doubled, stay.
      if (s->IsEmptySection() && s->size == blockSize_) {
        previous->next = next;
        // If the current section goes, the next one becomes current, or the previous one when it
        // was last.
        if (s == currentSection_) currentSection_ = next != nullptr ? next : previous;
        s->ReleaseSection();
        delete s;
      } else {
        previous = s;
      }
      s = next;
    }
  }
  TopDownHint.store(0);
}

void JMemAllocator::Reset() {
  CriticalSectionLock lock(&lock_);
  for (MemorySection* s = firstSection_; s != nullptr; s = s->next) {
    // Each section is recreated with zero sizes, and currentSection_ ends on the last section;
    // totalBytes_ is left as it was.
    currentSection_ = s;
    s->CreateSection(0, 0, nullptr);
  }
  if (freeList_ != nullptr) freeList_->Clear();
  bytesInUse_ = 0;
  compactable_ = true;
}

LONG JMemAllocator::Validate() {
  CriticalSectionLock lock(&lock_);
  // The first negative status is returned. Otherwise the result is the last status checked, or 0
  // when there is neither a list nor a section.
  LONG status = 0;
  if (freeList_ != nullptr) {
    status = freeList_->Validate();
    if (status < 0) return status;
  }
  for (MemorySection* s = firstSection_; s != nullptr; s = s->next) {
    status = s->ValidateSection();
    if (status < 0) return status;
  }
  return status;
}

BOOL JMemAllocator::IsValid() { return Validate() >= 0; }

void JMemAllocator::DumpToDebugger() { Dump(0, nullptr, nullptr); }
