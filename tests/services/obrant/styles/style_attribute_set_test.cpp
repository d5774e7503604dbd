/*
 * Tests how StyleAttributeSet writes itself to a stream and reads itself back. The tests cover the
 * exact layout of the default set (216 bytes, 120 of them material), round trips and deep copies
 * of a set with every part filled, damaged component records, reader limits and presence words,
 * refusal to write a set the reader would reject, failure on every truncation, and write failures.
 * The small helpers build or cut streams: Written writes and checks the HRESULT, ReadInto reads
 * from a byte vector, FullSet fills every part, DefaultWithTail swaps the end of the default
 * stream, and BrokenTexture builds a record whose load fails partway through. Material flag
 * merging and component removal are checked last.
 */
#include "services/obrant/styles/style_attribute_set.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <memory>
#include <string>
#include <vector>

#include "services/obrant/styles/gradient_record.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/texture_map_record.h"
#include "tests/services/obrant/stream_fixture.h"
#include "tests/services/obrant/styles/style_stream_fixture.h"
#include "tests/support/record_bytes.h"

namespace {

using vnf_test::DefaultTextureFields;
using vnf_test::MemoryStream;
using vnf_test::RecordBytes;
using vnf_test::TrickleStream;

// Uses EXPECT rather than ASSERT, so a wrong HRESULT is reported and the caller still gets the
// bytes. For a refused write these are expected to be empty.
std::vector<BYTE> Written(const StyleAttributeSet& set, HRESULT expected = S_OK) {
  MemoryStream stream;
  EXPECT_EQ(expected, set.WriteAttributes(stream));
  return stream.Bytes();
}

// Returns the reader's HRESULT unchecked so that tests can expect failures as well as S_OK.
HRESULT ReadInto(StyleAttributeSet* set, const std::vector<BYTE>& bytes) {
  MemoryStream stream(bytes);
  return set->ReadAttributes(stream);
}

// Builds a component of kind kComponentTextureMap under the given id, with only the file name set
// on its record.
StyleComponent* Texture(ULONG id, const char16_t* name) {
  TextureMapRecord* record = new TextureMapRecord;
  record->SetFileName(name);
  return new StyleComponent(id, kComponentTextureMap, record);
}

// Names only side 3, so the other sides keep their default fields in the stream.
StyleComponent* Skybox() {
  SkyboxRecord* record = new SkyboxRecord;
  record->sides[3].SetFileName(u"left.bmp");
  return new StyleComponent(kComponentSkybox, kComponentSkyboxKind, record);
}

// Byte i is seed + i, wrapped to a BYTE, so Light(15) has 15 + 127 = 142 at byte 127, which the
// full round trip checks.
LightRecord Light(BYTE seed) {
  LightRecord light;
  for (ULONG i = 0; i < LightRecord::kStreamBytes; ++i) light.bytes[i] = BYTE(seed + i);
  return light;
}

// A failed ASSERT here returns only from this helper, not from the calling test.
void Append(StyleComponentArray* array, StyleComponent* component) {
  ASSERT_TRUE(array->SetAtGrow(array->GetSize(), component));
}

// A set with something in every part.
std::unique_ptr<StyleAttributeSet> FullSet(int lights = 16) {
  // The default of 16 lights is the most the reader accepts, because 17 gives E_UNEXPECTED in
  // ReaderLimits. viewFlags sets the background and fog bits so that both records are written.
  std::unique_ptr<StyleAttributeSet> set(new StyleAttributeSet);
  set->flags = 0x00030005;
  set->edgeLines.width = 2.0f;
  set->diffuse = ColorRGBA(0.5f, 0.25f, 0.125f, 1.0f);
  set->shininess = 0.5f;
  set->refraction = 0.25f;
  Append(&set->components, Texture(kComponentTexture, u"wood.bmp"));
  Append(&set->components, Texture(kComponentBumpMap, u"bump.bmp"));
  Append(&set->components, Skybox());
  set->viewFlags = kViewBackground | kViewFog | 0x10;
  set->hiddenLines.independenceBits = 5;
  set->antialias = 0x302;
  set->transparencyModifier = 0.5f;
  set->lineModifier = 2.0f;
  set->backgroundColour = ColorRGBA(0.0f, 0.0f, 1.0f, 1.0f);
  set->background = Texture(kComponentTexture, u"sky.bmp");
  set->fog = new FogRecord;
  set->fog->type = 2;
  set->fog->end = 100.0f;
  set->viewReflectivity = 0.75f;
  Append(&set->viewComponents, Texture(kComponentTexture, u"view.bmp"));
  Append(&set->viewComponents, Skybox());
  for (int i = 0; i < lights; ++i) set->lights.SetAtGrow(i, Light(BYTE(i)));
  return set;
}

// The default set's stream with the view component count, light block and
// trailer replaced.
std::vector<BYTE> DefaultWithTail(const std::vector<BYTE>& tail) {
  // The last 16 bytes of the default stream are the view count, the light block size, the light
  // count and the trailer. The two presence words before them are kept.
  std::vector<BYTE> bytes = Written(StyleAttributeSet());
  bytes.resize(bytes.size() - 16);
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

// The last 24 bytes of the default set are 0, 0, 0, 4, 0, 0. A light block of 4 is only its count
// word, since each light adds 128 bytes. The first 16 bytes are a U32, two floats and two U16s.
// Reading the stream and writing it again must give the same bytes.
TEST(StyleAttributeSet, DefaultSetIs216Bytes) {
  StyleAttributeSet set;
  const std::vector<BYTE> bytes = Written(set);
  ASSERT_EQ(216u, bytes.size());
  MemoryStream material;
  ASSERT_EQ(S_OK, set.WriteMaterial(material));
  EXPECT_EQ(120u, material.Bytes().size());
  RecordBytes tail;
  tail.U32(0).U32(0).U32(0).U32(4).U32(0).U32(0);  // has-background, has-fog, views, light block, count, trailer
  EXPECT_EQ(tail.bytes(), std::vector<BYTE>(bytes.end() - 24, bytes.end()));
  RecordBytes head;
  head.U32(1).F32(1.0f).F32(1.0f).U16(1).U16(0xFFFF);
  EXPECT_EQ(head.bytes(), std::vector<BYTE>(bytes.begin(), bytes.begin() + 16));

  StyleAttributeSet read;
  ASSERT_EQ(S_OK, ReadInto(&read, bytes));
  EXPECT_EQ(bytes, Written(read));
}

// Rewriting what was read must give the same bytes, and every part must come back. The shareCount
// of a newly read set is 0.
TEST(StyleAttributeSet, RoundTripOfAFullSet) {
  std::unique_ptr<StyleAttributeSet> set = FullSet();
  const std::vector<BYTE> bytes = Written(*set);
  StyleAttributeSet read;
  ASSERT_EQ(S_OK, ReadInto(&read, bytes));
  EXPECT_EQ(bytes, Written(read));
  EXPECT_EQ(3, read.components.GetSize());
  EXPECT_EQ(2, read.viewComponents.GetSize());
  ASSERT_EQ(16, read.lights.GetSize());
  EXPECT_EQ(BYTE(15 + 127), read.lights.GetData()[15].bytes[127]);
  ASSERT_NE(nullptr, read.fog);
  EXPECT_TRUE(read.fog->IsEqual(*set->fog));
  ASSERT_NE(nullptr, read.background);
  EXPECT_TRUE(read.background->IsEqual(*set->background));
  EXPECT_EQ(0u, read.shareCount);

  // Copy is deep and equal in everything stored.
  std::unique_ptr<StyleAttributeSet> copy(StyleAttributeSet::CreateCopy(*set));
  ASSERT_NE(nullptr, copy);
  EXPECT_NE(copy->background, set->background);
  EXPECT_NE(copy->fog, set->fog);
  EXPECT_NE(copy->components.GetAt(0), set->components.GetAt(0));
  EXPECT_EQ(bytes, Written(*copy));
}

// A gradient in the middle gets its kind back but no record. The bump map after it still compares
// equal, which shows the reader stays aligned past the gradient.
TEST(StyleAttributeSet, AGradientAmongTheMaterialComponentsIsKeptWithoutARecord) {
  StyleAttributeSet set;
  Append(&set.components, Texture(kComponentTexture, u"a.bmp"));
  Append(&set.components, new StyleComponent(kComponentSkybox, kComponentGradient, new GradientRecord));
  Append(&set.components, Texture(kComponentBumpMap, u"b.bmp"));
  set.viewReflectivity = 0.5f;
  const std::vector<BYTE> bytes = Written(set);
  StyleAttributeSet read;
  ASSERT_EQ(S_OK, ReadInto(&read, bytes));
  ASSERT_EQ(3, read.components.GetSize());
  EXPECT_EQ(ULONG(kComponentGradient), read.components.GetAt(1)->kind());
  EXPECT_EQ(nullptr, read.components.GetAt(1)->record());
  EXPECT_TRUE(read.components.GetAt(2)->IsEqual(*set.components.GetAt(2)));
  EXPECT_EQ(0.5f, read.viewReflectivity);
}

// A texture record cut after a has-name word of 2: its Load fails 68 bytes
// in, after the fields and the presence word.
std::vector<BYTE> BrokenTexture(ULONG id) {
  // Layout: id and kind (8 bytes), two flag words (8), six floats (24), a four-float colour (16),
  // four words (16), then the has-name word 2. That makes 76 bytes, so the record body after id
  // and kind is 68 bytes, which the skybox case splices in as side 1.
  RecordBytes bytes;
  bytes.U32(id).U32(kComponentTextureMap);
  bytes.U32(0x87).U32(0);  // mirror 3, transparent background, world units
  for (float value : {2.0f, 3.0f, 0.25f, 0.5f, 45.0f, 0.75f}) bytes.F32(value);
  bytes.F32(0.0f).F32(1.0f).F32(0.0f).F32(1.0f);
  return bytes.U32(1).U32(2).U32(3).U32(4).U32(2).bytes();
}

// The fields read before the bad presence word survive, including reserved4 = 4 from the fourth
// word. Neither a name nor an image is read.
void ExpectBrokenTexture(const StyleComponent* component, ULONG id) {
  ASSERT_NE(nullptr, component);
  EXPECT_EQ(id, component->id());
  const TextureMapRecord* record = component->textureMap();
  ASSERT_NE(nullptr, record);
  EXPECT_EQ(0x87u, record->flags);
  EXPECT_EQ(2.0f, record->scaleU);
  EXPECT_EQ(3.0f, record->scaleV);
  EXPECT_EQ(0.25f, record->offsetU);
  EXPECT_EQ(0.5f, record->offsetV);
  EXPECT_EQ(45.0f, record->rotation);
  EXPECT_EQ(0.75f, record->weight);
  EXPECT_TRUE(record->transparentColor.IsEqual(ColorRGBA(0, 1, 0, 1)));
  EXPECT_EQ(4, record->reserved4);
  EXPECT_EQ(nullptr, record->fileName);
  EXPECT_EQ(nullptr, record->imageBlock);
}

// A record that does not load whole costs neither its component nor what
// follows it: the component keeps what its record read, and the set reads
// on after it.
TEST(StyleAttributeSet, ATextureWithABadPresenceWordIsKeptAndTheSetReadsOn) {
  StyleAttributeSet set;
  Append(&set.components, Texture(kComponentTexture, u"a.bmp"));
  Append(&set.components, Skybox());
  set.viewReflectivity = 0.5f;
  set.lights.SetAtGrow(0, Light(9));
  const std::vector<BYTE> whole = Written(set);
  const std::vector<BYTE> first = vnf_test::SavedBytes(*set.components.GetAt(0));
  const std::vector<BYTE> sky = vnf_test::SavedBytes(*set.components.GetAt(1));
  // The component count starts at byte 112, so the components start at 116. A four-byte word
  // follows them and closes the material, giving the + 4.
  const size_t materialEnd = 116 + first.size() + sky.size() + 4;

  // Between the two components, in place of the background, and as side 1
  // of a skybox whose other sides follow as stored.
  RecordBytes material;
  // Rewrites the count as 3 and puts the broken bump map between the two saved components. The
  // closing word is written as 0, and the view part and the rest of the original stream follow.
  material.Raw(whole.data(), 112).U32(3).Append(first).Append(BrokenTexture(kComponentBumpMap)).Append(sky).U32(0);
  material.Raw(whole.data() + materialEnd, whole.size() - materialEnd);
  StyleAttributeSet a;
  ASSERT_EQ(S_OK, ReadInto(&a, material.bytes()));
  ASSERT_EQ(3, a.components.GetSize());
  EXPECT_TRUE(a.components.GetAt(0)->IsEqual(*set.components.GetAt(0)));
  ExpectBrokenTexture(a.components.GetAt(1), kComponentBumpMap);
  EXPECT_TRUE(a.components.GetAt(2)->IsEqual(*set.components.GetAt(1)));
  EXPECT_EQ(0.5f, a.viewReflectivity);
  ASSERT_EQ(1, a.lights.GetSize());
  EXPECT_EQ(BYTE(9 + 127), a.lights.GetData()[0].bytes[127]);

  const std::vector<BYTE> plain = Written(StyleAttributeSet());
  RecordBytes background;
  // Cuts the default stream at its has-background word, sets that word to 1 with a broken texture
  // after it, and then writes the default tail again: has-fog 0, views 0, light block 4, count 0,
  // trailer 0.
  background.Raw(plain.data(), plain.size() - 24).U32(1).Append(BrokenTexture(kComponentTexture));
  background.U32(0).U32(0).U32(4).U32(0).U32(0);
  StyleAttributeSet b;
  ASSERT_EQ(S_OK, ReadInto(&b, background.bytes()));
  ExpectBrokenTexture(b.background, kComponentTexture);

  RecordBytes skybox;
  // Builds one skybox component by hand: side 0 with default fields, side 1 as the 68-byte broken
  // body, sides 2 onward with default fields, then six doubles, a field of view of 60 and a zero
  // word, and finally the default stream from byte 120 on.
  skybox.Raw(plain.data(), 112).U32(1).U32(kComponentSkybox).U32(kComponentSkyboxKind).U32(kSkyboxEnvironmentBox);
  DefaultTextureFields(skybox).U32(0).U32(0);
  skybox.Raw(BrokenTexture(0).data() + 8, 68);
  for (int side = 2; side < SkyboxRecord::kSides; ++side) DefaultTextureFields(skybox, ULONG(side)).U32(0).U32(0);
  skybox.F64(1).F64(0).F64(0).F64(0).F64(0).F64(1).F32(60.0f).U32(0);
  skybox.Raw(plain.data() + 120, plain.size() - 120);
  StyleAttributeSet c;
  ASSERT_EQ(S_OK, ReadInto(&c, skybox.bytes()));
  ASSERT_EQ(1, c.components.GetSize());
  const SkyboxRecord* read = c.components.GetAt(0)->skybox();
  ASSERT_NE(nullptr, read);
  // Side 1 keeps the flags it read, while side 5, the direction and the field of view all come
  // after it. This shows the skybox goes on reading past its broken side.
  EXPECT_EQ(0x87u, read->sides[1].flags);
  EXPECT_EQ(nullptr, read->sides[1].fileName);
  EXPECT_EQ(5u, read->sides[5].flags);
  EXPECT_EQ(1.0, read->direction[0]);
  EXPECT_EQ(60.0f, read->fieldOfView);
}

// Reading on past damaged records still ends where the stream does: a count
// at the cap over a stream of three broken textures reads those three and
// fails, and a stream that ends inside a broken record fails.
TEST(StyleAttributeSet, BrokenRecordsEndWithTheStream) {
  // The count claims the cap but only three records follow. The reader must keep all three, fail,
  // and stop exactly at the end of the stream rather than overrun it.
  const std::vector<BYTE> plain = Written(StyleAttributeSet());
  RecordBytes three;
  three.Raw(plain.data(), 112).U32(kMaxMaterialComponents);
  for (int i = 0; i < 3; ++i) three.Append(BrokenTexture(kComponentTexture));
  TrickleStream stream(three.bytes(), 5);
  StyleAttributeSet set;
  EXPECT_EQ(E_FAIL, set.ReadAttributes(&stream));
  EXPECT_EQ(3, set.components.GetSize());
  EXPECT_EQ(three.size(), stream.position());

  const std::vector<BYTE> broken = BrokenTexture(kComponentTexture);
  // The cuts fall inside the kind word (4), inside the float fields (40), and inside the final
  // has-name word (size - 2).
  for (size_t cut : {size_t(4), size_t(40), broken.size() - 2}) {
    RecordBytes bytes;
    bytes.Raw(plain.data(), 112).U32(1).Raw(broken.data(), cut);
    StyleAttributeSet partial;
    EXPECT_EQ(E_FAIL, ReadInto(&partial, bytes.bytes())) << cut;
  }
}

// Each tail replaces the last 16 bytes of the default stream. At most 4 view components and 16
// lights are accepted. Light block sizes and trailers are accepted up to 0xFFFF and fail at
// 0x10000. A block of 0 carries no count word. A block that claims one light (132 bytes) but holds
// only 100 gives E_UNEXPECTED.
TEST(StyleAttributeSet, ReaderLimits) {
  RecordBytes light;
  light.Fill(LightRecord::kStreamBytes, 7);
  struct Case {
    const char* what;
    std::vector<BYTE> tail;
    HRESULT expected;
  } cases[] = {
      {"5 view components", RecordBytes().U32(5).Fill(64, 0).bytes(), E_UNEXPECTED},
      {"17 lights", RecordBytes().U32(0).U32(17 * 128 + 4).U32(17).Fill(17 * 128 + 4, 0).bytes(), E_UNEXPECTED},
      {"light block 0xFFFF", RecordBytes().U32(0).U32(0xFFFF).U32(1).Append(light.bytes()).U32(0).bytes(), S_OK},
      {"light block 0x10000", RecordBytes().U32(0).U32(0x10000).U32(0).U32(0).bytes(), E_FAIL},
      {"light block 0, no count", RecordBytes().U32(0).U32(0).U32(0).bytes(), S_OK},
      {"trailer 0xFFFF", RecordBytes().U32(0).U32(4).U32(0).U32(0xFFFF).bytes(), S_OK},
      {"trailer 0x10000", RecordBytes().U32(0).U32(4).U32(0).U32(0x10000).bytes(), E_FAIL},
      {"a gradient view component", RecordBytes().U32(1).U32(3).U32(3).U32(4).U32(0).U32(0).bytes(), E_UNEXPECTED},
      {"a light cut short", RecordBytes().U32(0).U32(132).U32(1).Fill(100, 0).bytes(), E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    StyleAttributeSet set;
    EXPECT_EQ(c.expected, ReadInto(&set, DefaultWithTail(c.tail))) << c.what;
  }

  // Presence words.
  std::vector<BYTE> bytes = Written(StyleAttributeSet());
  // The has-background and has-fog words sit 24 and 20 bytes from the end. A value of 2 in either
  // makes the read fail.
  for (size_t at : {bytes.size() - 24, bytes.size() - 20}) {
    std::vector<BYTE> bad = bytes;
    bad[at] = 2;
    StyleAttributeSet set;
    EXPECT_EQ(E_FAIL, ReadInto(&set, bad)) << at;
  }
}

// Each case starts from FullSet, which has 2 view components and 16 lights. A set that
// IsWithinReaderLimits refuses must also make WriteAttributes return E_INVALIDARG and write no
// bytes. A set it accepts must read back with S_OK.
TEST(StyleAttributeSet, ASetTheReaderWouldRefuseIsNeverWritten) {
  struct Case {
    const char* what;
    void (*change)(StyleAttributeSet*);
    BOOL within;
  } cases[] = {
      {"full", [](StyleAttributeSet*) {}, TRUE},
      {"4 view components",
       [](StyleAttributeSet* s) {
         while (s->viewComponents.GetSize() < 4) s->viewComponents.SetAtGrow(s->viewComponents.GetSize(), Skybox());
       },
       TRUE},
      {"5 view components",
       [](StyleAttributeSet* s) {
         while (s->viewComponents.GetSize() < 5) s->viewComponents.SetAtGrow(s->viewComponents.GetSize(), Skybox());
       },
       FALSE},
      {"17 lights", [](StyleAttributeSet* s) { s->lights.SetAtGrow(16, Light(1)); }, FALSE},
      {"a gradient view component",
       [](StyleAttributeSet* s) {
         s->viewComponents.SetAtGrow(2, new StyleComponent(3, kComponentGradient, new GradientRecord));
       },
       FALSE},
  };
  for (const Case& c : cases) {
    std::unique_ptr<StyleAttributeSet> set = FullSet();
    c.change(set.get());
    EXPECT_EQ(c.within, set->IsWithinReaderLimits()) << c.what;
    const std::vector<BYTE> bytes = Written(*set, c.within ? S_OK : E_INVALIDARG);
    if (c.within) {
      StyleAttributeSet read;
      EXPECT_EQ(S_OK, ReadInto(&read, bytes)) << c.what;
    } else {
      EXPECT_TRUE(bytes.empty()) << c.what;
    }
  }
}

TEST(StyleAttributeSet, ADamagedComponentCountFailsFastWithoutAllocating) {
  std::vector<BYTE> bytes = Written(StyleAttributeSet());
  // Both counts must fail before any component is built, so a huge count allocates nothing and the
  // array stays empty.
  for (ULONG count : {0x7FFFFFFFu, kMaxMaterialComponents + 1}) {
    std::vector<BYTE> bad(bytes.begin(), bytes.begin() + 112);
    RecordBytes tail;
    tail.U32(count).U32(kComponentTexture).U32(kComponentTextureMap);
    bad.insert(bad.end(), tail.bytes().begin(), tail.bytes().end());
    TrickleStream stream(bad, 5);
    StyleAttributeSet set;
    EXPECT_EQ(E_FAIL, set.ReadAttributes(&stream)) << count;
    EXPECT_EQ(0, set.components.GetSize());
  }
  // A count within the cap that the stream does not hold stops at the
  // first failed read.
  std::vector<BYTE> shortOne(bytes.begin(), bytes.begin() + 112);
  RecordBytes tail;
  tail.U32(kMaxMaterialComponents).U32(kComponentSkybox).U32(kComponentGradient);
  shortOne.insert(shortOne.end(), tail.bytes().begin(), tail.bytes().end());
  // The count is within the cap, so the gradient is read and kept without a record. Reading the
  // next component then fails, which leaves exactly one component.
  TrickleStream stream(shortOne, 3);
  StyleAttributeSet set;
  EXPECT_EQ(E_FAIL, set.ReadAttributes(&stream));
  EXPECT_EQ(1, set.components.GetSize());
}

TEST(StyleAttributeSet, EveryCutFails) {
  // The names stored in the set do not open, so each load asks the image
  // search, whose last step looks along PATH: left out here, it keeps the
  // thousand loads quick.
  const char* path = getenv("PATH");
  // The old PATH is saved as an empty string when it is unset. The check in the loop is EXPECT, so
  // the restore at the end always runs.
  const std::string savedPath = path != nullptr ? path : "";
  setenv("PATH", "", 1);
  // Two lights keep the stream short enough to read every prefix, from length 0 to one byte short
  // of the whole.
  const std::vector<BYTE> bytes = Written(*FullSet(2));
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    StyleAttributeSet set;
    EXPECT_NE(S_OK, ReadInto(&set, std::vector<BYTE>(bytes.begin(), bytes.begin() + cut))) << cut;
  }
  setenv("PATH", savedPath.c_str(), 1);
}

TEST(StyleAttributeSet, WritersReportTheirFirstFailedWrite) {
  std::unique_ptr<StyleAttributeSet> set = FullSet(1);
  const size_t total = Written(*set).size();
  // Stepping by 37 puts the write failure at many offsets below the full size. Each one must
  // surface as STG_E_MEDIUMFULL and not be hidden by later writes.
  for (size_t budget = 0; budget < total; budget += 37) {
    vnf_test::ByteStream* stream = new vnf_test::ByteStream;
    stream->FailWritesAfter((long long)budget);
    EXPECT_EQ(STG_E_MEDIUMFULL, set->WriteAttributes(stream)) << budget;
    stream->Release();
  }
}

TEST(StyleAttributeSet, CopyMaterialMergesTheFlags) {
  MaterialRecord source;
  source.flags = 0xABCD1234;
  source.components.SetAtGrow(0, Texture(kComponentTexture, u"m.bmp"));
  struct Case {
    ULONG viewFlags;
    ULONG expected;
  } cases[] = {
      {0, 0xABCD5678},
      {kViewAllowOverrides, 0xABCD5634},
  };
  // The high 16 bits always come from the source. With kViewAllowOverrides the low byte also comes
  // from the source: 0x99995678 and 0xABCD1234 give 0xABCD5634, where without it they give
  // 0xABCD5678. The components are copied, not shared.
  for (const Case& c : cases) {
    StyleAttributeSet set;
    set.flags = 0x99995678;
    set.viewFlags = c.viewFlags;
    ASSERT_EQ(S_OK, set.CopyMaterial(source));
    EXPECT_EQ(c.expected, set.flags) << c.viewFlags;
    ASSERT_EQ(1, set.components.GetSize());
    EXPECT_NE(source.components.GetAt(0), set.components.GetAt(0));
  }
}

TEST(StyleAttributeSet, ComponentRemoval) {
  StyleAttributeSet set;
  for (ULONG id = 1; id <= 5; ++id) Append(&set.viewComponents, Texture(id, u"v.bmp"));
  // Removes 2 entries starting at index 1 (ids 2 and 3), which leaves 1, 4, 5, so index 1 now
  // holds id 4.
  StyleAttributeSet::RemoveComponents(set.viewComponents, 1, 2);
  ASSERT_EQ(3, set.viewComponents.GetSize());
  EXPECT_EQ(4u, set.viewComponents.GetAt(1)->id());
  // Removes the view component of kind kComponentTextureMap with id 5, which leaves two.
  set.RemoveViewComponent(kComponentTextureMap, 5);
  EXPECT_EQ(2, set.viewComponents.GetSize());
  set.ClearComponentsAndLights();
  EXPECT_EQ(0, set.viewComponents.GetSize());

  StyleComponent* block[3] = {Texture(1, u"a"), nullptr, Skybox()};
  // Frees each entry and sets it to null, and skips the null entry without failing.
  StyleAttributeSet::FreeComponents(block, 3);
  EXPECT_EQ(nullptr, block[2]);
}

}  // namespace
