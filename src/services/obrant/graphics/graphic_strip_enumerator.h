// GraphicStripEnumerator: hands out, one per Next, the triangle strips of the
// face-strip (T1) list of a Graphic's local render cache: the list of level
// of detail 0, or when that is empty of level 1, else of level 2. Each strip
// comes as a StripRecord with double-precision positions, normals and (u, v)
// texture parameters and the FaceInfo of its node.
//
// The enumerator holds its Graphic without a reference and reads the
// Graphic's geometry: it must be released first. One thread at a time.
#pragma once

#include "platform/com_object.h"
#include "services/obrant/graphics/geometry_node.h"
#include "services/obrant/graphics/igeometry_enumerator.h"
#include "services/obrant/graphics/primitive_reader.h"
#include "services/obrant/graphics/strip_record.h"

class Graphic;
class RenderCache;

class GraphicStripEnumerator final : public IGeometryEnumerator {
 public:
  // An enumerator over cache's face strips, positioned on the first strip,
  // with a count of 1; NULL when the object or one of its output buffers
  // cannot be allocated.
  static GraphicStripEnumerator* Create(Graphic* owner, const RenderCache* cache);

  // IID_IUnknown alone; E_POINTER for a NULL ppv.
  HRESULT QueryInterface(REFIID riid, void** ppv) override;
  ULONG AddRef() override;
  // At 0 the enumerator is deleted. A count already 0 is left alone.
  ULONG Release() override;

  // One strip per call, whatever count says: S_OK for count 1, S_FALSE for a
  // larger count, with *fetched 1 and items[0] := {the strip record, 50}.
  // After the last strip E_FAIL with *fetched 0, until Reset. E_UNEXPECTED
  // for count 0 or a NULL items or fetched. An array the buffer lacks gives
  // zeros: two coordinates give z = 0; no per-vertex normals zero normals;
  // no texture coordinates zero parameters. Texture coordinates of three
  // components (0x2000) are taken by their first two.
  HRESULT Next(ULONG count, GeometryItem* items, ULONG* fetched) override;
  // E_NOTIMPL; nothing moves.
  HRESULT Skip(ULONG count) override;
  // Steps to the next strip as Next does, but hands out only its vertex
  // count and face, converting no vertex: S_OK, or E_FAIL after the last
  // strip. A caller that wants the strip's arrays then asks CopyStrip.
  HRESULT NextShape(ULONG* vertexCount, FaceInfo* face);
  // Writes the arrays of the strip that Next or NextShape handed out last,
  // converted as Next converts them, into the destinations that are not
  // NULL: 3n positions, 3n normals, and n texture parameters u and v, each
  // uvStride doubles after the one before. Nothing when no strip was handed
  // out since the last Reset.
  void CopyStrip(double* positions, double* normals, double* u, double* v, SIZE_T uvStride) const;
  // The vertex count of the strip that Next or NextShape handed out last:
  // false when none is out, after Reset or once the strips have ended.
  bool CurrentVertexCount(ULONG* vertexCount) const;
  // Back to the first strip; S_OK.
  HRESULT Reset() override;
  // E_NOTIMPL.
  HRESULT Clone(void** out) override;

  Graphic* owner() const { return owner_; }
  // The largest vertex count of the walked list's buffers.
  ULONG maximumVertexCount() const { return maximum_; }
  ULONG refCount() const { return refs_.Value(); }

 private:
  GraphicStripEnumerator();
  ~GraphicStripEnumerator();
  GraphicStripEnumerator(const GraphicStripEnumerator&) = delete;
  GraphicStripEnumerator& operator=(const GraphicStripEnumerator&) = delete;

  // Binds the reader to node's buffer, or to nothing for a node that carries
  // none.
  void BindNode(const GeometryNode* node);
  // Moves the reader to the next strip; false at the end.
  bool StepToNextStrip();

  // A count already at 0 must not delete the enumerator a second time.
  RefCount<PlainCount, 1, ReleaseAtZero::kIgnore> refs_;
  Graphic* owner_;
  ULONG maximum_;
  double* positions_;
  double* normals_;
  double* u_;
  double* v_;
  FaceInfo face_;
  const GeometryNode* head_;
  const GeometryNode* current_;
  StripRecord strip_;
  PrimitiveReader reader_;
  // Set while the reader's view holds a strip handed out.
  bool onStrip_;
};
