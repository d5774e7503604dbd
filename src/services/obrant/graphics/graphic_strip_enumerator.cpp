#include "services/obrant/graphics/graphic_strip_enumerator.h"

#include <cstring>
#include <new>

#include "platform/com_object.h"
#include "services/obrant/divere3v/c_heap.h"
#include "services/obrant/graphics/face_strip_list.h"
#include "services/obrant/graphics/geometry_type.h"

namespace {

// The mask with which a strip's face style is taken: every slot counts.
constexpr ULONG kEverySlot = 0xFFFFFFFF;

// count floats widened into doubles. Four at a time, loaded before they are
// stored: the compiler then widens them with vector instructions, which it
// does not for the plain loop, whose destination might overlap its source.
void WidenFloats(double* to, const float* from, SIZE_T count) {
  SIZE_T k = 0;
  for (; k + 4 <= count; k += 4) {
    const float a = from[k], b = from[k + 1], c = from[k + 2], d = from[k + 3];
    to[k] = a;
    to[k + 1] = b;
    to[k + 2] = c;
    to[k + 3] = d;
  }
  for (; k < count; ++k) to[k] = from[k];
}

}  // namespace

GraphicStripEnumerator::GraphicStripEnumerator()
    : owner_(nullptr),
      maximum_(0),
      positions_(nullptr),
      normals_(nullptr),
      u_(nullptr),
      v_(nullptr),
      face_(),
      head_(nullptr),
      current_(nullptr),
      strip_(),
      onStrip_(false) {}

GraphicStripEnumerator::~GraphicStripEnumerator() {
  CHeapFree(positions_);
  CHeapFree(normals_);
  CHeapFree(u_);
  CHeapFree(v_);
  reader_.Clear();
}

GraphicStripEnumerator* GraphicStripEnumerator::Create(Graphic* owner, const RenderCache* cache) {
  GraphicStripEnumerator* enumerator = new (std::nothrow) GraphicStripEnumerator();
  if (enumerator == nullptr) return nullptr;
  enumerator->head_ = cache != nullptr ? FaceStripList(*cache) : nullptr;
  if (enumerator->head_ != nullptr) {
    for (const GeometryNode* node = enumerator->head_; node != nullptr; node = node->next) {
      const GeometryBuffer* buffer = NodeBuffer(*node);
      if (buffer != nullptr && buffer->vertexCount > enumerator->maximum_) enumerator->maximum_ = buffer->vertexCount;
    }
    // Sized once for the largest buffer, which no strip of the list can pass,
    // so that Next allocates nothing.
    const SIZE_T n = enumerator->maximum_;
    if (n > 0) {
      enumerator->positions_ = static_cast<double*>(CHeapAlloc(3 * n * sizeof(double)));
      enumerator->normals_ = static_cast<double*>(CHeapAlloc(3 * n * sizeof(double)));
      enumerator->u_ = static_cast<double*>(CHeapAlloc(n * sizeof(double)));
      enumerator->v_ = static_cast<double*>(CHeapAlloc(n * sizeof(double)));
      if (enumerator->positions_ == nullptr || enumerator->normals_ == nullptr || enumerator->u_ == nullptr ||
          enumerator->v_ == nullptr) {
        delete enumerator;
        return nullptr;
      }
    }
    enumerator->Reset();
  }
  enumerator->owner_ = owner;
  return enumerator;
}

HRESULT GraphicStripEnumerator::QueryInterface(REFIID riid, void** ppv) {
  static const ComInterfaceEntry kInterfaces[] = {
      InterfaceEntry<GraphicStripEnumerator, IUnknown>(IID_IUnknown),
      {nullptr, 0},
  };
  return QueryInterfaceFromTable(this, kInterfaces, riid, ppv);
}

ULONG GraphicStripEnumerator::AddRef() { return refs_.AddRef(); }

ULONG GraphicStripEnumerator::Release() {
  return refs_.Release([this] { delete this; });
}

void GraphicStripEnumerator::BindNode(const GeometryNode* node) {
  const GeometryBuffer* buffer = node != nullptr ? NodeBuffer(*node) : nullptr;
  if (buffer != nullptr) {
    reader_.Bind(buffer);
  } else {
    // Bind(NULL) would start the previous buffer again: a node without a
    // buffer must yield no strips.
    reader_.Clear();
  }
}

HRESULT GraphicStripEnumerator::Reset() {
  onStrip_ = false;
  current_ = head_;
  BindNode(head_);
  return S_OK;
}

HRESULT GraphicStripEnumerator::Skip(ULONG) { return E_NOTIMPL; }

HRESULT GraphicStripEnumerator::Clone(void**) { return E_NOTIMPL; }

bool GraphicStripEnumerator::StepToNextStrip() {
  onStrip_ = false;
  PrimitiveReader* strip = reader_.NextStrip();
  while (strip == nullptr) {
    if (current_ == nullptr || (current_ = current_->next) == nullptr) return false;
    BindNode(current_);
    strip = reader_.NextStrip();
  }
  onStrip_ = true;
  face_.faceId = current_->id;
  face_.faceStyle = current_->GetSlot(-1, kEverySlot);
  return true;
}

HRESULT GraphicStripEnumerator::Next(ULONG count, GeometryItem* items, ULONG* fetched) {
  if (count == 0 || items == nullptr || fetched == nullptr) return E_UNEXPECTED;
  items[0].record = nullptr;
  items[0].type = 0;
  if (!StepToNextStrip()) {
    *fetched = 0;
    return E_FAIL;
  }
  strip_ = StripRecord();
  strip_.vertexCount = reader_.view().vertexCount;
  strip_.positions = positions_;
  strip_.normals = normals_;
  strip_.u = u_;
  strip_.v = v_;
  CopyStrip(positions_, normals_, u_, v_, 1);
  strip_.face = &face_;
  items[0].record = &strip_;
  items[0].type = kGeometryStrip;
  *fetched = 1;
  return count > 1 ? S_FALSE : S_OK;
}

HRESULT GraphicStripEnumerator::NextShape(ULONG* vertexCount, FaceInfo* face) {
  if (!StepToNextStrip()) return E_FAIL;
  *vertexCount = reader_.view().vertexCount;
  *face = face_;
  return S_OK;
}

bool GraphicStripEnumerator::CurrentVertexCount(ULONG* vertexCount) const {
  if (!onStrip_) return false;
  *vertexCount = reader_.view().vertexCount;
  return true;
}

void GraphicStripEnumerator::CopyStrip(double* positions, double* normals, double* u, double* v,
                                       SIZE_T uvStride) const {
  if (!onStrip_) return;
  const GeometryBuffer& view = reader_.view();
  const ULONG format = reader_.format();
  const SIZE_T n = view.vertexCount;
  if (n == 0) return;

  const bool twoCoordinates = (format & kReaderTwoCoordinates) != 0;
  const SIZE_T coordinatesPerVertex = twoCoordinates ? 2 : 3;
  const double* coordinates = view.coordinates;
  // The reader sets the per-vertex attribute bits only for arrays the buffer
  // has and for dimension codes above 1, and keeps the normals of the view
  // at the strip; anything else gives zeros.
  const float* sourceNormals = (format & kReaderVertexNormals) ? view.normals : nullptr;

  // Texture coordinates are addressed from the source by the strip's first
  // vertex: with 0x2000 each vertex has three components, of which u and v
  // are the first two. The array holds what the record format sizes for it,
  // two floats a vertex; a vertex whose components lie past its end gets
  // zeros rather than a read past the array.
  const float* texture = nullptr;
  SIZE_T textureStride = 2;
  SIZE_T firstVertex = 0;
  SIZE_T textureFloats = 0;
  const GeometryBuffer* source = current_ != nullptr ? NodeBuffer(*current_) : nullptr;
  if ((format & kReaderTexture) && source != nullptr && source->textureCoordinates != nullptr &&
      source->coordinates != nullptr) {
    texture = source->textureCoordinates;
    textureStride = (format & kReaderTextureVariant) ? 3 : 2;
    firstVertex = SIZE_T(coordinates - source->coordinates) / coordinatesPerVertex;
    textureFloats = SIZE_T(source->vertexCount) * 2;
  }

  // One tight loop per array: the arrays are what a strip read converts,
  // vertex by vertex, and most callers ask for all three.
  if (positions != nullptr) {
    if (twoCoordinates) {
      for (SIZE_T i = 0; i < n; ++i) {
        positions[3 * i] = coordinates[2 * i];
        positions[3 * i + 1] = coordinates[2 * i + 1];
        positions[3 * i + 2] = 0.0;
      }
    } else {
      std::memcpy(positions, coordinates, 3 * n * sizeof(double));
    }
  }
  if (normals != nullptr) {
    if (sourceNormals != nullptr) {
      WidenFloats(normals, sourceNormals, 3 * n);
    } else {
      for (SIZE_T k = 0; k < 3 * n; ++k) normals[k] = 0.0;
    }
  }
  if (u != nullptr && v != nullptr) {
    // The vertices whose components lie inside the array come first: t
    // grows with i. Source vertex t lies inside while t * textureStride + 1
    // < textureFloats, so vertices 0 to (textureFloats - 2) / textureStride.
    SIZE_T i = 0;
    if (texture != nullptr) {
      const float* from = texture + firstVertex * textureStride;
      const SIZE_T vertices = textureFloats >= 2 ? (textureFloats - 2) / textureStride + 1 : 0;
      const SIZE_T left = firstVertex < vertices ? vertices - firstVertex : 0;
      const SIZE_T inside = left < n ? left : n;
      if (textureStride == 2 && uvStride == 2 && v == u + 1) {
        WidenFloats(u, from, 2 * inside);
      } else {
        for (SIZE_T j = 0; j < inside; ++j) {
          u[j * uvStride] = from[j * textureStride];
          v[j * uvStride] = from[j * textureStride + 1];
        }
      }
      i = inside;
    }
    for (; i < n; ++i) {
      u[i * uvStride] = 0.0;
      v[i * uvStride] = 0.0;
    }
  }
}
