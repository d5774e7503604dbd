#include "services/obrant/base_startup.h"

#include <iterator>

#include "services/obrant/block_buffers.h"
#include "services/obrant/block_inflater.h"
#include "services/obrant/divere3v/allocator_settings.h"
#include "services/obrant/divere3v/jaddress_space.h"
#include "services/obrant/divere3v/kept_sections.h"
#include "services/obrant/divere3v/module_heap.h"
#include "services/obrant/divere3v/string_library.h"
#include "services/obrant/jclass_loader.h"
#include "services/obrant/module_info.h"
#include "services/obrant/overlay_color_map.h"
#include "services/obrant/performance_frequency.h"
#include "services/obrant/processor_info.h"
#include "services/obrant/render_settings.h"
#include "services/obrant/static_critical_section.h"

namespace {

// Its result is not used: without the heap object the library still works,
// as nothing of the module allocates from it.
void AttachStringLibraryAtLoad() { AttachStringLibrary(nullptr, 1, nullptr); }
void DetachStringLibraryAtUnload() { AttachStringLibrary(nullptr, 0, nullptr); }
void ReadProcessorInfo() { ProcessorInfo(); }
void ReleaseClassCache() { JReleaseClassCache(TRUE); }
bool ModuleHeapMade() { return ModuleHeap != nullptr; }

// Set by the start of the class cache: its tables were made.
bool g_classTablesMade = false;
void CreateClassCache() { g_classTablesMade = SUCCEEDED(JCreateClassTables()); }
bool ClassCacheMade() { return g_classTablesMade; }

// The threads' own state, which every later step may use (a setting read
// takes the thread's text buffer), made first and freed last, with the other
// subsystems' thread state (graphics_startup, styles_startup). What a thread
// keeps goes back where it came from: kept block pairs to the module heap,
// which lives to the process's end.
const StartupStep kThreadStateSteps[] = {
    ThreadSlotStep<ThreadRegistryTexts>("registry texts"),
    ThreadSlotStep<ThreadDecompressors>("thread decompressors"),
    ThreadSlotStep<ThreadKeptBlockBuffers>("kept block buffers"),
};

const StartupStep kProcessInfoSteps[] = {
    {"processor information", ReadProcessorInfo, nullptr},
};

const StartupStep kModuleInfoSteps[] = {
    {"module information", CreateModuleInfo, DestroyModuleInfo},
};

// The allocator settings are read after the static tables of the other
// subsystems are built: the allocators those tables make stay out of the
// allocator registry.
const StartupStep kBaseServicesSteps[] = {
    {"overlay colour map", CreateOverlayColorMap, DestroyOverlayColorMap},
    {"static critical section", InitStaticCriticalSection, DeleteStaticCriticalSection},
    {"performance frequency", QueryPerformanceFrequencyAtLoad, nullptr},
    {"module heap", CreateModuleHeap, nullptr, ModuleHeapMade},
    {"allocator settings", ReadAllocatorSettings, nullptr},
    // Its stop gives back what is kept; the allocators torn down after it
    // give their sections straight back to the system.
    {"kept sections", StartKeepingSections, StopKeepingSections},
};

// The string library sets the C runtime locale; the class cache comes after
// every other subsystem, since a class it loads may use any of them; the
// virtual-memory settings are read last.
const StartupStep kLateServicesSteps[] = {
    {"string library", AttachStringLibraryAtLoad, DetachStringLibraryAtUnload},
    {"class cache tables", CreateClassCache, ReleaseClassCache, ClassCacheMade},
    {"virtual memory settings", ReadVirtualMemorySettings, nullptr},
};

}  // namespace

const StartupStepList kThreadStateStartup = {"thread state", kThreadStateSteps, std::size(kThreadStateSteps)};
const StartupStepList kProcessInfoStartup = {"process information", kProcessInfoSteps, std::size(kProcessInfoSteps)};
const StartupStepList kModuleInfoStartup = {"module information", kModuleInfoSteps, std::size(kModuleInfoSteps)};
const StartupStepList kBaseServicesStartup = {"base services", kBaseServicesSteps, std::size(kBaseServicesSteps)};
const StartupStepList kLateServicesStartup = {"late services", kLateServicesSteps, std::size(kLateServicesSteps)};
