/*
 * Keeps one arena, made by CreateSizeAccountingArena and returned by SizeAccountingArena until
 * DestroySizeAccountingArena frees it and resets the pointer.
 */
#include "services/obrant/graphics/size_accounting_arena.h"

#include <new>

namespace {
MemoryArena* g_arena = nullptr;
}  // namespace

void CreateSizeAccountingArena() {
  // A repeated create call keeps the existing arena. A failed allocation leaves the pointer NULL.
  if (g_arena == nullptr) g_arena = new (std::nothrow) MemoryArena(kSizeAccountingHeapBytes, 0);
}

void DestroySizeAccountingArena() {
  delete g_arena;
  g_arena = nullptr;
}

MemoryArena* SizeAccountingArena() { return g_arena; }
