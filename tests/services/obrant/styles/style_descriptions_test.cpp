// Style sets built from the host's material and view-style descriptions, and
// the descriptions the descriptors give back.
#include "services/obrant/styles/style_descriptions.h"

#include <gtest/gtest.h>

#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_registry.h"
#include "services/obrant/styles/texture_map_record.h"

namespace {

TEST(MaterialDescription, EdgeAndSurfaceParts) {
  // Neither part: the defaults with the flags, the edge lines untouched.
  {
    MaterialRecord record;
    record.edgeLines.width = 4.0f;
    record.shininess = 0.1f;
    // With neither an edge nor a surface, the record takes the flags as given, resets shininess to
    // 0.9 and diffuse to white, and keeps the edge width set above.
    const MaterialDescription d = {1, 0x00020005, nullptr, nullptr, 0};
    EXPECT_EQ(S_OK, record.SetFromDescription(d));
    EXPECT_EQ(0x00020005u, record.flags);
    EXPECT_EQ(4.0f, record.edgeLines.width);
    EXPECT_EQ(0.9f, record.shininess);
    EXPECT_TRUE(record.diffuse.IsEqual(ColorRGBA(1, 1, 1, 1)));
  }
  // An edge alone colours the diffuse too.
  {
    MaterialRecord record;
    // Colour kind 3 with bytes 0xFF, 0, 0 gives red at alpha 1 even though the fourth byte is 0.
    // The description's last field is the one checked as edgeLines.secondWidth.
    const EdgeDescription edge = {3, {0xFF, 0, 0, 0}, 2, 0xF0F0, 2.5f};
    const MaterialDescription d = {1, 1, &edge, nullptr, 0};
    EXPECT_EQ(S_OK, record.SetFromDescription(d));
    EXPECT_TRUE(record.edgeLines.color.IsEqual(ColorRGBA(1, 0, 0, 1)));
    EXPECT_TRUE(record.diffuse.IsEqual(ColorRGBA(1, 0, 0, 1)));
    EXPECT_EQ(2.5f, record.edgeLines.secondWidth);
    EXPECT_EQ(0xF0F0, record.edgeLines.pattern);
    EXPECT_EQ(2, record.edgeLines.patternScale);
  }
  // A surface: its colours opaque, transparency from the opacity, effects.
  {
    MaterialRecord record;
    const SurfaceEffectsAttribute effects = {3, 0.5f, 0.25f};
    const DescriptionAttribute item = {kAttributeSurfaceEffects, nullptr, sizeof effects, &effects};
    // The fourth colour is the one checked as ambient, and the seventh field (0.25) is the opacity
    // that sets transparency.
    const SurfaceDescription surface = {1, {0.5f, 0.25f, 0}, {1, 1, 1}, {0, 0, 1}, {0, 0, 0}, 0.3f, 0.25f, &item};
    const MaterialDescription d = {1, 1, nullptr, &surface, 0};
    EXPECT_EQ(S_OK, record.SetFromDescription(d));
    EXPECT_TRUE(record.diffuse.IsEqual(ColorRGBA(0.5f, 0.25f, 0, 1)));
    EXPECT_TRUE(record.ambient.IsEqual(ColorRGBA(0, 0, 1, 1)));
    // Transparency is one minus the opacity: 1 - 0.25 = 0.75.
    EXPECT_EQ(0.75f, record.transparency);
    EXPECT_EQ(0.3f, record.shininess);
    EXPECT_EQ(0.5f, record.reflectivity);
    EXPECT_EQ(0.25f, record.refraction);
    // The effects' flag bits 3 land in bits 16 and 17 above the described flags 1: 1 | (3 << 16) =
    // 0x30001.
    EXPECT_EQ(0x30001u, record.flags);
  }
}

TEST(MaterialDescriptor, DefaultSetAndRoundTripThroughAMaterialStyle) {
  StyleAttributeSet set;
  // The descriptor comes back as a pointer to a record that MaterialDescriptor keeps. The test
  // further down shows that a later descriptor call rewrites the same record.
  const MaterialDescription* d = MaterialDescriptor(set);
  ASSERT_NE(nullptr, d);
  EXPECT_EQ(1u, d->header);
  EXPECT_EQ(1u, d->flags);
  ASSERT_NE(nullptr, d->edge);
  EXPECT_EQ(3u, d->edge->colourKind);
  // The default set's edge colour is given as bytes: 0x80 in channels 0 and 2, and 0 in the
  // fourth.
  EXPECT_EQ(0x80, d->edge->colourValue[0]);
  EXPECT_EQ(0x80, d->edge->colourValue[2]);
  EXPECT_EQ(0, d->edge->colourValue[3]);
  EXPECT_EQ(1, d->edge->patternScale);
  EXPECT_EQ(0xFFFF, d->edge->pattern);
  EXPECT_EQ(1.0f, d->edge->width);
  ASSERT_NE(nullptr, d->surface);
  EXPECT_EQ(1.0f, d->surface->opacity);
  EXPECT_EQ(0.9f, d->surface->shininess);
  EXPECT_EQ(0.0f, d->surface->emission[0]);
  ASSERT_NE(nullptr, d->surface->attributes);
  EXPECT_EQ(nullptr, d->surface->attributes->next);
  const auto* effects = static_cast<const SurfaceEffectsAttribute*>(d->surface->attributes->data);
  EXPECT_EQ(3u, effects->flagBits);

  // Back through a material style: colours to 1/255 steps, scalars, the
  // high flags and the shadow bits from the effects.
  set.flags = 0x00400001;
  set.diffuse = ColorRGBA(0.5f, 0.5f, 0.5f, 1);
  set.reflectivity = 0.5f;
  set.transparency = 0.25f;
  StyleRegistry registry;
  // The descriptor is passed straight in, so the style is built from the record that
  // MaterialDescriptor has just filled from the changed set.
  StyleEntry* entry = registry.CreateStyle(nullptr, 1, "m", kStyleMaterialWithViewFlag, MaterialDescriptor(set));
  ASSERT_NE(nullptr, entry);
  // The set's high flag 0x00400000 survives. The default effects' flag bits 3 add 0x00030000,
  // giving 0x00430001.
  EXPECT_EQ(0x00430001u, entry->data->flags);
  EXPECT_EQ(0.5f, entry->data->reflectivity);
  EXPECT_EQ(0.25f, entry->data->transparency);
  // Colours travel through the description as bytes, so 0.5 comes back only to within one step of
  // 1/255.
  EXPECT_NEAR(0.5f, entry->data->diffuse.r, 1.0f / 255);
  EXPECT_NEAR(0.5f, entry->data->edgeLines.color.r, 1.0f / 255);
  EXPECT_EQ(kViewStyleKind10, entry->data->viewFlags & kViewStyleKind10);
  registry.ReleaseEntry(entry);

  // A second call rewrites the record the first returned.
  StyleAttributeSet other;
  other.shininess = 0.125f;
  const ViewStyleDescription* view = ViewDescriptor(other);
  // d was never refreshed, yet it now shows other's shininess: ViewDescriptor has filled the same
  // surface record that d points at.
  EXPECT_EQ(0.125f, d->surface->shininess);
  EXPECT_EQ(0.125f, view->material.surface->shininess);
  EXPECT_EQ(1.0f, view->transparencyModifier);
  EXPECT_EQ(1.0f, view->backgroundColour[0]);
  EXPECT_EQ(nullptr, view->fog);
}

// The material's own attributes set flag bits (here 16 and 17, the shadow
// switches); a view style that allows no overrides takes the material's
// flags back as described, one that allows them keeps the bits.
TEST(ViewStyleDescription, WithoutOverridesTheMaterialFlagsAreTheDescribedOnes) {
  const SurfaceEffectsAttribute effects = {3, 0.5f, 0.25f};
  const DescriptionAttribute item = {kAttributeSurfaceEffects, nullptr, sizeof effects, &effects};
  const SurfaceDescription surface = {1, {1, 1, 1}, {1, 1, 1}, {1, 1, 1}, {0, 0, 0}, 0.9f, 1.0f, &item};
  struct Case {
    ULONG allowOverrides;
    ULONG flags;
  } cases[] = {{0, 0x00000004}, {1, 0x00030004}};
  for (const Case& c : cases) {
    ViewStyleDescription v = {};
    v.allowOverrides = c.allowOverrides;
    v.material = {1, 0x00000004, nullptr, &surface, 0};
    v.transparencyModifier = 1.0f;
    StyleRegistry registry;
    StyleEntry* entry = registry.CreateStyle(nullptr, 1, "v", kStyleViewStyle, &v);
    ASSERT_NE(nullptr, entry);
    EXPECT_EQ(c.flags, entry->data->flags) << c.allowOverrides;
    // The effects' reflectivity reaches the set in both cases; only the flag bits depend on
    // allowOverrides.
    EXPECT_EQ(0.5f, entry->data->reflectivity) << c.allowOverrides;
    registry.ReleaseEntry(entry);
  }
}

TEST(ViewStyleDescription, BackgroundImageFogAndViewComponents) {
  // The first field, 0x10, is the one later checked as the background texture record's flags.
  const SkyboxSideDescription image = {0x10, 7, u"sky.bmp", 0};
  TextureAttribute texture = {};
  texture.fileName = u"wood.bmp";
  texture.scaleU = texture.scaleV = 1.0f;
  const DescriptionAttribute item = {kAttributeTexture, nullptr, sizeof texture, &texture};
  const FogDescription fog = {2, 0.5f, 1.0f, 9.0f, ColorRGBA(0, 1, 0, 1)};
  ViewStyleDescription v = {};
  v.material.flags = 0x00010002;
  v.antialias = 0x402;
  v.transparencyModifier = 0.5f;
  v.backgroundColour[2] = 1.0f;
  v.backgroundSwitch = 1;
  v.backgroundImage = &image;
  v.fogSwitch = 1;
  v.fog = &fog;
  v.attributes = &item;
  StyleRegistry registry;
  StyleEntry* entry = registry.CreateStyle(nullptr, 1, "v", kStyleViewStyle, &v);
  ASSERT_NE(nullptr, entry);
  const StyleAttributeSet& set = *entry->data;
  // Only the background and fog switches are on, so the view flags hold exactly those two bits.
  EXPECT_EQ(kViewBackground | kViewFog, set.viewFlags);
  EXPECT_EQ(0x00010002u, set.flags);
  EXPECT_EQ(0x402u, set.antialias);
  EXPECT_EQ(0.5f, set.transparencyModifier);
  // Only the third background channel was set to 1, giving blue, and the stored colour has alpha
  // 1.
  EXPECT_TRUE(set.backgroundColour.IsEqual(ColorRGBA(0, 0, 1, 1)));
  ASSERT_NE(nullptr, set.background);
  const auto* record = static_cast<const TextureMapRecord*>(set.background->record());
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(std::u16string(u"sky.bmp"), std::u16string(record->fileName));
  EXPECT_EQ(0x10u, record->flags);
  // The list's texture goes to the view components: the background was taken.
  ASSERT_EQ(1, set.viewComponents.GetSize());
  // The fog description's first field becomes the fog type and its fourth the end distance.
  ASSERT_NE(nullptr, set.fog);
  EXPECT_EQ(2u, set.fog->type);
  EXPECT_EQ(9.0f, set.fog->end);
  EXPECT_TRUE(set.fog->colour.IsEqual(ColorRGBA(0, 1, 0, 1)));
  registry.ReleaseEntry(entry);
}

}  // namespace
