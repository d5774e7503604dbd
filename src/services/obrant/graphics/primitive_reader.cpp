#include "services/obrant/graphics/primitive_reader.h"

#include <cstdint>
#include <cstring>

#include "services/obrant/graphics/strip_separator.h"

namespace {

// The position after handing out the last strip of a buffer that does not end
// in a separator: the next call gives NULL.
constexpr ULONG kPastLastStrip = 0xFFFFFFFF;

constexpr SIZE_T kStripNormalRecordBytes = 24;
constexpr SIZE_T kVertexAuxiliaryBytes = 8;

// DBL_MAX's bits: a double equals DBL_MAX exactly when its bits are these.
constexpr uint64_t kSeparatorCoordinateBits = 0x7FEFFFFFFFFFFFFFull;

bool IsSeparatorCoordinate(const double* value) {
  uint64_t bits;
  std::memcpy(&bits, value, sizeof bits);
  return bits == kSeparatorCoordinateBits;
}

// The first vertex from index on, below total, that is a separator; total
// when there is none. Every vertex of a buffer is scanned once per pass over
// its strips, so four x coordinates are tested with one branch, and only a
// group where one of them is DBL_MAX is looked at vertex by vertex.
template <SIZE_T kCoordinates>
ULONG FindSeparator(const double* cursor, ULONG index, ULONG total) {
  for (;;) {
    while (total - index >= 4 &&
           (int(IsSeparatorCoordinate(cursor)) | int(IsSeparatorCoordinate(cursor + kCoordinates)) |
            int(IsSeparatorCoordinate(cursor + 2 * kCoordinates)) |
            int(IsSeparatorCoordinate(cursor + 3 * kCoordinates))) == 0) {
      cursor += 4 * kCoordinates;
      index += 4;
    }
    const ULONG stop = total - index >= 4 ? index + 4 : total;
    for (; index < stop; ++index, cursor += kCoordinates)
      if (IsStripSeparator(cursor)) return index;
    if (index == total) return total;
  }
}

}  // namespace

ULONG ReaderFormatOf(ULONG bufferFlags) {
  const ULONG dimension = bufferFlags & kBufferDimensionMask;
  ULONG format = dimension;
  if (dimension == 0) format |= kReaderTwoCoordinates;
  if (bufferFlags & kBufferFloatCoordinates) format |= kReaderFloatCopy;
  if (dimension <= 1) format |= kReaderNoAttributes;
  const bool attributes = (format & kReaderNoAttributes) == 0;
  if ((bufferFlags & kBufferTexture) && attributes) format |= kReaderTexture;
  if (bufferFlags & kBufferTextureVariant) format |= kReaderTextureVariant;
  if ((bufferFlags & kBufferNormals) && attributes)
    format |= (bufferFlags & kBufferPerStrip) ? kReaderStripNormals : kReaderVertexNormals;
  if (bufferFlags & kBufferColours) format |= kReaderColours;
  if (bufferFlags & kBufferEdgeFlags) format |= kReaderEdgeFlags;
  if (bufferFlags & kBufferRgba) format |= kReaderRgba;
  return format;
}

PrimitiveReader::PrimitiveReader()
    : view_(nullptr),
      format_(0),
      stripCount_(0),
      position_(0),
      stripIndex_(0),
      ended_(false),
      coordinateCursor_(nullptr),
      floatCursor_(nullptr),
      source_(nullptr) {}

PrimitiveReader::~PrimitiveReader() { Clear(); }

void PrimitiveReader::Bind(const GeometryBuffer* source) {
  stripCount_ = 0;
  position_ = 0;
  stripIndex_ = 0;
  ended_ = false;
  coordinateCursor_ = nullptr;
  floatCursor_ = nullptr;
  view_.vertexCount = 0;
  view_.stripCount = 0;
  if (source != nullptr) source_ = source;
  if (source_ == nullptr) {
    view_.flags = 0;
    view_.coordinates = nullptr;
    view_.floatCoordinates = nullptr;
    view_.normals = nullptr;
    view_.auxiliary = nullptr;
    view_.textureCoordinates = nullptr;
    view_.colours = nullptr;
    view_.edgeFlags = nullptr;
    format_ = 0;
    return;
  }
  stripCount_ = source_->stripCount;
  view_.coordinates = source_->coordinates;
  view_.floatCoordinates = source_->floatCoordinates;
  view_.normals = source_->normals;
  view_.auxiliary = source_->auxiliary;
  view_.textureCoordinates = source_->textureCoordinates;
  view_.colours = source_->colours;
  view_.edgeFlags = source_->edgeFlags;
  coordinateCursor_ = source_->coordinates;
  floatCursor_ = source_->floatCoordinates;
  // Derived at every Bind: a view that starts with flags 0 would otherwise
  // keep format 0 for a source with flags 0 and read its 2-D coordinates as
  // 3-D.
  view_.flags = source_->flags;
  format_ = ReaderFormatOf(view_.flags);
}

PrimitiveReader* PrimitiveReader::NextStrip() {
  if (source_ == nullptr) return nullptr;
  const ULONG total = source_->vertexCount;
  if (stripCount_ == 0) {
    if (position_ != 0) return nullptr;
    view_.vertexCount = total;
    position_ = total;
    return total != 0 ? this : nullptr;
  }
  if (ended_) return nullptr;
  if (position_ == kPastLastStrip) {
    position_ = 0;
    ended_ = true;
    return nullptr;
  }
  const SIZE_T coordinatesPerVertex = (format_ & kReaderTwoCoordinates) ? 2 : 3;
  if (position_ != 0) {
    // Past the previous strip and its separator. Every array moves by what
    // its size allots a vertex, so none is stepped past its end.
    const SIZE_T m = SIZE_T(view_.vertexCount) + 1;
    view_.coordinates = const_cast<double*>(coordinateCursor_);
    view_.floatCoordinates = (format_ & kReaderFloatCopy) ? const_cast<float*>(floatCursor_) : nullptr;
    if ((format_ & kReaderTexture) && view_.textureCoordinates != nullptr) view_.textureCoordinates += m * 2;
    if ((format_ & kReaderVertexNormals) && view_.normals != nullptr) view_.normals += m * 3;
    if (format_ & kReaderStripNormals) {
      ++stripIndex_;
      // The strip count provides stripCount + 1 records, the last of 12 bytes.
      view_.normals = stripIndex_ <= source_->stripCount && source_->normals != nullptr
                          ? reinterpret_cast<float*>(reinterpret_cast<BYTE*>(source_->normals) +
                                                     stripIndex_ * kStripNormalRecordBytes)
                          : nullptr;
    }
    if ((format_ & kReaderNoAttributes) == 0 && (view_.flags & kBufferAuxiliary) &&
        (view_.flags & kBufferPerStrip) == 0 && view_.auxiliary != nullptr)
      view_.auxiliary += m * kVertexAuxiliaryBytes;
    if ((format_ & kReaderColours) && view_.colours != nullptr) view_.colours += m * ((format_ & kReaderRgba) ? 4 : 3);
    if ((format_ & kReaderEdgeFlags) && view_.edgeFlags != nullptr) view_.edgeFlags += m;
  }
  // The scan looks at the coordinates alone; the float cursor, which moves
  // with them, is stepped once after it.
  const ULONG index = position_ >= total ? position_
                      : coordinatesPerVertex == 2 ? FindSeparator<2>(coordinateCursor_, position_, total)
                                                  : FindSeparator<3>(coordinateCursor_, position_, total);
  const bool separated = index < total;
  const SIZE_T stepped = (SIZE_T(index - position_) + (separated ? 1 : 0)) * coordinatesPerVertex;
  coordinateCursor_ += stepped;
  if (floatCursor_ != nullptr) floatCursor_ += stepped;
  if (separated) {
    view_.vertexCount = index - position_;
    position_ = index + 1;
    return this;
  }
  if (position_ < total) {
    view_.vertexCount = index - position_;
    position_ = kPastLastStrip;
    return this;
  }
  position_ = 0;
  ended_ = true;
  return nullptr;
}

void PrimitiveReader::Clear() {
  view_.vertexCount = 0;
  view_.stripCount = 0;
  view_.flags = 0;
  view_.coordinates = nullptr;
  view_.floatCoordinates = nullptr;
  view_.normals = nullptr;
  view_.auxiliary = nullptr;
  view_.textureCoordinates = nullptr;
  view_.colours = nullptr;
  view_.edgeFlags = nullptr;
  view_.derived = nullptr;
  format_ = 0;
  stripCount_ = 0;
  position_ = 0;
  stripIndex_ = 0;
  ended_ = false;
  coordinateCursor_ = nullptr;
  floatCursor_ = nullptr;
  source_ = nullptr;
  view_.FreeArrays();
}
