/*
 * Builds and frees a GeometryBuffer's vertex arrays in one of two ways. Packed: AllocatePacked
 * cuts every array out of one arena block, in a fixed order that PackedBlock and FreeArrays rely
 * on. Separate: AddVertex grows each array on its own as vertices arrive. SizesFor turns counts
 * and flags into the array sizes that packing, copying and ArraySizes all share. The flags word
 * records which way the arrays were made, and FreeArrays reads it to give back either the one
 * block or each array.
 */
#include "services/obrant/graphics/geometry_buffer.h"

#include <cstring>
#include <new>

#include "services/obrant/divere3v/element_pool.h"
#include "services/obrant/graphics/strip_separator.h"
#include "services/obrant/out_of_memory_guard.h"
#include "services/obrant/saturating_size.h"

namespace {

// Arrays grow this far past what the next vertex needs, so that appending
// vertex by vertex reallocates rarely.
constexpr SIZE_T kGrowthBytes = 2048;

constexpr SIZE_T kNormalBytes = 3 * sizeof(float);
constexpr SIZE_T kTextureCoordinateBytes = 2 * sizeof(float);
constexpr SIZE_T kColourBytes = 3 * sizeof(float);

// A zero code in the low four bits means two coordinates per vertex, and any other code means
// three.
bool HasTwoCoordinates(ULONG flags) { return (flags & kBufferDimensionMask) == 0; }

}  // namespace

ULONGLONG GeometryArraySizes::Total() const {
  return coordinates + floatCoordinates + normals + auxiliary + textureCoordinates + colours + edgeFlags;
}

ULONGLONG GeometryArraySizes::Largest() const {
  const ULONGLONG all[] = {coordinates, floatCoordinates, normals, auxiliary, textureCoordinates, colours, edgeFlags};
  ULONGLONG largest = 0;
  for (ULONGLONG size : all)
    if (size > largest) largest = size;
  return largest;
}

GeometryBuffer::GeometryBuffer(IMemAllocator* delegate)
    : arena(delegate),
      vertexCount(0),
      stripCount(0),
      flags(0),
      coordinates(nullptr),
      floatCoordinates(nullptr),
      normals(nullptr),
      auxiliary(nullptr),
      textureCoordinates(nullptr),
      colours(nullptr),
      edgeFlags(nullptr),
      derived(nullptr) {}

GeometryBuffer::~GeometryBuffer() { FreeArrays(); }

GeometryArraySizes GeometryBuffer::SizesFor(ULONG vertexCount, ULONG stripCount, ULONG flags) {
  // Counts widen to 64 bits before multiplying, so even 0xFFFFFFFF vertices of 24 bytes fit.
  // Example: 4 3-D vertices with per-strip normals over 2 strips give coordinates 96 and normals
  // 2*24+12 = 60.
  const ULONGLONG n = vertexCount;
  const ULONGLONG s = stripCount;
  const bool twoD = HasTwoCoordinates(flags);
  const bool perStrip = (flags & kBufferPerStrip) != 0;
  GeometryArraySizes sizes = {};
  sizes.coordinates = n * (twoD ? 16 : 24);
  if (flags & kBufferFloatCoordinates) sizes.floatCoordinates = n * (twoD ? 8 : 12);
  if (flags & kBufferNormals) sizes.normals = perStrip ? s * 24 + 12 : n * 12;
  if (flags & kBufferAuxiliary) sizes.auxiliary = perStrip ? 8 : n * 8;
  if (flags & kBufferTexture) sizes.textureCoordinates = n * 8;
  if (flags & kBufferColours) sizes.colours = n * ((flags & kBufferRgba) ? 16 : 12);
  if (flags & kBufferEdgeFlags) sizes.edgeFlags = n;
  return sizes;
}

ULONG GeometryBuffer::ArraySizes(BOOL withHeader, ULONG* coordinatesBytes, ULONG* floatCoordinatesBytes,
                                 ULONG* normalsBytes, ULONG* auxiliaryBytes, ULONG* textureCoordinatesBytes,
                                 ULONG* coloursBytes, ULONG* edgeFlagsBytes) const {
  // Sizes come from the counts and flags, not from the arrays. Example: 4 3-D vertices without
  // attributes, with withHeader set, total 96 + 56 = 152.
  const GeometryArraySizes sizes = Sizes();
  if (coordinatesBytes != nullptr) {
    *coordinatesBytes = Saturate32(sizes.coordinates);
    if (normalsBytes != nullptr) *normalsBytes = Saturate32(sizes.normals);
    if (auxiliaryBytes != nullptr) *auxiliaryBytes = Saturate32(sizes.auxiliary);
    if (textureCoordinatesBytes != nullptr) *textureCoordinatesBytes = Saturate32(sizes.textureCoordinates);
    if (coloursBytes != nullptr) *coloursBytes = Saturate32(sizes.colours);
  }
  if (floatCoordinatesBytes != nullptr) *floatCoordinatesBytes = Saturate32(sizes.floatCoordinates);
  if (edgeFlagsBytes != nullptr) *edgeFlagsBytes = Saturate32(sizes.edgeFlags);
  return Saturate32(sizes.Total() + (withHeader ? kGeometryBufferHeaderBytes : 0));
}

HRESULT GeometryBuffer::AllocatePacked(ULONG vertices, ULONG strips, ULONG bufferFlags) {
  const GeometryArraySizes sizes = SizesFor(vertices, strips, bufferFlags);
  const ULONGLONG total = sizes.Total();
  BYTE* block = nullptr;
  // A layout whose arrays are all empty allocates nothing, so every array stays NULL and
  // PackedBlock returns NULL.
  if (total != 0) {
    // The allocators take 32-bit sizes.
    if (total > 0xFFFFFFFFu) return E_OUTOFMEMORY;
    block = static_cast<BYTE*>(GuardOutOfMemory<void*>(nullptr, [&] { return arena.Alloc(SIZE_T(total)); }));
    // Nothing about the buffer has changed yet, so a failure leaves it empty.
    if (block == nullptr) return E_OUTOFMEMORY;
  }
  // kBufferSeparate is cleared and kBufferOwned set, so FreeArrays frees the single block instead
  // of each array.
  flags = (bufferFlags & ~kBufferSeparate) | kBufferOwned;
  vertexCount = vertices;
  stripCount = strips;
  BYTE* next = block;
  // place hands out consecutive offsets and gives NULL for an empty array. Every size except the
  // edge flags is a multiple of 4, and the edge flags come last. Example: 4 3-D vertices with
  // normals and edge flags put coordinates at 0, normals at 96 and edge flags at 144, in 148
  // bytes.
  auto place = [&next](ULONGLONG size) -> BYTE* {
    if (size == 0) return nullptr;
    BYTE* at = next;
    next += size;
    return at;
  };
  coordinates = reinterpret_cast<double*>(place(sizes.coordinates));
  floatCoordinates = reinterpret_cast<float*>(place(sizes.floatCoordinates));
  normals = reinterpret_cast<float*>(place(sizes.normals));
  auxiliary = place(sizes.auxiliary);
  textureCoordinates = reinterpret_cast<float*>(place(sizes.textureCoordinates));
  colours = reinterpret_cast<float*>(place(sizes.colours));
  edgeFlags = place(sizes.edgeFlags);
  derived = nullptr;
  return S_OK;
}

BYTE* GeometryBuffer::PackedBlock() const {
  // place assigns addresses in this order and leaves empty arrays NULL, so the first non-NULL
  // array is where the block starts.
  void* const inLayoutOrder[] = {coordinates, floatCoordinates, normals, auxiliary, textureCoordinates, colours,
                                 edgeFlags};
  for (void* array : inLayoutOrder)
    if (array != nullptr) return static_cast<BYTE*>(array);
  return nullptr;
}

HRESULT GeometryBuffer::CopyPacked(const GeometryBuffer* source) {
  if (source == nullptr) return S_OK;
  HRESULT hr = AllocatePacked(source->vertexCount, source->stripCount, source->flags);
  if (hr != S_OK) return hr;
  // Sizes depend only on the counts and on flag bits the copy shares with source, so these sizes
  // match the arrays just placed.
  const GeometryArraySizes sizes = source->Sizes();
  auto fill = [](void* to, const void* from, ULONGLONG size) {
    if (size == 0) return;
    if (from != nullptr)
      std::memcpy(to, from, SIZE_T(size));
    else
      std::memset(to, 0, SIZE_T(size));
  };
  fill(coordinates, source->coordinates, sizes.coordinates);
  fill(floatCoordinates, source->floatCoordinates, sizes.floatCoordinates);
  fill(normals, source->normals, sizes.normals);
  fill(auxiliary, source->auxiliary, sizes.auxiliary);
  fill(textureCoordinates, source->textureCoordinates, sizes.textureCoordinates);
  fill(colours, source->colours, sizes.colours);
  fill(edgeFlags, source->edgeFlags, sizes.edgeFlags);
  return S_OK;
}

// A NULL array gets a zeroed block of needed + 2048 bytes, or 2048 when needed is at most 2048. An
// existing block is reallocated to needed + 2048 only when it is smaller than needed. Example:
// needed 2060 on a 2048-byte block reallocates to 4108.
bool GeometryBuffer::Grow(void** array, SIZE_T needed) {
  if (*array == nullptr) {
    SIZE_T size = needed > kGrowthBytes ? needed + kGrowthBytes : kGrowthBytes;
    void* block = arena.Alloc(size);
    if (block == nullptr) return false;
    // Elements before the first one written to a new array read as zero.
    std::memset(block, 0, size);
    *array = block;
    return true;
  }
  if (arena.Size(*array) >= needed) return true;
  void* grown = arena.Realloc(*array, needed + kGrowthBytes);
  // On failure the old block and its pointer stay as they were.
  if (grown == nullptr) return false;
  *array = grown;
  return true;
}

int GeometryBuffer::AddVertex(BYTE dimension, const double* point, const float* normal,
                              const float* textureCoordinate, const float* colour, const BYTE* edgeFlag) {
  // Any change makes the derived block stale, so it is freed even when the call then adds nothing.
  FreeDerived();
  const bool separator = point == nullptr;
  if (separator && vertexCount == 0) return 0;
  int coordinateCount = 3;
  // A real vertex with a zero dimension code makes the buffer 2-D. Once it holds vertices under a
  // zero code, every later vertex, separators included, takes two coordinates, because the
  // dimension bits stay cleared.
  if ((!separator && (dimension & kBufferDimensionMask) == 0) || (vertexCount != 0 && HasTwoCoordinates(flags))) {
    coordinateCount = 2;
    flags &= ~kBufferDimensionMask;
  }
  static const float kZeros[3] = {};
  static const BYTE kZeroEdgeFlag = 0;
  // A separator gets zeros for every attribute array the flags say exists, so each parallel array
  // keeps one element per vertex.
  if (separator) {
    point = &StripSeparator.x;
    if (flags & kBufferNormals) normal = kZeros;
    if (flags & kBufferTexture) textureCoordinate = kZeros;
    if (flags & kBufferColours) colour = kZeros;
    if (flags & kBufferEdgeFlags) edgeFlag = &kZeroEdgeFlag;
  }
  const SIZE_T index = vertexCount;
  // Example: index 3 in a 3-D buffer needs 4 * 8 * 3 = 96 coordinate bytes and 4 * 12 = 48 normal
  // bytes.
  const SIZE_T next = index + 1;
  // Every array is grown before any is written, so that a failing delegate
  // leaves the buffer as it was.
  if (normal != nullptr && !Grow(reinterpret_cast<void**>(&normals), next * kNormalBytes)) return 0;
  if (textureCoordinate != nullptr &&
      !Grow(reinterpret_cast<void**>(&textureCoordinates), next * kTextureCoordinateBytes))
    return 0;
  if (colour != nullptr && !Grow(reinterpret_cast<void**>(&colours), next * kColourBytes)) return 0;
  if (edgeFlag != nullptr && !Grow(reinterpret_cast<void**>(&edgeFlags), next)) return 0;
  if (!Grow(reinterpret_cast<void**>(&coordinates), next * sizeof(double) * coordinateCount)) return 0;
  // Writing an array sets its flag, so the buffer gains an attribute as soon as one vertex carries
  // it.
  if (normal != nullptr) {
    std::memcpy(normals + 3 * index, normal, kNormalBytes);
    flags |= kBufferNormals;
  }
  if (textureCoordinate != nullptr) {
    std::memcpy(textureCoordinates + 2 * index, textureCoordinate, kTextureCoordinateBytes);
    flags |= kBufferTexture;
  }
  if (colour != nullptr) {
    std::memcpy(colours + 3 * index, colour, kColourBytes);
    flags |= kBufferColours;
  }
  if (edgeFlag != nullptr) {
    edgeFlags[index] = *edgeFlag;
    flags |= kBufferEdgeFlags;
  }
  // Offsets count elements, so vertex 3 of a 2-D buffer starts at coordinates[6].
  std::memcpy(coordinates + coordinateCount * index, point, sizeof(double) * coordinateCount);
  // Only separators count strips, so a strip not yet closed is not counted.
  if (separator) ++stripCount;
  ++vertexCount;
  // This marks the arrays as allocated one by one, so FreeArrays gives back each of them.
  flags |= kBufferSeparate;
  return 0;
}

int GeometryBuffer::Reset(ULONG newFlags) {
  FreeDerived();
  vertexCount = 0;
  stripCount = 0;
  // The counts drop to zero but the arrays stay, and AddVertex overwrites them from index 0.
  // Example: old flags 0x90000013 with 0x40 give 0x90000040.
  flags = (newFlags & ~kBufferFromRecord) | (flags & (kBufferFromRecord | kBufferSeparate));
  return 0;
}

void GeometryBuffer::FreeDerived() {
  if (derived == nullptr) return;
  arena.Free(derived);
  derived = nullptr;
}

void GeometryBuffer::FreeArrays() {
  void** arrays[] = {reinterpret_cast<void**>(&coordinates),        reinterpret_cast<void**>(&floatCoordinates),
                     reinterpret_cast<void**>(&normals),            reinterpret_cast<void**>(&auxiliary),
                     reinterpret_cast<void**>(&textureCoordinates), reinterpret_cast<void**>(&colours),
                     reinterpret_cast<void**>(&edgeFlags)};
  if (flags & kBufferSeparate) {
    // A scratch filled by AddVertex owns its arrays although it does not say
    // so: its users expect it to hold nothing after this.
    for (void** array : arrays) {
      if (*array == nullptr) continue;
      arena.Free(*array);
      *array = nullptr;
    }
  } else if (flags & kBufferOwned) {
    // The packed block starts with the first array laid out in it: the
    // coordinates, unless the buffer has no vertices but per-strip arrays.
    for (void** array : arrays) {
      if (*array == nullptr) continue;
      arena.Free(*array);
      // Every array points into the one block, so all pointers are cleared after the single Free.
      for (void** placed : arrays) *placed = nullptr;
      break;
    }
  }
  // The derived block lives in the arena, so it is freed before the arena is rebuilt.
  FreeDerived();
  flags = 0;
  vertexCount = 0;
  stripCount = 0;
  // The arena starts over without the delegate the constructor gave it.
  ResetArena(nullptr);
}

// Destroys the arena and constructs a new one at the same address, with delegate.
void GeometryBuffer::ResetArena(IMemAllocator* delegate) {
  arena.~MemoryArena();
  new (&arena) MemoryArena(delegate);
}

namespace {

// A pool element made a buffer over allocator and given its arrays by fill;
// NULL with the failure in *result when either step fails.
template <class Fill>
GeometryBuffer* AllocFilledBuffer(IMemAllocator* allocator, HRESULT* result, Fill fill) {
  // The object is built in place inside a 56-byte pool element, so it is never deleted and goes
  // back only through FreeGeometryBuffer.
  void* element = AllocElement56();
  if (element == nullptr) {
    *result = E_OUTOFMEMORY;
    return nullptr;
  }
  GeometryBuffer* buffer = new (element) GeometryBuffer(allocator);
  *result = fill(buffer);
  if (*result == S_OK) return buffer;
  // A failed fill still runs the destructor, and with it FreeArrays, on whatever the fill left
  // before the element returns to the pool.
  FreeGeometryBuffer(buffer);
  return nullptr;
}

}  // namespace

GeometryBuffer* AllocPackedBuffer(ULONG vertexCount, ULONG stripCount, ULONG flags, IMemAllocator* allocator,
                                  HRESULT* result) {
  return AllocFilledBuffer(allocator, result, [&](GeometryBuffer* buffer) {
    return buffer->AllocatePacked(vertexCount, stripCount, flags);
  });
}

GeometryBuffer* AllocPackedCopy(const GeometryBuffer* source, IMemAllocator* allocator, HRESULT* result) {
  return AllocFilledBuffer(allocator, result, [&](GeometryBuffer* copy) { return copy->CopyPacked(source); });
}

void FreeGeometryBuffer(GeometryBuffer* buffer) {
  if (buffer == nullptr) return;
  // The destructor is called explicitly because the object was built with placement new.
  buffer->~GeometryBuffer();
  FreeElement56(buffer);
}
