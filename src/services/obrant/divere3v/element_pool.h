// The two process-wide element pools from which geometry buffer and geometry
// node objects are allocated. They keep the names of the objects' sizes in the
// 32-bit build (56 and 48 bytes); the graphics start-up builds each for the
// object of this build. Built at load, never destroyed. The functions below
// take and give back elements under one lock of their own, from any thread.
#pragma once

#include "services/obrant/divere3v/jfixed_pool.h"

constexpr ULONG kElementsPerPoolBlock = 2048;

// NULL until built, and when the pool object could not be allocated.
extern JFixedPool* ElementPool56;
extern JFixedPool* ElementPool48;

// Builds the pool for elements of elementBytes; later calls keep the pool.
void CreateElementPool56(ULONG elementBytes);
void CreateElementPool48(ULONG elementBytes);
// Free a pool and its blocks at the services' teardown (a module that is
// unloaded must give them back); every element is gone by then.
void DestroyElementPool56();
void DestroyElementPool48();

// NULL when the pool is missing or cannot grow.
void* AllocElement56();
void FreeElement56(void* element);
void* AllocElement48();
void FreeElement48(void* element);
