// "GDATA": the scratch allocator into which geometry buffer records are read
// before their packed copy is made. Every buffer record resets it, so it
// holds nothing between two records. Each thread reads into a scratch of its
// own, so that loads on several threads never share one: the thread that
// runs start-up uses GDataAllocator, any other thread one made on its first
// record and released when the thread ends.
#pragma once

#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/thread_slot.h"

// The start-up thread's scratch. NULL until built at start-up, and when it
// could not be built.
extern JMemAllocator* GDataAllocator;

// With the render setting UseMMF (default 1, read here, at every build):
// 2,097,152-byte sections named "GDATA"; without it the allocator's
// defaults, unnamed. The settings read serve every thread's scratch.
void CreateGDataAllocator();
void DestroyGDataAllocator();

// The calling thread's scratch: GDataAllocator on the thread that built it,
// else the thread's own, made with the same settings. NULL when it cannot be
// made or kept, and on other threads before start-up and after teardown.
JMemAllocator* ThreadGDataAllocator();
// The other threads' scratches, made and freed by the start-up.
ThreadSlot& ThreadGDataScratch();

// HeapMinimize of GDataAllocator and of the calling thread's own scratch,
// when it has one.
void MinimizeGDataAllocators();
