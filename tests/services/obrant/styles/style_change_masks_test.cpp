/*
 * Tests the change masks that compare two StyleAttributeSets and copy one into another. The
 * kChanges table changes one field group of a default set and gives the bits AttributeDifference
 * must report. Two tests read that table: the first also derives MaterialDifference from it, and
 * the second derives what AssignAttributes returns. Further tests cover hidden lines following the
 * edge lines, background and fog being compared only while in force, parts that AssignAttributes
 * copies whatever the mask says, and AssignMaterial matching each component with its counterpart.
 */
#include "services/obrant/styles/style_change_masks.h"

#include <gtest/gtest.h>

#include <vector>

#include "services/obrant/styles/change_mask.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/texture_map_record.h"

namespace {

StyleComponent* Texture(ULONG id, const char16_t* name) {
  TextureMapRecord* record = new TextureMapRecord;
  record->SetFileName(name);
  return new StyleComponent(id, kComponentTextureMap, record);
}

StyleComponent* Skybox(float fieldOfView = 90.0f) {
  SkyboxRecord* record = new SkyboxRecord;
  record->fieldOfView = fieldOfView;
  return new StyleComponent(kComponentSkybox, kComponentSkyboxKind, record);
}

void Append(StyleComponentArray* array, StyleComponent* component) { array->SetAtGrow(array->GetSize(), component); }

// Collects the ids in array order so that whole arrays can be compared.
std::vector<ULONG> Ids(const StyleComponentArray& array) {
  std::vector<ULONG> ids;
  for (int i = 0; i < array.GetSize(); ++i) ids.push_back(array.GetAt(i)->id());
  return ids;
}

// assigned is ~0u when AssignAttributes should report the difference with ChangeMaskSetReserved
// removed. viewPart marks changes that MaterialDifference must not see.
struct Change {
  const char* what;
  void (*change)(StyleAttributeSet*);
  ULONG difference;          // AttributeDifference(default, changed)
  ULONG assigned = ~0u;      // AssignAttributes(default, changed) when not the difference
  bool viewPart = false;     // MaterialDifference sees nothing
};

// One field group changed at a time against a default set.
const Change kChanges[] = {
    {"nothing", [](StyleAttributeSet*) {}, 0},
    {"edge colour", [](StyleAttributeSet* s) { s->edgeLines.color.r = 0.0f; }, 0x21},
    {"edge width", [](StyleAttributeSet* s) { s->edgeLines.width = 2.0f; }, 0x42},
    {"edge second width", [](StyleAttributeSet* s) { s->edgeLines.secondWidth = 2.0f; }, 0x84},
    {"edge pattern", [](StyleAttributeSet* s) { s->edgeLines.pattern = 0xFF00; }, 0x108},
    {"hidden colour", [](StyleAttributeSet* s) { s->hiddenLines.color.g = 0.0f; }, 0x20},
    {"hidden width", [](StyleAttributeSet* s) { s->hiddenLines.width = 3.0f; }, 0x40},
    {"hidden dim", [](StyleAttributeSet* s) { s->hiddenLines.dimFactor = 0.25f; }, 0x200},
    {"render mode", [](StyleAttributeSet* s) { s->flags = 2; }, 0x400},
    {"style flags", [](StyleAttributeSet* s) { s->flags = 0x00030001; }, 0x800},
    {"diffuse", [](StyleAttributeSet* s) { s->diffuse.b = 0.5f; }, 0x1000},
    {"specular", [](StyleAttributeSet* s) { s->specular.a = 0.5f; }, 0x2000},
    {"ambient", [](StyleAttributeSet* s) { s->ambient.r = 0.5f; }, 0x4000},
    {"emission", [](StyleAttributeSet* s) { s->emission.g = 0.5f; }, 0x8000},
    {"shininess", [](StyleAttributeSet* s) { s->shininess = 0.5f; }, 0x10000},
    {"transparency", [](StyleAttributeSet* s) { s->transparency = 0.5f; }, 0x20000},
    {"transparency modifier", [](StyleAttributeSet* s) { s->transparencyModifier = 0.5f; }, 0x20000, ~0u, true},
    {"reflectivity", [](StyleAttributeSet* s) { s->reflectivity = 0.5f; }, 0x40000},
    {"refraction", [](StyleAttributeSet* s) { s->refraction = 0.5f; }, 0x80000},
    {"texture", [](StyleAttributeSet* s) { Append(&s->components, Texture(1, u"t.bmp")); }, 0x100000},
    {"skybox", [](StyleAttributeSet* s) { Append(&s->components, Skybox()); }, 0x200000},
    {"material reserved", [](StyleAttributeSet* s) { s->reserved = 1; }, 0x80400000},
    {"view flags", [](StyleAttributeSet* s) { s->viewFlags = 0x20; }, 0x800000},
    {"view flags 1 and 4", [](StyleAttributeSet* s) { s->viewFlags = 0x12; }, 0},
    {"antialias bit 0", [](StyleAttributeSet* s) { s->antialias = 1; }, 0x1000000},
    {"antialias level", [](StyleAttributeSet* s) { s->antialias = 0x100; }, 0x2000000},
    {"antialias other bits", [](StyleAttributeSet* s) { s->antialias = 0x4; }, 0},
    {"background flag", [](StyleAttributeSet* s) { s->viewFlags = kViewBackground; }, 0x4800000},
    {"background colour", [](StyleAttributeSet* s) { s->backgroundColour.r = 0.0f; }, 0x4000000},
    {"background component while the colour is in force",
     [](StyleAttributeSet* s) { s->background = Texture(1, u"b.bmp"); }, 0},
    {"fog flag", [](StyleAttributeSet* s) { s->viewFlags = kViewFog; }, 0x20800000},
    {"fog while not in force", [](StyleAttributeSet* s) { s->fog = new FogRecord; }, 0},
    {"line modifier", [](StyleAttributeSet* s) { s->lineModifier = 2.0f; }, 0x1CE, ~0u, true},
    {"view reflectivity", [](StyleAttributeSet* s) { s->viewReflectivity = 0.5f; }, 0x40000000},
    {"lights", [](StyleAttributeSet* s) { s->lights.SetAtGrow(0, LightRecord()); }, 0},
    {"view components", [](StyleAttributeSet* s) { Append(&s->viewComponents, Skybox()); }, 0, ChangeMaskViewSkybox},
    {"view reserved", [](StyleAttributeSet* s) { s->viewReserved = 3; }, 0},
};

// Some changes set no bits at all: view flags 0x12, antialias bit 0x4, a background or fog record
// that is not in force, lights, and view components. The background flag sets the view-flag bit
// 0x800000 as well as 0x4000000. For MaterialDifference, mask 0x7FFC0F keeps only the material
// bits: edge colour 0x21 gives 0x1 and material reserved 0x80400000 gives 0x400000.
TEST(AttributeDifference, EachFieldGroupHasItsBits) {
  for (const Change& c : kChanges) {
    StyleAttributeSet a;
    StyleAttributeSet b;
    c.change(&b);
    EXPECT_EQ(c.difference, AttributeDifference(a, b)) << c.what;
    EXPECT_EQ(c.viewPart ? 0 : c.difference & 0x7FFC0F, MaterialDifference(a, b)) << c.what;
  }
}

// Each independence bit cuts one hidden-line bit loose from its edge counterpart: 1 for colour
// (0x20), 4 for width (0x40), 2 for pattern (0x100). So with 5 a pattern-scale change still drags
// in 0x100.
TEST(AttributeDifference, HiddenLinesFollowTheEdgesUnlessIndependent) {
  struct Case {
    ULONG independence;
    void (*change)(StyleAttributeSet*);
    ULONG difference;
  } cases[] = {
      {0, [](StyleAttributeSet* s) { s->edgeLines.color.r = 0.0f; }, 0x21},
      {1, [](StyleAttributeSet* s) { s->edgeLines.color.r = 0.0f; }, 0x1},
      {4, [](StyleAttributeSet* s) { s->edgeLines.width = 3.0f; }, 0x2},
      {2, [](StyleAttributeSet* s) { s->edgeLines.patternScale = 2; }, 0x8},
      {5, [](StyleAttributeSet* s) { s->edgeLines.patternScale = 2; }, 0x108},
  };
  for (const Case& c : cases) {
    StyleAttributeSet a, b;
    a.hiddenLines.independenceBits = b.hiddenLines.independenceBits = c.independence;
    c.change(&b);
    EXPECT_EQ(c.difference, AttributeDifference(a, b)) << c.independence;
  }
  // The first set's bits decide, whatever the second's say.
  StyleAttributeSet independent, following;
  independent.hiddenLines.independenceBits = 7;
  following.edgeLines.color.r = 0.0f;
  following.edgeLines.width = 3.0f;
  following.edgeLines.patternScale = 2;
  // With the first set fully independent the result is 0x1B. Swapping the order adds the hidden
  // bits 0x20, 0x40 and 0x100, giving 0x17B.
  EXPECT_EQ(0x1Bu, AttributeDifference(independent, following));
  EXPECT_EQ(0x17Bu, AttributeDifference(following, independent));
}

// Differing background components count only while kViewBackground is set, and then a differing
// background colour is ignored. With fog in force a density change sets no fog bit, but a colour
// change does.
TEST(AttributeDifference, ComponentsOrColoursByTheBackgroundFlag) {
  StyleAttributeSet a, b;
  a.background = Texture(1, u"a.bmp");
  b.background = Texture(1, u"b.bmp");
  EXPECT_EQ(0u, AttributeDifference(a, b));
  a.viewFlags = b.viewFlags = kViewBackground;
  EXPECT_EQ(ChangeMaskBackground, AttributeDifference(a, b));
  b.background->Assign(*a.background);
  b.backgroundColour.g = 0.0f;
  EXPECT_EQ(0u, AttributeDifference(a, b));

  a.viewFlags = b.viewFlags = kViewFog;
  a.fog = new FogRecord;
  b.fog = new FogRecord;
  b.fog->density = 5.0f;
  EXPECT_EQ(0u, AttributeDifference(a, b) & ChangeMaskFog);
  b.fog->colour.r = 0.0f;
  EXPECT_EQ(ChangeMaskFog, AttributeDifference(a, b) & ChangeMaskFog);
}

// After assigning, the two sets must compare equal both ways. A second assign may report only the
// view texture and view skybox bits, which this function returns whenever they apply, as the next
// test shows.
TEST(AssignAttributes, AssignsWhatDiffersAndReportsIt) {
  for (const Change& c : kChanges) {
    StyleAttributeSet source;
    c.change(&source);
    StyleAttributeSet target;
    const ULONG mask = AssignAttributes(target, source);
    // The reserved word of the whole set goes with the material part.
    EXPECT_EQ(c.assigned != ~0u ? c.assigned : c.difference & ~ChangeMaskSetReserved, mask) << c.what;
    EXPECT_EQ(0u, AttributeDifference(target, source)) << c.what;
    EXPECT_EQ(0u, AttributeDifference(source, target)) << c.what;
    EXPECT_EQ(0u, AssignAttributes(target, source) & ~(ChangeMaskViewTexture | ChangeMaskViewSkybox)) << c.what;
  }
}

// AttributeDifference is 0 here, yet fog, lights, view components and the background are all
// copied. The target's two lights become the source's one.
TEST(AssignAttributes, CopiesFogLightsAndViewComponentsWhateverTheMask) {
  StyleAttributeSet source;
  source.fog = new FogRecord;
  source.fog->density = 3.0f;
  source.lights.SetAtGrow(0, LightRecord());
  source.lights.GetData()[0].bytes[5] = 9;
  Append(&source.viewComponents, Texture(1, u"v.bmp"));
  Append(&source.viewComponents, Skybox(45.0f));
  source.background = Texture(1, u"b.bmp");
  StyleAttributeSet target;
  target.lights.SetAtGrow(1, LightRecord());
  EXPECT_EQ(0u, AttributeDifference(target, source));
  const ULONG mask = AssignAttributes(target, source);
  EXPECT_EQ(ChangeMaskViewTexture | ChangeMaskViewSkybox, mask);
  ASSERT_NE(nullptr, target.fog);
  EXPECT_EQ(3.0f, target.fog->density);
  ASSERT_EQ(1, target.lights.GetSize());
  EXPECT_EQ(9, target.lights.GetData()[0].bytes[5]);
  EXPECT_EQ((std::vector<ULONG>{1, 3}), Ids(target.viewComponents));
  ASSERT_NE(nullptr, target.background);
  EXPECT_TRUE(target.background->IsEqual(*source.background));

  // A fog and a view skybox only the target has go.
  StyleAttributeSet plain;
  // Assigning from a default set drops the target's fog, background and view components, and still
  // reports the view bits.
  EXPECT_EQ(ChangeMaskViewTexture | ChangeMaskViewSkybox, AssignAttributes(target, plain));
  EXPECT_EQ(nullptr, target.fog);
  EXPECT_EQ(nullptr, target.background);
  EXPECT_EQ(0, target.viewComponents.GetSize());
}

TEST(AssignMaterial, ComponentsByTheirOwnCounterpart) {
  // Texture and bump map into an empty set: both kept.
  StyleAttributeSet source;
  Append(&source.components, Texture(kComponentTexture, u"t.bmp"));
  Append(&source.components, Texture(kComponentBumpMap, u"b.bmp"));
  StyleAttributeSet target;
  // Ids 1 and 2 are the kComponentTexture and kComponentBumpMap ids, both kept in source order.
  EXPECT_EQ(ChangeMaskTexture, AssignMaterial(target, source));
  EXPECT_EQ((std::vector<ULONG>{1, 2}), Ids(target.components));
  EXPECT_EQ(0u, MaterialDifference(target, source));

  // A bump map never lands on a texture.
  StyleAttributeSet bumpOnly;
  Append(&bumpOnly.components, Texture(kComponentBumpMap, u"new.bmp"));
  StyleAttributeSet withTexture;
  Append(&withTexture.components, Texture(kComponentTexture, u"t.bmp"));
  // The bump map does not overwrite the texture. The texture is removed and only id 2 remains, and
  // the change is still reported as ChangeMaskTexture.
  EXPECT_EQ(ChangeMaskTexture, AssignMaterial(withTexture, bumpOnly));
  EXPECT_EQ((std::vector<ULONG>{2}), Ids(withTexture.components));

  // No components in the source: a texture and a skybox go.
  StyleAttributeSet both;
  Append(&both.components, Texture(kComponentTexture, u"t.bmp"));
  Append(&both.components, Skybox());
  // 0x300000 is the texture bit 0x100000 together with the skybox bit 0x200000, one for each
  // removed component.
  EXPECT_EQ(0x300000u, AssignMaterial(both, StyleAttributeSet()));
  EXPECT_EQ(0, both.components.GetSize());

  // Equal flags give no flag bits.
  StyleAttributeSet flagged;
  flagged.flags = 0x00030001;
  StyleAttributeSet same;
  same.flags = 0x00030001;
  EXPECT_EQ(0u, AssignMaterial(same, flagged));
}

}  // namespace
