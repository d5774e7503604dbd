#include "services/obrant/graphics/graphic_allocator.h"

#include <atomic>
#include <new>

#include "platform/memory.h"
#include "services/obrant/divere3v/kept_sections.h"
#include "services/obrant/graphics/gdata_allocator.h"
#include "services/obrant/graphics/geometry_lock.h"
#include "services/obrant/static_critical_section.h"

JMemAllocator* GraphicAllocator = nullptr;

namespace {

// Every GRAPHIC allocator of the process numbers its section files from here.
std::atomic<ULONG> GraphicFileNumbers{0};

// A thread arena: a GRAPHIC allocator that one thread at a time takes its
// new caches' blocks from. Its blocks may be freed on any thread, under the
// arena's own lock, and outlive the thread: an arena whose thread has ended
// goes to the next thread that asks, and every arena lives until
// GraphicAllocator goes, when no Graphic and so no block is left.
struct Arena {
  JMemAllocator* allocator;
  Arena* next;
  bool taken;
};

// Guards the arena list, the making thread and the generation; held only to
// hand out, take back and walk the arenas, never around an allocation. A
// thread that ends after GraphicAllocator has gone still takes it.
struct ArenaLockTag;
CRITICAL_SECTION* ArenaLock() { return ProcessLifetimeCriticalSection<ArenaLockTag>(); }
Arena* Arenas = nullptr;
// The thread that made GraphicAllocator takes its blocks from it.
DWORD MakingThread = 0;
// Changes whenever the arenas go, so that a thread's hold on an arena of an
// earlier GraphicAllocator is known to be void.
ULONG Generation = 0;

// A thread's hold on an arena.
class ThreadArena {
 public:
  ThreadArena() = default;
  ThreadArena(const ThreadArena&) = delete;
  ThreadArena& operator=(const ThreadArena&) = delete;

  // Under ArenaLock: the arena goes to the next thread that asks.
  void GiveBackLocked() {
    if (arena_ != nullptr && generation_ == Generation) arena_->taken = false;
    arena_ = nullptr;
  }

  // Under ArenaLock: the arena this thread holds, or NULL.
  JMemAllocator* HeldLocked() const {
    return arena_ != nullptr && generation_ == Generation ? arena_->allocator : nullptr;
  }

  // Under ArenaLock: this thread's arena, taken or made on first use; NULL
  // when none can be made.
  JMemAllocator* GetLocked() {
    if (JMemAllocator* held = HeldLocked()) return held;
    arena_ = nullptr;
    Arena* free = Arenas;
    while (free != nullptr && free->taken) free = free->next;
    if (free == nullptr) free = MakeArena();
    if (free == nullptr) return nullptr;
    free->taken = true;
    arena_ = free;
    generation_ = Generation;
    return free->allocator;
  }

 private:
  static Arena* MakeArena() {
    Arena* arena = new (std::nothrow) Arena{nullptr, Arenas, false};
    if (arena == nullptr) return nullptr;
    arena->allocator = new (std::nothrow) JMemAllocator(kGraphicSectionBytes, "GRAPHIC");
    if (arena->allocator == nullptr) {
      delete arena;
      return nullptr;
    }
    arena->allocator->ShareFileNumbers(&GraphicFileNumbers);
    Arenas = arena;
    return arena;
  }

  Arena* arena_ = nullptr;
  ULONG generation_ = 0;
};

void EndThreadArena(void* value) {
  auto* hold = static_cast<ThreadArena*>(value);
  {
    CriticalSectionLock lock(ArenaLock());
    hold->GiveBackLocked();
  }
  delete hold;
}

// Each thread's hold, made at its first render cache and given back when
// the thread ends.
ThreadSlot g_threadArenas(EndThreadArena);

// The calling thread's hold, made unless it has one; NULL when it cannot be
// made or kept.
ThreadArena* ThisThreadArena() {
  if (auto* hold = static_cast<ThreadArena*>(g_threadArenas.Get())) return hold;
  auto* made = new (std::nothrow) ThreadArena;
  if (made != nullptr && !g_threadArenas.Set(made)) {
    delete made;
    made = nullptr;
  }
  return made;
}

}  // namespace

void CreateGraphicAllocator() {
  if (GraphicAllocator != nullptr) return;
  JMemAllocator* made = new (std::nothrow) JMemAllocator(kGraphicSectionBytes, "GRAPHIC");
  if (made == nullptr) return;
  made->ShareFileNumbers(&GraphicFileNumbers);
  CriticalSectionLock lock(ArenaLock());
  MakingThread = GetCurrentThreadId();
  GraphicAllocator = made;
}

void DestroyGraphicAllocator() {
  if (GraphicAllocator == nullptr) return;
  {
    // No thread allocates any more: the arenas leave the allocator registry
    // without the geometry lock, which teardown has deleted by now.
    CriticalSectionLock lock(ArenaLock());
    while (Arenas != nullptr) {
      Arena* next = Arenas->next;
      Arenas->allocator->Release();
      delete Arenas;
      Arenas = next;
    }
    ++Generation;
    MakingThread = 0;
  }
  GraphicAllocator->Release();
  GraphicAllocator = nullptr;
}

ThreadSlot& ThreadGraphicArenas() { return g_threadArenas; }

JMemAllocator* ThreadGraphicAllocator() {
  if (GraphicAllocator == nullptr) return nullptr;
  auto* hold = static_cast<ThreadArena*>(g_threadArenas.Get());
  {
    CriticalSectionLock lock(ArenaLock());
    if (GetCurrentThreadId() == MakingThread) return GraphicAllocator;
    if (hold != nullptr)
      if (JMemAllocator* held = hold->HeldLocked()) return held;
  }
  // Without an arena of its own the thread shares GraphicAllocator.
  if (hold == nullptr) hold = ThisThreadArena();
  if (hold == nullptr) return GraphicAllocator;
  // Making an arena enters the allocator registry, which other threads'
  // allocators share: it happens under the geometry lock, taken before
  // ArenaLock as everywhere.
  CriticalSectionLock geometry(&GeometryLock);
  CriticalSectionLock lock(ArenaLock());
  JMemAllocator* own = hold->GetLocked();
  return own != nullptr ? own : GraphicAllocator;
}

void ReleaseIdleGeometryMemory() {
  {
    // The last Graphic destroys GRAPHIC and its arenas under this lock.
    CriticalSectionLock lock(&GeometryLock);
    if (GraphicAllocator != nullptr) GraphicAllocator->HeapMinimize();
    CriticalSectionLock arenas(ArenaLock());
    for (Arena* arena = Arenas; arena != nullptr; arena = arena->next) arena->allocator->HeapMinimize();
  }
  MinimizeGDataAllocators();
  CompactHeapWhenIdle();
}
