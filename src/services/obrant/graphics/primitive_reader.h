// PrimitiveReader: a strip-by-strip view over a GeometryBuffer. It finds the
// strips between separator vertices and keeps every per-vertex array of its
// view pointing at the current strip, so that a strip reads as a buffer of
// its own. The view borrows the source's arrays and owns nothing.
#pragma once

#include "services/obrant/graphics/geometry_buffer.h"

// The reading format, derived from the source's flags at every Bind.
constexpr ULONG kReaderDimensionMask = 0xF;
constexpr ULONG kReaderTwoCoordinates = 1u << 8;   // dimension code 0
constexpr ULONG kReaderFloatCopy = 1u << 9;        // 0x200
constexpr ULONG kReaderNoAttributes = 1u << 10;    // dimension code 0 or 1
constexpr ULONG kReaderTexture = 1u << 12;         // 0x40 and not bit 10
constexpr ULONG kReaderTextureVariant = 1u << 13;  // 0x2000
constexpr ULONG kReaderStripNormals = 1u << 14;    // 0x10 and 0x1000 and not bit 10
constexpr ULONG kReaderVertexNormals = 1u << 15;   // 0x10 without 0x1000 and not bit 10
constexpr ULONG kReaderColours = 1u << 17;         // 0x80
constexpr ULONG kReaderEdgeFlags = 1u << 18;       // 0x100
constexpr ULONG kReaderRgba = 1u << 19;            // 0x4000

// The format in which a buffer of these flags is read.
ULONG ReaderFormatOf(ULONG bufferFlags);

class PrimitiveReader {
 public:
  // Bound to nothing: the view is empty and the format 0.
  PrimitiveReader();
  // Clears the view before it goes, so that it never frees the source's
  // arrays.
  ~PrimitiveReader();
  PrimitiveReader(const PrimitiveReader&) = delete;
  PrimitiveReader& operator=(const PrimitiveReader&) = delete;

  // Points the view at the start of source; NULL keeps the current source and
  // starts it again.
  void Bind(const GeometryBuffer* source);
  // The next strip in the view, or NULL when the buffer has no more strips;
  // after NULL, Bind again before the next call. A buffer with vertices and
  // no separator is one strip; two separators in a row give a strip of 0
  // vertices.
  PrimitiveReader* NextStrip();
  // Clears the view and the reader.
  void Clear();

  // The current strip: its vertex count and its arrays. An array that the
  // format does not step stays at the start of the source's. A per-strip
  // normal record is 24 bytes, the last strip's 12; a strip past the records
  // the strip count provides for has no normals.
  const GeometryBuffer& view() const { return view_; }
  ULONG format() const { return format_; }

 private:
  GeometryBuffer view_;
  ULONG format_;
  ULONG stripCount_;  // the source's; 0: one strip without separators
  ULONG position_;    // next source vertex to scan; kPastLastStrip after a tail strip
  ULONG stripIndex_;  // of the strip in the view, for the per-strip records
  // Set when NextStrip has given NULL: the cursors are past the end, so
  // every call gives NULL until the next Bind.
  bool ended_;
  const double* coordinateCursor_;
  const float* floatCursor_;
  const GeometryBuffer* source_;
};
