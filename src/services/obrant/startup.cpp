#include "services/obrant/startup.h"

#include <clocale>
#include <cstddef>

#include "services/obrant/allocator_settings.h"
#include "services/obrant/context_cache.h"
#include "services/obrant/element_pool.h"
#include "services/obrant/graphics/bezier_patch_set.h"
#include "services/obrant/graphics/gdata_allocator.h"
#include "services/obrant/graphics/geometry_lock.h"
#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/render_cache_lock.h"
#include "services/obrant/graphics/render_cache_record.h"
#include "services/obrant/graphics/render_cache_settings.h"
#include "services/obrant/graphics/size_accounting_arena.h"
#include "services/obrant/graphics/strip_separator.h"
#include "services/obrant/graphics/unified_cache_store.h"
#include "services/obrant/jclass_loader.h"
#include "services/obrant/module_heap.h"
#include "services/obrant/module_info.h"
#include "services/obrant/overlay_color_map.h"
#include "services/obrant/performance_frequency.h"
#include "services/obrant/platform_helpers.h"
#include "services/obrant/styles/search_path_text.h"
#include "services/obrant/styles/style_registry.h"
#include "services/obrant/static_colours.h"
#include "services/obrant/static_critical_section.h"

namespace {

struct StartupStep {
  const char* name;
  void (*start)();
  void (*stop)();  // may be null
};

void SetUserLocale() { std::setlocale(LC_ALL, ""); }
void ReadProcessorInfo() { ProcessorInfo(); }
void CreateClassCache() { JCreateClassTables(); }
void ReleaseClassCache() { JReleaseClassCache(TRUE); }

// The order follows the load order of the original module; each subsystem's
// step is placed where its static state was built there.
const StartupStep kSteps[] = {
    {"C runtime locale", SetUserLocale, nullptr},
    {"Bezier patch set", BezierPatchSet::Load, nullptr},
    {"graphic array", BuildGraphicArray, DestroyGraphicArray},
    {"processor information", ReadProcessorInfo, nullptr},
    {"image search path", ReadImageSearchPath, FreeImageSearchPath},
    {"module information", CreateModuleInfo, DestroyModuleInfo},
    {"context cache", CreateContextCache, DrainContextCache},
    {"palette colours", BuildPaletteColours, nullptr},
    {"overlay colour map", CreateOverlayColorMap, DestroyOverlayColorMap},
    {"static critical section", InitStaticCriticalSection, DeleteStaticCriticalSection},
    {"size accounting arena", CreateSizeAccountingArena, DestroySizeAccountingArena},
    {"performance frequency", QueryPerformanceFrequencyAtLoad, nullptr},
    {"module heap", CreateModuleHeap, nullptr},
    {"element pool 56", CreateElementPool56, nullptr},
    {"element pool 48", CreateElementPool48, nullptr},
    {"allocator settings", ReadAllocatorSettings, nullptr},
    {"geometry lock", CreateGeometryLock, DeleteGeometryLock},
    {"render-cache lock", CreateRenderCacheLock, DeleteRenderCacheLock},
    {"strip separator", InitStripSeparator, nullptr},
    {"render-cache settings", ReadRenderCacheSettings, nullptr},
    {"unified cache store", CreateUnifiedCacheStore, nullptr},
    {"style registry", CreateStyleRegistry, DestroyStyleRegistry},
    {"style entry record", RegisterStyleEntryRecord, nullptr},
    {"render cache record", RegisterRenderCacheRecord, nullptr},
    {"GDATA allocator", CreateGDataAllocator, DestroyGDataAllocator},
    {"class cache tables", CreateClassCache, ReleaseClassCache},
};

int g_starts = 0;

}  // namespace

void StartServices() {
  if (g_starts++ != 0) return;
  for (const StartupStep& step : kSteps) step.start();
}

void StopServices() {
  if (g_starts == 0 || --g_starts != 0) return;
  for (size_t i = sizeof(kSteps) / sizeof(kSteps[0]); i-- > 0;)
    if (kSteps[i].stop != nullptr) kSteps[i].stop();
}
