/*
 * Tests how StyleComponent and SkyboxRecord are saved, loaded, compared and copied. SavedBytes
 * writes a record and returns its bytes, LoadFrom reads bytes into a record and returns the
 * result, and RecordBytes builds the expected bytes field by field. A skybox is written as its
 * kind, then six sides for an environment box or one side otherwise, then six doubles of direction
 * and up, then a float field of view. Of the kinds tested, gradient and external components save
 * only their id and kind and report E_UNEXPECTED.
 */
#include "services/obrant/styles/style_component.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "services/obrant/styles/gradient_record.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/texture_map_record.h"
#include "tests/services/obrant/stream_fixture.h"
#include "tests/services/obrant/styles/style_stream_fixture.h"
#include "tests/support/record_bytes.h"

namespace {

using vnf_test::DefaultTextureFields;
using vnf_test::LoadFrom;
using vnf_test::MemoryStream;
using vnf_test::RecordBytes;
using vnf_test::SavedBytes;

// Each side named after its index, with its own weight.
std::unique_ptr<SkyboxRecord> MakeSkybox(ULONG kind) {
  std::unique_ptr<SkyboxRecord> skybox(new SkyboxRecord);
  skybox->kind = kind;
  const char16_t* names[] = {u"front.bmp", u"right.bmp", u"back.bmp", u"left.bmp", u"bottom.bmp", u"top.bmp"};
  for (int i = 0; i < SkyboxRecord::kSides; ++i) {
    skybox->sides[i].SetFileName(names[i]);
    // Sides get distinct names and weights 0.5, 1.5 up to 5.5, so a side loaded into the wrong
    // slot fails the comparison.
    skybox->sides[i].weight = 0.5f + float(i);
  }
  skybox->direction[0] = 1.0;
  skybox->direction[1] = 0.0;
  // Only direction[0] and up[2] are set, yet the saved doubles read 1, 0, 0 then 0, 0, -1, so the
  // other coordinates start at 0.
  skybox->up[2] = -1.0;
  skybox->fieldOfView = 60.0f;
  return skybox;
}

std::unique_ptr<StyleComponent> Texture(ULONG id, const char16_t* name) {
  TextureMapRecord* record = new TextureMapRecord;
  record->SetFileName(name);
  return std::unique_ptr<StyleComponent>(new StyleComponent(id, kComponentTextureMap, record));
}

TEST(SkyboxRecord, EnvironmentBoxKeepsSixSidesAndSingleImageOne) {
  for (ULONG kind : {ULONG(kSkyboxEnvironmentBox), ULONG(kSkyboxSingleImage), ULONG(kSkyboxSphereMap)}) {
    std::unique_ptr<SkyboxRecord> skybox = MakeSkybox(kind);
    const std::vector<BYTE> bytes = SavedBytes(*skybox);

    RecordBytes expected;
    expected.U32(kind);
    // Only an environment box stores all six sides; a single image or a sphere map stores side 0
    // alone.
    const int stored = kind == kSkyboxEnvironmentBox ? 6 : 1;
    for (int i = 0; i < stored; ++i) expected.Append(SavedBytes(skybox->sides[i]));
    // Direction is written first, then up.
    for (double value : {1.0, 0.0, 0.0, 0.0, 0.0, -1.0}) expected.F64(value);
    expected.F32(60.0f);
    EXPECT_EQ(expected.bytes(), bytes) << kind;

    SkyboxRecord loaded;
    ASSERT_EQ(S_OK, LoadFrom(&loaded, bytes));
    // Sides not stored come back as defaults, so only a box equals its source.
    EXPECT_EQ(kind == kSkyboxEnvironmentBox, bool(loaded.IsEqual(*skybox))) << kind;
    EXPECT_TRUE(loaded.sides[0].IsEqual(skybox->sides[0]));
    if (kind != kSkyboxEnvironmentBox) {
      EXPECT_TRUE(loaded.sides[5].IsEqual(TextureMapRecord()));
      // Once sides 1 to 5 of the source are reset to defaults, the source matches what was loaded,
      // so the load left those sides at their defaults.
      for (int i = 1; i < SkyboxRecord::kSides; ++i) skybox->sides[i].Release(), skybox->sides[i].SetDefaults();
      EXPECT_TRUE(loaded.IsEqual(*skybox));
    }
  }
}

// A side whose load stops at a has-name word of 2 keeps the fields it read,
// and the sides and orientation after it are read from where it stopped;
// only a stream that ends fails the load.
TEST(SkyboxRecord, AFailedSideIsKeptAndTheLoadReadsOn) {
  RecordBytes bytes;
  bytes.U32(kSkyboxEnvironmentBox);
  DefaultTextureFields(bytes).U32(0).U32(0);
  DefaultTextureFields(bytes, 7).U32(2);  // side 1: has-name 2, nothing after it
  // Each side's second argument becomes its flags, so the loaded flags show which bytes a side
  // read: side 1 reads 7 and side 5 reads 5.
  for (ULONG side = 2; side < ULONG(SkyboxRecord::kSides); ++side) DefaultTextureFields(bytes, side).U32(0).U32(0);
  // Orientation follows side 5 directly. Reading direction[0] as 1 and the field of view as 60
  // shows the load went on from the right byte after side 1 stopped.
  bytes.F64(1).F64(0).F64(0).F64(0).F64(0).F64(1).F32(60.0f);
  SkyboxRecord skybox;
  EXPECT_EQ(S_OK, LoadFrom(&skybox, bytes.bytes()));
  EXPECT_EQ(7u, skybox.sides[1].flags);
  EXPECT_EQ(nullptr, skybox.sides[1].fileName);
  EXPECT_EQ(5u, skybox.sides[5].flags);
  EXPECT_EQ(1.0, skybox.direction[0]);
  EXPECT_EQ(60.0f, skybox.fieldOfView);

  // The orientation takes 6 × 8 + 4 = 52 bytes, so cutting 80 ends the stream inside side 5, and
  // that load fails.
  const std::vector<BYTE> cut(bytes.bytes().begin(), bytes.bytes().end() - 80);
  SkyboxRecord partial;
  EXPECT_EQ(E_FAIL, LoadFrom(&partial, cut));
}

TEST(SkyboxRecord, AssignCopiesSidesOrientationAndExtraRecords) {
  std::unique_ptr<SkyboxRecord> source = MakeSkybox(kSkyboxEnvironmentBox);
  // The source has only extraRecord1 and the target only extraRecord2, so the copy must bring one
  // over and drop the other.
  source->extraRecord1 = new TextureMapRecord;
  source->extraRecord1->SetFileName(u"extra.bmp");
  SkyboxRecord target;
  target.extraRecord2 = new TextureMapRecord;
  ASSERT_EQ(S_OK, target.CopyConstruct(*source));
  EXPECT_TRUE(target.IsEqual(*source));
  ASSERT_NE(nullptr, target.extraRecord1);
  EXPECT_TRUE(target.extraRecord1->IsEqual(*source->extraRecord1));
  EXPECT_EQ(nullptr, target.extraRecord2);

  // Orientation within the tolerance of 1e-10.
  target.direction[0] += 1e-11;
  EXPECT_TRUE(target.IsEqual(*source));
  // up[1] is 0 in the source, so 1e-9 is ten times the tolerance.
  target.up[1] = 1e-9;
  EXPECT_FALSE(target.IsEqual(*source));
}

TEST(StyleComponent, RoundTripsOfEachKind) {
  struct Case {
    const char* what;
    std::unique_ptr<StyleComponent> component;
    HRESULT saved;
    size_t bytes;  // 0: not checked
  };
  // Texture-map and skybox components round-trip to an equal component. Gradient and external ones
  // save 8 bytes, only id and kind.
  std::vector<Case> cases;
  cases.push_back({"texture", Texture(kComponentTexture, u"wood.bmp"), S_OK, 0});
  cases.push_back({"bump map", Texture(kComponentBumpMap, u"bump.bmp"), S_OK, 0});
  cases.push_back({"skybox of six sides",
                   std::unique_ptr<StyleComponent>(new StyleComponent(
                       kComponentSkybox, kComponentSkyboxKind, MakeSkybox(kSkyboxEnvironmentBox).release())),
                   S_OK, 0});
  cases.push_back({"gradient",
                   std::unique_ptr<StyleComponent>(
                       new StyleComponent(kComponentSkybox, kComponentGradient, new GradientRecord)),
                   E_UNEXPECTED, 8});
  cases.push_back({"external", std::unique_ptr<StyleComponent>(new StyleComponent(9, kComponentExternal, nullptr)),
                   E_UNEXPECTED, 8});
  for (const Case& c : cases) {
    const std::vector<BYTE> bytes = SavedBytes(*c.component, c.saved);
    if (c.bytes != 0) {
      EXPECT_EQ(c.bytes, bytes.size()) << c.what;
      EXPECT_EQ(RecordBytes().U32(c.component->id()).U32(c.component->kind()).bytes(), bytes) << c.what;
    }
    // The component starts with id 0, kind 0 and no record, so its id and kind after the load come
    // from the bytes, even when the load fails.
    StyleComponent loaded(0, 0, nullptr);
    EXPECT_EQ(c.saved, LoadFrom(&loaded, bytes)) << c.what;
    EXPECT_EQ(c.component->id(), loaded.id()) << c.what;
    EXPECT_EQ(c.component->kind(), loaded.kind()) << c.what;
    if (c.saved == S_OK) {
      EXPECT_TRUE(loaded.IsEqual(*c.component)) << c.what;
    } else {
      // A gradient cannot be read back: it comes without a record.
      EXPECT_EQ(nullptr, loaded.record()) << c.what;
      EXPECT_FALSE(loaded.IsEqual(*c.component)) << c.what;
    }
  }
}

TEST(StyleComponent, SaveReportsAFailedWriteOfTheRecord) {
  std::unique_ptr<StyleComponent> skybox(
      new StyleComponent(kComponentSkybox, kComponentSkyboxKind, MakeSkybox(kSkyboxEnvironmentBox).release()));
  const size_t total = SavedBytes(*skybox).size();
  // The budgets run from 0 to one byte short of the whole record. They cut the write at the id, at
  // the kind, at the record's start and inside the record, and each must report STG_E_MEDIUMFULL.
  for (size_t budget : {size_t(0), size_t(4), size_t(8), size_t(100), total / 2, total - 1}) {
    vnf_test::ByteStream* stream = new vnf_test::ByteStream;
    stream->FailWritesAfter((long long)budget);
    EXPECT_EQ(STG_E_MEDIUMFULL, skybox->Save(stream)) << budget;
    // The stream is made with new and let go with Release, not delete.
    stream->Release();
  }
}

TEST(StyleComponent, EqualityByKind) {
  GradientRecord* red = new GradientRecord;
  red->colour1 = ColorRGBA(1.0f, 0.0f, 0.0f, 1.0f);
  StyleComponent a(kComponentSkybox, kComponentGradient, new GradientRecord);
  StyleComponent b(kComponentSkybox, kComponentGradient, new GradientRecord);
  StyleComponent c(kComponentSkybox, kComponentGradient, red);
  StyleComponent external1(kComponentSkybox, kComponentExternal, nullptr);
  StyleComponent external2(kComponentSkybox, kComponentExternal, nullptr);
  StyleComponent bare(kComponentTexture, kComponentTextureMap, nullptr);
  std::unique_ptr<StyleComponent> texture = Texture(kComponentTexture, u"a.bmp");
  std::unique_ptr<StyleComponent> bump = Texture(kComponentBumpMap, u"a.bmp");
  // Two default gradient records match, while the red one differs.
  EXPECT_TRUE(a.IsEqual(b));
  EXPECT_FALSE(a.IsEqual(c));
  // External components, and a texture component without a record, are unequal even to themselves.
  EXPECT_FALSE(external1.IsEqual(external2));
  EXPECT_FALSE(external1.IsEqual(external1));
  EXPECT_FALSE(bare.IsEqual(bare));
  // The same file under a different id is still unequal.
  EXPECT_FALSE(texture->IsEqual(*bump));
  EXPECT_FALSE(texture->IsEqual(bare));
}

TEST(StyleComponent, CloneAndAssignCopyTheRecordByKind) {
  std::unique_ptr<StyleComponent> texture = Texture(kComponentTexture, u"wood.bmp");
  texture->textureMap()->imageBlock = new TextureImageBlock;
  // The clone gets a record of its own that carries the file name but no image block.
  std::unique_ptr<StyleComponent> clone(texture->Clone());
  ASSERT_NE(nullptr, clone);
  EXPECT_NE(texture->record(), clone->record());
  EXPECT_EQ(nullptr, clone->textureMap()->imageBlock);
  EXPECT_EQ(std::u16string(u"wood.bmp"), clone->textureMap()->fileName);

  // Same kind: assigned in place. Other kind: replaced.
  std::unique_ptr<StyleComponent> other = Texture(kComponentBumpMap, u"bump.bmp");
  void* before = other->record();
  // When the kinds match, the record pointer stays and only the contents and the id are taken from
  // the source.
  ASSERT_EQ(S_OK, other->Assign(*texture));
  EXPECT_EQ(before, other->record());
  EXPECT_EQ(ULONG(kComponentTexture), other->id());
  EXPECT_EQ(std::u16string(u"wood.bmp"), other->textureMap()->fileName);

  StyleComponent gradient(kComponentSkybox, kComponentGradient, new GradientRecord);
  // A gradient assigned from a texture takes the texture-map kind and a record copied from it.
  ASSERT_EQ(S_OK, gradient.Assign(*texture));
  EXPECT_EQ(ULONG(kComponentTextureMap), gradient.kind());
  ASSERT_NE(nullptr, gradient.textureMap());
  // The copy received no image block, so the source's block is dropped to make both records hold
  // the same fields when compared.
  delete texture->textureMap()->imageBlock;
  texture->textureMap()->imageBlock = nullptr;
  EXPECT_TRUE(gradient.IsEqual(*texture));

  // External records are never shared.
  StyleComponent external(kComponentSkybox, kComponentExternal, ::operator new(16));
  StyleComponent target(kComponentSkybox, kComponentSkyboxKind, new SkyboxRecord);
  // The external source's record is a raw 16-byte block. Assigning it leaves the target external
  // with no record, and a clone gets none either.
  ASSERT_EQ(S_OK, target.Assign(external));
  EXPECT_EQ(ULONG(kComponentExternal), target.kind());
  EXPECT_EQ(nullptr, target.record());
  std::unique_ptr<StyleComponent> externalClone(external.Clone());
  ASSERT_NE(nullptr, externalClone);
  EXPECT_EQ(nullptr, externalClone->record());
}

}  // namespace
