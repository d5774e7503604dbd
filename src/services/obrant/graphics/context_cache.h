// The cache of released graphics contexts. A context that its user releases
// is kept in one of 16 slots for a later user to take again; one released
// while the slots are full, or once the module unloads, is torn down and
// deleted at once. The module's unload drains the cache. Nothing in this
// system creates a context, so the process-wide cache normally stays empty.
//
// No lock: the cache changes only at load, at unload and in Release on the
// caller's thread.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/graphics/geometry_buffer.h"

// "VCTX" read as a little-endian u32 (the bytes "XTCV" in memory).
constexpr ULONG kContextMagic = 0x56435458;
constexpr int kContextBlockChains = 4;

// One block of a context's block store. Only the link is known here.
struct ContextBlock {
  ContextBlock* previous;
};

// Four chains of blocks. Each chain's current block links to the block
// before it; the first block of every chain is part of the store itself, the
// later ones come from the global operator new.
struct ContextBlockStore {
  ContextBlock* current[kContextBlockChains];
  ContextBlock own[kContextBlockChains];

  ContextBlockStore();
  ContextBlockStore(const ContextBlockStore&) = delete;
  ContextBlockStore& operator=(const ContextBlockStore&) = delete;

  // Starts a new current block on a chain; FALSE when none can be allocated.
  bool AddBlock(int chain);
};

// The parts of a graphics context that the cache and the teardown touch.
struct GraphicsContext {
  ULONG magic;  // kContextMagic; 0 once torn down
  USHORT state; // 0 once released
  // Owned blocks from the global operator new, NULL when absent.
  void* ownedBuffers[2];
  GeometryBuffer geometry;
  ContextBlockStore blocks;

  // A live context: the magic set, state 0, nothing owned.
  GraphicsContext();
};

class ContextCache {
 public:
  static constexpr int kSlots = 16;

  ContextCache();
  ContextCache(const ContextCache&) = delete;
  ContextCache& operator=(const ContextCache&) = delete;

  // Ignores NULL and anything without the magic. Otherwise state := 0; then,
  // before the drain, the context goes into the first free slot (nothing more
  // when a slot holds it already, full or not); when no slot is free, or once
  // draining has begun, it is torn down (DestroyContext) and deleted.
  void Release(GraphicsContext* context);
  // At unload: marks the cache as shutting down, then empties each slot and
  // releases what it held, so that every held context is destroyed once.
  void Drain();

  GraphicsContext* slot(int index) const { return slots_[index]; }
  BOOL shuttingDown() const { return shutdown_; }

 private:
  bool Holds(const GraphicsContext* context) const;

  GraphicsContext* slots_[kSlots];
  BOOL shutdown_;
};

// Frees the owned buffers, clears the magic, releases the block store's
// overflow blocks and gives back the geometry buffer's arrays and arena
// (GeometryBuffer::FreeArrays). The object itself stays.
void DestroyContext(GraphicsContext* context);
// In each chain deletes the current block and steps to the one it links to,
// until the current block links to nothing; that block stays.
void ReleaseOverflowBlocks(ContextBlockStore* store);
// The context code's delete for its objects from the 56 element pool.
void FreeContextElement(void* element);

// The process-wide cache: built at start-up, drained and gone at teardown;
// NULL outside them.
void CreateContextCache();
void DrainContextCache();
ContextCache* TheContextCache();
