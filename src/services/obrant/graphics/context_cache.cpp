/*
 * Release parks a context in a free slot or tears it down and deletes it. Drain sets the shutdown
 * flag first, so that each Release it makes destroys rather than re-parks. DestroyContext frees
 * the owned buffers, the chains' overflow blocks and the geometry arrays. The cache lives in an
 * optional, so TheContextCache gives NULL before CreateContextCache and after DrainContextCache.
 */
#include "services/obrant/graphics/context_cache.h"

#include <new>
#include <optional>

#include "services/obrant/divere3v/element_pool.h"

namespace {
std::optional<ContextCache> g_contextCache;
}  // namespace

ContextBlockStore::ContextBlockStore() {
  for (int i = 0; i < kContextBlockChains; ++i) {
    own[i].previous = nullptr;
    // Each chain starts at its embedded block, whose null link stops the overflow walk, so that
    // block is never deleted.
    current[i] = &own[i];
  }
}

bool ContextBlockStore::AddBlock(int chain) {
  ContextBlock* block = new (std::nothrow) ContextBlock;
  if (block == nullptr) return false;
  // A new block links to the old current one; when allocation fails, the chain is left as it was.
  block->previous = current[chain];
  current[chain] = block;
  return true;
}

GraphicsContext::GraphicsContext() : magic(kContextMagic), state(0), ownedBuffers{nullptr, nullptr} {}

ContextCache::ContextCache() : slots_{}, shutdown_(FALSE) {}

bool ContextCache::Holds(const GraphicsContext* context) const {
  for (const GraphicsContext* held : slots_)
    if (held == context) return true;
  return false;
}

void ContextCache::Release(GraphicsContext* context) {
  if (context == nullptr || context->magic != kContextMagic) return;
  context->state = 0;
  if (!shutdown_) {
    // A second release of a context the cache holds must not destroy it:
    // the slot would then point at freed memory that the drain destroys again.
    if (Holds(context)) return;
    for (GraphicsContext*& slot : slots_) {
      if (slot == nullptr) {
        slot = context;
        return;
      }
    }
  }
  DestroyContext(context);
  ::delete context;
}

void ContextCache::Drain() {
  shutdown_ = TRUE;
  for (GraphicsContext*& slot : slots_) {
    GraphicsContext* context = slot;
    // The slot is cleared before Release, so no slot still points at the context while it is
    // destroyed.
    slot = nullptr;
    Release(context);
  }
}

void ReleaseOverflowBlocks(ContextBlockStore* store) {
  for (ContextBlock*& current : store->current) {
    while (current->previous != nullptr) {
      ContextBlock* previous = current->previous;
      delete current;
      current = previous;
    }
  }
}

void DestroyContext(GraphicsContext* context) {
  for (void*& buffer : context->ownedBuffers) {
    if (buffer == nullptr) continue;
    ::operator delete(buffer);
    buffer = nullptr;
  }
  context->magic = 0;
  ReleaseOverflowBlocks(&context->blocks);
  context->geometry.FreeArrays();
}

void FreeContextElement(void* element) { FreeElement56(element); }

void CreateContextCache() { g_contextCache.emplace(); }

void DrainContextCache() {
  if (!g_contextCache) return;
  g_contextCache->Drain();
  g_contextCache.reset();
}

ContextCache* TheContextCache() { return g_contextCache ? &*g_contextCache : nullptr; }
