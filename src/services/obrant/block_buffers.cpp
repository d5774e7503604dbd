#include "services/obrant/block_buffers.h"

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

// Trivially destructible, so that a stream released by a destructor that
// runs after the thread's drain (another thread-local object's, or a static
// one's on the main thread) still finds it, closed, and frees its pair.
struct KeptPairs {
  BufferPair pairs[kKeptBlockBufferPairs];
  int count;
  bool closed;
};

thread_local KeptPairs ThisThreadPairs;

// Gives the thread's kept pairs back when the thread ends. Made at the
// thread's first kept pair, so that only threads that keep one register it.
class KeptPairsDrain {
 public:
  KeptPairsDrain() = default;
  ~KeptPairsDrain() {
    KeptPairs& kept = ThisThreadPairs;
    while (kept.count > 0) FreePair(kept.pairs[--kept.count]);
    kept.closed = true;
  }
  KeptPairsDrain(const KeptPairsDrain&) = delete;
  KeptPairsDrain& operator=(const KeptPairsDrain&) = delete;

  void Arm() {}
};

thread_local KeptPairsDrain ThisThreadDrain;

}  // namespace

BlockBuffers::BlockBuffers() : stored_(nullptr), raw_(nullptr) {
  KeptPairs& kept = ThisThreadPairs;
  if (kept.count > 0) {
    const BufferPair& pair = kept.pairs[kept.count - 1];
    // Taking a kept pair is an allocation as making one is: it asks the
    // heap for the raw block again, in place at its own size, which costs
    // a lookup and fails only where the heap refuses every block (an
    // injected shortage). So a stream fails for want of memory alike
    // whether or not a pair was kept for it, and the pair stays kept.
    HeapReAlloc(ModuleHeap, HEAP_GENERATE_EXCEPTIONS | HEAP_REALLOC_IN_PLACE_ONLY, pair.raw, kCompressedBlockSize);
    --kept.count;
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
  KeptPairs& kept = ThisThreadPairs;
  const BufferPair pair = {stored_, raw_};
  if (kept.closed || kept.count >= kKeptBlockBufferPairs) {
    FreePair(pair);
    return;
  }
  if (kept.count == 0) ThisThreadDrain.Arm();
  kept.pairs[kept.count++] = pair;
}
