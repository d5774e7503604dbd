// The style registry: packed style codes, pooling of equal sets with their
// share counts, the map from global id to entry, the name-map key functions
// and the stored form of an entry (graphic record type 7).
#include "services/obrant/styles/style_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "services/obrant/graphics/graphic_record.h"
#include "services/obrant/graphics/graphic_record_type.h"
#include "services/obrant/styles/gradient_record.h"
#include "services/obrant/styles/skybox_record.h"
#include "services/obrant/styles/style_code.h"
#include "services/obrant/styles/style_descriptions.h"
#include "services/obrant/styles/texture_map_record.h"
#include "tests/support/record_bytes.h"

namespace {

using vnf_test::MemoryStream;
using vnf_test::RecordBytes;

// Multiplying by these exact floats reproduces the decoder's arithmetic, so the expected values
// below can be compared with EXPECT_EQ rather than within a tolerance.
constexpr float kChannel = 0.003921569f;  // the decoder's 1/255
constexpr float kSeventh = 0.14285715f;   // the decoder's 1/7

TEST(StyleCode, DecodingTable) {
  struct Case {
    ULONG code;
    COLORREF colorRef;
    float r, g, b, a;
    float shininess, reflectivity, refraction;
  };
  const Case cases[] = {
      {0x4000FFFF, 0x00F0F0F0, 240 * kChannel, 240 * kChannel, 240 * kChannel, 240 * kChannel, 0, 0, 0},
      {0x41FF0000, 0x00000000, 0, 0, 0, 0, 7 * kSeventh, 7 * kSeventh, 1.0f},
      // Red 1, green 2, blue 3, alpha 4; every fraction k = 3.
      {0x40DB4321, 0x00302010, 16 * kChannel, 32 * kChannel, 48 * kChannel, 64 * kChannel, 3 * kSeventh,
       3 * kSeventh, 3.0f / 7.0f},
  };
  for (const Case& c : cases) {
    ColorRGBA colour;
    // UnpackColor returns the COLORREF whether or not it gets a colour to fill; a null out pointer
    // is accepted.
    EXPECT_EQ(c.colorRef, UnpackColor(&c.code, &colour)) << std::hex << c.code;
    EXPECT_EQ(c.colorRef, UnpackColor(&c.code, nullptr));
    MaterialRecord record;
    record.edgeLines.width = 3.0f;
    // Decoding writes the one colour into the edge, ambient and diffuse slots. It resets specular
    // to white, emission to black, transparency to 0 and the flags to 1.
    record.DecodeStyleCode(&c.code);
    for (const ColorRGBA* slot : {&record.edgeLines.color, &record.ambient, &record.diffuse}) {
      EXPECT_EQ(c.r, slot->r) << std::hex << c.code;
      EXPECT_EQ(c.g, slot->g);
      EXPECT_EQ(c.b, slot->b);
      EXPECT_EQ(c.a, slot->a);
    }
    EXPECT_TRUE(record.specular.IsEqual(ColorRGBA(1, 1, 1, 1)));
    EXPECT_TRUE(record.emission.IsEqual(ColorRGBA(0, 0, 0, 1)));
    EXPECT_EQ(c.shininess, record.shininess);
    EXPECT_EQ(c.reflectivity, record.reflectivity);
    EXPECT_EQ(c.refraction, record.refraction);
    EXPECT_EQ(0.0f, record.transparency);
    EXPECT_EQ(1u, record.flags);
    EXPECT_EQ(3.0f, record.edgeLines.width);  // the edge lines keep all but their colour
  }
  // 3 x (1/7 as a float) and 3 / 7 differ in their last bit.
  EXPECT_EQ(0.42857146f, 3 * kSeventh);
  // For the arguments (3, 3) the result is the float nearest 3/7, one bit away from three times
  // the rounded seventh; the refraction in the third case is expected to match it.
  EXPECT_EQ(0.42857143f, UnpackFraction(3, 3));
  EXPECT_NE(3 * kSeventh, UnpackFraction(3, 3));
  // A second argument of 0 or below yields 0 whatever the first one is.
  EXPECT_EQ(0.0f, UnpackFraction(5, 0));
  EXPECT_EQ(0.0f, UnpackFraction(5, -1));
  EXPECT_EQ(1.0f, UnpackFraction(0xFF, 2));
}

TEST(StyleRegistry, RefusedKindsUseNoGlobalId) {
  StyleRegistry registry;
  MaterialRecord record;
  StyleAttributeSet set;
  // Each refused call returns null without drawing a global id or pooling a set, so the next id
  // stays 1 and the pool stays empty.
  for (ULONG kind : {0u, 7u, 8u, 9u, 11u}) EXPECT_EQ(nullptr, registry.CreateStyle(nullptr, 1, "x", kind, &record));
  // Kinds that need data refuse a NULL pointer the same way.
  EXPECT_EQ(nullptr, registry.CreateStyle(nullptr, 1, "x", kStyleFullAttributes, nullptr));
  for (ULONG kind : {kStyleViewStyle, kStyleMaterial, kStyleMaterialFromRecord, kStyleMaterialWithViewFlag})
    EXPECT_EQ(nullptr, registry.CreateStyle(nullptr, 1, "x", kind, nullptr));
  EXPECT_EQ(1u, registry.nextGlobalId());
  EXPECT_EQ(0u, registry.poolCount());
  StyleEntry* entry = registry.CreateStyle(nullptr, 1, "x", kStyleDefaultMaterial, nullptr);
  ASSERT_NE(nullptr, entry);
  // The first accepted style takes global id 1, the value the refused calls left unused.
  EXPECT_EQ(1u, entry->globalId);
  registry.ReleaseEntry(entry);
}

TEST(StyleRegistry, EqualDataShareOneSet) {
  StyleRegistry registry;
  MaterialRecord a, b;
  a.flags = b.flags = 0x00030005;
  a.shininess = b.shininess = 0.5f;
  StyleEntry* first = registry.CreateStyle(nullptr, 10, "First", kStyleMaterialFromRecord, &a);
  StyleEntry* second = registry.CreateStyle(nullptr, 11, "Second", kStyleMaterialFromRecord, &b);
  ASSERT_NE(nullptr, first);
  ASSERT_NE(nullptr, second);
  // Global ids are handed out one after another in creation order.
  EXPECT_EQ(first->globalId + 1, second->globalId);
  // Equal material records pool into one set with two holders.
  EXPECT_EQ(first->data, second->data);
  EXPECT_EQ(2u, first->data->shareCount);
  EXPECT_EQ(1u, registry.poolCount());
  // The render mode and bits 8-15 keep the default's.
  EXPECT_EQ(0x00030001u, first->data->flags);
  EXPECT_EQ(kStyleMaterialFromRecord, first->kind);
  EXPECT_EQ(10u, first->documentId);
  EXPECT_TRUE(GWideString::IsEqual(GWideString("First"), first->name));

  // Not the last holder: the set stays pooled and a third equal style joins it.
  registry.RemoveFromPool(first);
  EXPECT_EQ(1u, registry.poolCount());
  EXPECT_EQ(first, registry.Lookup(first->globalId));
  const ULONG firstId = first->globalId;
  registry.ReleaseEntry(first);
  EXPECT_EQ(nullptr, registry.Lookup(firstId));
  EXPECT_EQ(second, registry.Lookup(second->globalId));
  EXPECT_EQ(1u, second->data->shareCount);
  EXPECT_EQ(1u, registry.poolCount());
  registry.ReleaseEntry(second);
  EXPECT_EQ(0u, registry.poolCount());
  // Id 0 and an id never issued both find nothing.
  EXPECT_EQ(nullptr, registry.Lookup(0));
  EXPECT_EQ(nullptr, registry.Lookup(999));
}

// Kinds 5, 6 and 10 take the high half of the material's flags and keep the
// default's low half: render mode 1 and bits 8-15 clear, whatever the
// material says there.
TEST(StyleRegistry, MaterialKindsKeepTheDefaultLowFlagHalf) {
  MaterialRecord record;
  // The low flag half FF05 is replaced by the default's 0001 for every material kind, while 0x0003
  // in the high half survives.
  record.flags = 0x0003FF05;
  const MaterialDescription description = {1, 0x0003FF05, nullptr, nullptr, 0};
  struct Case {
    ULONG kind;
    const void* data;
    ULONG viewFlags;
  } cases[] = {
      {kStyleMaterial, &description, 0},
      {kStyleMaterialFromRecord, &record, 0},
      {kStyleMaterialWithViewFlag, &description, kViewStyleKind10},
  };
  for (const Case& c : cases) {
    StyleRegistry registry;
    StyleEntry* entry = registry.CreateStyle(nullptr, 1, "m", c.kind, c.data);
    ASSERT_NE(nullptr, entry) << c.kind;
    EXPECT_EQ(0x00030001u, entry->data->flags) << c.kind;
    EXPECT_EQ(c.viewFlags, entry->data->viewFlags) << c.kind;
    registry.ReleaseEntry(entry);
  }
}

TEST(StyleRegistry, SetsThatDifferOutsideTheChangeMaskAreNotShared) {
  struct Case {
    const char* what;
    void (*change)(StyleAttributeSet*);
  };
  const Case cases[] = {
      {"a light",
       [](StyleAttributeSet* set) {
         // The light is sized to one slot and its stream bytes are zeroed before the diffuse value
         // is written, so the light differs from an empty set only in that value.
         ASSERT_TRUE(set->lights.SetSize(1, 0));
         std::memset(set->lights.GetData()[0].bytes, 0, LightRecord::kStreamBytes);
         set->lights.GetData()[0].SetFloatAt(LightRecord::kDiffuseOffset, 0.5f);
       }},
      {"the fog density",
       [](StyleAttributeSet* set) {
         FogRecord fog;
         fog.density = 0.25f;
         ASSERT_EQ(S_OK, SetFog(set, &fog));
       }},
      {"a view component",
       [](StyleAttributeSet* set) {
         StyleComponent* component =
             new StyleComponent(kComponentTexture, kComponentTextureMap, new TextureMapRecord);
         ASSERT_TRUE(set->viewComponents.SetAtGrow(set->viewComponents.GetSize(), component));
       }},
  };
  for (const Case& c : cases) {
    StyleRegistry registry;
    StyleAttributeSet base, changed;
    FogRecord fog;
    // Both sets get the same fog first, so the only difference between them is the case's own
    // change.
    ASSERT_EQ(S_OK, SetFog(&base, &fog));
    ASSERT_EQ(S_OK, SetFog(&changed, &fog));
    c.change(&changed);
    StyleEntry* a = registry.CreateStyle(nullptr, 1, "a", kStyleFullAttributes, &base);
    StyleEntry* b = registry.CreateStyle(nullptr, 2, "b", kStyleFullAttributes, &changed);
    // A third style from the changed set joins b's set rather than a's, leaving two pooled sets.
    StyleEntry* again = registry.CreateStyle(nullptr, 3, "c", kStyleFullAttributes, &changed);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    ASSERT_NE(nullptr, again);
    EXPECT_NE(a->data, b->data) << c.what;
    EXPECT_EQ(b->data, again->data) << c.what;
    EXPECT_EQ(2u, registry.poolCount()) << c.what;
    for (StyleEntry* entry : {a, b, again}) registry.ReleaseEntry(entry);
    EXPECT_EQ(0u, registry.poolCount());
  }
}

// Sets whose bits differ where the comparison does not look: equal numbers
// of another sign, vectors within the comparison's tolerance. They are one
// style and share a set.
TEST(StyleRegistry, SetsThatCompareEqualShareThoughTheirBitsDiffer) {
  struct Case {
    const char* what;
    void (*make)(StyleAttributeSet*, bool second);
  };
  const Case cases[] = {
      {"zero of either sign",
       [](StyleAttributeSet* set, bool second) {
         // Negative zero compares equal to zero, so the two sets are one style although their bits
         // differ.
         set->shininess = second ? -0.0f : 0.0f;
         set->diffuse = ColorRGBA(second ? -0.0f : 0.0f, 1, 1, 1);
       }},
      {"skybox directions within the tolerance",
       [](StyleAttributeSet* set, bool second) {
         SkyboxRecord* skybox = new SkyboxRecord;
         // An offset of 1e-12 lies within the comparison's tolerance for the skybox vectors.
         skybox->direction[0] = second ? 0.5 + 1e-12 : 0.5;
         skybox->up[2] = second ? 1.0 - 1e-12 : 1.0;
         ASSERT_TRUE(set->viewComponents.SetAtGrow(0, new StyleComponent(kComponentSkybox, kComponentSkyboxKind, skybox)));
       }},
      {"gradient centres within the tolerance",
       [](StyleAttributeSet* set, bool second) {
         GradientRecord* gradient = new GradientRecord;
         gradient->centre[1] = second ? 0.25 - 1e-12 : 0.25;
         set->background = new StyleComponent(kComponentSkybox, kComponentGradient, gradient);
         // The gradient is made the background, with the background view flag turned on.
         set->viewFlags |= kViewBackground;
       }},
  };
  for (const Case& c : cases) {
    StyleRegistry registry;
    StyleAttributeSet first, second;
    c.make(&first, false);
    c.make(&second, true);
    StyleEntry* a = registry.CreateStyle(nullptr, 1, "a", kStyleFullAttributes, &first);
    StyleEntry* b = registry.CreateStyle(nullptr, 2, "b", kStyleFullAttributes, &second);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(a->data, b->data) << c.what;
    EXPECT_EQ(1u, registry.poolCount()) << c.what;
    // The pool finds a set by its hash, so sets that compare equal must also hash alike; this
    // checks that they do.
    EXPECT_EQ(SameStyleHash(first), SameStyleHash(second)) << c.what;
    registry.ReleaseEntry(a);
    registry.ReleaseEntry(b);
  }
}

// A pooled set that changes in place is found by its new content, and of two
// pooled sets that have become equal the one pooled first is shared.
TEST(StyleRegistry, AChangedSetIsFoundByItsNewContentInPoolOrder) {
  StyleRegistry registry;
  StyleAttributeSet red, blue, green;
  red.diffuse = ColorRGBA(1, 0, 0, 1);
  blue.diffuse = ColorRGBA(0, 0, 1, 1);
  green.diffuse = ColorRGBA(0, 1, 0, 1);
  auto create = [&](const StyleAttributeSet& set) {
    StyleEntry* entry = registry.CreateStyle(nullptr, 1, "x", kStyleFullAttributes, &set);
    EXPECT_NE(nullptr, entry);
    return entry;
  };
  StyleEntry* a = create(red);
  StyleEntry* b = create(blue);
  // AssignToSet rewrites a's pooled set in place to blue and returns non-zero on success. A new
  // blue style then shares a's set, pooled before b's.
  EXPECT_NE(0u, registry.AssignToSet(a, blue));
  StyleEntry* c = create(blue);
  EXPECT_EQ(a->data, c->data);
  StyleEntry* d = create(red);
  EXPECT_NE(a->data, d->data);
  EXPECT_NE(b->data, d->data);
  EXPECT_EQ(3u, registry.poolCount());

  // Once a's set turns green, blue matches only b's set and green matches a's, still three pooled
  // sets.
  EXPECT_NE(0u, registry.AssignToSet(a, green));
  StyleEntry* e = create(blue);
  EXPECT_EQ(b->data, e->data);
  StyleEntry* f = create(green);
  EXPECT_EQ(a->data, f->data);
  EXPECT_EQ(3u, registry.poolCount());
  // A null entry is refused with 0.
  EXPECT_EQ(0u, registry.AssignToSet(nullptr, green));
  for (StyleEntry* entry : {a, b, c, d, e, f}) registry.ReleaseEntry(entry);
  EXPECT_EQ(0u, registry.poolCount());
}

// Thousands of distinct sets: each is shared by the style made again from
// it, wherever it lies in the pool, and the pool empties as they go.
TEST(StyleRegistry, ManyPooledSetsAreEachFoundAgain) {
  constexpr int kSets = 3000;
  StyleRegistry registry;
  std::vector<StyleEntry*> first, again;
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < kSets; ++i) {
      MaterialRecord material;
      // i % 64 and i / 64 (0 to 46) give each of the 3000 indices its own diffuse colour, so every
      // set is distinct.
      material.diffuse = ColorRGBA(float(i % 64) / 64, float(i / 64) / 64, 0.5f, 1);
      StyleEntry* entry = registry.CreateStyle(nullptr, ULONG(i), "m", kStyleMaterialFromRecord, &material);
      ASSERT_NE(nullptr, entry);
      (round == 0 ? first : again).push_back(entry);
    }
  }
  EXPECT_EQ(ULONG(kSets), registry.poolCount());
  for (int i = 0; i < kSets; ++i) {
    ASSERT_EQ(first[i]->data, again[i]->data) << i;
    // Each set has exactly two holders, one from each round.
    EXPECT_EQ(2u, first[i]->data->shareCount);
    EXPECT_EQ(first[i], registry.Lookup(first[i]->globalId));
  }
  // Released from both ends towards the middle: each set leaves the pool
  // with its last holder.
  for (int i = 0; i < kSets / 2; ++i) {
    registry.ReleaseEntry(first[i]);
    registry.ReleaseEntry(again[kSets - 1 - i]);
  }
  // The first loop drops exactly one holder from every set index (first[0..1499] and
  // again[1500..2999]), so no set has left the pool yet.
  EXPECT_EQ(ULONG(kSets), registry.poolCount());
  for (int i = 0; i < kSets / 2; ++i) {
    registry.ReleaseEntry(again[i]);
    registry.ReleaseEntry(first[kSets - 1 - i]);
    // again[i] and first[kSets - 1 - i] are the last holders of two different sets, so each step
    // empties two sets from the pool.
    EXPECT_EQ(ULONG(kSets - 2 * (i + 1)), registry.poolCount());
  }
  EXPECT_EQ(0u, registry.entryCount());
}

TEST(StyleNameMap, KeyFunctions) {
  // HashKey multiplies by 33 and adds each char: "ab" gives 97 x 33 + 98 = 3299, and the empty key
  // gives 0.
  EXPECT_EQ(0u, HashKey(""));
  EXPECT_EQ(3299u, HashKey("ab"));
  // 0xE9 enters as -23: 97 x 33 - 23.
  EXPECT_EQ(3178u, HashKey("a\xE9"));
  // A lone 0xE9 byte hashes to -23 held as an unsigned value.
  EXPECT_EQ(ULONG(-23), HashKey("\xE9"));
  const GWideString stored(u"Caf\u00e9");
  const char* key = "Caf\xE9";
  const char* other = "Cafe";
  // The narrow key's byte 0xE9 matches the stored wide character U+00E9; "Cafe" differs in that
  // place and does not match.
  EXPECT_TRUE(CompareElements(&stored, &key));
  EXPECT_FALSE(CompareElements(&stored, &other));
}

std::vector<BYTE> WrittenRecord(const StyleEntry& entry) {
  MemoryStream stream;
  GraphicRecord record;
  // The entry is written as a kStyleEntryRecord at kGraphicRecordVersion into the memory stream.
  EXPECT_EQ(S_OK, record.Write(stream, kStyleEntryRecord, kGraphicRecordVersion, const_cast<StyleEntry*>(&entry), 0));
  return stream.Bytes();
}

TEST(StyleEntryRecord, RoundTripThroughTheRecordStream) {
  RegisterStyleEntryRecord();
  StyleAttributeSet* set = new StyleAttributeSet;
  set->shininess = 0.25f;
  set->viewFlags = kViewStyleKind10;
  StyleEntry entry(kStyleMaterial, 42, "Glass", set, nullptr, 7);
  const std::vector<BYTE> bytes = WrittenRecord(entry);
  ASSERT_GT(bytes.size(), 4u + 12u);
  // The stream's last byte is checked to be 0xED.
  EXPECT_EQ(0xED, bytes.back());

  MemoryStream in(bytes);
  GraphicRecord record;
  ASSERT_EQ(S_OK, record.Read(in, nullptr));
  ASSERT_EQ(kStyleEntryRecord, record.type());
  const StyleEntry* read = static_cast<const StyleEntry*>(record.object());
  ASSERT_NE(nullptr, read);
  // The record read back owns the entry it created.
  EXPECT_TRUE(record.owned());
  EXPECT_EQ(ULONG(kStyleMaterial), read->kind);
  EXPECT_EQ(42u, read->documentId);
  // The global id and library are not restored from the stream, and the read set starts with one
  // holder.
  EXPECT_EQ(0u, read->globalId);
  EXPECT_EQ(nullptr, read->library);
  EXPECT_TRUE(GWideString::IsEqual(entry.name, read->name));
  ASSERT_NE(nullptr, read->data);
  EXPECT_EQ(1u, read->data->shareCount);
  EXPECT_TRUE(IsSameStyle(*set, *read->data));
  // Writing the read entry again gives the same bytes as the first write.
  EXPECT_EQ(bytes, WrittenRecord(*read));
}

TEST(StyleEntryRecord, OtherTagsAndDamagedBodies) {
  RegisterStyleEntryRecord();
  // A tag other than 5 is a record of its end byte alone, with no entry.
  {
    // A record with tag 4 reads successfully up to its end byte, leaving the stream at position 9
    // with no object.
    MemoryStream in(RecordBytes().Header(kStyleEntryRecord).U32(4).End().bytes());
    GraphicRecord record;
    EXPECT_EQ(S_OK, record.Read(in, nullptr));
    EXPECT_EQ(nullptr, record.object());
    EXPECT_EQ(9u, in.Position());
  }
  // Every cut of a good record fails cleanly, with no object.
  StyleEntry entry(kStyleViewStyle, 3, "View", new StyleAttributeSet, nullptr, 1);
  const std::vector<BYTE> bytes = WrittenRecord(entry);
  // Every prefix from 4 bytes up to one byte short of the whole record fails without leaving an
  // object.
  for (size_t cut = 4; cut < bytes.size(); ++cut) {
    MemoryStream in(std::vector<BYTE>(bytes.begin(), bytes.begin() + cut));
    GraphicRecord record;
    EXPECT_NE(S_OK, record.Read(in, nullptr)) << cut;
    EXPECT_EQ(nullptr, record.object()) << cut;
  }
  // A name that announces more units than the stream holds fails the same way.
  {
    MemoryStream in(RecordBytes().Header(kStyleEntryRecord).U32(5).U32(6).U32(1).U32(0x7FFFFFFF).bytes());
    GraphicRecord record;
    EXPECT_NE(S_OK, record.Read(in, nullptr));
    EXPECT_EQ(nullptr, record.object());
  }
}

}  // namespace
