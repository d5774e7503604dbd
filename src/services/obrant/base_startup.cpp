#include "services/obrant/base_startup.h"

#include <clocale>
#include <iterator>

#include "services/obrant/allocator_settings.h"
#include "services/obrant/jclass_loader.h"
#include "services/obrant/module_heap.h"
#include "services/obrant/module_info.h"
#include "services/obrant/performance_frequency.h"
#include "services/obrant/processor_info.h"

namespace {

void SetUserLocale() { std::setlocale(LC_ALL, ""); }
void ReadProcessorInfo() { ProcessorInfo(); }
void CreateClassCache() { JCreateClassTables(); }
void ReleaseClassCache() { JReleaseClassCache(TRUE); }

const StartupStep kRuntimeSteps[] = {
    {"C runtime locale", SetUserLocale, nullptr},
};

// The allocator settings are read after the static tables of the other
// subsystems are built: the allocators those tables make stay out of the
// allocator registry.
const StartupStep kBaseServicesSteps[] = {
    {"processor information", ReadProcessorInfo, nullptr},
    {"module information", CreateModuleInfo, DestroyModuleInfo},
    {"performance frequency", QueryPerformanceFrequencyAtLoad, nullptr},
    {"module heap", CreateModuleHeap, nullptr},
    {"allocator settings", ReadAllocatorSettings, nullptr},
};

// Last to start and first to go: a class it loads may use any subsystem.
const StartupStep kClassCacheSteps[] = {
    {"class cache tables", CreateClassCache, ReleaseClassCache},
};

}  // namespace

const StartupStepList kRuntimeStartup = {"C runtime", kRuntimeSteps, std::size(kRuntimeSteps)};
const StartupStepList kBaseServicesStartup = {"base services", kBaseServicesSteps, std::size(kBaseServicesSteps)};
const StartupStepList kClassCacheStartup = {"class cache", kClassCacheSteps, std::size(kClassCacheSteps)};
