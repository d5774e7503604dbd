#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "services/obrant/gcompressed_stream.h"
#include "services/obrant/storage_helpers.h"
#include "services/obrant/styles/display_style_library.h"
#include "services/obrant/styles/style_code.h"
#include "tests/server/style_library_fixture.h"
#include "tests/support/allocation_faults.h"
#include "tests/support/com_ref.h"
#include "tests/support/record_bytes.h"
#include "tests/support/registry_key_guard.h"
#include "tests/support/registry_sandbox.h"

namespace vnf_style_test {
namespace {

constexpr ULONG kOak = 0x80000001;
constexpr ULONG kFoggy = 0x80000002;
constexpr ULONG kBoxSky = 0x80000003;
constexpr ULONG kPictureSky = 0x80000004;
constexpr ULONG kSphereSky = 0x80000005;
constexpr ULONG kUngrouped = 7;  // bit 31 clear: in no style group
constexpr ULONG kPacked = 0x4016F0A5;
constexpr ULONG kPackedGrouped = 0xC016F0A5;
constexpr ULONG kAbsentGrouped = 0x80000099;
constexpr ULONG kAbsent = 12345;
constexpr double kDegrees = 57.29577951308232;
constexpr char kRenderKey[] = "Software\\Vexmoor Group\\Varnel\\Render";

// What every method answers for one id.
struct TextureRead {
  std::u16string file = u"(null)";
  INT units = -1;
  float rotation = -1, scaleX = -1, scaleY = -1, offsetX = -1, offsetY = -1, weight = -1;
  INT mirror = -1;
  VARIANT_BOOL transBG = 7;
  LONG transColor = -1;
};

struct StyleRead {
  VARIANT_BOOL exists = 7;
  SHORT type = -1;
  std::u16string name;
  bool described = false;
  LONG diffuse = -1, specular = -1, ambient = -1, emission = -1;
  float shininess = -1, alpha = -1;
  float reflectivity = -1, refraction = -1;
  INT shadows = -1;
  TextureRead texture, bump;
  LONG wireColor = -1;
  float wireWidth = -1;
  LONG pattern = -1, patternScale = -1;
  SHORT skyType = -1, sideCount = -1;
  std::vector<std::u16string> sides;  // sides 1 to the count
  HRESULT orientation = E_UNEXPECTED;
  float azimuth = -1, altitude = -1, roll = -1, fieldOfView = -1;
};

StyleRead ReadStyle(IStyleLibrary* library, ULONG id) {
  StyleRead r;
  EXPECT_EQ(library->get_StyleExists(id, &r.exists), S_OK);
  EXPECT_EQ(library->get_StyleType(id, &r.type), S_OK);
  Bstr name, description;
  EXPECT_EQ(library->get_StyleName(id, name.Out()), S_OK);
  r.name = name.Text();
  EXPECT_EQ(library->get_StyleDescription(id, description.Out()), S_OK);
  r.described = description.get() != nullptr && description.get()[0] != 0;
  EXPECT_EQ(library->StyleSurface(id, &r.diffuse, &r.specular, &r.ambient, &r.emission, &r.shininess, &r.alpha), S_OK);
  EXPECT_EQ(library->StyleSurfaceEx(id, &r.reflectivity, &r.refraction, &r.shadows), S_OK);
  Bstr texture, bump;
  TextureRead& t = r.texture;
  EXPECT_EQ(library->StyleTexture(id, texture.Out(), &t.units, &t.rotation, &t.scaleX, &t.scaleY, &t.offsetX,
                                  &t.offsetY, &t.weight, &t.mirror, &t.transBG, &t.transColor),
            S_OK);
  t.file = texture.Text();
  TextureRead& b = r.bump;
  EXPECT_EQ(library->StyleBumpmap(id, bump.Out(), &b.units, &b.rotation, &b.scaleX, &b.scaleY, &b.offsetX, &b.offsetY,
                                  &b.weight, &b.mirror),
            S_OK);
  b.file = bump.Text();
  EXPECT_EQ(library->StyleWireframe(id, &r.wireColor, &r.wireWidth, &r.pattern, &r.patternScale), S_OK);
  EXPECT_EQ(library->get_StyleSkyboxType(id, &r.skyType), S_OK);
  EXPECT_EQ(library->get_StyleSkyboxSideCount(id, &r.sideCount), S_OK);
  for (INT side = 1; side <= r.sideCount; ++side) {
    Bstr file;
    EXPECT_EQ(library->get_StyleSkyboxSideFilename(id, side, file.Out()), S_OK) << side;
    r.sides.push_back(file.Text());
  }
  r.orientation = library->StyleSkyboxOrientation(id, &r.azimuth, &r.altitude, &r.roll, &r.fieldOfView);
  return r;
}

// The answers for an id the document lacks, which every present style
// starts from.
StyleRead Defaults() {
  StyleRead r;
  r.exists = VARIANT_FALSE;
  r.type = 0;
  r.name = u"(null)";
  r.diffuse = r.specular = r.ambient = 0xFFFFFF;
  r.emission = 0;
  r.shininess = 0.9f;
  r.alpha = 1.0f;
  r.reflectivity = r.refraction = 0.0f;
  r.shadows = 3;
  for (TextureRead* t : {&r.texture, &r.bump}) {
    t->units = 0;
    t->rotation = 0;
    t->scaleX = t->scaleY = 1;
    t->offsetX = t->offsetY = 0;
    t->weight = 1;
    t->mirror = 0;
  }
  r.texture.transBG = VARIANT_FALSE;
  r.texture.transColor = 0;
  r.wireColor = 0x808080;
  r.wireWidth = 1;
  r.pattern = 0xFFFF;
  r.patternScale = 1;
  r.skyType = r.sideCount = 0;
  r.orientation = S_OK;
  r.azimuth = r.altitude = r.roll = 0;
  r.fieldOfView = 60;
  return r;
}

// A present style of the stored defaults: the material defaults, whose edge
// line is mid grey (128/255, which gives 0x808080 as well).
StyleRead Present(const std::u16string& name, SHORT type) {
  StyleRead r = Defaults();
  r.exists = VARIANT_TRUE;
  r.type = type;
  r.name = name;
  r.described = (type != 0);
  return r;
}

void ExpectTexture(const TextureRead& got, const TextureRead& want, bool transparency) {
  EXPECT_EQ(got.file, want.file);
  EXPECT_EQ(got.units, want.units);
  EXPECT_EQ(got.rotation, want.rotation);
  EXPECT_EQ(got.scaleX, want.scaleX);
  EXPECT_EQ(got.scaleY, want.scaleY);
  EXPECT_EQ(got.offsetX, want.offsetX);
  EXPECT_EQ(got.offsetY, want.offsetY);
  EXPECT_EQ(got.weight, want.weight);
  EXPECT_EQ(got.mirror, want.mirror);
  if (!transparency) return;
  EXPECT_EQ(got.transBG, want.transBG);
  EXPECT_EQ(got.transColor, want.transColor);
}

void ExpectStyle(const StyleRead& got, const StyleRead& want) {
  EXPECT_EQ(got.exists, want.exists);
  EXPECT_EQ(got.type, want.type);
  EXPECT_EQ(got.name, want.name);
  EXPECT_EQ(got.described, want.described);
  EXPECT_EQ(got.diffuse, want.diffuse);
  EXPECT_EQ(got.specular, want.specular);
  EXPECT_EQ(got.ambient, want.ambient);
  EXPECT_EQ(got.emission, want.emission);
  EXPECT_EQ(got.shininess, want.shininess);
  EXPECT_EQ(got.alpha, want.alpha);
  EXPECT_EQ(got.reflectivity, want.reflectivity);
  EXPECT_EQ(got.refraction, want.refraction);
  EXPECT_EQ(got.shadows, want.shadows);
  {
    SCOPED_TRACE("texture");
    ExpectTexture(got.texture, want.texture, true);
  }
  {
    SCOPED_TRACE("bump map");
    ExpectTexture(got.bump, want.bump, false);
  }
  EXPECT_EQ(got.wireColor, want.wireColor);
  EXPECT_EQ(got.wireWidth, want.wireWidth);
  EXPECT_EQ(got.pattern, want.pattern);
  EXPECT_EQ(got.patternScale, want.patternScale);
  EXPECT_EQ(got.skyType, want.skyType);
  EXPECT_EQ(got.sideCount, want.sideCount);
  EXPECT_EQ(got.sides, want.sides);
  EXPECT_EQ(got.orientation, want.orientation);
  if (want.orientation != S_OK) return;
  EXPECT_NEAR(got.azimuth, want.azimuth, 1e-4);
  EXPECT_NEAR(got.altitude, want.altitude, 1e-4);
  EXPECT_NEAR(got.roll, want.roll, 1e-4);
  EXPECT_EQ(got.fieldOfView, want.fieldOfView);
}

// The document of the main table: materials with a texture and bump maps,
// a view style with fog and lights, a skybox of each kind, a style outside
// every group.
StyleDocument MainDocument() {
  StyleDocument document;
  StyleAttributeSet& oak = document.Add(kOak, "Oak");
  oak.flags = 1 | 0x10000;  // casts no shadow
  oak.diffuse = ColorRGBA(1, 0, 0, 1);
  oak.specular = ColorRGBA(0, 1, 0, 1);
  oak.ambient = ColorRGBA(0, 0, 1, 1);
  oak.emission = ColorRGBA(0.5f, 0.5f, 0.5f, 1);
  oak.shininess = 0.25f;
  oak.transparency = 0.25f;
  oak.reflectivity = 0.5f;
  oak.refraction = 1.5f;
  oak.edgeLines.width = 2.5f;
  oak.edgeLines.secondWidth = 2.5f;
  oak.edgeLines.pattern = 0x00FF;
  oak.edgeLines.patternScale = 3;
  oak.edgeLines.color = ColorRGBA(0, 0, 0, 1);
  TextureSpec grain;
  grain.file = u"oak.png";
  grain.flags = 0x80 | 0x2 | 0x4;
  grain.scaleU = 2;
  grain.scaleV = 0;  // a stored 0 is given back, not the default 1
  grain.offsetU = 0.25f;
  grain.offsetV = 0.5f;
  grain.rotation = 45;
  grain.weight = 0.75f;
  grain.transparentColor = ColorRGBA(1, 1, 1, 1);
  AddTexture(oak, kComponentTexture, grain);
  TextureSpec firstBump;
  firstBump.file = u"first.png";
  AddTexture(oak, kComponentBumpMap, firstBump);
  TextureSpec bump;  // the last bump map is the one in force
  bump.file = u"bump.png";
  bump.flags = 0x1;
  bump.scaleU = 4;
  bump.weight = 0.125f;
  AddTexture(oak, kComponentBumpMap, bump);

  StyleAttributeSet& foggy = document.Add(kFoggy, "Foggy");
  FogRecord fog;
  fog.type = 2;
  EXPECT_EQ(SetFog(&foggy, &fog), S_OK);
  LightRecord light = {};
  light.SetDoubleAt(LightRecord::kSecondPointOffset, 1.0);
  foggy.lights.SetAtGrow(0, light);
  foggy.lights.SetAtGrow(1, light);

  AddSkybox(document.Add(kBoxSky, "Box sky"), kSkyboxEnvironmentBox,
            {u"front.jpg", u"right.jpg", u"back.jpg", u"left.jpg", u"", u"top.jpg"}, Vector3(1, 0, 0),
            Vector3(0, 0, 1), 75);
  AddSkybox(document.Add(kPictureSky, "Picture sky"), kSkyboxSingleImage, {u"sky.jpg"});
  AddSkybox(document.Add(kSphereSky, "Sphere sky"), kSkyboxSphereMap, {u"dome.jpg"});

  StyleAttributeSet& plain = document.Add(kUngrouped, "");
  plain.diffuse = ColorRGBA(0, 0, 0, 1);
  EXPECT_EQ(SetFog(&plain, &fog), S_OK);
  return document;
}

StyleRead PackedStyle(ULONG id, SHORT type) {
  MaterialRecord material;
  material.DecodeStyleCode(&id);
  char name[16];
  std::snprintf(name, sizeof(name), "0x%8.8x", unsigned(id));
  StyleRead r = Present(vnf_test::Utf16(name), type);
  r.diffuse = r.ambient = LONG(material.diffuse.ToColorRef());
  r.shininess = material.shininess;
  r.reflectivity = material.reflectivity;
  r.refraction = material.refraction;
  r.wireColor = LONG(material.edgeLines.color.ToColorRef());
  return r;
}

std::vector<std::pair<ULONG, StyleRead>> MainTable() {
  std::vector<std::pair<ULONG, StyleRead>> rows;
  StyleRead oak = Present(u"Oak", 1);
  oak.diffuse = 0x0000FF;
  oak.specular = 0x00FF00;
  oak.ambient = 0xFF0000;
  oak.emission = 0x7F7F7F;  // 127.5 truncated
  oak.shininess = 0.25f;
  oak.alpha = 0.75f;
  oak.reflectivity = 0.5f;
  oak.refraction = 1.5f;
  oak.shadows = 2;
  oak.texture = {u"oak.png", 1, 45, 2, 0, 0.25f, 0.5f, 0.75f, 2, VARIANT_TRUE, 0xFFFFFF};
  oak.bump.file = u"bump.png";
  oak.bump.mirror = 1;
  oak.bump.scaleX = 4;
  oak.bump.weight = 0.125f;
  oak.wireColor = 0;
  oak.wireWidth = 2.5f;
  oak.pattern = 0x00FF;
  oak.patternScale = 3;
  rows.push_back({kOak, oak});

  rows.push_back({kFoggy, Present(u"Foggy", 2)});

  StyleRead box = Present(u"Box sky", 1);
  box.skyType = 3;
  box.sideCount = 6;
  box.sides = {u"front.jpg", u"right.jpg", u"back.jpg", u"left.jpg", u"(null)", u"top.jpg"};
  box.azimuth = -90;
  box.altitude = 0;
  box.roll = 0;
  box.fieldOfView = 75;
  rows.push_back({kBoxSky, box});

  StyleRead picture = Present(u"Picture sky", 1);
  picture.skyType = 2;
  picture.sideCount = 1;
  picture.sides = {u"sky.jpg"};
  picture.orientation = E_INVALIDARG;
  rows.push_back({kPictureSky, picture});

  StyleRead sphere = Present(u"Sphere sky", 1);
  sphere.skyType = 1;
  sphere.sideCount = 1;
  sphere.sides = {u"dome.jpg"};
  sphere.orientation = E_INVALIDARG;
  rows.push_back({kSphereSky, sphere});

  // Present but in no group: no type and no description, an empty name.
  StyleRead plain = Present(u"", 0);
  plain.diffuse = 0;
  rows.push_back({kUngrouped, plain});

  rows.push_back({kPacked, PackedStyle(kPacked, 0)});
  rows.push_back({kPackedGrouped, PackedStyle(kPackedGrouped, 1)});
  rows.push_back({kAbsentGrouped, Defaults()});
  rows.push_back({kAbsent, Defaults()});
  rows.push_back({0, Defaults()});
  return rows;
}

TEST_F(StyleLibraryTest, EveryMethodAnswersForPresentAndAbsentStyles) {
  ASSERT_EQ(Open(Write("main.vnd", MainDocument())), S_OK);
  const auto rows = MainTable();
  // In table order, then backwards and each twice, so that every style is
  // read both as a newly selected one and as the current one.
  for (int pass = 0; pass < 2; ++pass) {
    for (size_t k = 0; k < rows.size(); ++k) {
      const auto& row = rows[pass == 0 ? k : rows.size() - 1 - k];
      SCOPED_TRACE(testing::Message() << "id 0x" << std::hex << row.first << " pass " << pass);
      ExpectStyle(ReadStyle(library_, row.first), row.second);
      if (pass == 1) ExpectStyle(ReadStyle(library_, row.first), row.second);
    }
  }
}

// The description is the style's one-line text, converted from ANSI.
TEST_F(StyleLibraryTest, TheDescriptionIsTheOneLineText) {
  ASSERT_EQ(Open(Write("main.vnd", MainDocument())), S_OK);
  Bstr text;
  ASSERT_EQ(library_->get_StyleDescription(kOak, text.Out()), S_OK);
  const std::u16string description = text.Text();
  EXPECT_EQ(description.rfind(u"Diffuse(1,0,0) + Specular(0,1,0) + Ambient(0,0,1)", 0), 0u);
  EXPECT_NE(description.find(u"Texture('oak.png')"), std::u16string::npos);
}

// A style without a description text (present in no group, or absent)
// answers a NULL BSTR, never an empty one.
TEST_F(StyleLibraryTest, AStyleWithoutATextIsDescribedByNull) {
  ASSERT_EQ(Open(Write("main.vnd", MainDocument())), S_OK);
  for (ULONG id : {kUngrouped, kPacked, kAbsent, kAbsentGrouped}) {
    Bstr text("untouched");
    EXPECT_EQ(library_->get_StyleDescription(id, text.Out()), S_OK) << std::hex << id;
    EXPECT_EQ(text.get(), nullptr) << std::hex << id;
  }
}

// A document whose style library stream holds the records given.
void WriteLibraryRecords(const std::string& path, const std::vector<BYTE>& records) {
  vnf_test::ComRef<IStorage> root;
  ASSERT_EQ(StgCreateDocfile(vnf_test::Utf16(path).c_str(), kCreateMode, 0, root.Out()), S_OK);
  vnf_test::ComRef<IStorage> bodies, display, styles;
  ASSERT_EQ(root->CreateStorage(u"BODYSTORE", kCreateMode, 0, 0, bodies.Out()), S_OK);
  ASSERT_EQ(root->CreateStorage(u"Display", kCreateMode, 0, 0, display.Out()), S_OK);
  ASSERT_EQ(display->CreateStorage(u"Styles", kCreateMode, 0, 0, styles.Out()), S_OK);
  vnf_test::ComRef<IStream> library(CreateCompressedStream(styles.Get(), "Library0", TRUE));
  ULONG written = 0;
  ASSERT_EQ(library->Write(records.data(), ULONG(records.size()), &written), S_OK);
  ASSERT_EQ(written, ULONG(records.size()));
  library.Reset();
  ASSERT_EQ(root->Commit(STGC_DEFAULT), S_OK);
}

// The style's record as the library stream holds it; the entry written
// takes the set.
std::vector<BYTE> StyleRecord(ULONG id, const char* name, std::unique_ptr<StyleAttributeSet> set) {
  StyleEntry entry(kStyleFullAttributes, id, name, set.release(), nullptr, 0);
  vnf_test::MemoryStream stream;
  EXPECT_EQ(WriteStyleEntry(&entry, stream), S_OK);
  return stream.Bytes();
}

// A texture whose record does not load whole keeps its style and the styles
// after it: the style answers the fields read. A has-name word of 2 ends the
// load after the fields, without a file name; a has-image word of 2 ends it
// after the name, which the texture keeps.
TEST_F(StyleLibraryTest, ABrokenTextureKeepsItsStyleAndTheStylesAfterIt) {
  constexpr ULONG kBefore = 0x80000021, kBroken = 0x80000022, kAfter = 0x80000023;
  const struct {
    const char* what;
    std::u16string file;  // the name stored
    bool breaksName;      // has-name 2, else has-image 2
    std::u16string answered;
  } cases[] = {
      {"has-name 2", u"", true, u"(null)"},
      {"has-image 2", u"c:\\gone\\broken.png", false, u"c:\\gone\\broken.png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto before = std::make_unique<StyleAttributeSet>();
    auto broken = std::make_unique<StyleAttributeSet>();
    auto after = std::make_unique<StyleAttributeSet>();
    before->diffuse = ColorRGBA(1, 0, 0, 1);
    TextureSpec stored;
    stored.file = c.file;
    stored.flags = 0x80 | 0x3 | 0x4;
    stored.scaleU = 2;
    stored.scaleV = 3;
    stored.offsetU = 0.25f;
    stored.offsetV = 0.5f;
    stored.rotation = 45;
    stored.weight = 0.75f;
    stored.transparentColor = ColorRGBA(0, 1, 0, 1);
    AddTexture(*broken, kComponentTexture, stored);
    after->diffuse = ColorRGBA(0, 0, 1, 1);
    TextureSpec later;
    later.file = u"after.png";
    AddTexture(*after, kComponentTexture, later);

    std::vector<BYTE> middle = StyleRecord(kBroken, "Broken", std::move(broken));
    // Record header 4, tag, kind and id 12, the name 4 + 12; in the set, the
    // material head and count 116, the component's id and kind 8 and the
    // texture's fields 64: then has-name, the name (a unit count and the
    // units) and has-image.
    const size_t hasName = 4 + 12 + 16 + 116 + 8 + 64;
    const size_t hasImage = hasName + 4 + (c.file.empty() ? 0 : 4 + 2 * c.file.size());
    ASSERT_EQ(middle[hasName], c.file.empty() ? 0 : 1);
    ASSERT_EQ(std::vector<BYTE>(middle.begin() + hasImage, middle.begin() + hasImage + 4), std::vector<BYTE>(4, 0));
    if (c.breaksName) {
      // The load stops after has-name: has-image goes, so that the bytes
      // after it are what the set reads next.
      middle[hasName] = 2;
      middle.erase(middle.begin() + hasImage, middle.begin() + hasImage + 4);
    } else {
      middle[hasImage] = 2;
    }
    vnf_test::RecordBytes records;
    records.Append(StyleRecord(kBefore, "Before", std::move(before))).Append(middle);
    records.Append(StyleRecord(kAfter, "After", std::move(after)));
    const std::string path = scratch_.PathOf("broken.vnd");
    ASSERT_NO_FATAL_FAILURE(WriteLibraryRecords(path, records.bytes()));
    ASSERT_EQ(Open(path), S_OK);

    StyleRead first = Present(u"Before", 1);
    first.diffuse = 0x0000FF;
    StyleRead damaged = Present(u"Broken", 1);
    damaged.texture = {c.answered, 1, 45, 2, 3, 0.25f, 0.5f, 0.75f, 3, VARIANT_TRUE, 0x00FF00};
    StyleRead last = Present(u"After", 1);
    last.diffuse = 0xFF0000;
    last.texture.file = u"after.png";
    for (const auto& row : {std::make_pair(kBefore, first), std::make_pair(kBroken, damaged),
                            std::make_pair(kAfter, last)}) {
      SCOPED_TRACE(testing::Message() << std::hex << row.first);
      ExpectStyle(ReadStyle(library_, row.first), row.second);
    }
  }
}

TEST_F(StyleLibraryTest, OutputsLeftNullAreNotWritten) {
  ASSERT_EQ(Open(Write("main.vnd", MainDocument())), S_OK);
  float scaleY = -1;
  EXPECT_EQ(library_->StyleTexture(kOak, nullptr, nullptr, nullptr, nullptr, &scaleY, nullptr, nullptr, nullptr,
                                   nullptr, nullptr, nullptr),
            S_OK);
  EXPECT_EQ(scaleY, 0.0f);
  float width = -1;
  EXPECT_EQ(library_->StyleWireframe(kAbsent, nullptr, &width, nullptr, nullptr), S_OK);
  EXPECT_EQ(width, 1.0f);
  float fieldOfView = -1;
  EXPECT_EQ(library_->StyleSkyboxOrientation(kBoxSky, nullptr, nullptr, nullptr, &fieldOfView), S_OK);
  EXPECT_EQ(fieldOfView, 75.0f);
}

TEST_F(StyleLibraryTest, SkyboxSidesOutsideTheBoxAreInvalid) {
  ASSERT_EQ(Open(Write("main.vnd", MainDocument())), S_OK);
  struct Case {
    ULONG id;
    INT side;
    HRESULT hr;
    std::u16string file;
  } cases[] = {
      {kBoxSky, 0, E_INVALIDARG, u"(null)"},   {kBoxSky, -1, E_INVALIDARG, u"(null)"},
      {kBoxSky, 7, E_INVALIDARG, u"(null)"},   {kBoxSky, 6, S_OK, u"top.jpg"},
      {kPictureSky, 2, E_INVALIDARG, u"(null)"}, {kOak, 7, S_OK, u"(null)"},
      {kAbsent, 1000, S_OK, u"(null)"},        {kAbsent, 0, E_INVALIDARG, u"(null)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " side " << std::dec << c.side);
    Bstr file;
    EXPECT_EQ(library_->get_StyleSkyboxSideFilename(c.id, c.side, file.Out()), c.hr);
    EXPECT_EQ(file.Text(), c.file);
  }
}

// A direction that is not a unit vector: the azimuth as stored, the
// altitude on the unit vector once the height passes 1.
TEST_F(StyleLibraryTest, SkyboxAltitudeOfALongDirectionIsMeasuredOnItsUnitVector) {
  StyleDocument document;
  struct Case {
    ULONG id;
    Vector3 direction;
    double altitude;
  } cases[] = {
      {0x80000010, Vector3(0, 1, 0), 0},
      {0x80000011, Vector3(0, 0, 2), 90},
      {0x80000012, Vector3(1, 0, 3), std::asin(3 / std::sqrt(10.0)) * kDegrees},
      {0x80000013, Vector3(0, 3, -4), -std::asin(0.8) * kDegrees},
      {0x80000014, Vector3(0, 0.5, 0.5), 30},  // not normalised while |z| <= 1
  };
  for (const Case& c : cases)
    AddSkybox(document.Add(c.id, "sky"), kSkyboxEnvironmentBox, {}, c.direction, Vector3(1, 0, 0));
  ASSERT_EQ(Open(Write("long.vnd", document)), S_OK);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id);
    float azimuth = 0, altitude = 0, roll = 0;
    EXPECT_EQ(library_->StyleSkyboxOrientation(c.id, &azimuth, &altitude, &roll, nullptr), S_OK);
    EXPECT_NEAR(altitude, c.altitude, 1e-4);
    EXPECT_FALSE(std::isnan(roll));
  }
}

// The argument tests come before the open test, in a fixed order; only
// StyleCount answers on a closed object.
TEST_F(StyleLibraryTest, ArgumentErrorsComeBeforeTheClosedObject) {
  VARIANT_BOOL exists = 7;
  EXPECT_EQ(library_->get_StyleExists(kOak, &exists), E_FAIL);
  EXPECT_EQ(exists, VARIANT_FALSE);
  LONG count = 0;
  EXPECT_EQ(library_->get_StyleCount(&count), S_OK);
  EXPECT_EQ(count, 10);

  SHORT s = 5;
  LONG l = 5;
  float f = 5;
  INT i = 5;
  struct Case {
    const char* method;
    HRESULT nullOutputs;
    HRESULT closed;
    std::function<HRESULT(bool)> call;  // with every output NULL, or with all given
  };
  Bstr text;
  const Case cases[] = {
      {"StyleExists", E_POINTER, E_FAIL, [&](bool n) { return library_->get_StyleExists(1, n ? nullptr : &exists); }},
      {"StyleCount", E_POINTER, S_OK, [&](bool n) { return library_->get_StyleCount(n ? nullptr : &l); }},
      {"StyleType", E_POINTER, E_FAIL, [&](bool n) { return library_->get_StyleType(1, n ? nullptr : &s); }},
      {"StyleName", E_POINTER, E_FAIL, [&](bool n) { return library_->get_StyleName(1, n ? nullptr : text.Out()); }},
      {"StyleDescription", E_POINTER, E_FAIL,
       [&](bool n) { return library_->get_StyleDescription(1, n ? nullptr : text.Out()); }},
      {"StyleSurface", E_INVALIDARG, E_FAIL,
       [&](bool n) {
         return n ? library_->StyleSurface(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr)
                  : library_->StyleSurface(1, &l, &l, &l, &l, &f, &f);
       }},
      {"StyleSurfaceEx", E_INVALIDARG, E_FAIL,
       [&](bool n) {
         return n ? library_->StyleSurfaceEx(1, nullptr, nullptr, nullptr) : library_->StyleSurfaceEx(1, &f, &f, &i);
       }},
      {"StyleTexture", E_POINTER, E_FAIL,
       [&](bool n) {
         return n ? library_->StyleTexture(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr, nullptr, nullptr)
                  : library_->StyleTexture(1, text.Out(), &i, &f, &f, &f, &f, &f, &f, &i, &exists, &l);
       }},
      {"StyleBumpmap", E_POINTER, E_FAIL,
       [&](bool n) {
         return n ? library_->StyleBumpmap(1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                           nullptr)
                  : library_->StyleBumpmap(1, text.Out(), &i, &f, &f, &f, &f, &f, &f, &i);
       }},
      {"StyleWireframe", E_INVALIDARG, E_FAIL,
       [&](bool n) {
         return n ? library_->StyleWireframe(1, nullptr, nullptr, nullptr, nullptr)
                  : library_->StyleWireframe(1, &l, &f, &l, &l);
       }},
      {"StyleSkyboxType", E_POINTER, E_FAIL,
       [&](bool n) { return library_->get_StyleSkyboxType(1, n ? nullptr : &s); }},
      {"StyleSkyboxSideCount", E_POINTER, E_FAIL,
       [&](bool n) { return library_->get_StyleSkyboxSideCount(1, n ? nullptr : &s); }},
      {"StyleSkyboxSideFilename", E_POINTER, E_FAIL,
       [&](bool n) { return library_->get_StyleSkyboxSideFilename(1, 1, n ? nullptr : text.Out()); }},
      {"StyleSkyboxOrientation", E_INVALIDARG, E_FAIL,
       [&](bool n) {
         return n ? library_->StyleSkyboxOrientation(1, nullptr, nullptr, nullptr, nullptr)
                  : library_->StyleSkyboxOrientation(1, &f, &f, &f, &f);
       }},
  };
  const std::string path = Write("main.vnd", MainDocument());
  for (int state = 0; state < 2; ++state) {
    // A new object, then one whose document was opened and closed.
    if (state == 1) {
      ASSERT_EQ(Open(path), S_OK);
      ASSERT_EQ(library_->Close(), S_OK);
    }
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.method << " state " << state);
      EXPECT_EQ(c.call(true), c.nullOutputs);
      EXPECT_EQ(c.call(false), c.closed);
    }
  }
  // The side is tested before the open state too.
  EXPECT_EQ(library_->get_StyleSkyboxSideFilename(1, 0, text.Out()), E_INVALIDARG);
  EXPECT_EQ(library_->Close(), E_FAIL);
}

TEST_F(StyleLibraryTest, OpenFailuresLeaveTheObjectClosed) {
  const std::string path = Write("main.vnd", MainDocument());
  VARIANT_BOOL exists = 0;
  struct Case {
    const char* what;
    std::string name;  // "" with a NULL BSTR below
    bool nullName;
    HRESULT hr;
  } cases[] = {
      {"NULL name", "", true, E_INVALIDARG},
      {"empty name", "", false, E_INVALIDARG},
      {"missing file", scratch_.PathOf("missing.vnd"), false, E_FAIL},
      {"not a compound file", scratch_.Write("text.vnd", "plain text"), false, E_FAIL},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(Open(path), S_OK);
    EXPECT_EQ(c.nullName ? library_->Open(nullptr) : Open(c.name), c.hr);
    EXPECT_EQ(library_->get_StyleExists(kOak, &exists), E_FAIL);
    EXPECT_EQ(library_->Close(), E_FAIL);
  }
}

// The name passes through ANSI text, so a path with a character outside the
// ANSI code page does not open, even when the file is there, and never opens
// the file that its '?' replacement would name.
TEST_F(StyleLibraryTest, APathOutsideTheAnsiCodePageDoesNotOpen) {
  const std::string ansi = Write("caf\xC3\xA9.vnd", MainDocument());
  EXPECT_EQ(Open(ansi), S_OK);
  const std::string wide = Write("\xE6\x96\x87.vnd", MainDocument());
  EXPECT_EQ(Open(wide), E_FAIL);
  Write("?.vnd", MainDocument());
  EXPECT_EQ(Open(wide), E_FAIL);
  VARIANT_BOOL exists = 0;
  EXPECT_EQ(library_->get_StyleExists(kOak, &exists), E_FAIL);
}

TEST_F(StyleLibraryTest, ADocumentWithoutStylesHasOnlyPackedStyles) {
  ASSERT_EQ(Open(Write("bare.vnd", MainDocument(), false)), S_OK);
  ExpectStyle(ReadStyle(library_, kOak), Defaults());
  ExpectStyle(ReadStyle(library_, kPackedGrouped), PackedStyle(kPackedGrouped, 1));
}

// The current style belongs to the document it came from: a second Open
// answers from the second document, or with the defaults.
TEST_F(StyleLibraryTest, ASecondDocumentNeverShowsTheFirstOnesCurrentStyle) {
  StyleDocument first, second, third;
  first.Add(kOak, "Oak").diffuse = ColorRGBA(1, 0, 0, 1);
  second.Add(kOak, "Birch").diffuse = ColorRGBA(0, 1, 0, 1);
  third.Add(kFoggy, "Other");
  const std::string paths[3] = {Write("first.vnd", first), Write("second.vnd", second), Write("third.vnd", third)};
  const std::u16string names[3] = {u"Oak", u"Birch", u"(null)"};
  const LONG diffuse[3] = {0x0000FF, 0x00FF00, 0xFFFFFF};
  for (int round = 0; round < 2; ++round) {
    for (int d = 0; d < 3; ++d) {
      SCOPED_TRACE(testing::Message() << "document " << d << " round " << round);
      ASSERT_EQ(Open(paths[d]), S_OK);
      Bstr name;
      LONG colour = -1;
      EXPECT_EQ(library_->get_StyleName(kOak, name.Out()), S_OK);
      EXPECT_EQ(library_->StyleSurface(kOak, &colour, nullptr, nullptr, nullptr, nullptr, nullptr), S_OK);
      EXPECT_EQ(name.Text(), names[d]);
      EXPECT_EQ(colour, diffuse[d]);
      // Every other round the document is closed before the next Open.
      if (round == 1) {
        EXPECT_EQ(library_->Close(), S_OK);
      }
    }
  }
}

TEST_F(StyleLibraryTest, InterfacesAndErrorInfo) {
  void* p = nullptr;
  EXPECT_EQ(library_->QueryInterface(IID_IStyleLibrary, &p), S_OK);
  EXPECT_EQ(p, static_cast<IStyleLibrary*>(library_));
  static_cast<IUnknown*>(p)->Release();
  EXPECT_EQ(library_->QueryInterface(IID_IDispatch, &p), S_OK);
  EXPECT_EQ(p, static_cast<IStyleLibrary*>(library_));
  static_cast<IUnknown*>(p)->Release();
  ASSERT_EQ(library_->QueryInterface(IID_ISupportErrorInfo, &p), S_OK);
  ISupportErrorInfo* errorInfo = static_cast<ISupportErrorInfo*>(p);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IStyleLibrary), S_OK);
  EXPECT_EQ(errorInfo->InterfaceSupportsErrorInfo(IID_IDispatch), S_FALSE);
  // Released through the second interface: one count for the object.
  EXPECT_EQ(errorInfo->Release(), 1u);
  EXPECT_EQ(library_->QueryInterface(IID_IStream, &p), E_NOINTERFACE);
  EXPECT_EQ(p, nullptr);
  UINT count = 0;
  EXPECT_EQ(library_->GetTypeInfoCount(&count), S_OK);
  EXPECT_EQ(count, 1u);
  // Late binding needs the registered type library, which this process
  // has not registered.
  ITypeInfo* info = nullptr;
  EXPECT_EQ(library_->GetTypeInfo(0, 0x409, &info), TYPE_E_LIBNOTREGISTERED);
}

// The group rule on answer records, with and without bit 31, for each kind.
TEST(StyleLibraryGroups, IsStyleInfoOfKindFollowsTheGroupRule) {
  StyleAttributeSet plain, viewSet;
  viewSet.hiddenLines.pattern = 0x00FF;
  StyleAttributeSet dashed;
  dashed.hiddenLines.pattern = 0xF0F0;
  struct Case {
    ULONG id;
    ULONG kind;
    const StyleAttributeSet* set;
    ULONG group;
    BOOL member;
  } cases[] = {
      {0x80000001, 4, &plain, 5, TRUE},   {0x80000001, 4, &plain, 1, TRUE},   {0x80000001, 4, &plain, 3, FALSE},
      {0x80000001, 4, &dashed, 6, TRUE},  {0x80000001, 4, &viewSet, 5, FALSE}, {0x80000001, 4, &viewSet, 2, TRUE},
      {0x80000001, 4, &plain, 4, TRUE},   {0x80000001, 4, &plain, 0, TRUE},   {0x80000001, 7, &plain, 0, FALSE},
      {0x80000001, 9, &plain, 9, TRUE},   {0x80000001, 3, nullptr, 2, TRUE}, {0x80000001, 6, nullptr, 1, TRUE},
      {0x80000001, 4, &plain, 7, FALSE},  {0x00000001, 4, &plain, 5, FALSE}, {0x00000001, 4, &plain, 4, FALSE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.id << " kind " << c.kind << " group " << c.group);
    StyleInfo info = {};
    info.documentId = c.id;
    info.kind = c.kind;
    info.payload = const_cast<StyleAttributeSet*>(c.set);
    EXPECT_EQ(StyleLibrary::IsStyleInfoOfKind(&info, c.group), c.member);
  }
  EXPECT_EQ(StyleLibrary::IsStyleInfoOfKind(nullptr, 0), FALSE);
}

// A shortage anywhere in a method, through any allocator (a packed code's
// style is made when it is first asked for), gives E_OUTOFMEMORY or the full
// answer, never S_OK with less; once memory is back the object answers as
// before. (A shortage in Open: the sweep of a whole read below.)
TEST_F(StyleLibraryTest, AShortageAnswersOutOfMemory) {
  const std::string path = Write("main.vnd", MainDocument());
  const auto rows = MainTable();
  long k = 0;
  for (;; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
    ASSERT_EQ(Open(path), S_OK);
    vnf_test::AllocationShortage shortage(k);
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << std::hex << row.first);
      VARIANT_BOOL exists = 7;
      Bstr name;
      LONG colour = -1;
      const HRESULT existed = shortage.Run([&] { return library_->get_StyleExists(row.first, &exists); });
      const HRESULT named = shortage.Run([&] { return library_->get_StyleName(row.first, name.Out()); });
      const HRESULT surfaced = shortage.Run(
          [&] { return library_->StyleSurface(row.first, &colour, nullptr, nullptr, nullptr, nullptr, nullptr); });
      if (existed != E_OUTOFMEMORY) {
        EXPECT_EQ(existed, S_OK) << std::hex << existed;
        EXPECT_EQ(exists, row.second.exists);
      }
      if (named != E_OUTOFMEMORY) {
        EXPECT_EQ(named, S_OK) << std::hex << named;
        EXPECT_EQ(name.Text(), row.second.name);
      }
      if (surfaced != E_OUTOFMEMORY) {
        EXPECT_EQ(surfaced, S_OK) << std::hex << surfaced;
        EXPECT_EQ(colour, row.second.diffuse);
      }
    }
    if (!shortage.Spent()) break;
  }
  // The sweep went through the packed codes' styles, made in the methods.
  EXPECT_GT(k, 10);
  for (const auto& row : rows)
    if (row.first == kOak || row.first == kPackedGrouped) ExpectStyle(ReadStyle(library_, row.first), row.second);
}

// Every answer of a whole read, in order, with the result of every call:
// Open, then for each id every method (each side of a skybox), StyleCount
// and Close. Each call runs through the shortage, and one that answers
// E_OUTOFMEMORY is made again.
struct WholeRead {
  std::vector<double> numbers;
  std::vector<std::u16string> texts;
};

WholeRead ReadUnderShortage(IStyleLibrary* library, BSTR path, const std::vector<ULONG>& ids,
                            vnf_test::AllocationShortage& shortage) {
  WholeRead read;
  auto call = [&](auto&& method) {
    const HRESULT hr = shortage.RunAndRetry(method);
    read.numbers.push_back(double(hr));
    return hr;
  };
  auto text = [&](auto&& method) {
    Bstr out;
    call([&] { return method(out.Out()); });
    read.texts.push_back(out.Text());
  };
  auto numbers = [&](std::initializer_list<double> values) { read.numbers.insert(read.numbers.end(), values); };
  if (FAILED(call([&] { return library->Open(path); }))) return read;
  for (ULONG id : ids) {
    VARIANT_BOOL exists = 7;
    SHORT type = -1;
    call([&] { return library->get_StyleExists(id, &exists); });
    call([&] { return library->get_StyleType(id, &type); });
    numbers({double(exists), double(type)});
    text([&](BSTR* out) { return library->get_StyleName(id, out); });
    text([&](BSTR* out) { return library->get_StyleDescription(id, out); });
    LONG colours[4] = {};
    float surface[2] = {};
    call([&] {
      return library->StyleSurface(id, &colours[0], &colours[1], &colours[2], &colours[3], &surface[0], &surface[1]);
    });
    float extra[2] = {};
    INT shadows = -1;
    call([&] { return library->StyleSurfaceEx(id, &extra[0], &extra[1], &shadows); });
    numbers({double(colours[0]), double(colours[1]), double(colours[2]), double(colours[3]), surface[0], surface[1],
             extra[0], extra[1], double(shadows)});
    for (bool bump : {false, true}) {
      INT units = -1, mirror = -1;
      float f[7] = {};
      VARIANT_BOOL transBG = 7;
      LONG transColor = -1;
      text([&](BSTR* out) {
        return bump ? library->StyleBumpmap(id, out, &units, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &mirror)
                    : library->StyleTexture(id, out, &units, &f[0], &f[1], &f[2], &f[3], &f[4], &f[5], &mirror,
                                            &transBG, &transColor);
      });
      numbers({double(units), f[0], f[1], f[2], f[3], f[4], f[5], double(mirror), double(transBG), double(transColor)});
    }
    LONG wire[3] = {};
    float width = 0;
    call([&] { return library->StyleWireframe(id, &wire[0], &width, &wire[1], &wire[2]); });
    SHORT skyType = -1, sides = -1;
    call([&] { return library->get_StyleSkyboxType(id, &skyType); });
    call([&] { return library->get_StyleSkyboxSideCount(id, &sides); });
    numbers({double(wire[0]), width, double(wire[1]), double(wire[2]), double(skyType), double(sides)});
    for (INT side = 1; side <= sides; ++side)
      text([&](BSTR* out) { return library->get_StyleSkyboxSideFilename(id, side, out); });
    float angles[4] = {};
    call([&] { return library->StyleSkyboxOrientation(id, &angles[0], &angles[1], &angles[2], &angles[3]); });
    numbers({angles[0], angles[1], angles[2], angles[3]});
  }
  LONG count = 0;
  call([&] { return library->get_StyleCount(&count); });
  call([&] { return library->Close(); });
  return read;
}

// A shortage anywhere in a whole read, through any allocator, is answered
// E_OUTOFMEMORY by the call it hits, and that call made again gives its
// full answer: no k gives S_OK with less. The ids: a material with a
// texture and bump maps, a box skybox, a packed code made on demand, one
// absent. The images exist where the styles name them but for the bump
// map, which the image search finds in the ImagePath folder, set once the
// document is written: a search that reached the folders of the
// installation and the system's search path would list far more than the
// rest of the read.
TEST_F(StyleLibraryTest, EveryAllocationOfAWholeReadCanFailAndIsReported) {
  auto image = [&](const std::string& name) { return vnf_test::Utf16(scratch_.Write(name, "image")); };
  StyleDocument document;
  StyleAttributeSet& oak = document.Add(kOak, "Oak");
  TextureSpec grain;
  grain.file = image("oak.png");
  grain.scaleU = 2;
  AddTexture(oak, kComponentTexture, grain);
  TextureSpec bump;
  bump.file = u"moved/bump.png";
  AddTexture(oak, kComponentBumpMap, bump);
  AddSkybox(document.Add(kBoxSky, "Box sky"), kSkyboxEnvironmentBox,
            {image("front.jpg"), image("right.jpg"), image("back.jpg"), image("left.jpg"), u"", image("top.jpg")},
            Vector3(1, 0, 0));
  const Bstr path(Write("sweep.vnd", document));
  image("bump.png");
  const vnf_test::RegistryKeyGuard render(HKEY_CURRENT_USER, kRenderKey);
  const std::string folder = scratch_.PathOf("");
  ASSERT_EQ(StoreValue(HKEY_CURRENT_USER, kRenderKey, "ImagePath", REG_SZ,
                       std::vector<BYTE>(folder.c_str(), folder.c_str() + folder.size() + 1)),
            ERROR_SUCCESS);
  const std::vector<ULONG> ids = {kOak, kBoxSky, kPackedGrouped, kAbsentGrouped};
  WholeRead expected;
  {
    vnf_test::AllocationShortage none(-1);
    expected = ReadUnderShortage(library_, path.get(), ids, none);
  }
  ASSERT_EQ(expected.texts.size(), 4 * 4u + 6);
  EXPECT_EQ(expected.texts[0], u"Oak");
  EXPECT_NE(expected.texts[3].find(u"bump.png"), std::u16string::npos);
  EXPECT_NE(expected.texts[3], bump.file);
  long k = 0;
  for (;; ++k) {
    SCOPED_TRACE(testing::Message() << "allocation " << k << " fails");
    vnf_test::AllocationShortage shortage(k);
    const WholeRead read = ReadUnderShortage(library_, path.get(), ids, shortage);
    if (!shortage.Spent()) break;
    ASSERT_EQ(read.numbers, expected.numbers) << shortage.shortages() << " calls answered E_OUTOFMEMORY";
    ASSERT_EQ(read.texts, expected.texts) << shortage.shortages() << " calls answered E_OUTOFMEMORY";
  }
  // The read allocates: the sweep went through it.
  EXPECT_GT(k, 100);
}

}  // namespace
}  // namespace vnf_style_test
