// One-shot inflate of a compressed-stream block, whose inflated size its
// header gives. The blocks are zlib streams written by zlib's compress; they
// are read with a whole-buffer decompressor, which needs no window of its own
// and checks the Adler-32 trailer as zlib's uncompress does.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/thread_slot.h"

class BlockInflater {
 public:
  BlockInflater() = default;
  BlockInflater(const BlockInflater&) = delete;
  BlockInflater& operator=(const BlockInflater&) = delete;

  // S_OK when the stored bytes begin with one sound zlib stream that
  // inflates to exactly rawLength bytes; bytes after the stream are ignored,
  // as uncompress ignores them. E_FAIL for anything else: more or fewer
  // bytes, corrupt data, a bad checksum; E_OUTOFMEMORY when no decompressor
  // can be made. The decompressor is the calling thread's own, made at its
  // first block (one for the block alone where the thread cannot keep it).
  HRESULT Inflate(const BYTE* stored, ULONG storedLength, BYTE* target, ULONG rawLength);
};

// The threads' decompressors, made and freed by the start-up.
ThreadSlot& ThreadDecompressors();
