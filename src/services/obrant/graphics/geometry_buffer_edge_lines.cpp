// GeometryBuffer::EdgeLines: the visible perimeter of every strip.
#include "services/obrant/graphics/geometry_buffer.h"
#include "services/obrant/graphics/primitive_reader.h"

namespace {

// The perimeter of a strip of n vertices: 0, 1, the further odd vertices
// upward, the even ones downward, and back to 0 (4 vertices: 0, 1, 3, 2, 0).
// k runs from 0 to n.
ULONG PerimeterVertex(ULONG k, ULONG n) {
  const ULONG odd = n / 2;  // vertices 1, 3, ... below n
  if (k == 0 || k > n - 1) return 0;
  if (k <= odd) return 2 * k - 1;
  return 2 * (n - k);
}

constexpr BYTE kVisibleEdge = 0x3;
constexpr BYTE kEdgeLineDimension = 1;

}  // namespace

GeometryBuffer* EdgeLineScratch() {
  static GeometryBuffer scratch(nullptr);
  return &scratch;
}

GeometryBuffer* GeometryBuffer::EdgeLines(GeometryBuffer* out) const {
  GeometryBuffer* scratch = EdgeLineScratch();
  if (out == nullptr) out = scratch;
  if (vertexCount == 0 || (flags & kBufferEdgeFlags) == 0) return nullptr;
  out->Reset(0);
  out->flags = (out->flags & ~kBufferDimensionMask) | kEdgeLineDimension;

  PrimitiveReader reader;
  reader.Bind(const_cast<GeometryBuffer*>(this));
  // The source's own dimension code says how many coordinates a vertex has;
  // a 2-D point goes out with z = 0.
  const ULONG stride = (reader.format() & kReaderTwoCoordinates) ? 2 : 3;
  while (const PrimitiveReader* strip = reader.NextStrip()) {
    const GeometryBuffer& view = strip->view();
    const ULONG n = view.vertexCount;
    if (n < 3 || view.edgeFlags == nullptr) continue;
    auto append = [&](ULONG vertex) {
      const double* from = view.coordinates + SIZE_T(stride) * vertex;
      const double point[3] = {from[0], from[1], stride == 3 ? from[2] : 0.0};
      out->AddVertex(kEdgeLineDimension, point, nullptr, nullptr, nullptr, nullptr);
    };
    bool open = false;
    ULONG openEnd = 0;
    for (ULONG k = 0; k < n; ++k) {
      const ULONG from = PerimeterVertex(k, n);
      const ULONG to = PerimeterVertex(k + 1, n);
      if ((view.edgeFlags[from] & kVisibleEdge) == 0) {
        // The first edge breaks nothing: no line is open yet.
        if (k != 0) out->AddVertex(kEdgeLineDimension, nullptr, nullptr, nullptr, nullptr, nullptr);
        open = false;
        continue;
      }
      if (!open || openEnd != from) append(from);
      append(to);
      open = true;
      openEnd = to;
    }
    if (open) out->AddVertex(kEdgeLineDimension, nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  reader.Clear();
  return out->vertexCount != 0 ? out : nullptr;
}
