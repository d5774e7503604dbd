// The private extension of IMalloc that JMemAllocator serves: block-size
// queries, compaction, reset, self-validation and a text dump. Slots 0-8 are
// IMalloc's; these are slots 9-16.
#pragma once

#include "platform/com.h"

struct IMemAllocator : IMalloc {
  virtual ULONG GetBlockSize(void* p) = 0;
  virtual void* Resize(void* p, ULONG size) = 0;
  virtual void Compact() = 0;
  virtual void Reset() = 0;
  virtual BOOL IsValid() = 0;
  virtual LONG Validate() = 0;
  // reserved carries the capacity of buffer in bytes, terminator included;
  // a NULL buffer sends the report to the debugger instead.
  virtual void Dump(DWORD reserved, char* buffer, const char* indent) = 0;
  virtual void DumpToDebugger() = 0;
};

extern const IID IID_IMemAllocator;
