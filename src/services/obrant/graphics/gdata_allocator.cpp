#include "services/obrant/graphics/gdata_allocator.h"

#include <new>

#include "services/obrant/render_settings.h"

namespace {

constexpr DWORD kGDataSectionBytes = 2097152;

}  // namespace

JMemAllocator* GDataAllocator = nullptr;

void CreateGDataAllocator() {
  if (GDataAllocator != nullptr) return;
  const BOOL useMMF = ReadRenderFlag("UseMMF", 1);
  GDataAllocator = useMMF ? new (std::nothrow) JMemAllocator(kGDataSectionBytes, "GDATA")
                          : new (std::nothrow) JMemAllocator(0, nullptr);
}

void DestroyGDataAllocator() {
  if (GDataAllocator == nullptr) return;
  GDataAllocator->Release();
  GDataAllocator = nullptr;
}
