// BlockBuffers: the two buffers a compressed stream works in, one block of
// raw bytes and one block's bound of stored bytes, kept by each thread for
// its next stream. A load opens several compressed streams a body, one
// after another; a pair made afresh for each came as fresh pages, faulted
// in at their first touch and given back to the system at their free.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/thread_slot.h"

// The pairs a thread keeps once their streams have gone: enough for the
// streams one load has open at once, few enough that an idle thread holds
// little.
constexpr int kKeptBlockBufferPairs = 2;

class BlockBuffers {
 public:
  // A pair the calling thread kept, else one made in the module heap, which
  // raises STATUS_NO_MEMORY when it has no room; a kept pair is asked of the
  // heap again, so a heap that refuses blocks refuses it too.
  BlockBuffers();
  // The pair goes to the calling thread, which need not be the one that
  // took it, while that thread keeps fewer than kKeptBlockBufferPairs;
  // otherwise, and where the thread cannot keep a record of its pairs, back
  // to the module heap. A thread's kept pairs go back to the heap when it
  // ends.
  ~BlockBuffers();
  BlockBuffers(const BlockBuffers&) = delete;
  BlockBuffers& operator=(const BlockBuffers&) = delete;

  // kCompressedBlockCapacity bytes, as left by whatever used them last.
  BYTE* stored() const { return stored_; }
  // kCompressedBlockSize bytes, as left by whatever used them last.
  BYTE* raw() const { return raw_; }

 private:
  BYTE* stored_;
  BYTE* raw_;
};

// The threads' kept pairs, made and freed by the start-up.
ThreadSlot& ThreadKeptBlockBuffers();
