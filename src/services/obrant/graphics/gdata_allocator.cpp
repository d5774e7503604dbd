#include "services/obrant/graphics/gdata_allocator.h"

#include <new>

#include "platform/sync.h"
#include "services/obrant/graphics/geometry_lock.h"
#include "services/obrant/render_settings.h"

namespace {

constexpr DWORD kGDataSectionBytes = 2097152;

// Set by CreateGDataAllocator, cleared by DestroyGDataAllocator; read by
// other threads only between the two.
bool Built = false;
BOOL UseMMF = TRUE;
DWORD BuildingThread = 0;

JMemAllocator* MakeGData() {
  return UseMMF ? new (std::nothrow) JMemAllocator(kGDataSectionBytes, "GDATA")
                : new (std::nothrow) JMemAllocator(0, nullptr);
}

// Making and releasing an allocator enters and leaves the allocator
// registry, which other threads' allocators share: both happen under the
// geometry lock while it exists.
void ReleaseScratch(void* value) {
  auto* allocator = static_cast<JMemAllocator*>(value);
  if (!Built) {
    allocator->Release();
    return;
  }
  CriticalSectionLock lock(&GeometryLock);
  allocator->Release();
}

// A thread's own scratch, released when the thread ends.
ThreadSlot g_scratch(ReleaseScratch);

}  // namespace

JMemAllocator* GDataAllocator = nullptr;

void CreateGDataAllocator() {
  if (GDataAllocator != nullptr) return;
  UseMMF = ReadRenderFlag("UseMMF", 1);
  BuildingThread = GetCurrentThreadId();
  GDataAllocator = MakeGData();
  Built = true;
}

void DestroyGDataAllocator() {
  Built = false;
  if (GDataAllocator == nullptr) return;
  GDataAllocator->Release();
  GDataAllocator = nullptr;
}

ThreadSlot& ThreadGDataScratch() { return g_scratch; }

JMemAllocator* ThreadGDataAllocator() {
  if (GetCurrentThreadId() == BuildingThread) return GDataAllocator;
  if (auto* own = static_cast<JMemAllocator*>(g_scratch.Get())) return own;
  if (!Built) return nullptr;
  JMemAllocator* made = nullptr;
  {
    CriticalSectionLock lock(&GeometryLock);
    made = MakeGData();
  }
  if (made == nullptr) return nullptr;
  // A thread that cannot keep its scratch has none.
  if (!g_scratch.Set(made)) {
    ReleaseScratch(made);
    return nullptr;
  }
  return made;
}

void MinimizeGDataAllocators() {
  // GDataAllocator changes only at start-up and teardown, when no reader
  // runs.
  if (GDataAllocator != nullptr) GDataAllocator->HeapMinimize();
  if (auto* own = static_cast<JMemAllocator*>(g_scratch.Get())) own->HeapMinimize();
}
