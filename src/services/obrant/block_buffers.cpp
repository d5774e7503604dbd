#include "services/obrant/block_buffers.h"

#include <new>

#include "platform/memory.h"
#include "services/obrant/divere3v/module_heap.h"
#include "services/obrant/gcompressed_stream.h"

namespace {

struct BufferPair {
  BYTE* stored;
  BYTE* raw;
};

void FreePair(const BufferPair& pair) {
  HeapFree(ModuleHeap, HEAP_GENERATE_EXCEPTIONS, pair.stored);
  HeapFree(ModuleHeap, HEAP_GENERATE_EXCEPTIONS, pair.raw);
}

struct KeptPairs {
  BufferPair pairs[kKeptBlockBufferPairs];
  int count;
};

// Gives a thread's kept pairs back when it ends.
void DrainKeptPairs(void* value) {
  auto* kept = static_cast<KeptPairs*>(value);
  while (kept->count > 0) FreePair(kept->pairs[--kept->count]);
  delete kept;
}

// Made at the thread's first kept pair, so that only threads that keep one
// hold a record.
ThreadSlot g_keptPairs(DrainKeptPairs);

}  // namespace

ThreadSlot& ThreadKeptBlockBuffers() { return g_keptPairs; }

BlockBuffers::BlockBuffers() : stored_(nullptr), raw_(nullptr) {
  auto* kept = static_cast<KeptPairs*>(g_keptPairs.Get());
  if (kept != nullptr && kept->count > 0) {
    const BufferPair& pair = kept->pairs[kept->count - 1];
    // Taking a kept pair is an allocation as making one is: it asks the
    // heap for the raw block again, in place at its own size, which costs
    // a lookup and fails only where the heap refuses every block (an
    // injected shortage). So a stream fails for want of memory alike
    // whether or not a pair was kept for it, and the pair stays kept.
    HeapReAlloc(ModuleHeap, HEAP_GENERATE_EXCEPTIONS | HEAP_REALLOC_IN_PLACE_ONLY, pair.raw, kCompressedBlockSize);
    --kept->count;
    stored_ = pair.stored;
    raw_ = pair.raw;
    return;
  }
  stored_ = static_cast<BYTE*>(HeapAlloc(ModuleHeap, HEAP_GENERATE_EXCEPTIONS, kCompressedBlockCapacity));
  try {
    raw_ = static_cast<BYTE*>(HeapAlloc(ModuleHeap, HEAP_GENERATE_EXCEPTIONS, kCompressedBlockSize));
  } catch (const StructuredException&) {
    HeapFree(ModuleHeap, HEAP_GENERATE_EXCEPTIONS, stored_);
    throw;
  }
}

BlockBuffers::~BlockBuffers() {
  const BufferPair pair = {stored_, raw_};
  auto* kept = static_cast<KeptPairs*>(g_keptPairs.Get());
  if (kept == nullptr) {
    // A thread that cannot keep a record keeps no pair: it goes back.
    kept = new (std::nothrow) KeptPairs{};
    if (kept == nullptr || !g_keptPairs.Set(kept)) {
      delete kept;
      FreePair(pair);
      return;
    }
  }
  if (kept->count >= kKeptBlockBufferPairs) {
    FreePair(pair);
    return;
  }
  kept->pairs[kept->count++] = pair;
}
