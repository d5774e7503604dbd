// StyleAttributeSet: every property of one display style, a material part
// followed by a view part (hidden lines, background, fog, antialiasing,
// lights), with the stream form of a stored style.
#pragma once

#include "platform/com.h"
#include "services/obrant/graphics/hidden_line_attributes.h"
#include "services/obrant/grow_array.h"
#include "services/obrant/styles/fog_record.h"
#include "services/obrant/styles/light_record.h"
#include "services/obrant/styles/material_record.h"

// Bits of StyleAttributeSet::viewFlags.
constexpr ULONG kViewAllowOverrides = 0x1;  // CopyMaterial takes the render mode from its source
constexpr ULONG kViewBackground = 0x4;      // the background component is in force, not the colour
constexpr ULONG kViewFog = 0x8;             // the fog record is in force
constexpr ULONG kViewStyleKind10 = 0x400;

// What the reader of a stored set accepts.
constexpr int kMaxViewComponents = 4;
constexpr int kMaxLights = 16;
constexpr ULONG kMaxLightBlockBytes = 0xFFFF;

class StyleAttributeSet : public MaterialRecord {
 public:
  // The default set: the material defaults, the hidden-line defaults and the
  // view defaults, no components, no lights, share count 0.
  StyleAttributeSet();
  ~StyleAttributeSet();

  // A new set copied from source (share count 0); NULL when memory runs out.
  static StyleAttributeSet* CreateCopy(const StyleAttributeSet& source);

  // View flags and antialias 0, both modifiers 1.0, white background colour,
  // no background, no fog, view reflectivity 0, reserved 0. Frees nothing:
  // for a view part that holds no background and no fog.
  void SetViewDefaults();
  // Every field but the share count, deep: no component, record or fog is
  // shared. E_OUTOFMEMORY when a copy cannot be made.
  HRESULT Copy(const StyleAttributeSet& source);
  // source into the material part: the high half of the flags from source,
  // the low half kept, except that with kViewAllowOverrides the render mode
  // (bits 0-7) comes from source too.
  HRESULT CopyMaterial(const MaterialRecord& source);
  void ClearComponentsAndLights();
  // The view part from the host's description, for a set that holds no fog
  // record; E_OUTOFMEMORY when a record or component cannot be made.
  HRESULT SetViewFromDescription(const struct ViewStyleDescription& description);
  // Frees slots index to index + count - 1 (last first) and closes the gap;
  // the capacity stays. index and count must lie within the array.
  static void RemoveComponents(StyleComponentArray& array, int index, int count);
  // The first view component of that kind and, when id is not 0, that id.
  void RemoveViewComponent(ULONG kind, ULONG id);
  // Frees the non-NULL components of block, last first; the block stays.
  static void FreeComponents(StyleComponent** block, int count);

  // Whether the reader takes the set back: at most kMaxViewComponents view
  // components, each a texture map or skybox with its record; at most
  // kMaxLights lights; at most kMaxMaterialComponents material components.
  BOOL IsWithinReaderLimits() const;
  // The whole set. A set outside the reader's limits is refused with
  // E_INVALIDARG before anything is written; otherwise the first failed
  // write, or S_OK.
  HRESULT WriteAttributes(IStream* stream) const;
  // Applied to a default set: components and lights read are appended.
  // The material components and the background are kept however much of
  // their records loads (LoadStoredComponent). E_FAIL for a presence word
  // other than 0 or 1, a light block above 0xFFFF bytes or a trailer above
  // 0xFFFF; E_UNEXPECTED for more than 4 view components, more than 16
  // lights, or a view component or light that cannot be read; E_OUTOFMEMORY
  // for a shortage; every other failed read gives its failure. The set keeps
  // what was read before the failure.
  HRESULT ReadAttributes(IStream* stream);

  ULONG viewFlags;
  HiddenLineAttributes hiddenLines;
  ULONG antialias;  // bit 1 on, bits 8-15 the level
  float transparencyModifier;
  float lineModifier;
  ColorRGBA backgroundColour;
  StyleComponent* background;  // owned, or NULL
  FogRecord* fog;              // owned, or NULL
  float viewReflectivity;
  StyleComponentArray viewComponents;
  GrowArray<LightRecord> lights;
  ULONG viewReserved;  // copied, never stored or compared
  ULONG shareCount;    // holders of the set; never copied or stored

 private:
  HRESULT CopyLights(const GrowArray<LightRecord>& source);
};

// The set's fog record made equal to fog (made, copied or freed).
HRESULT SetFog(StyleAttributeSet* set, const FogRecord* fog);
// The background component replaced by a copy of component (or none).
HRESULT SetBackground(StyleAttributeSet* set, const StyleComponent* component);

// The material-array forms of the component list operations, on a set.
void RemoveMaterialComponent(StyleAttributeSet& set, ULONG kind, ULONG id);
ULONG CompareComponentLists(const StyleAttributeSet& a, const StyleAttributeSet& b);
