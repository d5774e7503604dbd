// Blocks of the C runtime heap for the services: the port's task memory,
// which is that heap, so that every block the system takes comes from an
// allocator of the port, and a shortage the port reports reaches these blocks
// as it reaches the heaps, the sections and new. A block from here is freed
// with CHeapFree.
#pragma once

#include <cstddef>
#include <cstring>

#include "platform/com.h"

// As malloc, but a block of 0 bytes is a real block.
inline void* CHeapAlloc(size_t bytes) { return CoTaskMemAlloc(bytes); }

// As calloc: count blocks of size bytes, zeroed; NULL when the product does
// not fit.
inline void* CHeapCalloc(size_t count, size_t size) {
  if (size != 0 && count > static_cast<size_t>(-1) / size) return nullptr;
  void* block = CoTaskMemAlloc(count * size);
  if (block != nullptr) std::memset(block, 0, count * size);
  return block;
}

// As realloc: NULL leaves the block as it was.
inline void* CHeapRealloc(void* block, size_t bytes) { return CoTaskMemRealloc(block, bytes); }

inline void CHeapFree(void* block) { CoTaskMemFree(block); }
