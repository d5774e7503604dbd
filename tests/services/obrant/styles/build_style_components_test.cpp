/*
 * Checks how BuildStyleComponents turns a linked list of description attributes into style
 * components, a background component, flag words, two value words and a light array. Each test
 * builds its list with AttributeList, whose items point at the test's own attribute structs, and
 * passes null for the outputs it does not check. The cases cover which texture slot lands where,
 * which repeated item wins (the last for levels and lights, the first for the background texture
 * and surface effects), and what an empty list leaves untouched.
 */
#include "services/obrant/styles/build_style_components.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/texture_map_record.h"

namespace {

// A description list built in the test's memory, as the host hands it over.
class AttributeList {
 public:
  // Add relinks every item, so next pointers stay right after any reallocation; but a head()
  // pointer taken before a later Add would dangle, and reserving 16 keeps short lists in one
  // block.
  AttributeList() { items_.reserve(16); }
  template <class Data>
  AttributeList& Add(ULONG kind, const Data* data) {
    // The list borrows the attribute: the struct must outlive every use of head(). The new tail's
    // next stays null, which ends the list.
    items_.push_back(DescriptionAttribute{kind, nullptr, ULONG(sizeof(Data)), data});
    // Each Add walks the whole vector, pointing item i at item i + 1.
    for (size_t i = 0; i + 1 < items_.size(); ++i) items_[i].next = &items_[i + 1];
    return *this;
  }
  // An empty list gives null, the same head the empty-list test passes directly.
  const DescriptionAttribute* head() const { return items_.empty() ? nullptr : &items_[0]; }

 private:
  std::vector<DescriptionAttribute> items_;
};

// Distinct non-default values (flags 0x84, scales 2 and 3, weight 0.5, a green transparent colour)
// let a test see which fields were copied into the record.
TextureAttribute MakeTexture(ULONG slot, const WCHAR* name) {
  TextureAttribute texture{};
  texture.slot = slot;
  texture.flags = 0x84;
  texture.fileName = name;
  texture.scaleU = 2.0f;
  texture.scaleV = 3.0f;
  texture.weight = 0.5f;
  texture.transparentColor = ColorRGBA(0.0f, 1.0f, 0.0f, 1.0f);
  return texture;
}

// A missing record or file name gives an empty string, so both read as "no name".
std::u16string Name(const StyleComponent* component) {
  const TextureMapRecord* record = component->textureMap();
  return record != nullptr && record->fileName != nullptr ? std::u16string(record->fileName) : u"";
}

// With a null list only the background slot changes: the flag and value words, the components and
// the single light are left as they were.
TEST(BuildStyleComponents, AnEmptyListEmptiesOnlyTheBackgroundSlot) {
  ULONG flags = 0x12345;
  ULONG value1 = 7;
  StyleComponentArray components;
  // The slot starts filled so the test can see it emptied.
  StyleComponent* background = new StyleComponent(1, kComponentTextureMap, new TextureMapRecord);
  GrowArray<LightRecord> lights;
  lights.SetAtGrow(0, LightRecord());
  ASSERT_EQ(S_OK, BuildStyleComponents(nullptr, &flags, &value1, nullptr, &components, &background, &lights));
  EXPECT_EQ(nullptr, background);
  EXPECT_EQ(0x12345u, flags);
  EXPECT_EQ(7u, value1);
  EXPECT_EQ(0, components.GetSize());
  EXPECT_EQ(1, lights.GetSize());
}

// Of two slot-0 textures only the first becomes the background; the skybox goes to the components,
// and the orientation item sets its direction and field of view.
TEST(BuildStyleComponents, TextureToTheBackgroundSkyboxToTheViewComponents) {
  const TextureAttribute texture = MakeTexture(0, u"first.bmp");
  const TextureAttribute second = MakeTexture(0, u"second.bmp");
  SkyboxAttribute skybox{};
  skybox.kind = kSkyboxSingleImage;
  skybox.sides[0].flags = 3;
  skybox.sides[0].fileName = u"sky.bmp";
  OrientationAttribute orientation{{1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, 60.0f};
  AttributeList list;
  list.Add(kAttributeTexture, &texture).Add(kAttributeTexture, &second).Add(kAttributeSkybox, &skybox);
  list.Add(kAttributeOrientation, &orientation);

  StyleComponentArray components;
  StyleComponent* background = nullptr;
  ASSERT_EQ(S_OK, BuildStyleComponents(list.head(), nullptr, nullptr, nullptr, &components, &background, nullptr));
  ASSERT_NE(nullptr, background);
  EXPECT_EQ(ULONG(kComponentTexture), background->id());
  EXPECT_EQ(ULONG(kComponentTextureMap), background->kind());
  EXPECT_EQ(u"first.bmp", Name(background));
  const TextureMapRecord& record = *background->textureMap();
  EXPECT_EQ(0x84u, record.flags);
  EXPECT_EQ(3.0f, record.scaleV);
  // The builder fills these two fields, which the attribute does not carry, with fixed values.
  EXPECT_EQ(0, record.reserved1);
  EXPECT_EQ(0x7FFFFFFF, record.reserved4);
  EXPECT_TRUE(record.transparentColor.IsEqual(ColorRGBA(0.0f, 1.0f, 0.0f, 1.0f)));

  ASSERT_EQ(1, components.GetSize());
  const SkyboxRecord* sky = components.GetAt(0)->skybox();
  ASSERT_NE(nullptr, sky);
  EXPECT_EQ(ULONG(kComponentSkybox), components.GetAt(0)->id());
  EXPECT_EQ(60.0f, sky->fieldOfView);
  EXPECT_EQ(1.0, sky->direction[0]);
  EXPECT_EQ(3u, sky->sides[0].flags);
  EXPECT_EQ(std::u16string(u"sky.bmp"), sky->sides[0].fileName);
  // A single-image skybox fills side 0 only; side 1 stays equal to a default record.
  EXPECT_TRUE(sky->sides[1].IsEqual(TextureMapRecord()));
  // The caller owns the background it was handed.
  delete background;
}

// Without a background slot, slot 0 becomes the texture component and slot 1 the bump map, slot 2
// is dropped, and the order is texture, bump map, skybox whatever the list order. The environment
// box copies all six sides, and without an orientation item the field of view is 90.
TEST(BuildStyleComponents, MaterialPartTakesTextureBumpMapAndSkybox) {
  const TextureAttribute bump = MakeTexture(1, u"bump.bmp");
  const TextureAttribute texture = MakeTexture(0, nullptr);
  const TextureAttribute other = MakeTexture(2, u"ignored.bmp");
  SkyboxAttribute skybox{};
  skybox.kind = kSkyboxEnvironmentBox;
  for (int i = 0; i < 6; ++i) skybox.sides[i].runtimeWord = ULONG(i);
  AttributeList list;
  list.Add(kAttributeTexture, &bump).Add(kAttributeTexture, &other).Add(kAttributeTexture, &texture);
  list.Add(kAttributeSkybox, &skybox);
  StyleComponentArray components;
  ASSERT_EQ(S_OK, BuildStyleComponents(list.head(), nullptr, nullptr, nullptr, &components, nullptr, nullptr));
  ASSERT_EQ(3, components.GetSize());
  EXPECT_EQ(ULONG(kComponentTexture), components.GetAt(0)->id());
  EXPECT_EQ(nullptr, components.GetAt(0)->textureMap()->fileName);
  EXPECT_EQ(ULONG(kComponentBumpMap), components.GetAt(1)->id());
  EXPECT_EQ(u"bump.bmp", Name(components.GetAt(1)));
  EXPECT_EQ(5u, components.GetAt(2)->skybox()->sides[5].runtimeWord);
  EXPECT_EQ(90.0f, components.GetAt(2)->skybox()->fieldOfView);
}

// Each case starts from 0xB01; the expected words differ only in bits 0x300, which the last level
// item decides.
TEST(BuildStyleComponents, LevelCodesShadowsAndValues) {
  struct Case {
    std::vector<LevelAttribute> levels;
    ULONG flags;
  } cases[] = {
      {{{0, 50}}, 0x00000801},
      {{{1, 50}}, 0x00000A01},
      {{{1, 35}}, 0x00000B01},
      {{{1, 85}}, 0x00000901},
      {{{1, 60}}, 0x00000801},
      {{{1, 35}, {1, 50}}, 0x00000A01},  // the last decides
  };
  for (const Case& c : cases) {
    AttributeList list;
    for (const LevelAttribute& level : c.levels) list.Add(kAttributeLevel, &level);
    // Starting with both 0x300 bits set shows a result of 0x801 clearing them.
    ULONG flags = 0x00000B01;
    ASSERT_EQ(S_OK, BuildStyleComponents(list.head(), &flags, nullptr, nullptr, nullptr, nullptr, nullptr));
    // The level count tells the cases apart when one fails.
    EXPECT_EQ(c.flags, flags) << c.levels.size();
  }

  const SurfaceEffectsAttribute effects{0x1, 0.25f, 0.75f};
  const SurfaceEffectsAttribute later{0x2, 9.0f, 9.0f};
  AttributeList list;
  list.Add(kAttributeSurfaceEffects, &effects).Add(kAttributeSurfaceEffects, &later);
  // Accept-shadows is set beforehand; only the first surface-effects item counts, and it leaves
  // cast-shadows set and accept-shadows cleared.
  ULONG flags = kFlagsAcceptShadows | 1;
  ULONG value1 = 0, value2 = 0;
  ASSERT_EQ(S_OK, BuildStyleComponents(list.head(), &flags, &value1, &value2, nullptr, nullptr, nullptr));
  EXPECT_EQ(kFlagsCastShadows | 1, flags);
  float first, second;
  // The value words carry float bit patterns; memcpy reads them back without aliasing the ULONG as
  // a float.
  std::memcpy(&first, &value1, sizeof first);
  std::memcpy(&second, &value2, sizeof second);
  EXPECT_EQ(0.25f, first);
  EXPECT_EQ(0.75f, second);
}

// Five prior lights give way to the two records of the last lights item.
TEST(BuildStyleComponents, TheLastLightsItemReplacesTheLights) {
  LightRecord first[1] = {};
  LightRecord second[2] = {};
  // A marker in the second record's byte 127 shows the whole record was copied.
  second[1].bytes[127] = 42;
  const LightsAttribute a{1, first};
  const LightsAttribute b{2, second};
  AttributeList list;
  list.Add(kAttributeLights, &a).Add(kAttributeLights, &b);
  GrowArray<LightRecord> lights;
  for (int i = 0; i < 5; ++i) lights.SetAtGrow(i, LightRecord());
  ASSERT_EQ(S_OK, BuildStyleComponents(list.head(), nullptr, nullptr, nullptr, nullptr, nullptr, &lights));
  ASSERT_EQ(2, lights.GetSize());
  EXPECT_EQ(42, lights.GetData()[1].bytes[127]);
}

// A skybox with a skybox-kind background slot goes into that slot's component, which keeps id 7,
// rather than into the components.
TEST(BuildStyleComponents, ASkyboxBackgroundGoesIntoTheSlotsSkyboxComponent) {
  SkyboxAttribute skybox{};
  skybox.kind = kSkyboxSphereMap;
  AttributeList list;
  list.Add(kAttributeSkybox, &skybox);
  StyleComponent* background = new StyleComponent(7, kComponentSkyboxKind, new SkyboxRecord);
  StyleComponentArray components;
  ASSERT_EQ(S_OK, BuildStyleComponents(list.head(), nullptr, nullptr, nullptr, &components, &background, nullptr));
  ASSERT_NE(nullptr, background);
  EXPECT_EQ(7u, background->id());
  EXPECT_EQ(ULONG(kSkyboxSphereMap), background->skybox()->kind);
  EXPECT_EQ(0, components.GetSize());
  delete background;
}

}  // namespace
