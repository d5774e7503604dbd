// The two process-wide element pools from which geometry buffer and geometry
// node objects are allocated. They keep the names of the objects' sizes in the
// 32-bit build (56 and 48 bytes); here each pool is sized for the object of
// this build. Built at load, never destroyed. Not thread-safe.
#pragma once

#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/jfixed_pool.h"

constexpr ULONG kGeometryBufferObjectBytes = sizeof(GeometryBuffer);
constexpr ULONG kGeometryNodeObjectBytes = sizeof(GeometryNode);
constexpr ULONG kElementsPerPoolBlock = 2048;

// NULL until built, and when the pool object could not be allocated.
extern JFixedPool* ElementPool56;
extern JFixedPool* ElementPool48;

void CreateElementPool56();
void CreateElementPool48();

// NULL when the pool is missing or cannot grow.
void* AllocElement56();
void FreeElement56(void* element);
void* AllocElement48();
void FreeElement48(void* element);
