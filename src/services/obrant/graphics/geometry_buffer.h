// GeometryBuffer: the vertices of a set of triangle strips, or of the
// polylines of edge lines, as parallel arrays with one element per vertex.
// The strips follow one another in the arrays, each closed by a separator
// vertex (see strip_separator.h) whose element in every other array is zero.
// Buffer objects live in the 56 element pool (AllocElement56); the arrays
// live in the buffer's arena.
#pragma once

#include "platform/com.h"
#include "services/obrant/divere3v/imem_allocator.h"
#include "services/obrant/divere3v/memory_arena.h"

// The flags word.
constexpr ULONG kBufferDimensionMask = 0xF;  // 0: 2 coordinates per vertex, else 3; edge lines carry 1
constexpr ULONG kBufferNormals = 0x10;
constexpr ULONG kBufferAuxiliary = 0x20;
constexpr ULONG kBufferTexture = 0x40;
constexpr ULONG kBufferColours = 0x80;
constexpr ULONG kBufferEdgeFlags = 0x100;
constexpr ULONG kBufferFloatCoordinates = 0x200;  // never stored in a record
constexpr ULONG kBufferPerStrip = 0x1000;         // normals and auxiliary array per strip
constexpr ULONG kBufferTextureVariant = 0x2000;   // changes no array size
constexpr ULONG kBufferRgba = 0x4000;             // colours of 4 floats instead of 3
constexpr ULONG kBufferSeparate = 0x10000000;     // arrays allocated one by one
constexpr ULONG kBufferOwned = 0x20000000;        // FreeArrays gives the arrays back
constexpr ULONG kBufferFromRecord = 0x80000000;   // read from a record; kept by Reset

// The bytes counted for a buffer's own header in size totals: the size of the
// object in the 32-bit build, which the stored memory totals use.
constexpr ULONG kGeometryBufferHeaderBytes = 56;

// The array sizes of a buffer, in 64 bits so that no vertex or strip count
// can wrap them.
struct GeometryArraySizes {
  ULONGLONG coordinates;
  ULONGLONG floatCoordinates;
  ULONGLONG normals;
  ULONGLONG auxiliary;
  ULONGLONG textureCoordinates;
  ULONGLONG colours;
  ULONGLONG edgeFlags;

  ULONGLONG Total() const;
  ULONGLONG Largest() const;
};

class GeometryBuffer {
 public:
  // An empty buffer whose arena sends every call to delegate (NULL: the
  // module heap).
  explicit GeometryBuffer(IMemAllocator* delegate = nullptr);
  // Gives back what FreeArrays gives back.
  ~GeometryBuffer();
  GeometryBuffer(const GeometryBuffer&) = delete;
  GeometryBuffer& operator=(const GeometryBuffer&) = delete;

  // The sizes of the arrays that vertexCount, stripCount and flags call for.
  static GeometryArraySizes SizesFor(ULONG vertexCount, ULONG stripCount, ULONG flags);
  GeometryArraySizes Sizes() const { return SizesFor(vertexCount, stripCount, flags); }

  // The total size of the arrays, plus the header when withHeader is set.
  // Every output may be NULL; the normals, auxiliary, texture-coordinate and
  // colour sizes are written only together with the coordinates size. The
  // sizes of a buffer whose arrays exist fit 32 bits; larger ones saturate.
  ULONG ArraySizes(BOOL withHeader, ULONG* coordinatesBytes, ULONG* floatCoordinatesBytes, ULONG* normalsBytes,
                   ULONG* auxiliaryBytes, ULONG* textureCoordinatesBytes, ULONG* coloursBytes,
                   ULONG* edgeFlagsBytes) const;

  // Makes this buffer, which must be empty, the packed copy of source: one
  // block in the arena holds every array, coordinates first, and the flags
  // say packed and owned. A NULL source leaves the buffer empty. An array
  // that has a size but nothing to copy from is zero-filled. E_OUTOFMEMORY
  // when the block cannot be allocated (or would pass 32 bits): the buffer
  // stays empty.
  HRESULT CopyPacked(const GeometryBuffer* source);
  // Makes this buffer, which must be empty, a packed buffer of the counts
  // and flags given, as CopyPacked lays it out, its arrays not yet written:
  // a reader that has their bytes in that order reads them into the block
  // at coordinates in one piece. E_OUTOFMEMORY as for CopyPacked.
  HRESULT AllocatePacked(ULONG vertices, ULONG strips, ULONG bufferFlags);
  // The start of a packed buffer's block: its first array that has a size.
  // NULL when none has.
  BYTE* PackedBlock() const;

  // Appends one vertex, or a separator when coordinates is NULL (nothing at
  // all on a buffer without vertices). NULL attribute pointers leave their
  // arrays alone. A dimension whose low four bits are 0 makes a new buffer
  // 2-D. Arrays grow in steps of 2,048 bytes past what is needed. Returns 0.
  int AddVertex(BYTE dimension, const double* coordinates, const float* normal, const float* textureCoordinate,
                const float* colour, const BYTE* edgeFlag);

  // Empties the buffer for reuse: counts 0, the flags word flags with bit 31
  // of the old flags kept. The arrays stay allocated for later AddVertex
  // calls, so a buffer holding arrays allocated one by one keeps 0x10000000
  // too: FreeArrays then still gives them back.
  int Reset(ULONG flags);

  // The visible boundary lines of every strip as polylines in out (NULL: the
  // process-wide EdgeLineScratch), or NULL when there are none; a buffer
  // without vertices or without edge flags leaves out untouched.
  GeometryBuffer* EdgeLines(GeometryBuffer* out) const;

  // Gives back the arrays the buffer owns (0x20000000: each array when
  // separate, else the one packed block) or has allocated one by one itself
  // (0x10000000), and the derived buffer; then the counts and flags become 0
  // and the arena starts afresh without delegate. Borrowed arrays are left
  // alone, and so are their pointers; freed ones become NULL.
  void FreeArrays();

  // Frees the derived block, which every change of the buffer makes stale.
  void FreeDerived();

  MemoryArena arena;
  ULONG vertexCount;
  ULONG stripCount;
  ULONG flags;
  double* coordinates;        // 2 or 3 per vertex, by the dimension code
  float* floatCoordinates;    // 2 or 3 per vertex
  float* normals;             // 3 per vertex; with 0x1000, 24 bytes per strip + 12
  BYTE* auxiliary;            // 8 bytes per vertex; with 0x1000, 8 in all
  float* textureCoordinates;  // u and v per vertex
  float* colours;             // r, g, b (and a with 0x4000) per vertex
  BYTE* edgeFlags;            // bits 0-1: the perimeter edge leaving this vertex is visible
  void* derived;              // a block other code derives from the arrays

 private:
  void ResetArena(IMemAllocator* delegate);
  bool Grow(void** array, SIZE_T needed);
};

// The scratch of EdgeLines calls without an output buffer: built empty by the
// first call, its arrays given back at exit. One thread at a time.
GeometryBuffer* EdgeLineScratch();

// A pool buffer holding the packed copy of source in allocator (NULL: the
// module heap), or NULL with *result E_OUTOFMEMORY when the pool or the block
// fails. Pool use is guarded by the geometry lock, which this takes.
GeometryBuffer* AllocPackedCopy(const GeometryBuffer* source, IMemAllocator* allocator, HRESULT* result);
// A pool buffer made by AllocatePacked in allocator, or NULL with *result
// E_OUTOFMEMORY, as AllocPackedCopy.
GeometryBuffer* AllocPackedBuffer(ULONG vertexCount, ULONG stripCount, ULONG flags, IMemAllocator* allocator,
                                  HRESULT* result);
// FreeArrays, then the object back to the buffer pool, under the geometry
// lock. NULL is ignored.
void FreeGeometryBuffer(GeometryBuffer* buffer);
