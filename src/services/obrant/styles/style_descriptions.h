// The host's own records for a material and a view style: fixed fields with
// pointers to sub-records and a typed attribute list. Style sets are built
// from them, and a style query can ask for a set in these forms. The records
// belong to whoever made them and are read through pointers, never freed.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/graphics/color_rgba.h"
#include "services/obrant/styles/description_attribute.h"
#include "services/obrant/thread_slot.h"

struct EdgeDescription {
  ULONG colourKind;  // bits 0-1: the ColorSourceKind of colourValue
  BYTE colourValue[4];
  USHORT patternScale;
  USHORT pattern;
  float width;  // both widths of the edge lines
};

struct SurfaceDescription {
  ULONG header;  // 1 in a descriptor's record; not read
  float diffuse[3];
  float specular[3];
  float ambient[3];
  float emission[3];
  float shininess;
  float opacity;  // 1 - transparency
  const DescriptionAttribute* attributes;
};

struct MaterialDescription {
  ULONG header;  // 1 in a descriptor's record; not read
  ULONG flags;
  const EdgeDescription* edge;        // NULL: the edge lines stay
  const SurfaceDescription* surface;  // NULL: the diffuse colour follows the edge
  ULONG reserved;
};

struct FogDescription {
  ULONG type;
  float density;
  float start;
  float end;
  ColorRGBA colour;
};

struct ViewStyleDescription {
  ULONG allowOverrides;  // non-zero: kViewAllowOverrides
  MaterialDescription material;
  ULONG antialias;
  float transparencyModifier;
  float backgroundColour[3];
  ULONG backgroundSwitch;  // non-zero: kViewBackground, and the attribute list may supply it
  const SkyboxSideDescription* backgroundImage;
  ULONG fogSwitch;  // non-zero: kViewFog
  const FogDescription* fog;
  const DescriptionAttribute* attributes;
};

class StyleAttributeSet;

// The set's material part in records of the calling thread, overwritten by
// that thread's next call of either descriptor: edge colour as a COLORREF,
// no components, one surface-effects attribute {3, reflectivity,
// refraction}.
const MaterialDescription* MaterialDescriptor(const StyleAttributeSet& set);
// MaterialDescriptor's records with the background colour; every other field
// stays as the record starts (0, NULL, transparency modifier 1.0).
const ViewStyleDescription* ViewDescriptor(const StyleAttributeSet& set);

// The threads' descriptor records of MaterialDescriptor and ViewDescriptor,
// made and freed by the start-up.
ThreadSlot& ThreadDescriptorRecords();
