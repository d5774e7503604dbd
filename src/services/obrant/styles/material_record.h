// MaterialRecord: how a surface of a style looks (flags, edge lines, colours,
// scalars and the texture, bump-map and skybox components); the first part
// of every StyleAttributeSet.
#pragma once

#include "platform/com.h"
#include "services/obrant/graphics/color_rgba.h"
#include "services/obrant/graphics/line_attributes.h"
#include "services/obrant/styles/style_component_array.h"

// Bits 0-7 of MaterialRecord::flags: the render mode of a view style.
constexpr ULONG kRenderModeMask = 0xFF;

// The most material components a stored set may hold: far above what any
// writer makes, so that a damaged count fails the read instead of appending
// components until memory runs out.
constexpr ULONG kMaxMaterialComponents = 1024;

class MaterialRecord {
 public:
  // Flags 1, the edge-line defaults, white diffuse, specular and ambient,
  // opaque black emission, shininess 0.9, no components.
  MaterialRecord();
  ~MaterialRecord() = default;
  MaterialRecord(const MaterialRecord&) = delete;
  MaterialRecord& operator=(const MaterialRecord&) = delete;

  // Flags, colours, scalars and the reserved word to their defaults, every
  // component freed; the edge lines stay.
  void Reset();
  // Every field and a clone of every component. E_OUTOFMEMORY when a clone
  // cannot be made; the components cloned so far stay.
  HRESULT Assign(const MaterialRecord& source);
  // Empties the component array and appends clones of source's components.
  HRESULT CloneComponents(const StyleComponentArray& source);

  // The material of a packed style code (style_code.h): the defaults with the
  // code's colour in the edge-line, ambient and diffuse slots and its three
  // fractions; the edge lines keep everything but their colour.
  void DecodeStyleCode(const ULONG* code);
  // colour into every slot whose mask bit is set: 1 edge-line colour,
  // 2 ambient, 4 diffuse, 8 specular, 16 emission.
  void SetColors(const ColorRGBA& colour, BYTE mask);
  // The defaults (the edge lines excepted) overwritten from the host's
  // description; E_OUTOFMEMORY when a component cannot be built.
  HRESULT SetFromDescription(const struct MaterialDescription& description);

  // Flags, edge lines, the four colours, the four scalars, the component
  // count, the components and a trailer of 0. The first failed write; a
  // component of a kind without a stream form (a gradient) writes its id and
  // kind and is no failure.
  HRESULT WriteMaterial(IStream* stream) const;
  // The same, appending the components read. A count above
  // kMaxMaterialComponents fails the read before any component is read. A
  // component is kept however much of its record loads (see
  // LoadStoredComponent); a stream that ends or fails, or a shortage, fails
  // the read. A trailer above 0xFFFF gives E_FAIL.
  HRESULT ReadMaterial(IStream* stream);

  ULONG flags;
  LineAttributes edgeLines;
  ColorRGBA diffuse;
  ColorRGBA specular;
  ColorRGBA ambient;
  ColorRGBA emission;
  float shininess;
  float transparency;  // 0 opaque
  float reflectivity;
  float refraction;
  StyleComponentArray components;
  ULONG reserved;  // copied and compared, never stored

 protected:
  // Flags, colours, scalars and the reserved word of source.
  void AssignValues(const MaterialRecord& source);
  void SetValueDefaults();
};

// Appends a clone of component (NULL slots stay NULL) to array.
HRESULT AppendClone(StyleComponentArray* array, const StyleComponent* component);
// Loads one component of a stored set into read. A record that does not load
// whole (a kind without a stream form, a presence word other than 0 or 1)
// stays as far as it was read and the caller reads on after it, so that one
// damaged record costs neither its style nor the styles after it: S_OK. The
// read's failure when the stream ended or failed within the component;
// E_OUTOFMEMORY when a record could not be made.
HRESULT LoadStoredComponent(IStream* stream, StyleComponent* read);
// Writes one component of a stored set. A component of a kind without a
// stream form (a gradient, an external one) writes its id and kind only,
// which is no failure: S_OK, or the first failed write.
HRESULT WriteComponent(IStream* stream, const StyleComponent* component);
// The largest value a stored trailer may hold.
constexpr ULONG kMaxTrailer = 0xFFFF;
// The trailer word of a stored part: E_FAIL above kMaxTrailer.
HRESULT ReadTrailer(IStream* stream);
