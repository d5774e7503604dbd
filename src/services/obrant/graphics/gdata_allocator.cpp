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

// A thread's own scratch, released when the thread ends. Making and
// releasing an allocator enters and leaves the allocator registry, which
// other threads' allocators share: both happen under the geometry lock.
class ThreadScratch {
 public:
  ThreadScratch() = default;
  ~ThreadScratch() {
    if (allocator_ == nullptr) return;
    if (!Built) {
      allocator_->Release();
      return;
    }
    CriticalSectionLock lock(&GeometryLock);
    allocator_->Release();
  }
  ThreadScratch(const ThreadScratch&) = delete;
  ThreadScratch& operator=(const ThreadScratch&) = delete;

  // The scratch when the thread has made one, else NULL.
  JMemAllocator* existing() const { return allocator_; }

  JMemAllocator* Get() {
    if (allocator_ == nullptr && Built) {
      CriticalSectionLock lock(&GeometryLock);
      allocator_ = MakeGData();
    }
    return allocator_;
  }

 private:
  JMemAllocator* allocator_ = nullptr;
};

thread_local ThreadScratch ThisThreadScratch;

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

JMemAllocator* ThreadGDataAllocator() {
  if (GetCurrentThreadId() == BuildingThread) return GDataAllocator;
  return ThisThreadScratch.Get();
}

void MinimizeGDataAllocators() {
  // GDataAllocator changes only at start-up and teardown, when no reader
  // runs.
  if (GDataAllocator != nullptr) GDataAllocator->HeapMinimize();
  if (JMemAllocator* own = ThisThreadScratch.existing()) own->HeapMinimize();
}
