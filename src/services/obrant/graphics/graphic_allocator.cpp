#include "services/obrant/graphics/graphic_allocator.h"

#include <new>

#include "platform/memory.h"
#include "services/obrant/graphics/gdata_allocator.h"
#include "services/obrant/graphics/geometry_lock.h"

JMemAllocator* GraphicAllocator = nullptr;

void CreateGraphicAllocator() {
  if (GraphicAllocator == nullptr) GraphicAllocator = new (std::nothrow) JMemAllocator(kGraphicSectionBytes, "GRAPHIC");
}

void DestroyGraphicAllocator() {
  if (GraphicAllocator == nullptr) return;
  GraphicAllocator->Release();
  GraphicAllocator = nullptr;
}

void ReleaseIdleGeometryMemory() {
  {
    // The last Graphic destroys GRAPHIC under this lock.
    GeometryLockGuard lock;
    if (GraphicAllocator != nullptr) GraphicAllocator->HeapMinimize();
  }
  MinimizeGDataAllocators();
  HeapCompact(GetProcessHeap(), 0);
}
