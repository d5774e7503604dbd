/*
 * Gives a MemorySection its memory and carves blocks from it. CreateSection or CreateFromKept
 * obtain the memory (a view of a delete-on-close temporary file, a kept view, or a module heap
 * block) and count it in TotalSectionBytes through Enter. ReleaseSection removes it from the total
 * and offers a mapped view to the kept sections before unmapping it. Each block sits behind a
 * header at bump, followed by a tail header spanning the rest and an end sentinel. CoalesceSection
 * folds a free block before the tail back into it.
 */
#include "services/obrant/divere3v/memory_section.h"

#include "platform/debug.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "services/obrant/divere3v/allocator_settings.h"
#include "services/obrant/divere3v/conservative_mode.h"
#include "services/obrant/divere3v/kept_sections.h"
#include "services/obrant/divere3v/module_heap.h"
#include "services/obrant/divere3v/section_totals.h"
#include "services/obrant/divere3v/top_down_address.h"
#include "services/obrant/platform_helpers.h"
#include "services/obrant/static_critical_section.h"

namespace {

// Mapped sections this large are placed top-down when AllocateTopDown is set.
constexpr ULONG kSmallestTopDownSection = 4194304;

// Allocators on several threads make sections at once: two of them must not
// choose the same free region and see the second view fail at that address.
struct TopDownPlacementTag;
CRITICAL_SECTION* TopDownPlacementLock() { return ProcessLifetimeCriticalSection<TopDownPlacementTag>(); }

void* MapSectionView(HANDLE mapping, ULONG sectionSize) {
  // Small sections, and every section when the setting is off, leave the address to the system and
  // take no lock.
  if (!TheAllocatorSettings.allocateTopDown || sectionSize < kSmallestTopDownSection)
    return MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sectionSize, nullptr);
  // The search and the mapping happen under one lock, so the address found is still free when the
  // view is placed there.
  CriticalSectionLock lock(TopDownPlacementLock());
  return MapViewOfFileEx(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sectionSize, FindTopDownAddress(sectionSize));
}

// The traces name the source unit as every build of the library has named
// it, so that they read the same wherever the library was built.
const char kSourceUnit[] = "SRC\\SERVICES\\OBRANT\\DIVERE3V";

// Each trace carries the unit, the caller's line and the text of the Win32 error.
void TraceFailure(const char* format, int line, DWORD error) {
  OutputDebugMessage(format, kSourceUnit, line, Win32ErrorText(error));
}

void WriteHeader(void* at, ULONG size, ULONG tag) {
  BlockHeader* header = static_cast<BlockHeader*>(at);
  header->size = size;
  header->tag = tag;
}

// Maps a new section file of sectionSize bytes, halving the size down to
// smallest while the mapping or its view fails. Returns the size reached;
// memory->base stays NULL when no view was made, and the section is then a
// heap block of that size.
ULONG MapNewSection(ULONG sectionSize, ULONG smallest, const char* fileName, MappedSectionMemory* memory) {
  // Each round tries one size and ends on a view, on a file that cannot be created, or after the
  // try at smallest.
  for (;;) {
    // Created exclusively: a file or link of this name that is already
    // there is never opened, truncated or followed.
    HANDLE newFile = CreateFileA(fileName, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    // A file that cannot be created ends the search at the current size without halving;
    // memory->base stays NULL, so the caller falls back to a heap block of that size.
    if (newFile == INVALID_HANDLE_VALUE) {
      TraceFailure("%s(%d) : CreateFile() failed! GDIError = [%s]\n", __LINE__, GetLastError());
      return sectionSize;
    }
    HANDLE newMapping = CreateFileMappingA(newFile, nullptr, PAGE_READWRITE, 0, sectionSize, nullptr);
    if (newMapping == nullptr) {
      DWORD error = GetLastError();
      // A failed mapping or view sets the conservative flag before the next, smaller try.
      SetConservativeFlag();
      TraceFailure("%s(%d) : CreateFileMapping() failed! GDIError = [%s]\n", __LINE__, error);
    } else {
      void* view = MapSectionView(newMapping, sectionSize);
      if (view != nullptr) {
        *memory = {view, sectionSize, newFile, newMapping};
        return sectionSize;
      }
      DWORD error = GetLastError();
      SetConservativeFlag();
      TraceFailure("%s(%d) : MapViewOfFileEx() failed! GDIError = [%s]\n", __LINE__, error);
      CloseHandle(newMapping);
    }
    // Closing the delete-on-close file after its mapping removes it from disk.
    CloseHandle(newFile);
    if (sectionSize == smallest) return sectionSize;
    // Halved sizes stay multiples of 8, so that headers stay aligned.
    sectionSize = (sectionSize / 2) & ~ULONG(7);
    // The clamp makes the last try exactly smallest, which the check above then ends.
    if (sectionSize < smallest) sectionSize = smallest;
  }
}

}  // namespace

ULONG MemorySection::Room() const {
  // When bump is at or past the end, as in a section closed to bump allocation, there is no room.
  UINT_PTR used = UINT_PTR(reinterpret_cast<char*>(bump) - static_cast<char*>(base));
  return used >= size ? 0 : ULONG(size - used);
}

HRESULT MemorySection::CreateSection(ULONG sectionSize, ULONG need, const char* fileName) {
  // Size 0 rewrites the section empty at its current size, without Enter, so TotalSectionBytes is
  // not counted again.
  if (sectionSize == 0) {
    Reformat();
    CheckConservativeThreshold();
    return S_OK;
  }
  // Example: a need of 1,000 bytes gives a smallest section of 1,024.
  const ULONG smallest = need + kSectionOverhead;
  // A mapping is tried only with a file name and a size that can hold the request; otherwise the
  // section becomes a heap block of sectionSize.
  if (fileName != nullptr && fileName[0] != '\0' && sectionSize >= smallest) {
    MappedSectionMemory memory = {};
    sectionSize = MapNewSection(sectionSize, smallest, fileName, &memory);
    base = memory.base;
    file = memory.file;
    mapping = memory.mapping;
  }
  // Still NULL when no mapping was tried or every try failed; the heap block then has the size
  // MapNewSection reached.
  if (base == nullptr) {
    base = HeapAlloc(ModuleHeap, HEAP_GENERATE_EXCEPTIONS, sectionSize);
    if (base == nullptr) return E_OUTOFMEMORY;
  }
  Enter(sectionSize);
  return S_OK;
}

BOOL MemorySection::CreateFromKept(ULONG sectionSize) {
  MappedSectionMemory memory;
  // Kept views are matched by exact size only.
  if (!TakeKeptSection(sectionSize, &memory)) return FALSE;
  base = memory.base;
  file = memory.file;
  mapping = memory.mapping;
  Enter(sectionSize);
  return TRUE;
}

void MemorySection::Enter(ULONG sectionSize) {
  bump = static_cast<BlockHeader*>(base);
  size = sectionSize;
  // The total is raised first, and the new total goes to NoteSectionBytes so the bound on kept
  // memory follows the peak.
  NoteSectionBytes(TotalSectionBytes += sectionSize);
  CheckConservativeThreshold();
}

// Example: a 1,024-byte section gets a tail of 1,000 bytes and a sentinel at offset 1,008, leaving
// the last 8 bytes.
void MemorySection::Reformat() {
  bump = static_cast<BlockHeader*>(base);
  WriteHeader(base, size - kSectionOverhead, kBlockTail);
  WriteHeader(static_cast<char*>(base) + sizeof(BlockHeader) + (size - kSectionOverhead), 0, kBlockEnd);
}

void MemorySection::ReleaseSection() {
  // A section without memory returns at once, so a second call never lowers the total twice.
  if (base == nullptr) return;
  // Lowered before KeepSection, whose bound adds the kept bytes to this total.
  TotalSectionBytes -= size;
  if (mapping != nullptr) {
    const MappedSectionMemory memory = {base, size, file, mapping};
    if (!KeepSection(memory)) GiveBackMappedSection(memory);
  } else {
    HeapFree(ModuleHeap, HEAP_GENERATE_EXCEPTIONS, base);
  }
  // Cleared so that the record can be given memory again and a repeated release does nothing.
  base = nullptr;
  bump = nullptr;
  file = nullptr;
  mapping = nullptr;
}

void* MemorySection::AllocFromSection(ULONG request) {
  if (base == nullptr) return nullptr;
  ULONGLONG a = RoundUpTo8(request);
  // The size limit keeps the rounded request within 32 bits; a + 16 must stay below Room, leaving
  // room after the payload for at least one more header.
  if (request > 0xFFFFFFF8u || a + 16 >= Room()) return nullptr;
  WriteHeader(bump, ULONG(a), kBlockAllocated);
  void* payload = PayloadOf(bump);
  char* newBump = static_cast<char*>(payload) + a;
  ULONG rest = ULONG(End() - newBump);
  // Example: with 1,000 bytes of room, a 100-byte request rounds to 104, rest is 888, and the new
  // tail holds 864 bytes with the sentinel 16 bytes before End.
  if (rest >= kSmallestSectionTail) {
    WriteHeader(newBump, rest - kSectionOverhead, kBlockTail);
    WriteHeader(End() - 2 * sizeof(BlockHeader), 0, kBlockEnd);
    bump = reinterpret_cast<BlockHeader*>(newBump);
  } else {
    bump = reinterpret_cast<BlockHeader*>(End());
    if (rest >= sizeof(BlockHeader)) WriteHeader(newBump, 0, kBlockEnd);
  }
  return payload;
}

void* MemorySection::GrowInSection(void* payload, ULONG request) {
  ULONGLONG a = RoundUpTo8(request);
  // Room is measured from bump, the tail just after the block, so the new size plus overhead must
  // fit there without counting the block's present bytes.
  if (request > 0xFFFFFFF8u || a + kSectionOverhead > Room()) return nullptr;
  BlockHeader* header = HeaderOfPayload(payload);
  BlockHeader* following = NextHeader(header);
  // The block must lie just before the tail, whose header must lie inside the section.
  if (reinterpret_cast<char*>(following + 1) > End() || following->tag != kBlockTail) return nullptr;
  header->size = ULONG(a);
  bump = NextHeader(header);
  // The tail moves to just after the grown block and spans what is left, less the overhead.
  WriteHeader(bump, ULONG(End() - reinterpret_cast<char*>(bump)) - kSectionOverhead, kBlockTail);
  BlockHeader* end = NextHeader(bump);
  // The sentinel lands 16 bytes before End, where the earlier writes put it; it is rewritten only
  // when it is not intact.
  if (end->tag != kBlockEnd || end->size != 0) WriteHeader(end, 0, kBlockEnd);
  return payload;
}

BOOL MemorySection::SectionContains(const void* p) const {
  const char* at = static_cast<const char*>(p);
  // End is exclusive, and the headers and sentinel count as inside.
  return base != nullptr && at >= static_cast<const char*>(base) && at < End();
}

bool MemorySection::CoalesceSection(FreeBlockList* list) {
  if (base == nullptr) return false;
  BlockHeader* first = static_cast<BlockHeader*>(base);
  // A first header that fails the check leaves the section untouched and reports no change.
  if (CheckBlockHeader(first, 0) < 0) return false;
  bool changed = false;
  if (size >= kSmallestSectionTail) {
    BlockHeader* header = first;
    ULONGLONG offset = 0;
    while (header->tag != kBlockEnd) {
      BlockHeader* previous = header;
      // The offset is summed in 64 bits, so a huge damaged size cannot wrap it back into the
      // section.
      offset += ULONGLONG(previous->size) + sizeof(BlockHeader);
      // Never walk out of the section, whatever a damaged header says.
      if (offset + sizeof(BlockHeader) > size) break;
      header = reinterpret_cast<BlockHeader*>(static_cast<char*>(base) + offset);
      // Headers are checked during the walk only at a debug level; a damaged one closes the
      // section and counts as a change.
      if (TheAllocatorSettings.memoryAllocatorDebugLevel && CheckBlockHeader(header, 0) < 0) {
        // A damaged section is closed to further bump allocation.
        bump = reinterpret_cast<BlockHeader*>(End());
        return true;
      }
      // A free block just before the tail merges into it, and bump returns to the free block.
      // Example: a free 104-byte block and an 864-byte tail become a 976-byte tail. One merge ends
      // the walk.
      if (header->tag == kBlockTail && previous->tag == kBlockFree) {
        if (list != nullptr) list->Remove(previous);
        previous->tag = kBlockTail;
        previous->size += ULONG(sizeof(BlockHeader)) + header->size;
        bump = previous;
        changed = true;
        break;
      }
      // Past this point no tail could follow, so the walk stops.
      if (offset + kSmallestSectionTail > size) break;
    }
  }
  // A section whose one block is free holds nothing: make it empty again.
  if (first->tag == kBlockFree && ULONGLONG(first->size) + 2 * sizeof(BlockHeader) <= size) {
    BlockHeader* following = NextHeader(first);
    // Example: in a 1,024-byte section, a free first block of 1,000 bytes followed by the sentinel
    // leaves 24 bytes, within the limit, so the section is reformatted.
    if (following->tag == kBlockEnd && following->size == 0 && size - first->size <= kSmallestSectionTail) {
      // Unlinked from the free list before Reformat overwrites its header.
      if (list != nullptr) list->Remove(first);
      Reformat();
      changed = true;
    }
  }
  return changed;
}

LONG MemorySection::ValidateSection() const {
  if (base == nullptr) return 0;
  const BlockHeader* header = static_cast<const BlockHeader*>(base);
  LONG status = CheckBlockHeader(header, 0);
  // A section too small for a tail has only its first header checked.
  if (status < 0 || size < kSmallestSectionTail) return status;
  ULONGLONG offset = 0;
  do {
    // Reaching the sentinel ends the walk with the status of the last header checked.
    if (header->tag == kBlockEnd) return status;
    status = CheckBlockHeader(header, 0);
    if (status < 0) return status;
    // A block claiming more than the whole section is reported before the offset moves past it.
    if (header->size > size) return kBlockStatusSizeMismatch;
    offset += ULONGLONG(header->size) + sizeof(BlockHeader);
    header = reinterpret_cast<const BlockHeader*>(static_cast<const char*>(base) + offset);
  } while (offset + kSmallestSectionTail <= size);
  return status;
}

BOOL MemorySection::IsEmptySection() const {
  // A section closed to bump allocation has bump at End, so it is never reported empty.
  if (base == nullptr || bump != base) return FALSE;
  BlockHeader* first = static_cast<BlockHeader*>(base);
  // The tail and the sentinel after it must both fit inside the size.
  if (first->tag != kBlockTail || ULONGLONG(first->size) + 2 * sizeof(BlockHeader) > size) return FALSE;
  return NextHeader(first)->tag == kBlockEnd;
}
