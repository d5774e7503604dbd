/*
 * Converts between a StyleAttributeSet and the host's description records, in both directions.
 * MaterialRecord::SetFromDescription and StyleAttributeSet::SetViewFromDescription copy a record's
 * fields into the set and pass its attribute list to the component builder through
 * BuildComponents. MaterialDescriptor and ViewDescriptor go the other way. They fill one group of
 * records per thread whose pointers refer to each other, so a result stays valid only until the
 * same thread calls either descriptor again.
 */
#include "services/obrant/styles/style_descriptions.h"

#include <cstring>
#include <new>

#include "services/obrant/graphics/color_source_kind.h"
#include "services/obrant/styles/build_style_components.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/texture_map_record.h"
#include "services/obrant/thread_object.h"

namespace {

ColorRGBA Opaque(const float rgb[3]) { return ColorRGBA(rgb[0], rgb[1], rgb[2], 1.0f); }

void StoreRgb(float out[3], const ColorRGBA& colour) {
  out[0] = colour.r;
  out[1] = colour.g;
  out[2] = colour.b;
}

// The attribute builder hands the surface-effects values back as raw words.
HRESULT BuildComponents(const DescriptionAttribute* list, ULONG* flags, float* first, float* second,
                        StyleComponentArray* components, StyleComponent** background,
                        GrowArray<LightRecord>* lights) {
  // The floats are copied bit for bit into words and back again with memcpy, so the builder reads
  // and changes their raw bits. When there is no second float, the builder gets NULL for it.
  ULONG word1 = 0, word2 = 0;
  std::memcpy(&word1, first, sizeof word1);
  if (second != nullptr) std::memcpy(&word2, second, sizeof word2);
  HRESULT hr = BuildStyleComponents(list, flags, &word1, second != nullptr ? &word2 : nullptr, components,
                                    background, lights);
  std::memcpy(first, &word1, sizeof word1);
  if (second != nullptr) std::memcpy(second, &word2, sizeof word2);
  return hr;
}

// The descriptors' records: per thread, since style libraries serve callers
// of either threading model and a result must stay valid until the same
// caller asks again.
struct DescriptorRecords {
  MaterialDescription material;
  EdgeDescription edge;
  SurfaceDescription surface;
  SurfaceEffectsAttribute effects;
  DescriptionAttribute effectsItem;
  ViewStyleDescription view;
};

struct ThreadDescriptors {
  ThreadDescriptors() {
    // Zeroing leaves every pointer NULL and every number 0. Only the transparency modifier starts
    // at 1.0; ViewDescriptor never writes the view's other fields, so they keep these values.
    std::memset(&records, 0, sizeof records);
    records.view.transparencyModifier = 1.0f;
  }
  DescriptorRecords records;
};
ThreadObject<ThreadDescriptors> g_descriptors;

DescriptorRecords& Records() { return g_descriptors.Get().records; }

}  // namespace

ThreadSlot& ThreadDescriptorRecords() { return g_descriptors.slot(); }

HRESULT MaterialRecord::SetFromDescription(const MaterialDescription& d) {
  Reset();
  flags = d.flags;
  ColorRGBA edgeColour;
  if (d.edge != nullptr) {
    edgeLines.width = edgeLines.secondWidth = d.edge->width;
    edgeLines.patternScale = d.edge->patternScale;
    edgeLines.pattern = d.edge->pattern;
    // Only the low two bits of colourKind choose the colour source. Both line widths take the
    // single width.
    edgeColour = ColorToRGBA(ColorSourceKind(d.edge->colourKind & 3), d.edge->colourValue);
    edgeLines.color = edgeColour;
  }
  if (d.surface != nullptr) {
    diffuse = Opaque(d.surface->diffuse);
    specular = Opaque(d.surface->specular);
    ambient = Opaque(d.surface->ambient);
    emission = Opaque(d.surface->emission);
    shininess = d.surface->shininess;
    // For example, an opacity of 0.8 becomes a transparency of 0.2. The builder may then change
    // flags, reflectivity and refraction, and its result is returned.
    transparency = 1.0f - d.surface->opacity;
    return BuildComponents(d.surface->attributes, &flags, &reflectivity, &refraction, &components, nullptr,
                           nullptr);
  }
  // With no surface, the diffuse colour takes the edge colour. With neither edge nor surface,
  // diffuse stays as Reset left it.
  if (d.edge != nullptr) diffuse = edgeColour;
  return S_OK;
}

HRESULT StyleAttributeSet::SetViewFromDescription(const ViewStyleDescription& v) {
  viewFlags = 0;
  // viewFlags is rebuilt from nothing. When overrides are allowed the set's flags are kept;
  // otherwise they come from the record's material flags.
  if (v.allowOverrides != 0)
    viewFlags = kViewAllowOverrides;
  else
    flags = v.material.flags;
  if (v.backgroundSwitch != 0) viewFlags |= kViewBackground;
  if (v.fogSwitch != 0) viewFlags |= kViewFog;
  antialias = v.antialias;
  transparencyModifier = v.transparencyModifier;
  lineModifier = 1.0f;
  backgroundColour = Opaque(v.backgroundColour);
  delete background;
  background = nullptr;
  // The old background has already been deleted at this point. On any failure below, the new
  // record is freed, background stays NULL, and E_OUTOFMEMORY is returned with the fields above
  // already changed.
  if (v.backgroundImage != nullptr) {
    TextureMapRecord* record = new (std::nothrow) TextureMapRecord;
    if (record == nullptr) return E_OUTOFMEMORY;
    record->flags = v.backgroundImage->flags;
    record->runtimeWord = v.backgroundImage->runtimeWord;
    if (record->SetFileName(v.backgroundImage->fileName) != S_OK) {
      delete record;
      return E_OUTOFMEMORY;
    }
    background = new (std::nothrow) StyleComponent(kComponentTexture, kComponentTextureMap, record);
    if (background == nullptr) {
      delete record;
      return E_OUTOFMEMORY;
    }
  }
  delete fog;
  fog = nullptr;
  // Fog is replaced in the same way; a failed allocation returns with fog NULL.
  if (v.fog != nullptr) {
    fog = new (std::nothrow) FogRecord;
    if (fog == nullptr) return E_OUTOFMEMORY;
    fog->colour = v.fog->colour;
    fog->type = v.fog->type;
    fog->density = v.fog->density;
    fog->start = v.fog->start;
    fog->end = v.fog->end;
  }
  viewReflectivity = 0.0f;
  // The builder is offered the background slot only when the switch is on and no image supplied a
  // background, so an image takes precedence over the attribute list.
  StyleComponent** slot = v.backgroundSwitch != 0 && background == nullptr ? &background : nullptr;
  const HRESULT hr = BuildComponents(v.attributes, &viewFlags, &viewReflectivity, nullptr, &viewComponents, slot,
                                     &lights);
  viewReserved = 0;
  return hr;
}

const MaterialDescription* MaterialDescriptor(const StyleAttributeSet& set) {
  DescriptorRecords& r = Records();
  // Each call rewrites this thread's records and returns the same address. The edge and surface
  // pointers refer to records in the same group.
  r.material.header = 1;
  r.material.flags = set.flags;
  r.material.edge = &r.edge;
  r.material.surface = &r.surface;
  r.material.reserved = 0;
  r.edge.colourKind = ULONG(ColorSourceKind::ColorRef);
  const COLORREF edge = set.edgeLines.color.ToColorRef();
  // The COLORREF is stored low byte first, so byte i holds bits 8i to 8i+7.
  for (int i = 0; i < 4; ++i) r.edge.colourValue[i] = BYTE(edge >> (8 * i));
  r.edge.patternScale = set.edgeLines.patternScale;
  r.edge.pattern = set.edgeLines.pattern;
  r.edge.width = set.edgeLines.width;
  r.surface.header = 1;
  StoreRgb(r.surface.diffuse, set.diffuse);
  StoreRgb(r.surface.specular, set.specular);
  StoreRgb(r.surface.ambient, set.ambient);
  StoreRgb(r.surface.emission, set.emission);
  r.surface.shininess = set.shininess;
  // A transparency of 0.2 is written as an opacity of 0.8, the reverse of SetFromDescription's
  // conversion.
  r.surface.opacity = 1.0f - set.transparency;
  r.surface.attributes = &r.effectsItem;
  // The attribute list holds exactly one item, which carries reflectivity and refraction.
  r.effects.flagBits = 3;
  r.effects.firstValue = set.reflectivity;
  r.effects.secondValue = set.refraction;
  r.effectsItem.kind = kAttributeSurfaceEffects;
  r.effectsItem.next = nullptr;
  r.effectsItem.size = sizeof(SurfaceEffectsAttribute);
  r.effectsItem.data = &r.effects;
  return &r.material;
}

const ViewStyleDescription* ViewDescriptor(const StyleAttributeSet& set) {
  DescriptorRecords& r = Records();
  // The material is copied by value, but its edge and surface pointers still refer to this
  // thread's records, which MaterialDescriptor has just filled.
  r.view.material = *MaterialDescriptor(set);
  StoreRgb(r.view.backgroundColour, set.backgroundColour);
  return &r.view;
}
