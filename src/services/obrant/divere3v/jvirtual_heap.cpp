/*
 * Provides the memory for a block domain (the Blk* functions) from reserved virtual memory. The
 * first Alloc reserves a chunk and builds the domain over its committed part. The domain is given
 * JVirtualHeapGrowCallback, which asks the heap that last called Alloc or Realloc to grow. Growing
 * commits more of the newest chunk, extends that chunk's reservation, or adds a fresh chunk.
 * Chunks are kept inside the 4 GB-aligned window holding the domain and form a list headed by the
 * newest; the destructor releases them all.
 */
#include "services/obrant/divere3v/jvirtual_heap.h"

#include "platform/memory.h"
#include "services/obrant/divere3v/jaddress_space.h"

namespace {

constexpr UINT_PTR kCommitStep = 16384;
constexpr UINT_PTR kGranuleUnit = 65536;
constexpr UINT_PTR kChunkHeader = sizeof(VirtualHeapChunk);
// The domain's offsets reach this far above the start of its 4 GB window;
// no chunk size may come near it.
constexpr UINT_PTR kWindowBytes = UINT_PTR(1) << 32;
constexpr UINT_PTR kLargestRequest = 0xFFC00000u;

JVirtualHeap* g_currentHeap = nullptr;

// For example, RoundUp(70000, 65536) = 131072.
UINT_PTR RoundUp(UINT_PTR value, UINT_PTR unit) { return (value + unit - 1) / unit * unit; }
// Clears the low 32 bits, which gives the start of the 4 GB window holding p.
UINT_PTR WindowOf(const void* p) { return reinterpret_cast<UINT_PTR>(p) & ~(kWindowBytes - 1); }

bool InsideWindow(UINT_PTR window, const void* p, UINT_PTR bytes) {
  UINT_PTR a = reinterpret_cast<UINT_PTR>(p);
  // A range fits when it starts at least 64 bytes past the window's start and its end offset stays
  // within kLargestRequest.
  return a >= window + 64 && a - window + bytes <= kLargestRequest;
}

// A reservation inside the window: the first free stretch from its start
// that holds bytes from a 64 KB boundary.
void* ReserveInWindow(UINT_PTR window, UINT_PTR bytes) {
  // The scan begins at the window's first 64 KB boundary after its start.
  UINT_PTR at = window + kGranuleUnit;
  MEMORY_BASIC_INFORMATION info;
  // Each VirtualQuery describes one region, and the scan jumps to that region's end.
  while (at < window + kLargestRequest && VirtualQuery(reinterpret_cast<void*>(at), &info, sizeof info) != 0) {
    UINT_PTR base = reinterpret_cast<UINT_PTR>(info.BaseAddress);
    UINT_PTR end = base + info.RegionSize;
    UINT_PTR aligned = RoundUp(base, kGranuleUnit);
    if (info.State == MEM_FREE && aligned < end && end - aligned >= bytes && InsideWindow(window, reinterpret_cast<void*>(aligned), bytes))
      return JReserveAddressSpace(reinterpret_cast<void*>(aligned), bytes);
    // A region that does not move the scan forward ends it.
    if (end <= at) break;
    at = end;
  }
  return nullptr;
}

}  // namespace

JVirtualHeap::JVirtualHeap(SIZE_T granule)
    : domain_(nullptr), chunks_(nullptr),
      granule_(DWORD(RoundUp(granule == 0 ? kGranuleUnit : (granule < kLargestRequest ? granule : kLargestRequest),
                             kGranuleUnit))) {}

JVirtualHeap::~JVirtualHeap() {
  // Each next pointer is read before its chunk's memory goes.
  for (VirtualHeapChunk* chunk = chunks_; chunk != nullptr;) {
    VirtualHeapChunk* next = chunk->next;
    // chunk->reserved includes any in-place extensions, so the whole reservation is released.
    JReleaseMemory(chunk, chunk->reserved);
    chunk = next;
  }
  domain_ = nullptr;
  chunks_ = nullptr;
  // The grow callback's heap is cleared, so it never points at a destroyed heap.
  if (g_currentHeap == this) g_currentHeap = nullptr;
}

// A reserved chunk with its first commit bytes committed and its header
// filled; inside the domain's window once the domain exists.
VirtualHeapChunk* JVirtualHeap::NewChunk(SIZE_T bytes, DWORD* commit) {
  // Refuses sizes whose chunk, once rounded up to a granule, could pass kLargestRequest.
  if (bytes > kLargestRequest - kChunkHeader - granule_) return nullptr;
  // The reservation is rounded up to whole granules, while only 16 KB steps are committed.
  UINT_PTR reserve = RoundUp(bytes + kChunkHeader, granule_);
  UINT_PTR committed = RoundUp(bytes + kChunkHeader, kCommitStep);
  void* memory = JReserveAddressSpace(nullptr, reserve);
  // Once a domain exists, each chunk must lie in the domain's window. A reservation elsewhere is
  // dropped, and the window is scanned instead.
  if (memory != nullptr && domain_ != nullptr && !InsideWindow(WindowOf(domain_), memory, reserve)) {
    JReleaseMemory(memory, reserve);
    memory = ReserveInWindow(WindowOf(domain_), reserve);
  } else if (memory != nullptr && domain_ == nullptr && WindowOf(memory) != WindowOf(static_cast<char*>(memory) + reserve - 1)) {
    // The first chunk must not straddle two windows.
    UINT_PTR upper = WindowOf(static_cast<char*>(memory) + reserve - 1);
    JReleaseMemory(memory, reserve);
    // The retry takes place in the higher window, the one holding the reservation's last byte.
    memory = ReserveInWindow(upper, reserve);
  }
  if (memory == nullptr) return nullptr;
  if (JCommitMemory(memory, committed) == nullptr) {
    JReleaseMemory(memory, reserve);
    return nullptr;
  }
  VirtualHeapChunk* chunk = static_cast<VirtualHeapChunk*>(memory);
  chunk->reserved = DWORD(reserve);
  chunk->committed = DWORD(committed);
  chunk->next = nullptr;
  *commit = DWORD(committed);
  return chunk;
}

bool JVirtualHeap::CreateDomain(SIZE_T size) {
  DWORD commit;
  VirtualHeapChunk* chunk = NewChunk(size, &commit);
  if (chunk == nullptr) return false;
  // The domain covers the committed bytes after the chunk header.
  BlkDomain* domain = BlkCreateDomainDefault(reinterpret_cast<char*>(chunk) + kChunkHeader, commit - kChunkHeader);
  if (domain == nullptr) {
    JReleaseMemory(chunk, chunk->reserved);
    return false;
  }
  chunks_ = chunk;
  domain_ = domain;
  BlkSetGrowCallback(domain_, JVirtualHeapGrowCallback);
  return true;
}

void* JVirtualHeap::Alloc(SIZE_T size) {
  // The grow callback ignores its domain argument and serves whichever heap was marked here last.
  g_currentHeap = this;
  if (size > kLargestRequest) return nullptr;
  // The first request sizes the first chunk.
  if (domain_ == nullptr && !CreateDomain(size)) return nullptr;
  return BlkAlloc(domain_, size);
}

void* JVirtualHeap::Realloc(void* p, SIZE_T size) {
  g_currentHeap = this;
  // Before a domain exists, only a NULL p can be served, as an Alloc.
  if (domain_ == nullptr) return p == nullptr ? Alloc(size) : nullptr;
  return BlkRealloc(domain_, p, size);
}

BOOL JVirtualHeap::Grow(SIZE_T bytes) {
  if (domain_ == nullptr || chunks_ == nullptr || bytes > kLargestRequest - granule_) return FALSE;
  UINT_PTR step = RoundUp(bytes, kCommitStep);
  VirtualHeapChunk* chunk = chunks_;
  char* base = reinterpret_cast<char*>(chunk);
  // Growth works on the newest chunk. When a commit would pass its reservation, the reservation is
  // first extended in place, in whole granules, directly after it.
  if (UINT_PTR(chunk->committed) + step > chunk->reserved) {
    UINT_PTR extension = RoundUp(bytes, granule_);
    // The extension must stay in the window, and the addresses right after the chunk must be free
    // to reserve.
    bool extended = UINT_PTR(chunk->reserved) + extension <= kLargestRequest &&
                    InsideWindow(WindowOf(domain_), base, chunk->reserved + extension) &&
                    JReserveAddressSpace(base + chunk->reserved, extension) != nullptr;
    if (extended) {
      chunk->reserved += DWORD(extension);
    } else {
      DWORD commit;
      // Otherwise a fresh chunk is added to the domain as a region of its own and becomes the head
      // of the list, so later commits come from it.
      VirtualHeapChunk* fresh = NewChunk(bytes, &commit);
      if (fresh == nullptr) return FALSE;
      // A chunk the domain refuses would make its caller ask again forever.
      if (BlkAddRegion(domain_, reinterpret_cast<char*>(fresh) + kChunkHeader, commit - kChunkHeader) != 0) {
        JReleaseMemory(fresh, fresh->reserved);
        return FALSE;
      }
      fresh->next = chunks_;
      chunks_ = fresh;
      return TRUE;
    }
  }
  if (JCommitMemory(base + chunk->committed, step) == nullptr) return FALSE;
  if (BlkAddRegion(domain_, base + chunk->committed, step) != 0) return FALSE;
  // committed advances only after the domain has accepted the new region.
  chunk->committed += DWORD(step);
  return TRUE;
}

int JVirtualHeapGrowCallback(BlkDomain*, SIZE_T bytes, int) {
  // Returns 1 when the heap grew and 0 otherwise, including when no heap has called Alloc or
  // Realloc.
  return g_currentHeap != nullptr && g_currentHeap->Grow(bytes) ? 1 : 0;
}
