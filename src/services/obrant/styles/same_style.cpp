/*
 * Decides whether two attribute sets are one style, and hashes a set to match. IsSameStyle returns
 * FALSE at the first mismatch, checking in this order: the AttributeDifference mask, the stored
 * numbers, the material and view component arrays in order, the background, the fog and the raw
 * light bytes. SameStyleHash feeds the same parts, in a fixed order, through StyleHasher.
 * StyleHasher is a 64-bit FNV-1a over 32-bit words. It turns -0.0 into +0.0 for values compared
 * with ==, so a pair that == takes as equal gives equal words.
 */
#include "services/obrant/styles/same_style.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>

#include "platform/text.h"
#include "services/obrant/styles/gradient_record.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_change_masks.h"
#include "services/obrant/styles/style_component.h"
#include "services/obrant/styles/texture_map_record.h"

namespace {

// Two null components are the same and a null and a non-null one differ; otherwise the component's
// own IsEqual decides.
BOOL SameComponent(const StyleComponent* a, const StyleComponent* b) {
  if (a == nullptr || b == nullptr) return a == b;
  return a->IsEqual(*b);
}

// Sizes are compared first, so GetAt stays in range for both arrays. Order matters: the same
// components in another order are unequal.
BOOL SameComponents(const StyleComponentArray& a, const StyleComponentArray& b) {
  if (a.GetSize() != b.GetSize()) return FALSE;
  for (int i = 0; i < a.GetSize(); ++i)
    if (!SameComponent(a.GetAt(i), b.GetAt(i))) return FALSE;
  return TRUE;
}

// Only widths, pattern scale, pattern and colour are compared here. SameNumbers compares the
// hidden lines' independence bits and dim factor separately.
BOOL SameLine(const LineAttributes& a, const LineAttributes& b) {
  return a.width == b.width && a.secondWidth == b.secondWidth && a.patternScale == b.patternScale &&
         a.pattern == b.pattern && a.color.IsEqual(b.color);
}

BOOL SameLights(const GrowArray<LightRecord>& a, const GrowArray<LightRecord>& b) {
  if (a.GetSize() != b.GetSize()) return FALSE;
  for (int i = 0; i < a.GetSize(); ++i)
    if (std::memcmp(a.GetData()[i].bytes, b.GetData()[i].bytes, LightRecord::kStreamBytes) != 0) return FALSE;
  return TRUE;
}

// The stored numbers, compared one by one: the change masks fold some of
// them together (hidden lines that follow the edge lines) or leave them out.
BOOL SameNumbers(const StyleAttributeSet& a, const StyleAttributeSet& b) {
  return a.flags == b.flags && SameLine(a.edgeLines, b.edgeLines) && a.diffuse.IsEqual(b.diffuse) &&
         a.specular.IsEqual(b.specular) && a.ambient.IsEqual(b.ambient) && a.emission.IsEqual(b.emission) &&
         a.shininess == b.shininess && a.transparency == b.transparency && a.reflectivity == b.reflectivity &&
         a.refraction == b.refraction && a.viewFlags == b.viewFlags && SameLine(a.hiddenLines, b.hiddenLines) &&
         a.hiddenLines.independenceBits == b.hiddenLines.independenceBits &&
         a.hiddenLines.dimFactor == b.hiddenLines.dimFactor && a.antialias == b.antialias &&
         a.transparencyModifier == b.transparencyModifier && a.lineModifier == b.lineModifier &&
         a.backgroundColour.IsEqual(b.backgroundColour) && a.viewReflectivity == b.viewReflectivity;
}

// 64-bit FNV-1a over 32-bit words, folded to 32 bits at the end.
class StyleHasher {
 public:
  // The xor comes before the multiply, which makes this FNV-1a. The multiply wraps modulo 2^64.
  void Word(uint32_t word) {
    hash_ ^= word;
    hash_ *= 0x100000001B3ull;
  }
  // Values compared with ==: 0.0 and -0.0 are equal there, so they hash
  // alike. A NaN equals nothing, so its bits do no harm.
  void Number(float value) {
    // -0.0f == 0.0f is true, so this writes +0.0 over -0.0 and both hash as bits 0.
    if (value == 0.0f) value = 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Word(bits);
  }
  // Values compared bit for bit (the fog record).
  void Bits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    Word(bits);
  }
  void Colour(const ColorRGBA& colour) {
    Number(colour.r);
    Number(colour.g);
    Number(colour.b);
    Number(colour.a);
  }
  void Line(const LineAttributes& line) {
    Number(line.width);
    Number(line.secondWidth);
    // The pattern scale goes in the high half and the pattern is ORed below it. For example, scale
    // 2 and pattern 0xFF make the word 0x000200FF.
    Word(uint32_t(line.patternScale) << 16 | line.pattern);
    Colour(line.color);
  }
  // Whole words, then the bytes left over.
  void Bytes(const BYTE* bytes, size_t count) {
    // Unaligned input is read through memcpy. For example, with 10 bytes the words at offsets 0
    // and 4 are hashed, then bytes 8 and 9 as one word each.
    size_t i = 0;
    for (; i + 4 <= count; i += 4) {
      uint32_t word;
      std::memcpy(&word, bytes + i, sizeof word);
      Word(word);
    }
    for (; i < count; ++i) Word(bytes[i]);
  }
  void TextureMap(const TextureMapRecord& map) {
    // The length comes before the characters, and a NULL name hashes as 0xFFFFFFFF, so it hashes
    // apart from an empty name, which hashes a length of 0.
    if (map.fileName != nullptr) {
      const size_t length = wcslen(map.fileName);
      Word(uint32_t(length));
      for (size_t i = 0; i < length; ++i) Word(uint32_t(map.fileName[i]));
    } else {
      Word(0xFFFFFFFFu);
    }
    Word(map.flags);
    for (float value : {map.scaleU, map.scaleV, map.offsetU, map.offsetV, map.rotation, map.weight}) Number(value);
    Colour(map.transparentColor);
    for (LONG value : {map.reserved1, map.reserved2, map.reserved3, map.reserved4}) Word(uint32_t(value));
    // Image blocks of unequal sizes are unequal; their bytes are left to the
    // comparison.
    Word(map.imageBlock != nullptr ? map.imageBlock->header[0] : 0xFFFFFFFFu);
  }
  // A null component hashes as a single 0. Otherwise the id and kind come first, then the one
  // record the component holds, tried as a texture map, then a skybox, then a gradient.
  void Component(const StyleComponent* component) {
    if (component == nullptr) {
      Word(0);
      return;
    }
    Word(component->id());
    Word(component->kind());
    if (const TextureMapRecord* map = component->textureMap()) {
      TextureMap(*map);
    } else if (const SkyboxRecord* skybox = component->skybox()) {
      // Direction and up are left out because SkyboxRecord::IsEqual compares them within a
      // tolerance. Hashing them could split sets that IsSameStyle takes as one. All six sides are
      // hashed, as IsEqual compares all six.
      Word(skybox->kind);
      Number(skybox->fieldOfView);
      for (const TextureMapRecord& side : skybox->sides) TextureMap(side);
    } else if (const GradientRecord* gradient = component->gradient()) {
      Word(gradient->type);
      Colour(gradient->colour1);
      Colour(gradient->colour2);
    }
  }
  void Components(const StyleComponentArray& components) {
    // The size comes first, so an array and a longer array starting with the same components hash
    // differently.
    Word(uint32_t(components.GetSize()));
    for (int i = 0; i < components.GetSize(); ++i) Component(components.GetAt(i));
  }
  // Folds the high 32 bits into the low ones with xor, then keeps the low 32.
  ULONG Result() const { return ULONG(hash_ ^ hash_ >> 32); }

 private:
  // The standard 64-bit FNV offset basis.
  uint64_t hash_ = 0xCBF29CE484222325ull;
};

}  // namespace

// Cheap field checks run before the component, fog and light comparisons, and each step returns
// FALSE at the first mismatch.
BOOL IsSameStyle(const StyleAttributeSet& a, const StyleAttributeSet& b) {
  if (AttributeDifference(a, b) != 0 || !SameNumbers(a, b)) return FALSE;
  if (!SameComponents(a.components, b.components) || !SameComponents(a.viewComponents, b.viewComponents))
    return FALSE;
  if (!SameComponent(a.background, b.background)) return FALSE;
  // Both fogs null is a match and exactly one null is a mismatch. Otherwise FogRecord::IsEqual
  // decides.
  if (a.fog == nullptr || b.fog == nullptr) {
    if (a.fog != b.fog) return FALSE;
  } else if (!a.fog->IsEqual(*b.fog)) {
    return FALSE;
  }
  return SameLights(a.lights, b.lights);
}

// The order of the parts is arbitrary but must be the same for every set, or equal sets would hash
// apart.
ULONG SameStyleHash(const StyleAttributeSet& set) {
  StyleHasher h;
  h.Word(set.flags);
  h.Line(set.edgeLines);
  h.Colour(set.diffuse);
  h.Colour(set.specular);
  h.Colour(set.ambient);
  h.Colour(set.emission);
  for (float value : {set.shininess, set.transparency, set.reflectivity, set.refraction}) h.Number(value);
  h.Components(set.components);
  h.Word(set.reserved);
  h.Word(set.viewFlags);
  h.Line(set.hiddenLines);
  h.Word(set.hiddenLines.independenceBits);
  h.Number(set.hiddenLines.dimFactor);
  h.Word(set.antialias);
  h.Number(set.transparencyModifier);
  h.Number(set.lineModifier);
  h.Colour(set.backgroundColour);
  h.Number(set.viewReflectivity);
  h.Component(set.background);
  // A missing fog hashes as one 0 word; a present fog hashes as eight words, its floats as raw
  // bits to match a bitwise comparison.
  if (set.fog != nullptr) {
    const FogRecord& fog = *set.fog;
    for (float value : {fog.colour.r, fog.colour.g, fog.colour.b, fog.colour.a, fog.density, fog.start, fog.end})
      h.Bits(value);
    h.Word(fog.type);
  } else {
    h.Word(0);
  }
  h.Components(set.viewComponents);
  // The light count first, then each light's raw bytes, matching SameLights's memcmp.
  h.Word(uint32_t(set.lights.GetSize()));
  for (int i = 0; i < set.lights.GetSize(); ++i) h.Bytes(set.lights.GetData()[i].bytes, LightRecord::kStreamBytes);
  return h.Result();
}
