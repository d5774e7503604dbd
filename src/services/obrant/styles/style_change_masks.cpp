/*
 * Compares two style sets, or assigns one onto another, group by group, and returns the
 * change-mask bits of the groups that differ. The assign functions test each group against the
 * target's old value before overwriting it. Derived hidden-line bits read the mask built so far,
 * so they run after the material and hidden-line groups. NoteResult keeps the first failed
 * component copy while the remaining groups are still assigned.
 */
#include "services/obrant/styles/style_change_masks.h"

#include "services/obrant/styles/change_mask.h"
#include "services/obrant/styles/component_lists.h"

namespace {

// View flag bits 0x2 and 0x10 never raise ChangeMaskViewFlags, though AssignAttributes still
// copies them with the rest of the flags.
constexpr ULONG kViewFlagsNotCompared = 0x12;
constexpr ULONG kAntialiasOn = 0x2;
constexpr ULONG kAntialiasLevel = 0xFF00;

// Scale and pattern form one group: either one differing raises the single pattern bit.
bool PatternDiffers(const LineAttributes& a, const LineAttributes& b) {
  return a.patternScale != b.patternScale || a.pattern != b.pattern;
}

// Exactly one present, or both present and unequal.
bool ComponentsDiffer(const StyleComponent* a, const StyleComponent* b) {
  if ((a == nullptr) != (b == nullptr)) return true;
  // Both NULL is no difference. IsEqual is FALSE for a component without a record or of an
  // External kind, so two such components always count as differing.
  return a != nullptr && !a->IsEqual(*b);
}

// The edge-line groups that a hidden-line group follows when its
// independence bit in w is clear.
ULONG DerivedHiddenBits(ULONG w, ULONG mask) {
  ULONG derived = 0;
  if ((w & HiddenLineAttributes::kOwnColor) == 0 && (mask & ChangeMaskEdgeColour) != 0)
    derived |= ChangeMaskHiddenColour;
  if ((w & HiddenLineAttributes::kOwnWidths) == 0) {
    if ((mask & ChangeMaskEdgeWidth) != 0) derived |= ChangeMaskHiddenWidth;
    if ((mask & ChangeMaskEdgeSecondWidth) != 0) derived |= ChangeMaskHiddenSecondWidth;
  }
  if ((w & HiddenLineAttributes::kOwnPattern) == 0 && (mask & ChangeMaskEdgePattern) != 0)
    derived |= ChangeMaskHiddenPattern;
  return derived;
}

// Bit 0 is reported on its own, and bits 1 and 8-15 together; other bits do not count. Example: a
// = 0x2, b = 0x0302 gives ChangeMaskAntialias, while a = 0x4, b = 0 gives 0 although the values
// differ.
ULONG AntialiasBits(ULONG a, ULONG b) {
  if (a == b) return 0;
  ULONG mask = 0;
  if (((a ^ b) & 0x1) != 0) mask |= ChangeMaskAntialiasBit0;
  if (((a ^ b) & (kAntialiasOn | kAntialiasLevel)) != 0) mask |= ChangeMaskAntialias;
  return mask;
}

// With flags the view flags that decide which of colour and component counts.
ULONG BackgroundBit(ULONG flags, const StyleAttributeSet& a, const StyleAttributeSet& b) {
  // A switch in whether the background component is in force is a change by itself. Otherwise only
  // the part that flags puts in force, colour or component, is compared.
  if (((a.viewFlags ^ b.viewFlags) & kViewBackground) != 0) return ChangeMaskBackground;
  if ((flags & kViewBackground) == 0)
    return a.backgroundColour.IsEqual(b.backgroundColour) ? 0 : ChangeMaskBackground;
  return ComponentsDiffer(a.background, b.background) ? ChangeMaskBackground : 0;
}

ULONG FogBit(ULONG flags, const StyleAttributeSet& a, const StyleAttributeSet& b) {
  if (((a.viewFlags ^ b.viewFlags) & kViewFog) != 0) return ChangeMaskFog;
  // With fog not in force no fog field counts. With fog in force, only the record's presence and
  // its colour are compared.
  if ((flags & kViewFog) == 0) return 0;
  if ((a.fog == nullptr) != (b.fog == nullptr)) return ChangeMaskFog;
  return a.fog != nullptr && !a.fog->colour.IsEqual(b.fog->colour) ? ChangeMaskFog : 0;
}

ULONG HiddenLineDifference(const HiddenLineAttributes& a, const HiddenLineAttributes& b) {
  ULONG mask = 0;
  if (a.independenceBits != b.independenceBits) mask |= ChangeMaskHiddenReserved;
  if (!a.color.IsEqual(b.color)) mask |= ChangeMaskHiddenColour;
  if (a.width != b.width) mask |= ChangeMaskHiddenWidth;
  if (a.secondWidth != b.secondWidth) mask |= ChangeMaskHiddenSecondWidth;
  if (PatternDiffers(a, b)) mask |= ChangeMaskHiddenPattern;
  if (a.dimFactor != b.dimFactor) mask |= ChangeMaskHiddenDim;
  return mask;
}

// Keeps the first failure of an assignment's parts in *result.
void NoteResult(HRESULT* result, HRESULT hr) {
  if (FAILED(hr) && SUCCEEDED(*result)) *result = hr;
}

// One component group of an assignment: the first component of kind and id
// (0: any id) of each array made alike. True when the target changed; a
// copy that memory ran out for is noted in *result.
bool AssignComponentGroup(StyleComponentArray& target, const StyleComponentArray& source, ULONG kind, ULONG id,
                          HRESULT* result) {
  const int t = target.IndexOfFirst(kind, id);
  const StyleComponent* s = source.FindFirst(kind, id);
  if (t < 0 && s == nullptr) return false;
  // target lacks the group, so source's component goes in through AppendClone. The group counts as
  // changed even if that copy fails.
  if (t < 0) {
    NoteResult(result, AppendClone(&target, s));
    return true;
  }
  // source lacks the group. With a single slot, which must be t, SetSize(0) frees it and the
  // pointer block; otherwise the slot is freed and the gap closed.
  if (s == nullptr) {
    if (target.GetSize() == 1) {
      target.SetSize(0);
    } else {
      StyleAttributeSet::RemoveComponents(target, t, 1);
    }
    return true;
  }
  // Equal components need nothing; otherwise Assign overwrites in place, keeping the slot's
  // position.
  if (target.GetAt(t)->IsEqual(*s)) return false;
  NoteResult(result, target.GetAt(t)->Assign(*s));
  return true;
}

// Texture and bump map each with its own counterpart, so that neither is
// compared with, or assigned over, the other.
bool AssignTextureGroups(StyleComponentArray& target, const StyleComponentArray& source, HRESULT* result) {
  // Both calls run before the results are combined; an inline || would skip the bump map whenever
  // the texture changed.
  const bool texture = AssignComponentGroup(target, source, kComponentTextureMap, kComponentTexture, result);
  const bool bump = AssignComponentGroup(target, source, kComponentTextureMap, kComponentBumpMap, result);
  return texture || bump;
}

// Declared here because AssignMaterial, defined outside this namespace, calls it before its
// definition.
ULONG AssignMaterialParts(StyleAttributeSet& target, const StyleAttributeSet& source, HRESULT* result);

template <class T>
bool AssignIfDiffers(T& target, const T& source) {
  if (target == source) return false;
  target = source;
  return true;
}

bool AssignColour(ColorRGBA& target, const ColorRGBA& source) {
  if (target.IsEqual(source)) return false;
  target = source;
  return true;
}

}  // namespace

ULONG MaterialDifference(const StyleAttributeSet& a, const StyleAttributeSet& b) {
  ULONG mask = 0;
  if (((a.flags ^ b.flags) & kRenderModeMask) != 0) mask |= ChangeMaskRenderMode;
  if (((a.flags ^ b.flags) & ~kRenderModeMask) != 0) mask |= ChangeMaskStyleFlags;
  if (!a.edgeLines.color.IsEqual(b.edgeLines.color)) mask |= ChangeMaskEdgeColour;
  if (a.edgeLines.width != b.edgeLines.width) mask |= ChangeMaskEdgeWidth;
  if (a.edgeLines.secondWidth != b.edgeLines.secondWidth) mask |= ChangeMaskEdgeSecondWidth;
  if (PatternDiffers(a.edgeLines, b.edgeLines)) mask |= ChangeMaskEdgePattern;
  if (!a.diffuse.IsEqual(b.diffuse)) mask |= ChangeMaskDiffuse;
  if (!a.specular.IsEqual(b.specular)) mask |= ChangeMaskSpecular;
  if (!a.ambient.IsEqual(b.ambient)) mask |= ChangeMaskAmbient;
  if (!a.emission.IsEqual(b.emission)) mask |= ChangeMaskEmission;
  if (a.shininess != b.shininess) mask |= ChangeMaskShininess;
  if (a.transparency != b.transparency) mask |= ChangeMaskTransparency;
  if (a.reflectivity != b.reflectivity) mask |= ChangeMaskReflectivity;
  if (a.refraction != b.refraction) mask |= ChangeMaskRefraction;
  mask |= CompareComponentLists(a.components, b.components);
  if (a.reserved != b.reserved) mask |= ChangeMaskMaterialReserved;
  return mask;
}

ULONG AttributeDifference(const StyleAttributeSet& a, const StyleAttributeSet& b) {
  // Material first: DerivedHiddenBits below reads the edge-line bits this puts in mask.
  ULONG mask = MaterialDifference(a, b);
  if (((a.viewFlags ^ b.viewFlags) & ~kViewFlagsNotCompared) != 0) mask |= ChangeMaskViewFlags;
  mask |= HiddenLineDifference(a.hiddenLines, b.hiddenLines);
  // Only a's independence bits decide; b's are not consulted.
  mask |= DerivedHiddenBits(a.hiddenLines.independenceBits, mask);
  mask |= AntialiasBits(a.antialias, b.antialias);
  // The view's modifier shares ChangeMaskTransparency with the material transparency, so the mask
  // cannot tell them apart.
  if (a.transparencyModifier != b.transparencyModifier) mask |= ChangeMaskTransparency;
  if (a.lineModifier != b.lineModifier) mask |= ChangeMaskLineModifier;
  if (a.viewReflectivity != b.viewReflectivity) mask |= ChangeMaskViewReflectivity;
  // This is the same material field that MaterialDifference compared, so a difference sets both
  // ChangeMaskMaterialReserved and ChangeMaskSetReserved.
  if (a.reserved != b.reserved) mask |= ChangeMaskSetReserved;
  mask |= BackgroundBit(a.viewFlags, a, b);
  mask |= FogBit(a.viewFlags, a, b);
  return mask;
}

// Any copy failure collected in result is dropped; the caller sees only the mask.
ULONG AssignMaterial(StyleAttributeSet& target, const StyleAttributeSet& source) {
  HRESULT result = S_OK;
  return AssignMaterialParts(target, source, &result);
}

namespace {

ULONG AssignMaterialParts(StyleAttributeSet& target, const StyleAttributeSet& source, HRESULT* result) {
  ULONG mask = 0;
  if (((target.flags ^ source.flags) & kRenderModeMask) != 0) mask |= ChangeMaskRenderMode;
  if (((target.flags ^ source.flags) & ~kRenderModeMask) != 0) mask |= ChangeMaskStyleFlags;
  // Every flag bit comes from source, unlike CopyMaterial, which keeps the low half.
  target.flags = source.flags;
  LineAttributes& edge = target.edgeLines;
  if (AssignColour(edge.color, source.edgeLines.color)) mask |= ChangeMaskEdgeColour;
  if (AssignIfDiffers(edge.width, source.edgeLines.width)) mask |= ChangeMaskEdgeWidth;
  if (AssignIfDiffers(edge.secondWidth, source.edgeLines.secondWidth)) mask |= ChangeMaskEdgeSecondWidth;
  if (PatternDiffers(edge, source.edgeLines)) {
    edge.patternScale = source.edgeLines.patternScale;
    edge.pattern = source.edgeLines.pattern;
    mask |= ChangeMaskEdgePattern;
  }
  if (AssignColour(target.diffuse, source.diffuse)) mask |= ChangeMaskDiffuse;
  if (AssignColour(target.specular, source.specular)) mask |= ChangeMaskSpecular;
  if (AssignColour(target.ambient, source.ambient)) mask |= ChangeMaskAmbient;
  if (AssignColour(target.emission, source.emission)) mask |= ChangeMaskEmission;
  if (AssignIfDiffers(target.shininess, source.shininess)) mask |= ChangeMaskShininess;
  if (AssignIfDiffers(target.transparency, source.transparency)) mask |= ChangeMaskTransparency;
  if (AssignIfDiffers(target.reflectivity, source.reflectivity)) mask |= ChangeMaskReflectivity;
  if (AssignIfDiffers(target.refraction, source.refraction)) mask |= ChangeMaskRefraction;
  // Texture and bump map share ChangeMaskTexture.
  if (AssignTextureGroups(target.components, source.components, result)) mask |= ChangeMaskTexture;
  if (AssignComponentGroup(target.components, source.components, kComponentSkyboxKind, 0, result))
    mask |= ChangeMaskSkybox;
  if (AssignIfDiffers(target.reserved, source.reserved)) mask |= ChangeMaskMaterialReserved;
  return mask;
}

}  // namespace

ULONG AssignAttributes(StyleAttributeSet& target, const StyleAttributeSet& source) {
  HRESULT result = S_OK;
  return AssignAttributes(target, source, &result);
}

ULONG AssignAttributes(StyleAttributeSet& target, const StyleAttributeSet& source, HRESULT* result) {
  *result = S_OK;
  ULONG mask = AssignMaterialParts(target, source, result);
  // Compares against target's old view flags, which are overwritten only at the end.
  if (((target.viewFlags ^ source.viewFlags) & ~kViewFlagsNotCompared) != 0) mask |= ChangeMaskViewFlags;
  mask |= HiddenLineDifference(target.hiddenLines, source.hiddenLines);
  target.hiddenLines = source.hiddenLines;
  // After the copy these are source's independence bits, whereas AttributeDifference uses its
  // first argument's.
  mask |= DerivedHiddenBits(target.hiddenLines.independenceBits, mask);
  mask |= AntialiasBits(target.antialias, source.antialias);
  target.antialias = source.antialias;
  if (AssignIfDiffers(target.transparencyModifier, source.transparencyModifier)) mask |= ChangeMaskTransparency;
  if (AssignIfDiffers(target.lineModifier, source.lineModifier)) mask |= ChangeMaskLineModifier;
  if (AssignIfDiffers(target.viewReflectivity, source.viewReflectivity)) mask |= ChangeMaskViewReflectivity;
  // The material's reserved word (ChangeMaskSetReserved) was assigned with
  // the material part, so it never differs here.

  mask |= BackgroundBit(target.viewFlags, target, source);
  // BackgroundBit above has already compared old against new, so colour and component are now
  // replaced whatever the mask says.
  target.backgroundColour = source.backgroundColour;
  NoteResult(result, SetBackground(&target, source.background));
  // FogBit runs before SetFog so that it sees target's old fog record.
  mask |= FogBit(target.viewFlags, target, source);
  NoteResult(result, SetFog(&target, source.fog));
  // Lights are emptied and refilled from source on every call and raise no mask bit. A failed slot
  // notes E_OUTOFMEMORY and the copy goes on.
  target.lights.SetSize(0, -1);
  for (int i = 0; i < source.lights.GetSize(); ++i)
    if (!target.lights.SetAtGrow(i, source.lights.GetData()[i])) NoteResult(result, E_OUTOFMEMORY);

  if (AssignTextureGroups(target.viewComponents, source.viewComponents, result)) mask |= ChangeMaskViewTexture;
  if (AssignComponentGroup(target.viewComponents, source.viewComponents, kComponentSkyboxKind, 0, result))
    mask |= ChangeMaskViewSkybox;
  // Assigned last because the background and fog bits above must be decided by target's old view
  // flags.
  target.viewFlags = source.viewFlags;
  return mask;
}
