#include "services/obrant/graphics/graphic_allocator.h"

#include <new>

JMemAllocator* GraphicAllocator = nullptr;

void CreateGraphicAllocator() {
  if (GraphicAllocator == nullptr) GraphicAllocator = new (std::nothrow) JMemAllocator(kGraphicSectionBytes, "GRAPHIC");
}

void DestroyGraphicAllocator() {
  if (GraphicAllocator == nullptr) return;
  GraphicAllocator->Release();
  GraphicAllocator = nullptr;
}
