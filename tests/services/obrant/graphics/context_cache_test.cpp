// The context cache: what it keeps, what it destroys at once, and the drain
// at unload. Run under AddressSanitizer, a context destroyed twice or left
// behind is a failure of its own.
#include "services/obrant/graphics/context_cache.h"

#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "services/obrant/divere3v/element_pool.h"

namespace {

// A context that owns everything the teardown gives back: both buffers,
// overflow blocks on every chain and the geometry buffer's arrays.
GraphicsContext* FullContext() {
  GraphicsContext* context = new GraphicsContext;
  context->state = 7;
  context->ownedBuffers[0] = ::operator new(32);
  context->ownedBuffers[1] = ::operator new(8);
  for (int chain = 0; chain < kContextBlockChains; ++chain)
    for (int i = 0; i < chain + 1; ++i) EXPECT_TRUE(context->blocks.AddBlock(chain));
  const double vertex[3] = {1, 2, 3};
  const float normal[3] = {0, 0, 1};
  context->geometry.AddVertex(1, vertex, normal, nullptr, nullptr, nullptr);
  return context;
}

TEST(ContextCache, DestroyContextGivesBackWhatTheContextOwns) {
  GraphicsContext* context = FullContext();
  DestroyContext(context);
  EXPECT_EQ(0u, context->magic);
  EXPECT_EQ(nullptr, context->ownedBuffers[0]);
  EXPECT_EQ(nullptr, context->ownedBuffers[1]);
  for (int chain = 0; chain < kContextBlockChains; ++chain) {
    EXPECT_EQ(&context->blocks.own[chain], context->blocks.current[chain]);
    EXPECT_EQ(nullptr, context->blocks.current[chain]->previous);
  }
  EXPECT_EQ(0u, context->geometry.vertexCount);
  EXPECT_EQ(nullptr, context->geometry.coordinates);
  delete context;
}

TEST(ContextCache, KeepsSixteenAndDestroysTheRest) {
  ContextCache cache;
  std::vector<GraphicsContext*> kept;
  for (int i = 0; i < ContextCache::kSlots; ++i) {
    kept.push_back(FullContext());
    cache.Release(kept.back());
    EXPECT_EQ(kept.back(), cache.slot(i));
    EXPECT_EQ(0u, kept.back()->state);
  }
  // Full: the seventeenth is torn down and deleted at once (ASan sees a leak
  // otherwise), and the slots are as they were.
  cache.Release(FullContext());
  for (int i = 0; i < ContextCache::kSlots; ++i) EXPECT_EQ(kept[i], cache.slot(i));

  // A held context released again stays held, also while the cache is full.
  cache.Release(kept[3]);
  EXPECT_EQ(kept[3], cache.slot(3));
  EXPECT_EQ(kContextMagic, kept[3]->magic);

  cache.Drain();
  EXPECT_TRUE(cache.shuttingDown());
  for (int i = 0; i < ContextCache::kSlots; ++i) EXPECT_EQ(nullptr, cache.slot(i));
  // Draining again finds nothing to destroy a second time.
  cache.Drain();
}

TEST(ContextCache, ReleaseTwiceBeforeTheDrainHoldsItOnce) {
  ContextCache cache;
  GraphicsContext* context = FullContext();
  cache.Release(context);
  cache.Release(context);
  EXPECT_EQ(context, cache.slot(0));
  EXPECT_EQ(nullptr, cache.slot(1));
  cache.Drain();  // destroys it once
  EXPECT_EQ(nullptr, cache.slot(0));
}

TEST(ContextCache, AfterTheDrainEveryReleaseDestroys) {
  ContextCache cache;
  cache.Drain();
  cache.Release(FullContext());  // deleted at once: nothing left for ASan to report
  EXPECT_EQ(nullptr, cache.slot(0));
}

TEST(ContextCache, IgnoresNullAndForeignObjects) {
  ContextCache cache;
  cache.Release(nullptr);
  GraphicsContext foreign;
  foreign.magic = 0x58544356;  // the magic's bytes the other way round
  foreign.state = 5;
  cache.Release(&foreign);
  EXPECT_EQ(5, foreign.state);
  EXPECT_EQ(nullptr, cache.slot(0));
  cache.Drain();
  cache.Release(&foreign);  // not destroyed even once shutting down
  EXPECT_EQ(5, foreign.state);
}

TEST(ContextCache, ProcessWideCacheAndElementDelete) {
  ASSERT_NE(nullptr, TheContextCache());
  EXPECT_FALSE(TheContextCache()->shuttingDown());
  void* element = AllocElement56();
  ASSERT_NE(nullptr, element);
  FreeContextElement(element);
  // The pool hands the same element out again.
  EXPECT_EQ(element, AllocElement56());
  FreeElement56(element);
}

}  // namespace
