// BlockBuffers: the buffers a compressed stream works in, one block of raw
// bytes, one block's bound of stored bytes and, once it reads, the bytes it
// read ahead, kept by each thread for its next stream. A load opens several compressed streams a body, one
// after another; a pair made afresh for each came as fresh pages, faulted
// in at their first touch and given back to the system at their free.
#pragma once

#include "platform/win_types.h"

// The pairs a thread keeps once their streams have gone: enough for the
// streams one load has open at once, few enough that an idle thread holds
// little.
constexpr int kKeptBlockBufferPairs = 2;

// What a compressed stream reads of its inner stream at once. Large enough
// that a compound file reads it straight from the file into the buffer
// rather than through a window of its own, and that one read serves many
// blocks.
constexpr ULONG kCompressedReadAhead = 512 * 1024;

class BlockBuffers {
 public:
  // A pair the calling thread kept, else one made in the module heap, which
  // raises STATUS_NO_MEMORY when it has no room; a kept pair is asked of the
  // heap again, so a heap that refuses blocks refuses it too.
  BlockBuffers();
  // The pair goes to the calling thread, which need not be the one that
  // took it, while that thread keeps fewer than kKeptBlockBufferPairs;
  // otherwise, and once the thread is ending, back to the module heap. A
  // thread's kept pairs go back to the heap when it ends.
  ~BlockBuffers();
  BlockBuffers(const BlockBuffers&) = delete;
  BlockBuffers& operator=(const BlockBuffers&) = delete;

  // kCompressedBlockCapacity bytes, as left by whatever used them last.
  BYTE* stored() const { return stored_; }
  // kCompressedBlockSize bytes, as left by whatever used them last.
  BYTE* raw() const { return raw_; }
  // kCompressedReadAhead bytes for reading a stream ahead, made at the first
  // call and kept with the pair; NULL when the heap has no room.
  BYTE* ahead();

 private:
  BYTE* stored_;
  BYTE* raw_;
  BYTE* ahead_;
};
