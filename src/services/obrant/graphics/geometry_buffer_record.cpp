#include "services/obrant/graphics/geometry_buffer_record.h"

#include "services/obrant/graphics/gdata_allocator.h"
#include "services/obrant/graphics/geometry_budget.h"
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/record_io.h"

namespace {

// Bit 31 says "read from a record"; bits 28-30 (ownership) and the float
// copy bit never come from a document.
constexpr ULONG kStoredFlagsKept = 0x0FFFFDFF;

// The bytes of the count and flag words and the end byte, counted in the size
// word with the arrays.
constexpr ULONGLONG kSizeWordExtra = 13;

constexpr ULONG kLargestWrite = 1u << 30;

// The scratch buffer of one record, whose arrays are GDATA blocks: they go
// back to GDATA whatever way the read ends.
class GDataScratch {
 public:
  explicit GDataScratch(JMemAllocator* gdata) : buffer(nullptr), gdata_(gdata) {}
  ~GDataScratch() {
    void** arrays[] = {reinterpret_cast<void**>(&buffer.coordinates), reinterpret_cast<void**>(&buffer.normals),
                       reinterpret_cast<void**>(&buffer.auxiliary),
                       reinterpret_cast<void**>(&buffer.textureCoordinates),
                       reinterpret_cast<void**>(&buffer.colours), reinterpret_cast<void**>(&buffer.edgeFlags)};
    for (void** array : arrays) {
      if (*array != nullptr) gdata_->Free(*array);
      *array = nullptr;
    }
    buffer.vertexCount = 0;
    buffer.stripCount = 0;
    buffer.flags = 0;
  }
  GDataScratch(const GDataScratch&) = delete;
  GDataScratch& operator=(const GDataScratch&) = delete;

  GeometryBuffer buffer;

 private:
  JMemAllocator* gdata_;
};

// A compressed stream cannot tell how much it holds, so an array is read in
// parts of at most this size and its block grows as the parts arrive: a
// record that announces more than its stream delivers costs only what was
// delivered.
constexpr ULONG kLargestArrayPart = 1u << 20;

template <class T>
HRESULT ReadArray(IStream* stream, JMemAllocator* gdata, ULONGLONG size, T** array) {
  if (size == 0) return S_OK;
  ULONGLONG capacity = size < kLargestArrayPart ? size : kLargestArrayPart;
  BYTE* block = static_cast<BYTE*>(gdata->Alloc(SIZE_T(capacity)));
  if (block == nullptr) return E_OUTOFMEMORY;
  *array = reinterpret_cast<T*>(block);
  ULONGLONG filled = 0;
  while (filled < size) {
    if (filled == capacity) {
      // Doubling keeps the copies of the growing block linear in its size.
      capacity = capacity * 2 < size ? capacity * 2 : size;
      BYTE* grown = static_cast<BYTE*>(gdata->Realloc(block, SIZE_T(capacity)));
      if (grown == nullptr) return E_OUTOFMEMORY;
      block = grown;
      *array = reinterpret_cast<T*>(block);
    }
    const ULONGLONG left = capacity - filled;
    const ULONG part = left < kLargestArrayPart ? ULONG(left) : kLargestArrayPart;
    const HRESULT hr = ReadExact(stream, block + filled, part);
    if (hr != S_OK) return hr;
    filled += part;
  }
  return S_OK;
}

void WriteArray(IStream* stream, const void* array, ULONGLONG size) {
  if (array == nullptr) {
    WriteZeros(stream, size);
    return;
  }
  const BYTE* next = static_cast<const BYTE*>(array);
  while (size != 0) {
    ULONG part = size < kLargestWrite ? ULONG(size) : kLargestWrite;
    if (WriteExact(stream, next, part) != S_OK) return;
    next += part;
    size -= part;
  }
}

}  // namespace

HRESULT ReadGeometryBufferRecord(IStream* stream, USHORT, void** object, IMemAllocator* allocator) {
  *object = nullptr;
  ULONG size = 0, vertexCount = 0, stripCount = 0, flags = 0;
  HRESULT hr = ReadU32(stream, &size);
  if (hr == S_OK) hr = ReadU32(stream, &vertexCount);
  if (hr == S_OK) hr = ReadU32(stream, &stripCount);
  if (hr == S_OK) hr = ReadU32(stream, &flags);
  if (hr != S_OK) return hr;
  flags = (flags & kStoredFlagsKept) | kBufferFromRecord;
  const GeometryArraySizes sizes = GeometryBuffer::SizesFor(vertexCount, stripCount, flags);
  if (sizes.Largest() > kMaxRecordArrayBytes) return E_FAIL;
  // The stored arrays follow one another in the order of the packed layout,
  // so a record no larger than one part of a scratch array is read straight
  // into its packed buffer: the bytes land once, where they stay. A larger
  // one, or one whose buffer cannot be made here, takes the scratch, whose
  // arrays grow as their bytes arrive.
  if (sizes.Total() <= kLargestArrayPart) {
    GeometryBuffer* packed = AllocPackedBuffer(vertexCount, stripCount, flags, allocator, &hr);
    if (packed != nullptr) {
      hr = sizes.Total() != 0 ? ReadExact(stream, packed->PackedBlock(), ULONG(sizes.Total())) : S_OK;
      if (hr == S_OK) hr = ReadEndByte(stream);
      if (hr == S_OK) hr = ChargeDecodedGeometry(sizes.Total());
      if (hr != S_OK) {
        FreeGeometryBuffer(packed);
        return hr;
      }
      *object = packed;
      return S_OK;
    }
  }

  // The calling thread's own scratch: loads on other threads read into
  // theirs meanwhile.
  JMemAllocator* gdata = ThreadGDataAllocator();
  if (gdata == nullptr) return E_OUTOFMEMORY;
  // Every earlier scratch block is void from here on.
  gdata->Reset();
  GDataScratch scratch(gdata);
  GeometryBuffer& buffer = scratch.buffer;
  buffer.vertexCount = vertexCount;
  buffer.stripCount = stripCount;
  buffer.flags = flags;
  hr = ReadArray(stream, gdata, sizes.coordinates, &buffer.coordinates);
  if (hr == S_OK) hr = ReadArray(stream, gdata, sizes.normals, &buffer.normals);
  if (hr == S_OK) hr = ReadArray(stream, gdata, sizes.auxiliary, &buffer.auxiliary);
  if (hr == S_OK) hr = ReadArray(stream, gdata, sizes.textureCoordinates, &buffer.textureCoordinates);
  if (hr == S_OK) hr = ReadArray(stream, gdata, sizes.colours, &buffer.colours);
  if (hr == S_OK) hr = ReadArray(stream, gdata, sizes.edgeFlags, &buffer.edgeFlags);
  if (hr == S_OK) hr = ReadEndByte(stream);
  if (hr != S_OK) return hr;
  hr = ChargeDecodedGeometry(sizes.Total());
  if (hr != S_OK) return hr;
  GeometryBuffer* copy = AllocPackedCopy(&buffer, allocator, &hr);
  if (copy == nullptr) return hr;
  *object = copy;
  return S_OK;
}

HRESULT WriteGeometryBufferRecord(IStream* stream, const void* object) {
  if (object == nullptr) return E_POINTER;
  const GeometryBuffer& buffer = *static_cast<const GeometryBuffer*>(object);
  const GeometryArraySizes sizes = buffer.Sizes();
  const ULONGLONG stored = sizes.coordinates + sizes.normals + sizes.auxiliary + sizes.textureCoordinates +
                           sizes.colours + sizes.edgeFlags;
  // Only the end byte's result counts, as for every body writer.
  WriteU32(stream, ULONG(stored + kSizeWordExtra));
  WriteU32(stream, buffer.vertexCount);
  WriteU32(stream, buffer.stripCount);
  WriteU32(stream, buffer.flags);
  WriteArray(stream, buffer.coordinates, sizes.coordinates);
  WriteArray(stream, buffer.normals, sizes.normals);
  WriteArray(stream, buffer.auxiliary, sizes.auxiliary);
  WriteArray(stream, buffer.textureCoordinates, sizes.textureCoordinates);
  WriteArray(stream, buffer.colours, sizes.colours);
  WriteArray(stream, buffer.edgeFlags, sizes.edgeFlags);
  return WriteEndByte(stream);
}
