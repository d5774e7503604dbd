// The allocator settings of the render settings key, read once at load.
#pragma once

#include <cstddef>

#include "platform/win_types.h"

struct AllocatorSettings {
  BOOL disableMMF;                 // DisableMMF: the C runtime serves every call
  BOOL memoryAllocatorMap;         // MemoryAllocatorMap: new allocators enter the registry
  BOOL allocateTopDown;            // AllocateTopDown: large mapped sections go high
  BOOL memoryAllocatorDebugLevel;  // MemoryAllocatorDebugLevel: self-checks
  BOOL dumpVirtualMemoryMap;       // DumpVirtualMemoryMap: read, no effect
  int conservativeThreshold;       // ConservativeThreshold, in megabytes
  BOOL allocateConservatively;     // AllocateConservatively
  int mmfReuseLimit;               // MMFReuseLimit, in megabytes: given-back sections kept for reuse
};

// All zero until ReadAllocatorSettings runs: an allocator built before then
// (the "GRAPHIC" one) sees DisableMMF and MemoryAllocatorMap clear. Tests
// change the values in place.
extern AllocatorSettings TheAllocatorSettings;

// Reads the settings in their load order and gives the conservative flag its
// start value.
void ReadAllocatorSettings();

// The folder of named section files, ending in one '\': MMFDirectory when set,
// else VEVUVAV_TEMP, else TEMP, else the system's temporary folder. Cut to
// fit size bytes.
void SectionFileFolder(char* folder, size_t size);
