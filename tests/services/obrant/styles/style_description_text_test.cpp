// Description texts of materials and view styles in both forms, the group
// writers, and the ring the finished texts are handed out from.
#include "services/obrant/styles/style_description_text.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "services/obrant/styles/fog_record.h"
#include "services/obrant/styles/gradient_record.h"
#include "services/obrant/styles/light_record.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/style_attribute_set.h"
#include "services/obrant/styles/style_registry.h"
#include "services/obrant/styles/texture_map_record.h"

namespace {

// Both ids have bit 31 set, which the group test shows a style needs before it is described. The
// tagged form writes them in decimal, as id=2147483649.
constexpr ULONG kMaterialId = 0x80000001u;  // 2147483649
constexpr ULONG kViewId = 0x80000002u;      // 2147483650

// Styles made through the registry from sets built here (stored kind 4: a
// set whose view part holds its defaults is a material, any other a view
// style), released with the fixture.
class StyleDescriptionText : public ::testing::Test {
 protected:
  // Every entry made through Make goes back to the registry here, so no test releases its styles
  // itself.
  ~StyleDescriptionText() override {
    for (StyleEntry* entry : entries_) registry_.ReleaseEntry(entry);
  }

  // The check is not fatal. A failed creation returns nullptr, which is not recorded, and
  // DescribeStyle then yields nullptr.
  StyleEntry* Make(ULONG documentId, const StyleAttributeSet& set, ULONG kind = kStyleFullAttributes) {
    StyleEntry* entry = registry_.CreateStyle(nullptr, documentId, "style", kind, &set);
    EXPECT_NE(nullptr, entry);
    if (entry != nullptr) entries_.push_back(entry);
    return entry;
  }

  std::string Describe(ULONG documentId, const StyleAttributeSet& set, DescriptionMode mode) {
    // The text lives in the shared description ring and later calls overwrite it, so it is copied
    // into a std::string at once. A null result becomes "(null)", so a failed lookup shows up in
    // the comparison.
    const char* text = DescribeStyle(Make(documentId, set), mode);
    return text == nullptr ? "(null)" : text;
  }

  StyleRegistry registry_;
  std::vector<StyleEntry*> entries_;
};

// Alpha is set to 1; only the three channels appear in the texts.
void SetColour(ColorRGBA* colour, float r, float g, float b) { *colour = ColorRGBA(r, g, b, 1.0f); }

// The material of the vocabulary's own example.
void MakeExampleMaterial(StyleAttributeSet* set) {
  SetColour(&set->diffuse, 0.8f, 0.2f, 0.2f);
  SetColour(&set->specular, 1, 1, 1);
  SetColour(&set->ambient, 0.2f, 0.2f, 0.2f);
  SetColour(&set->emission, 0, 0, 0);
  // Shininess is written as it is in one line and times 128 in the tagged form, so 0.5 gives SHINE
  // 64.
  set->shininess = 0.5f;
  // The one-line form writes opacity, 1 − 0.25 = 0.75, while the tagged form writes ALPHA 0.25
  // unchanged.
  set->transparency = 0.25f;
  set->reflectivity = 0;
  set->refraction = 1;
  SetColour(&set->edgeLines.color, 0.5f, 0.5f, 0.5f);
  set->edgeLines.width = 1;
  // A solid pattern of 0xFFFF writes no Line Pattern, while 0xF0F0 in the next test does.
  set->edgeLines.pattern = 0xFFFF;
}

// Offsets and rotation start at 0 because a zero offset pair or a zero rotation is left out of the
// text. Only the texture with offsetV 0.5 writes Offset, and only the bump map rotated 45 writes
// Rotation.
TextureMapRecord* NewTexture(const WCHAR* file, ULONG flags, float scaleU, float scaleV, float weight) {
  TextureMapRecord* record = new TextureMapRecord;
  EXPECT_EQ(S_OK, record->SetFileName(file));
  record->flags = flags;
  record->scaleU = scaleU;
  record->scaleV = scaleV;
  record->weight = weight;
  record->offsetU = record->offsetV = record->rotation = 0;
  return record;
}

void AddComponent(StyleAttributeSet* set, ULONG id, ULONG kind, void* record) {
  // Each component is appended at the end, so later ones follow earlier ones; this matters where a
  // later component of a role replaces an earlier one.
  ASSERT_TRUE(set->components.SetAtGrow(set->components.GetSize(), new StyleComponent(id, kind, record)));
}

SkyboxRecord* NewEnvironmentBox() {
  SkyboxRecord* record = new SkyboxRecord;
  record->kind = kSkyboxEnvironmentBox;
  const WCHAR* files[] = {u"f.bmp", u"r.bmp", u"b.bmp", u"l.bmp", u"d.bmp", u"u.bmp"};
  for (int i = 0; i < SkyboxRecord::kSides; ++i) EXPECT_EQ(S_OK, record->sides[i].SetFileName(files[i]));
  // Looking along −x with z up is described as Azimuth(90), Altitude(0) and Roll(0) in the full
  // view style.
  const double direction[3] = {-1, 0, 0}, up[3] = {0, 0, 1};
  for (int i = 0; i < 3; ++i) {
    record->direction[i] = direction[i];
    record->up[i] = up[i];
  }
  record->fieldOfView = 90;
  return record;
}

// Red comes first and blue second, so the texts show the order each type writes them in. Types 1,
// 5, 9, 10 and 11 keep that order, and types 2, 4 and 6 swap it. Of the types tested, only 9 and
// 10 write the centre (0.5, 0.25).
GradientRecord* NewGradient(ULONG type) {
  GradientRecord* record = new GradientRecord;
  record->type = type;
  record->colour1 = ColorRGBA(1, 0, 0, 1);
  record->colour2 = ColorRGBA(0, 0, 1, 1);
  record->centre[0] = 0.5;
  record->centre[1] = 0.25;
  return record;
}

// The whole raw block is zeroed first. Then colour channel c goes in as a float 4 × c bytes past
// its offset, and coordinate c of each point as a double 8 × c bytes past its offset.
LightRecord MakeLight(const float ambient[3], const float diffuse[3], const float specular[3], const double from[3],
                      const double to[3]) {
  LightRecord light;
  std::memset(light.bytes, 0, sizeof(light.bytes));
  for (ULONG c = 0; c < 3; ++c) {
    light.SetFloatAt(LightRecord::kAmbientOffset + 4 * c, ambient[c]);
    light.SetFloatAt(LightRecord::kDiffuseOffset + 4 * c, diffuse[c]);
    light.SetFloatAt(LightRecord::kSpecularOffset + 4 * c, specular[c]);
    light.SetDoubleAt(LightRecord::kFirstPointOffset + 8 * c, from[c]);
    light.SetDoubleAt(LightRecord::kSecondPointOffset + 8 * c, to[c]);
  }
  return light;
}

// A hidden-line view style with everything a view description writes: fog,
// hidden lines, an environment box, a gradient and two lights.
void MakeFullViewStyle(StyleAttributeSet* set) {
  set->flags = 4 | 0x200 | 0x400;  // hidden line, shadows, textures
  set->viewFlags = kViewAllowOverrides | kViewFog;
  set->antialias = 0x0402;  // not written below render mode 8
  FogRecord fog;
  // Fog type 2 is written as Linear, with a start and an end instead of a density.
  fog.type = 2;
  fog.start = 1;
  fog.end = 100;
  fog.colour = ColorRGBA(1, 1, 1, 1);
  // Fog goes in through SetFog rather than through a field of the set.
  ASSERT_EQ(S_OK, SetFog(set, &fog));
  AddComponent(set, kComponentSkybox, kComponentSkyboxKind, NewEnvironmentBox());
  AddComponent(set, 0, kComponentGradient, NewGradient(2));
  const float ambient1[3] = {0.6f, 0.6f, 0.2f}, ambient2[3] = {0.6f, 0.1f, 0};
  const float white[3] = {1, 1, 1}, half[3] = {0.5f, 0.5f, 0.5f}, dim[3] = {0.3f, 0.3f, 0.3f}, black[3] = {0, 0, 0};
  const double origin[3] = {0, 0, 0}, below[3] = {0, 0, -2}, point[3] = {1, 1, 1};
  // The written direction is the second point minus the first, made unit length, so the origin to
  // (0,0,−2) gives Direction(0,0,−1). The ambients are summed channel by channel and capped at 1:
  // 0.6 + 0.6 gives 1, and 0.6 + 0.1 gives 0.7.
  ASSERT_TRUE(set->lights.SetAtGrow(0, MakeLight(ambient1, white, half, origin, below)));
  // Both points are equal, so the direction has zero length; the text writes it as
  // Direction(0,0,1).
  ASSERT_TRUE(set->lights.SetAtGrow(1, MakeLight(ambient2, dim, black, point, point)));
}

// Both forms list the same properties in the same order, and the tagged form wraps them in a
// MATERIAL element that carries the decimal id.
TEST_F(StyleDescriptionText, ExampleMaterialInBothForms) {
  StyleAttributeSet set;
  MakeExampleMaterial(&set);
  EXPECT_EQ(
      "Diffuse(0.8,0.2,0.2) + Specular(1,1,1) + Ambient(0.2,0.2,0.2) + Emission(0,0,0) + Shininess(0.5) + "
      "Opacity(0.75) + Reflectivity(0) + Refraction(1) + Edge Properties [ Line Color(0.5,0.5,0.5) + Line Width(1) ]",
      Describe(kMaterialId, set, DescriptionMode::OneLine));
  EXPECT_EQ(
      "<MATERIAL id=2147483649>\n<DIFF>0.8,0.2,0.2</DIFF>\n<SPEC>1,1,1</SPEC>\n<AMB>0.2,0.2,0.2</AMB>\n"
      "<EMISS>0,0,0</EMISS>\n<SHINE>64</SHINE>\n<ALPHA>0.25</ALPHA>\n<extREFLECT>0</extREFLECT>\n"
      "<extREFRACT>1</extREFRACT>\n<extWIREFRAME>\n<extWIRECOLOR>0.5,0.5,0.5</extWIRECOLOR>\n"
      "<extWIREWIDTH>1</extWIREWIDTH>\n</extWIREFRAME>\n</MATERIAL>",
      Describe(kMaterialId, set, DescriptionMode::Tagged));
}

TEST_F(StyleDescriptionText, MaterialWithTextureBumpMapAndShadowFlags) {
  StyleAttributeSet set;
  MakeExampleMaterial(&set);
  // With these two flag bits added, the material properties end with Cast Shadows(Off) and Accept
  // Shadows(Off).
  set.flags |= 0x10000 | 0x20000;
  set.shininess = 1.0f;  // 128 in the tagged form: three digits
  set.edgeLines.pattern = 0xF0F0;
  set.edgeLines.patternScale = 3;
  set.edgeLines.width = 2;
  // A scale is written with its first value in short form and its second with two decimals, as in
  // Surface Scale(2,0.50). The background flag makes this texture write its transparent colour.
  TextureMapRecord* texture = NewTexture(u"c:\\maps\\wood.bmp", kTextureTransparentBackground, 2, 0.5f, 1);
  texture->offsetV = 0.5f;
  texture->transparentColor = ColorRGBA(1, 0, 0, 1);
  AddComponent(&set, kComponentTexture, kComponentTextureMap, texture);
  // The world-units flag turns Surface Scale into World Scale, and the bump map's weight is
  // written as Height. The background flag writes no transparent colour for a bump map.
  TextureMapRecord* bump = NewTexture(u"bump.bmp", kTextureWorldUnits | kTextureTransparentBackground, 1, 1, 0.25f);
  bump->rotation = 45;
  AddComponent(&set, kComponentBumpMap, kComponentTextureMap, bump);
  // A gradient loaded from a stored set has no record: nothing is written.
  AddComponent(&set, 0, kComponentGradient, nullptr);
  EXPECT_EQ(
      "Diffuse(0.8,0.2,0.2) + Specular(1,1,1) + Ambient(0.2,0.2,0.2) + Emission(0,0,0) + Shininess(1) + "
      "Opacity(0.75) + Reflectivity(0) + Refraction(1) + Edge Properties [ Line Color(0.5,0.5,0.5) + Line Width(2) "
      "+ Line Pattern(0xF0F0,3) ] + Cast Shadows(Off) + Accept Shadows(Off) + Texture [ "
      "Texture('c:\\maps\\wood.bmp') + Surface Scale(2,0.50) + Weight(1) + Offset(0,0.50) + "
      "Transparent Color(1,0,0) ] + Bump Map [ Texture('bump.bmp') + World Scale(1,1.00) + Height(0.25) + "
      "Rotation(45) ]",
      Describe(kMaterialId, set, DescriptionMode::OneLine));
  // The tagged form writes id=0 on both the texture and the bump-map elements, whatever their
  // component ids.
  EXPECT_EQ(
      "<MATERIAL id=2147483649>\n<DIFF>0.8,0.2,0.2</DIFF>\n<SPEC>1,1,1</SPEC>\n<AMB>0.2,0.2,0.2</AMB>\n"
      "<EMISS>0,0,0</EMISS>\n<SHINE>128</SHINE>\n<ALPHA>0.25</ALPHA>\n<extREFLECT>0</extREFLECT>\n"
      "<extREFRACT>1</extREFRACT>\n<extWIREFRAME>\n<extWIRECOLOR>0.5,0.5,0.5</extWIRECOLOR>\n"
      "<extWIREWIDTH>2</extWIREWIDTH>\n<extWIRESTIPPLE>0xF0F0,3</extWIRESTIPPLE>\n</extWIREFRAME>\n"
      "<extCASTSHADOWS>Off</extCASTSHADOWS>\n<extACCEPTSHADOWS>Off</extACCEPTSHADOWS>\n"
      "<TEXTURE id=0>\n<extFILE>'c:\\maps\\wood.bmp'</extFILE>\n<extSCALE>2,0.50</extSCALE>\n"
      "<extWEIGHT>1</extWEIGHT>\n<extOFFSET>0,0.50</extOFFSET>\n<extCLEARCOLOR>1,0,0</extCLEARCOLOR>\n"
      "</TEXTURE>\n<extBUMPMAP id=0>\n<extFILE>'bump.bmp'</extFILE>\n<extWORLDSCALE>1,1.00</extWORLDSCALE>\n"
      "<extHEIGHT>0.25</extHEIGHT>\n<extROTATION>45</extROTATION>\n</extBUMPMAP>\n</MATERIAL>",
      Describe(kMaterialId, set, DescriptionMode::Tagged));
}

TEST_F(StyleDescriptionText, ALaterComponentOfARoleReplacesAnEarlierOne) {
  StyleAttributeSet set;
  MakeExampleMaterial(&set);
  // Of each role only the last component counts. second.bmp and the type 9 gradient are written,
  // first.bmp and the type 3 gradient are not, and the external component adds nothing.
  AddComponent(&set, kComponentTexture, kComponentTextureMap, NewTexture(u"first.bmp", 0, 1, 1, 1));
  AddComponent(&set, 0, kComponentGradient, NewGradient(3));
  AddComponent(&set, 7, kComponentExternal, nullptr);
  AddComponent(&set, kComponentTexture, kComponentTextureMap, NewTexture(u"second.bmp", 0, 1, 1, 1));
  AddComponent(&set, 0, kComponentGradient, NewGradient(9));
  // A view component makes the set a view style; only the material
  // components are described.
  ASSERT_TRUE(set.viewComponents.SetAtGrow(
      0, new StyleComponent(kComponentTexture, kComponentTextureMap, NewTexture(u"view.bmp", 0, 1, 1, 1))));
  const std::string text = Describe(kMaterialId, set, DescriptionMode::OneLine);
  const std::string tail =
      " + Texture [ Texture('second.bmp') + Surface Scale(1,1.00) + Weight(1) ]Gradient [  + Color 1(1,0,0) + "
      "Color 2(0,0,1) + Center(0.5,0.25) ]";
  ASSERT_GE(text.size(), tail.size());
  // As the expected tail shows, the gradient group follows the texture's closing bracket with no
  // separator, and its own list opens with " + ".
  EXPECT_EQ(tail, text.substr(text.size() - tail.size())) << text;
  // Because it counts as a view style, the text starts with the render mode and goes straight to
  // the texture; the material colours are not written.
  EXPECT_EQ(0u, text.rfind("RenderMode('Wireframe') + Texture [ ", 0)) << text;
  EXPECT_EQ(std::string::npos, text.find("first.bmp"));
  EXPECT_EQ(std::string::npos, text.find("view.bmp"));
}

TEST_F(StyleDescriptionText, ViewStyleWithFogHiddenLinesSkyboxGradientAndLights) {
  StyleAttributeSet set;
  MakeFullViewStyle(&set);
  // The hidden-line group shows values the set starts with: colour 0.75, width 1, pattern 0xF0F0
  // and a dim of 50%. The type 2 gradient writes its colours swapped, blue first.
  EXPECT_EQ(
      "RenderMode('Hidden Line') + Allow Overrides(On) + Shadows(On) + Textures(On) + Fog [ Start(1) + End(100) + "
      "Color(1,1,1) ] + Hidden Lines [ Line Color(0.75,0.75,0.75) + Line Width(1) + Line Pattern(0xF0F0,1) + "
      "Dim By %(50%) ] + Skybox [ Environment Box [ Front('f.bmp') + Right('r.bmp') + Back('b.bmp') + "
      "Left('l.bmp') + Bottom('d.bmp') + Top('u.bmp') ] + Azimuth(90) + Altitude(0) + Roll(0) + "
      "Field of View(90) ]Gradient [  + Color 1(0,0,1) + Color 2(1,0,0) ] + Lighting [ DirectionalLight [ "
      "Diffuse(1,1,1) + Specular(0.5,0.5,0.5) + Direction(0,0,-1) ] + DirectionalLight [ Diffuse(0.3,0.3,0.3) + "
      "Specular(0,0,0) + Direction(0,0,1) ] + Ambient Light(1,0.7,0.2) ]",
      Describe(kViewId, set, DescriptionMode::OneLine));
  // In the tagged form, the LIGHTING element comes after the closing extSCENE tag, and the render
  // mode is written as 'HiddenLine' without its space.
  EXPECT_EQ(
      "<extSCENE id=2147483650>\n<extRENDERMODE>'HiddenLine'</extRENDERMODE>\n"
      "<extALLOWOVERRIDES>On</extALLOWOVERRIDES>\n<extSHADOWS>On</extSHADOWS>\n<extTEXTURES>On</extTEXTURES>\n"
      "<extFOG type='Linear'>\n<extSTART>1</extSTART>\n<extEND>100</extEND>\n<extCOLOR>1,1,1</extCOLOR>\n"
      "</extFOG>\n<extHIDDENLINE>\n<extWIRECOLOR>0.75,0.75,0.75</extWIRECOLOR>\n<extWIREWIDTH>1</extWIREWIDTH>\n"
      "<extWIRESTIPPLE>0xF0F0,1</extWIRESTIPPLE>\n<extDIMPERCENTAGE>50</extDIMPERCENTAGE>\n</extHIDDENLINE>\n"
      "<extSKYBOX>\n<extENVIRONMENTBOX>\n<extFRONT>'f.bmp'</extFRONT>\n<extRIGHT>'r.bmp'</extRIGHT>\n"
      "<extBACK>'b.bmp'</extBACK>\n<extLEFT>'l.bmp'</extLEFT>\n<extBOTTOM>'d.bmp'</extBOTTOM>\n"
      "<extTOP>'u.bmp'</extTOP>\n</extENVIRONMENTBOX>\n<extAZIMUTH>90</extAZIMUTH>\n<extALTITUDE>0</extALTITUDE>\n"
      "<extROLL>0</extROLL>\n<extFOV>90</extFOV>\n</extSKYBOX><Gradient type=Vertical>\n\n"
      "<extCOLOR1>0,0,1</extCOLOR1>\n<extCOLOR2>1,0,0</extCOLOR2>\n</Gradient>\n</extSCENE>\n<LIGHTING>\n"
      "<DIRECTIONALLIGHT>\n<DIFFUSE>1,1,1</DIFFUSE>\n<SPECULAR>0.5,0.5,0.5</SPECULAR>\n"
      "<DIRECTION>0,0,-1</DIRECTION>\n</DIRECTIONALLIGHT>\n<DIRECTIONALLIGHT>\n<DIFFUSE>0.3,0.3,0.3</DIFFUSE>\n"
      "<SPECULAR>0,0,0</SPECULAR>\n<DIRECTION>0,0,1</DIRECTION>\n</DIRECTIONALLIGHT>\n<AMBIENT>1,0.7,0.2</AMBIENT>\n"
      "</LIGHTING>",
      Describe(kViewId, set, DescriptionMode::Tagged));
}

// A colour channel or a light direction's coordinate within 1e-6 of 0, of
// either sign, is written as 0; one just beyond is written as it is.
TEST_F(StyleDescriptionText, ValuesWithinAMillionthOfZeroAreWrittenAsZero) {
  StyleAttributeSet material;
  MakeExampleMaterial(&material);
  // 5e−7 and −5e−7 fall within the millionth and become 0. −2e−6 is beyond it, keeps its sign and
  // is written with a three-digit exponent.
  SetColour(&material.diffuse, 5e-7f, -5e-7f, -2e-6f);
  const std::string colours = Describe(kMaterialId, material, DescriptionMode::OneLine);
  EXPECT_EQ(0u, colours.rfind("Diffuse(0,0,-2e-006) + Specular(1,1,1) + ", 0)) << colours;

  StyleAttributeSet view;
  const float black[3] = {0, 0, 0}, white[3] = {1, 1, 1}, faint[3] = {-5e-7f, 2e-6f, 1};
  // The diffuse −5e−7 becomes 0 and 2e−6 stays. Of the direction (1, −2e−6, 5e−7), the last
  // coordinate becomes 0 and the middle one stays.
  const double from[3] = {0, 0, 0}, to[3] = {1, -2e-6, 5e-7};
  ASSERT_TRUE(view.lights.SetAtGrow(0, MakeLight(black, faint, white, from, to)));
  const std::string lights = Describe(kViewId, view, DescriptionMode::OneLine);
  EXPECT_NE(std::string::npos, lights.find("DirectionalLight [ Diffuse(0,2e-006,1) + Specular(1,1,1) + "
                                           "Direction(1,-2e-006,0) ]"))
      << lights;
}

TEST_F(StyleDescriptionText, OnlyDocumentStylesOfTheTwoGroupsAreDescribed) {
  // A null entry yields a null text, not an empty one.
  EXPECT_EQ(nullptr, DescribeStyle(nullptr, DescriptionMode::OneLine));
  StyleAttributeSet material;
  MakeExampleMaterial(&material);
  StyleAttributeSet view;
  MakeFullViewStyle(&view);
  // With bit 31 clear, the result is an empty text, for either group and either form.
  EXPECT_EQ("", Describe(0x00000001, material, DescriptionMode::OneLine));  // bit 31 clear
  EXPECT_EQ("", Describe(0x7FFFFFFF, view, DescriptionMode::Tagged));
  // Stored kinds 1 and 2 are the default material and view style.
  StyleEntry* defaultMaterial = Make(kMaterialId, material, kStyleDefaultMaterial);
  // A default material is described from default values: its text starts with Diffuse(1,1,1), not
  // the set's 0.8 red.
  EXPECT_EQ(0, std::strncmp("Diffuse(1,1,1) + ", DescribeStyle(defaultMaterial, DescriptionMode::OneLine), 17));
  StyleEntry* defaultView = Make(kViewId, view, kStyleDefaultViewStyle);
  // The default view style gives only its render mode, even though the set behind it has fog,
  // lights and a skybox.
  EXPECT_STREQ("RenderMode('Wireframe')", DescribeStyle(defaultView, DescriptionMode::OneLine));
  // A full copy whose view part differs from the defaults only in its
  // hidden-line pattern 0xF0F0 is still a material.
  StyleAttributeSet dashed;
  dashed.hiddenLines.pattern = 0xF0F0;
  EXPECT_EQ(0, Describe(kMaterialId, dashed, DescriptionMode::OneLine).rfind("Diffuse(", 0));
  // Any other hidden-line pattern makes it a view style, and since everything else is default,
  // only the render mode is written.
  dashed.hiddenLines.pattern = 0x00FF;
  EXPECT_EQ("RenderMode('Wireframe')", Describe(kViewId, dashed, DescriptionMode::OneLine));
}

TEST_F(StyleDescriptionText, RenderModesAndAntialiasLevels) {
  struct Case {
    ULONG modeByte;
    ULONG antialias;
    const char* expected;
  };
  // The low byte of flags picks the render mode. Modes 2, 130 and 200 name none, and the next
  // property keeps its leading " + ". In these cases the antialias level appears only from mode 8
  // up and with a nonzero low byte. A high byte of 2 or 3 gives Low, 4 to 7 gives Medium, 8 and up
  // gives High, and 1 gives nothing.
  const Case cases[] = {
      {0, 0x0002, "RenderMode('Wireframe') + Reflections(On)"},
      {2, 0x0802, " + Reflections(On)"},  // no render mode: the first property has its separator
      {3, 0x0802, "RenderMode('Outline') + Reflections(On)"},
      {7, 0x0802, "RenderMode('Constant Shaded') + Reflections(On)"},
      {8, 0x0102, "RenderMode('Smooth Shaded') + Reflections(On)"},
      {8, 0x0800, "RenderMode('Smooth Shaded') + Reflections(On)"},
      {8, 0x0202, "RenderMode('Smooth Shaded') + Reflections(On) + Antialias Level(Low)"},
      {9, 0x0302, "RenderMode('Smooth w/Mesh Overlay') + Reflections(On) + Antialias Level(Low)"},
      {129, 0x0702, "RenderMode('Phong Shaded') + Reflections(On) + Antialias Level(Medium)"},
      {130, 0x0402, " + Reflections(On) + Antialias Level(Medium)"},
      {131, 0x0802, "RenderMode('Ray Trace') + Reflections(On) + Antialias Level(High)"},
      {132, 0xFF02, "RenderMode('Radiosity') + Reflections(On) + Antialias Level(High)"},
      {200, 0x0802, " + Reflections(On) + Antialias Level(High)"},
      {10, 0x0202,
       "RenderMode('Smooth w/VHL Overlay') + Reflections(On) + Antialias Level(Low) + Hidden Lines [ "
       "Line Color(0.75,0.75,0.75) + Line Width(1) + Line Pattern(0xF0F0,1) ]"},
  };
  for (const Case& c : cases) {
    StyleAttributeSet set;
    // 0x800 is added to every mode, and every text carries Reflections(On).
    set.flags = c.modeByte | 0x800;
    set.antialias = c.antialias;
    // A dim factor of 1 writes no Dim By entry, so mode 10's hidden-line group ends after the
    // pattern.
    set.hiddenLines.dimFactor = 1.0f;  // no dim value
    EXPECT_EQ(c.expected, Describe(kViewId, set, DescriptionMode::OneLine)) << c.modeByte;
  }
}

TEST_F(StyleDescriptionText, DimPercentages) {
  struct Case {
    float dim;
    const char* expected;
  };
  // The percentage is the factor times 100, rounded to the nearest whole number: 0.125 gives 12.5
  // and so 13, while 0.124 gives 12.4 and so 12. Values beyond the int range clamp to its ends,
  // and NaN gives 0.
  const Case cases[] = {
      {0.5f, "50"},
      {0.125f, "13"},
      {0.124f, "12"},
      {1e30f, "2147483647"},  // clamped instead of an undefined conversion
      {-1e30f, "-2147483648"},
      {std::numeric_limits<float>::quiet_NaN(), "0"},
  };
  for (const Case& c : cases) {
    StyleAttributeSet set;
    // Mode 4, as in the full view style, writes the hidden-line group that holds Dim By.
    set.flags = 4;
    set.antialias = 0x0100;  // a view part off its defaults, without an antialias level
    set.hiddenLines.dimFactor = c.dim;
    const std::string text = Describe(kViewId, set, DescriptionMode::OneLine);
    EXPECT_NE(std::string::npos, text.find(std::string(" + Dim By %(") + c.expected + "%) ]")) << text;
  }
}

// A null text skips that form for the case.
struct WriterCase {
  ULONG type;
  const char* oneLine;
  const char* tagged;
};

TEST(StyleDescriptionWriters, GradientTypes) {
  const WriterCase cases[] = {
      {1, "Gradient [  + Color 1(1,0,0) + Color 2(0,0,1) ]",
       "<Gradient type=Vertical>\n\n<extCOLOR1>1,0,0</extCOLOR1>\n<extCOLOR2>0,0,1</extCOLOR2>\n</Gradient>"},
      {4, "Gradient [  + Color 1(0,0,1) + Color 2(1,0,0) ]",
       "<Gradient type=Horizontal>\n\n<extCOLOR1>0,0,1</extCOLOR1>\n<extCOLOR2>1,0,0</extCOLOR2>\n</Gradient>"},
      {5, nullptr, "<Gradient type=Diagonal Up>\n\n<extCOLOR1>1,0,0</extCOLOR1>\n<extCOLOR2>0,0,1</extCOLOR2>\n</Gradient>"},
      {6, nullptr, "<Gradient type=Diagonal Down>\n\n<extCOLOR1>0,0,1</extCOLOR1>\n<extCOLOR2>1,0,0</extCOLOR2>\n</Gradient>"},
      {9, "Gradient [  + Color 1(1,0,0) + Color 2(0,0,1) + Center(0.5,0.25) ]",
       "<Gradient type=Square Spot>\n\n<extCOLOR1>1,0,0</extCOLOR1>\n<extCOLOR2>0,0,1</extCOLOR2>\n"
       "<extCENTER>0.5,0.25</extCENTER>\n</Gradient>"},
      {10, nullptr,
       "<Gradient type=Circular Spot>\n\n<extCOLOR1>1,0,0</extCOLOR1>\n<extCOLOR2>0,0,1</extCOLOR2>\n"
       "<extCENTER>0.5,0.25</extCENTER>\n</Gradient>"},
      {11, "Gradient [  + Color 1(1,0,0) + Color 2(0,0,1) ]", nullptr},
  };
  for (const WriterCase& c : cases) {
    GradientRecord* record = NewGradient(c.type);
    // The string starts with other text, so the exact match shows the writer replaces it rather
    // than appending to it.
    GWideString out("old text");
    if (c.oneLine != nullptr) {
      WriteGradientText(&out, record, DescriptionMode::OneLine);
      EXPECT_STREQ(c.oneLine, out.AnsiText()) << c.type;
    }
    if (c.tagged != nullptr) {
      WriteGradientText(&out, record, DescriptionMode::Tagged);
      EXPECT_STREQ(c.tagged, out.AnsiText()) << c.type;
    }
    delete record;
  }
}

TEST(StyleDescriptionWriters, FogTypes) {
  FogRecord fog;
  fog.colour = ColorRGBA(0.5f, 0.5f, 0.5f, 1);
  fog.density = 0.05f;
  fog.start = 1;
  fog.end = 2;
  // Types 0 and 1 write a density, as Exponential and Exponential Squared; type 2 writes a start
  // and an end. Every written text opens with its own separator, " + " or a newline.
  const WriterCase cases[] = {
      {0, " + Fog [ Density(0.05) + Color(0.5,0.5,0.5) ]",
       "\n<extFOG type='Exponential'>\n<extDENSITY>0.05</extDENSITY>\n<extCOLOR>0.5,0.5,0.5</extCOLOR>\n</extFOG>"},
      {1, " + Fog [ Density(0.05) + Color(0.5,0.5,0.5) ]",
       "\n<extFOG type='Exponential Squared'>\n<extDENSITY>0.05</extDENSITY>\n<extCOLOR>0.5,0.5,0.5</extCOLOR>\n"
       "</extFOG>"},
      {2, " + Fog [ Start(1) + End(2) + Color(0.5,0.5,0.5) ]", nullptr},
      {3, "kept", "kept"},  // an unknown type leaves the text alone
  };
  for (const WriterCase& c : cases) {
    fog.type = c.type;
    GWideString out("kept");
    WriteFogText(&out, &fog, DescriptionMode::OneLine);
    EXPECT_STREQ(c.oneLine, out.AnsiText()) << c.type;
    if (c.tagged == nullptr) continue;
    // The text is reset before the tagged write, so type 3 is seen to leave it untouched in that
    // form too.
    out.Assign("kept");
    WriteFogText(&out, &fog, DescriptionMode::Tagged);
    EXPECT_STREQ(c.tagged, out.AnsiText()) << c.type;
  }
}

TEST(StyleDescriptionWriters, SkyboxKindsAndAngles) {
  SkyboxRecord record;
  ASSERT_EQ(S_OK, record.sides[0].SetFileName(u"sky.jpg"));
  GWideString out;
  record.kind = kSkyboxSingleImage;
  WriteSkyboxText(&out, &record, DescriptionMode::OneLine);
  // A single image writes side 0 only: quoted in one line, unquoted in the tagged form.
  EXPECT_STREQ(" + Skybox [  + Single Image('sky.jpg') ]", out.AnsiText());
  WriteSkyboxText(&out, &record, DescriptionMode::Tagged);
  EXPECT_STREQ("\n<extSKYBOX>\n\n<extIMAGE>sky.jpg</extIMAGE>\n</extSKYBOX>", out.AnsiText());
  record.kind = kSkyboxSphereMap;
  WriteSkyboxText(&out, &record, DescriptionMode::OneLine);
  EXPECT_STREQ(" + Skybox [  + Sphere Map('sky.jpg') ]", out.AnsiText());
  // A kind of 3 writes the group with nothing inside.
  record.kind = 3;
  WriteSkyboxText(&out, &record, DescriptionMode::OneLine);
  EXPECT_STREQ(" + Skybox [  ]", out.AnsiText());

  // Angles of a direction that is not unit length: the altitude of one whose
  // z is above 1 is taken on its unit vector.
  struct Angles {
    double d[3];
    const char* azimuth;
    const char* altitude;
  };
  // The third direction has a z of 0.5, not above 1, and its altitude is 30, the angle whose sine
  // is 0.5. (1,0,2) is taken as the unit vector (0.447, 0, 0.894), which gives 63.4.
  const Angles angles[] = {
      {{-1, 0, 0}, "Azimuth(90)", "Altitude(0)"},
      {{1, 0, 2}, "Azimuth(-90)", "Altitude(63.4)"},
      {{-0.5, 0.5, 0.5}, "Azimuth(45)", "Altitude(30)"},
  };
  record.kind = kSkyboxEnvironmentBox;
  record.up[0] = record.up[1] = 0;
  record.up[2] = 1;
  record.fieldOfView = 45.5f;
  for (const Angles& a : angles) {
    for (int i = 0; i < 3; ++i) record.direction[i] = a.d[i];
    WriteSkyboxText(&out, &record, DescriptionMode::OneLine);
    const std::string text = out.AnsiText();
    EXPECT_NE(std::string::npos, text.find(std::string(" + ") + a.azimuth + " + " + a.altitude + " + Roll("))
        << text;
    EXPECT_NE(std::string::npos, text.find(" + Field of View(45.5) ]")) << text;
    // Only side 0 has a name, so the other sides are written as empty quotes.
    EXPECT_EQ(0u, text.rfind(" + Skybox [ Environment Box [ Front('sky.jpg') + Right('') + ", 0)) << text;
  }
}

TEST(StyleDescriptionWriters, PlainTextureWritesFileScaleAndWeightOnly) {
  // A null file name is written as empty quotes. The transparent flag is set, but for a bump map
  // no colour follows.
  TextureMapRecord* record = NewTexture(nullptr, kTextureTransparentBackground, 0.001f, 128, 0.5f);
  GWideString out;
  WriteTextureText(&out, record, DescriptionMode::OneLine, 2);  // no transparent colour for a bump map
  EXPECT_STREQ("Texture('') + Surface Scale(0.001,128.00) + Height(0.5)", out.AnsiText());
  record->scaleU = 128;
  record->weight = 1e-7f;
  // The first scale value keeps two significant digits, so 128 becomes 1.3e+002, while the second
  // keeps two decimals. A weight of 1e−7 is written in exponent form.
  WriteTextureText(&out, record, DescriptionMode::Tagged, 2);
  EXPECT_STREQ("<extFILE>''</extFILE>\n<extSCALE>1.3e+002,128.00</extSCALE>\n<extHEIGHT>1e-007</extHEIGHT>",
               out.AnsiText());
  delete record;
}

TEST_F(StyleDescriptionText, RingHandsOutTextsBackToBackAndNeverOverruns) {
  StyleAttributeSet set;
  MakeExampleMaterial(&set);
  // One entry is described over and over. First the ring is advanced until its next text starts at
  // the beginning, so the addresses below are measured from there.
  StyleEntry* entry = Make(kMaterialId, set);
  while (DescriptionRingIndex() != 0) DescribeStyle(entry, DescriptionMode::Tagged);
  const char* first = DescribeStyle(entry, DescriptionMode::OneLine);
  const char* second = DescribeStyle(entry, DescriptionMode::OneLine);
  // Consecutive texts sit back to back: the second starts just past the first one's terminating
  // null.
  EXPECT_EQ(first + std::strlen(first) + 1, second);
  EXPECT_STREQ(first, second);
  const char* text = second;
  while (DescriptionRingIndex() != 0) text = DescribeStyle(entry, DescriptionMode::Tagged);
  // Running on until the index wraps again hands out more than 0x6000 bytes of text.
  EXPECT_GT(text + std::strlen(text) + 1 - first, 0x6000);
  const char* start = DescribeStyle(entry, DescriptionMode::OneLine);
  // After the wrap, the next text is placed at the ring's start again.
  EXPECT_EQ(first, start);

  // Six sides of 8,000 characters make a text longer than the ring: it
  // starts at the beginning and is cut to the ring.
  const std::u16string longName(8000, u'n');
  StyleAttributeSet big;
  MakeExampleMaterial(&big);
  SkyboxRecord* skybox = NewEnvironmentBox();
  for (TextureMapRecord& side : skybox->sides) ASSERT_EQ(S_OK, side.SetFileName(longName.c_str()));
  AddComponent(&big, kComponentSkybox, kComponentSkyboxKind, skybox);
  // A short text goes first, so the ring already holds one when the long text comes.
  const char* small = DescribeStyle(entry, DescriptionMode::OneLine);
  const char* cut = DescribeStyle(Make(kMaterialId, big), DescriptionMode::OneLine);
  EXPECT_EQ(start, cut);
  // The long text runs past 48,000 characters. It is placed at the ring's start rather than after
  // the short one, is cut to 32767 characters and leaves the index at 0.
  EXPECT_EQ(32767u, std::strlen(cut));
  EXPECT_EQ(0u, DescriptionRingIndex());
  EXPECT_NE(small, cut);
  EXPECT_EQ(0u, std::string(cut).rfind("Diffuse(0.8,0.2,0.2) + ", 0));
}

}  // namespace
