// The body of graphic record type 6, ViewAnimationRecord: one view
// animation.
//
//   u32 size            80 + 212 x key count: the fields from fitClipRange
//                       through the box, and the keys
//   u32 fitClipRange
//   u32 spinBuilt
//   f64 rate
//   u32 lastFrame       at most kMaxViewAnimationFrame
//   u32 firstFrame      at most lastFrame
//   u32 keyCount        at most lastFrame + 1
//   u32 reserved
//   6 x f64 box         minimum, then maximum corner
//   keys                per present slot in frame order: i32 frame index,
//                       then the 208-byte ViewKey
//   i32 -1              terminator
//   u8 end byte         0xED
//
// The record holder does not own the animation it reads: the caller deletes
// it.
#pragma once

#include "platform/com.h"
#include "services/obrant/divere3v/imem_allocator.h"

constexpr ULONG kViewAnimationFixedBytes = 80;
constexpr ULONG kViewAnimationKeyBytes = 212;

// Delivers a new ViewAnimation with the stored fields and keys, the key
// array sized to lastFrame + 1 slots and needsRebuild set; keyCount is the
// number of present keys read. The record fails, delivering nothing, when a
// read comes up short, the size is 0 or does not match the key count, the
// frames are out of order (firstFrame past lastFrame, lastFrame past the
// cap, more keys than lastFrame + 1) or a key is past lastFrame or beyond
// the key count. E_OUTOFMEMORY when the animation cannot be had.
HRESULT ReadViewAnimationRecord(IStream* stream, USHORT version, void** object, IMemAllocator* allocator);
// object is a ViewAnimation; E_POINTER for NULL. The key count and size are
// those of the slots present. The result is that of the first failing write,
// else of the end byte.
HRESULT WriteViewAnimationRecord(IStream* stream, const void* object);

// Start-up: enters the reader and writer in the record stream's table.
void RegisterViewAnimationRecord();
