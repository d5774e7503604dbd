/*
 * Builds four ordered tables of start-up steps for the graphics services. Each step carries a
 * name, a function that makes something, an optional teardown, and an optional check that the
 * thing its users need exists. Each table is wrapped in an exported StartupStepList whose count
 * comes from std::size, so adding or removing a step needs no count kept by hand. How the four
 * lists are ordered against the base services is described in the header.
 */
#include "services/obrant/graphics/graphics_startup.h"

#include <iterator>

#include "services/obrant/divere3v/element_pool.h"
#include "services/obrant/graphics/bezier_patch_set.h"
#include "services/obrant/graphics/context_cache.h"
#include "services/obrant/graphics/gdata_allocator.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_lock.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/graphic_allocator.h"
#include "services/obrant/graphics/render_cache_lock.h"
#include "services/obrant/graphics/render_cache_record.h"
#include "services/obrant/graphics/render_cache_settings.h"
#include "services/obrant/graphics/size_accounting_arena.h"
#include "services/obrant/graphics/standard_views.h"
#include "services/obrant/graphics/static_colours.h"
#include "services/obrant/graphics/strip_separator.h"
#include "services/obrant/graphics/unified_cache_store.h"
#include "services/obrant/graphics/view_animation_record.h"
#include "services/obrant/graphics/view_settings.h"
#include "services/obrant/styles/style_registry.h"

namespace {

// The pools keep the names of the objects' sizes in the 32-bit build; each is
// sized for the object of this build.
void CreateGeometryBufferPool() { CreateElementPool56(sizeof(GeometryBuffer)); }
void CreateGeometryNodePool() { CreateElementPool48(sizeof(GeometryNode)); }

// What a step makes for its users to find, which they answer E_OUTOFMEMORY
// without.
bool GraphicAllocatorMade() { return Graphic::Allocator() != nullptr; }
bool SizeAccountingArenaMade() { return SizeAccountingArena() != nullptr; }
bool GeometryBufferPoolMade() { return ElementPool56 != nullptr; }
bool GeometryNodePoolMade() { return ElementPool48 != nullptr; }
// With TheRenderCacheSettings.useUnifiedCache off, this step passes even though no store was made.
// Its users are then expected to run without one.
bool UnifiedCacheStoreMade() { return UnifiedCacheStore != nullptr || !TheRenderCacheSettings.useUnifiedCache; }
bool StyleRegistryMade() { return GetStyleRegistry() != nullptr; }
bool GDataAllocatorMade() { return GDataAllocator != nullptr; }

// The threads' own arenas and scratches, made with the base services' thread
// state; what a thread keeps goes back to its allocator while that lives.
const StartupStep kGraphicsThreadStateSteps[] = {
    ThreadSlotStep<ThreadGraphicArenas>("thread arenas"),
    ThreadSlotStep<ThreadGDataScratch>("thread scratch"),
};

// The graphic array is the only entry here with a teardown and a check. The other four pass
// nullptr as their teardown, so there is nothing to undo for them if start-up stops part-way.
const StartupStep kGraphicsTablesSteps[] = {
    {"standard views", BuildStandardViews, nullptr},
    {"view settings", ReadViewSettings, nullptr},
    {"Bezier patch set", BezierPatchSet::Load, nullptr},
    {"front-right view", BuildFrontRightView, nullptr},
    {"graphic array", BuildGraphicArray, DestroyGraphicArray, GraphicAllocatorMade},
};

// The context cache is undone by draining it. The palette colours have no teardown.
const StartupStep kGraphicsStaticSteps[] = {
    {"context cache", CreateContextCache, DrainContextCache},
    {"palette colours", BuildPaletteColours, nullptr},
};

// The locks have a teardown but no check. The unified cache store has a check but no teardown. The
// render-cache settings entry comes before the unified cache store, whose check reads the
// useUnifiedCache flag.
const StartupStep kGraphicsSteps[] = {
    {"size accounting arena", CreateSizeAccountingArena, DestroySizeAccountingArena, SizeAccountingArenaMade},
    {"element pool 56", CreateGeometryBufferPool, DestroyElementPool56, GeometryBufferPoolMade},
    {"element pool 48", CreateGeometryNodePool, DestroyElementPool48, GeometryNodePoolMade},
    {"geometry lock", CreateGeometryLock, DeleteGeometryLock},
    {"render-cache lock", CreateRenderCacheLock, DeleteRenderCacheLock},
    {"strip separator", InitStripSeparator, nullptr},
    {"render-cache settings", ReadRenderCacheSettings, nullptr},
    {"unified cache store", CreateUnifiedCacheStore, nullptr, UnifiedCacheStoreMade},
    {"style registry", CreateStyleRegistry, DestroyStyleRegistry, StyleRegistryMade},
    {"style entry record", RegisterStyleEntryRecord, nullptr},
    {"render cache record", RegisterRenderCacheRecord, nullptr},
    {"view animation record", RegisterViewAnimationRecord, nullptr},
    {"GDATA allocator", CreateGDataAllocator, DestroyGDataAllocator, GDataAllocatorMade},
};

}  // namespace

// Each list is a name, its step array and the array's length. The runner is given the count
// separately from the array.
const StartupStepList kGraphicsThreadStateStartup = {"graphics thread state", kGraphicsThreadStateSteps,
                                                    std::size(kGraphicsThreadStateSteps)};
const StartupStepList kGraphicsTablesStartup = {"graphics tables", kGraphicsTablesSteps,
                                                std::size(kGraphicsTablesSteps)};
const StartupStepList kGraphicsStaticStartup = {"graphics static state", kGraphicsStaticSteps,
                                                std::size(kGraphicsStaticSteps)};
const StartupStepList kGraphicsStartup = {"graphics", kGraphicsSteps, std::size(kGraphicsSteps)};
