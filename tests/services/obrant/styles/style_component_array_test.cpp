/*
 * Tests how a StyleComponentArray resizes and the two functions that work over component lists,
 * RemoveMaterialComponent and CompareComponentLists. The helpers build heap components of the
 * texture-map, skybox and gradient kinds. Fill appends them one by one with SetAtGrow at the
 * current size. Ids reads the ids back, with 0 for an empty slot, so each check is a plain vector
 * comparison. The tests delete no component they handed to an array, except the one SetAtGrow
 * displaces.
 */
#include "services/obrant/styles/style_component_array.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/obrant/styles/change_mask.h"
#include "services/obrant/styles/component_lists.h"
#include "services/obrant/styles/gradient_record.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/texture_map_record.h"

namespace {

// The default file name makes two textures of one id compare equal; passing another name is how
// the comparison cases make them differ.
StyleComponent* Texture(ULONG id, const char16_t* name = u"wood.bmp") {
  TextureMapRecord* record = new TextureMapRecord;
  record->SetFileName(name);
  return new StyleComponent(id, kComponentTextureMap, record);
}

// The field of view is the one record field the comparison cases vary between two skyboxes of the
// same id.
StyleComponent* Skybox(ULONG id = kComponentSkybox, float fieldOfView = 90.0f) {
  SkyboxRecord* record = new SkyboxRecord;
  record->fieldOfView = fieldOfView;
  return new StyleComponent(id, kComponentSkyboxKind, record);
}

// The gradient is given the skybox id, yet the first comparison case shows it counts in neither
// group: a list holding only it compares equal to an empty one.
StyleComponent* Gradient() { return new StyleComponent(kComponentSkybox, kComponentGradient, new GradientRecord); }

void Fill(StyleComponentArray* array, const std::vector<StyleComponent*>& components) {
  // Appending at GetSize() grows the array by one each time; a failed assertion ends only Fill,
  // not the calling test.
  for (StyleComponent* component : components) ASSERT_TRUE(array->SetAtGrow(array->GetSize(), component));
}

std::vector<ULONG> Ids(const StyleComponentArray& array) {
  std::vector<ULONG> ids;
  // A gap left by SetAtGrow past the end reads as 0, so an array grown to index 2 reads {0, 0,
  // id}.
  for (int i = 0; i < array.GetSize(); ++i) ids.push_back(array.GetAt(i) != nullptr ? array.GetAt(i)->id() : 0);
  return ids;
}

TEST(StyleComponentArray, ShrinkFreesTheSlotsCutOffAndKeepsTheCapacity) {
  StyleComponentArray array;
  Fill(&array, {Texture(1), Texture(2), Skybox(3), Texture(4), Texture(5)});
  // The capacity is recorded to show that shrinking from 5 to 3 keeps the allocation.
  const int capacity = array.GetCapacity();
  ASSERT_TRUE(array.SetSize(3));
  EXPECT_EQ((std::vector<ULONG>{1, 2, 3}), Ids(array));
  EXPECT_EQ(capacity, array.GetCapacity());
  // Slots that come back into use are empty.
  ASSERT_TRUE(array.SetSize(5));
  EXPECT_EQ(nullptr, array.GetAt(3));
  EXPECT_EQ(nullptr, array.GetAt(4));
  // Index 5 is past the size and still reads as nullptr.
  EXPECT_EQ(nullptr, array.GetAt(5));
  // A negative size is refused and the size stays at 5.
  EXPECT_FALSE(array.SetSize(-1, 16));
  EXPECT_EQ(5, array.GetSize());
  ASSERT_TRUE(array.SetSize(0));
  // Unlike a partial shrink, shrinking to zero drops the allocation.
  EXPECT_EQ(0, array.GetCapacity());
}

TEST(StyleComponentArray, SetAtGrowLeavesTheReplacedComponentToTheCaller) {
  StyleComponentArray array;
  // Writing index 2 of an empty array grows it to three slots, the first two null.
  ASSERT_TRUE(array.SetAtGrow(2, Texture(1)));
  EXPECT_EQ((std::vector<ULONG>{0, 0, 1}), Ids(array));
  // The old component is fetched first because SetAtGrow overwrites the slot without deleting it.
  StyleComponent* replaced = array.GetAt(2);
  ASSERT_TRUE(array.SetAtGrow(2, Texture(2)));
  delete replaced;
  EXPECT_EQ((std::vector<ULONG>{0, 0, 2}), Ids(array));
}

// Every case starts from ids {2, 1, 3, 1}, where 3 is a skybox and the rest are texture maps. Each
// call removes at most the first component matching both kind and id. Id 0 matches any id, so the
// first case drops the leading 2. A kind or id with no match leaves the list whole.
TEST(RemoveMaterialComponent, FirstMatchByKindAndId) {
  struct Case {
    ULONG kind;
    ULONG id;
    std::vector<ULONG> left;
  } cases[] = {
      {kComponentTextureMap, 0, {1, 3, 1}},  // the first texture map whatever its id
      {kComponentTextureMap, kComponentTexture, {2, 3, 1}},
      {kComponentSkyboxKind, 0, {2, 1, 1}},
      {kComponentGradient, 0, {2, 1, 3, 1}},
      {kComponentTextureMap, 7, {2, 1, 3, 1}},
  };
  for (const Case& c : cases) {
    StyleComponentArray array;
    Fill(&array, {Texture(2), Texture(1), Skybox(3), Texture(1, u"second.bmp")});
    const int capacity = array.GetCapacity();
    RemoveMaterialComponent(array, c.kind, c.id);
    EXPECT_EQ(c.left, Ids(array)) << c.kind << " " << c.id;
    EXPECT_EQ(capacity, array.GetCapacity());
  }
  StyleComponentArray single;
  Fill(&single, {Texture(1)});
  RemoveMaterialComponent(single, kComponentTextureMap, 0);
  EXPECT_EQ(0, single.GetSize());
  // Removing the only element frees the storage, as SetSize(0) does.
  EXPECT_EQ(0, single.GetCapacity());
}

// Bump maps count with textures, and order within a list does not matter. Of two textures sharing
// an id, only the first is compared.
TEST(CompareComponentLists, TextureAndSkyboxBits) {
  struct Case {
    const char* what;
    std::vector<StyleComponent*> a;
    std::vector<StyleComponent*> b;
    ULONG mask;
  };
  std::vector<Case> cases;
  cases.push_back({"both without components", {Gradient()}, {}, 0});
  cases.push_back({"a bump map in one", {}, {Texture(kComponentBumpMap)}, ChangeMaskTexture});
  cases.push_back({"a texture in one", {Texture(1)}, {}, ChangeMaskTexture});
  cases.push_back({"equal textures", {Texture(1), Texture(2)}, {Texture(2), Texture(1)}, 0});
  cases.push_back({"textures differ", {Texture(1, u"a.bmp")}, {Texture(1, u"b.bmp")}, ChangeMaskTexture});
  cases.push_back({"bump maps differ", {Texture(2, u"a.bmp")}, {Texture(2, u"b.bmp")}, ChangeMaskTexture});
  cases.push_back({"only the first texture counts",
                   {Texture(1), Texture(1, u"x.bmp")},
                   {Texture(1), Texture(1, u"y.bmp")},
                   0});
  cases.push_back({"a skybox in one", {Skybox()}, {}, ChangeMaskSkybox});
  cases.push_back({"skybox ids differ", {Skybox(3)}, {Skybox(4)}, ChangeMaskSkybox});
  cases.push_back({"skyboxes differ", {Skybox(3, 90.0f)}, {Skybox(3, 60.0f)}, ChangeMaskSkybox});
  cases.push_back({"both groups", {Texture(1), Skybox()}, {}, ChangeMaskTexture | ChangeMaskSkybox});
  for (const Case& c : cases) {
    StyleComponentArray a, b;
    Fill(&a, c.a);
    Fill(&b, c.b);
    EXPECT_EQ(c.mask, CompareComponentLists(a, b)) << c.what;
    // Swapping the arguments must give the same mask.
    EXPECT_EQ(c.mask, CompareComponentLists(b, a)) << c.what;
  }
}

}  // namespace
