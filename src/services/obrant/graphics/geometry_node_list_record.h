// The body of graphic record type 4: one complete node record (with its
// header) per node, in list order, then the end byte. There is no count, so
// a node list is the last record of its stream: the list ends at the header
// read that meets its own end byte alone, or nothing.
#pragma once

#include "platform/com.h"
#include "services/obrant/divere3v/imem_allocator.h"

// Delivers the head of a list of pool nodes, which the caller owns with their
// buffers. Every nested record must be a node record; a record of any other
// type, or one that fails, fails the list, and the nodes read so far go back
// with their buffers. An empty list fails with E_FAIL.
HRESULT ReadGeometryNodeListRecord(IStream* stream, USHORT version, void** object, IMemAllocator* allocator);
// object is the head node, NULL for an empty list. Stops after the first node
// that fails; the end byte follows in any case.
HRESULT WriteGeometryNodeListRecord(IStream* stream, const void* object);
