// Style queries: the answer record of one entry and the style-group test.
#include "services/obrant/styles/style_info.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "services/obrant/styles/style_component.h"
#include "services/obrant/styles/style_descriptions.h"
#include "services/obrant/styles/style_registry.h"

namespace {

// Bit 31 of a document id. The group test below shows that entries without it match no query,
// whatever their kind.
constexpr ULONG kDocumentBit = 0x80000000;

// An entry that owns a fresh set, changed by change before the entry takes it.
template <class Change>
std::unique_ptr<StyleEntry> EntryWith(ULONG kind, ULONG documentId, Change change) {
  StyleAttributeSet* set = new StyleAttributeSet;
  change(*set);
  // The last constructor argument becomes the entry's global id, which FillStyleInfo is checked to
  // report as 7.
  return std::make_unique<StyleEntry>(kind, documentId, "entry", set, nullptr, 7);
}

std::unique_ptr<StyleEntry> Entry(ULONG kind, ULONG documentId = kDocumentBit | 1) {
  return EntryWith(kind, documentId, [](StyleAttributeSet&) {});
}

TEST(FillStyleInfo, IdentityAndPayloadByKind) {
  std::unique_ptr<StyleEntry> entry = Entry(kStyleMaterial, kDocumentBit | 0x25);
  struct Case {
    ULONG asked;
    ULONG delivered;
    bool setPayload;  // else a descriptor
  };
  // In these cases any asked kind other than 3, 5 and 6 is delivered as 4 with the set itself as
  // payload. Kind 6 keeps its number and the set. Kinds 3 and 5 give a descriptor record instead
  // of the set.
  const Case cases[] = {{0, 4, true},  {1, 4, true},  {2, 4, true},  {4, 4, true}, {6, 6, true},
                        {10, 4, true}, {77, 4, true}, {3, 3, false}, {5, 5, false}};
  for (const Case& c : cases) {
    StyleInfo info;
    // Filling the record with 0xAB first shows that every checked field is written by the call,
    // not left over from before.
    std::memset(&info, 0xAB, sizeof info);
    ASSERT_EQ(S_OK, FillStyleInfo(entry.get(), &info, c.asked)) << c.asked;
    EXPECT_EQ(kDocumentBit | 0x25, info.documentId);
    EXPECT_EQ(7u, info.globalId);
    EXPECT_STREQ("entry", info.name);
    EXPECT_EQ(c.delivered, info.kind) << c.asked;
    EXPECT_EQ(0u, info.reserved);
    // A set held by this one entry alone has a share count of 1.
    EXPECT_EQ(1u, info.shareCount);
    if (c.setPayload)
      EXPECT_EQ(static_cast<void*>(entry->data), info.payload) << c.asked;
    else
      EXPECT_TRUE(info.payload != nullptr && info.payload != entry->data) << c.asked;
  }
  StyleInfo info{};
  FillStyleInfo(entry.get(), &info, 3);
  // Both descriptor functions return a record they keep, so pointer equality shows that query 3
  // hands out the view descriptor and query 5 the material descriptor for the entry's set.
  EXPECT_EQ(static_cast<const void*>(ViewDescriptor(*entry->data)), info.payload);
  FillStyleInfo(entry.get(), &info, 5);
  EXPECT_EQ(static_cast<const void*>(MaterialDescriptor(*entry->data)), info.payload);
}

TEST(FillStyleInfo, IdentityKindKeepsPayloadAndNullsAreRefused) {
  std::unique_ptr<StyleEntry> entry = Entry(kStyleViewStyle);
  int marker = 0;
  StyleInfo info{};
  info.payload = &marker;
  // The identity query fills in the kind but leaves the caller's payload pointer as it was.
  ASSERT_EQ(S_OK, FillStyleInfo(entry.get(), &info, kStyleInfoIdentity));
  EXPECT_EQ(ULONG(kStyleViewStyle), info.kind);
  EXPECT_EQ(static_cast<void*>(&marker), info.payload);

  StyleInfo untouched;
  // The 0x5A fill and the memcmp show that a refused call with a null entry writes nothing at all
  // into the record.
  std::memset(&untouched, 0x5A, sizeof untouched);
  StyleInfo before = untouched;
  EXPECT_EQ(E_INVALIDARG, FillStyleInfo(nullptr, &untouched, 4));
  EXPECT_EQ(0, std::memcmp(&before, &untouched, sizeof before));
  EXPECT_EQ(E_INVALIDARG, FillStyleInfo(entry.get(), nullptr, 4));
}

TEST(FillStyleInfo, ShareCountOfAPooledSet) {
  // GetStyleRegistry returns a registry shared beyond this test, so both entries made here are
  // released before the test ends.
  StyleRegistry* registry = GetStyleRegistry();
  ASSERT_NE(nullptr, registry);
  StyleEntry* a = registry->CreateStyle(nullptr, kDocumentBit | 1, "a", kStyleDefaultMaterial, nullptr);
  StyleEntry* b = registry->CreateStyle(nullptr, kDocumentBit | 2, "b", kStyleDefaultMaterial, nullptr);
  ASSERT_TRUE(a != nullptr && b != nullptr);
  // Two default-material styles pool into one set, so the share count reads 2; releasing b drops
  // it to 1 for a.
  ASSERT_EQ(a->data, b->data);
  StyleInfo info{};
  ASSERT_EQ(S_OK, FillStyleInfo(a, &info, 4));
  EXPECT_EQ(2u, info.shareCount);
  registry->ReleaseEntry(b);
  ASSERT_EQ(S_OK, FillStyleInfo(a, &info, 4));
  EXPECT_EQ(1u, info.shareCount);
  registry->ReleaseEntry(a);
}

// The queries 0 to 7 in order; 1 where the entry belongs to the group.
struct GroupCase {
  const char* what;
  std::unique_ptr<StyleEntry> entry;
  // One character per query 0 to 7, '1' where IsStyleOfKind must return true.
  const char* matches;
};

TEST(IsStyleOfKind, GroupsByStoredKindAndViewPart) {
  // In these cases, material kinds match queries 0, 1, 5 and 6, and view-style kinds match 0, 2, 3
  // and 4. A full set with default view parts also matches 4, but any view part set makes it
  // answer like a view style. Kind 10 matches only query 0, and stored kind 7 only query 7.
  GroupCase cases[] = {
      {"default material", Entry(kStyleDefaultMaterial), "11000110"},
      {"material", Entry(kStyleMaterial), "11000110"},
      {"material from record", Entry(kStyleMaterialFromRecord), "11000110"},
      {"default view style", Entry(kStyleDefaultViewStyle), "10111000"},
      {"view style", Entry(kStyleViewStyle), "10111000"},
      {"kind 10", Entry(kStyleMaterialWithViewFlag), "10000000"},
      {"stored kind 7", Entry(7), "00000001"},
      {"full set, view defaults", Entry(kStyleFullAttributes), "11001110"},
      {"full set, unbroken hidden lines",
       EntryWith(kStyleFullAttributes, kDocumentBit, [](StyleAttributeSet& s) { s.hiddenLines.pattern = 0xFFFF; }),
       "11001110"},
      {"full set, view flags and hidden colour",
       EntryWith(kStyleFullAttributes, kDocumentBit,
                 [](StyleAttributeSet& s) {
                   // These view flags and a black hidden-line colour leave the full set in the
                   // material-like group, unlike the view parts changed in the later cases.
                   s.viewFlags = 0x400;
                   s.hiddenLines.color = ColorRGBA(0, 0, 0, 1);
                 }),
       "11001110"},
      {"full set, pattern 0x00FF",
       EntryWith(kStyleFullAttributes, kDocumentBit, [](StyleAttributeSet& s) { s.hiddenLines.pattern = 0x00FF; }),
       "10111000"},
      {"full set, a light",
       EntryWith(kStyleFullAttributes, kDocumentBit,
                 [](StyleAttributeSet& s) { s.lights.SetAtGrow(0, LightRecord{}); }),
       "10111000"},
      {"full set, fog",
       EntryWith(kStyleFullAttributes, kDocumentBit, [](StyleAttributeSet& s) { s.fog = new FogRecord; }), "10111000"},
      {"full set, background component",
       EntryWith(kStyleFullAttributes, kDocumentBit,
                 [](StyleAttributeSet& s) { s.background = new StyleComponent(3, 4, nullptr); }),
       "10111000"},
      {"full set, view reflectivity",
       EntryWith(kStyleFullAttributes, kDocumentBit, [](StyleAttributeSet& s) { s.viewReflectivity = 0.25f; }),
       "10111000"},
      {"full set, dim factor",
       EntryWith(kStyleFullAttributes, kDocumentBit, [](StyleAttributeSet& s) { s.hiddenLines.dimFactor = 0.4f; }),
       "10111000"},
      {"full set, antialias",
       EntryWith(kStyleFullAttributes, kDocumentBit, [](StyleAttributeSet& s) { s.antialias = 1; }), "10111000"},
      {"full set, transparency modifier",
       EntryWith(kStyleFullAttributes, kDocumentBit, [](StyleAttributeSet& s) { s.transparencyModifier = 0.5f; }),
       "10111000"},
      {"full set, line modifier",
       EntryWith(kStyleFullAttributes, kDocumentBit, [](StyleAttributeSet& s) { s.lineModifier = 2.0f; }),
       "10111000"},
      {"full set, background colour",
       EntryWith(kStyleFullAttributes, kDocumentBit,
                 [](StyleAttributeSet& s) { s.backgroundColour = ColorRGBA(1, 1, 1, 0.5f); }),
       "10111000"},
      {"full set, hidden-line second width",
       EntryWith(kStyleFullAttributes, kDocumentBit, [](StyleAttributeSet& s) { s.hiddenLines.secondWidth = 2; }),
       "10111000"},
      {"full set, hidden-line stipple factor",
       EntryWith(kStyleFullAttributes, kDocumentBit, [](StyleAttributeSet& s) { s.hiddenLines.patternScale = 2; }),
       "10111000"},
      {"full set, a view component",
       EntryWith(kStyleFullAttributes, kDocumentBit,
                 [](StyleAttributeSet& s) { s.viewComponents.SetAtGrow(0, new StyleComponent(3, 4, nullptr)); }),
       "10111000"},
      {"full set, reserved word",
       EntryWith(kStyleFullAttributes, kDocumentBit, [](StyleAttributeSet& s) { s.viewReserved = 1; }), "10111000"},
      {"bit 31 clear", Entry(kStyleDefaultMaterial, 0x40000001), "00000000"},
      {"bit 31 clear, own kind", Entry(kStyleFullAttributes, 5), "00000000"},
  };
  for (const GroupCase& c : cases) {
    // Every query from 0 to 7 is checked against the expected string for each entry.
    for (ULONG query = 0; query < 8; ++query)
      EXPECT_EQ(c.matches[query] == '1', IsStyleOfKind(c.entry.get(), query) != FALSE) << c.what << ", query " << query;
  }
  // A null entry belongs to no group.
  EXPECT_FALSE(IsStyleOfKind(nullptr, 0));
}

}  // namespace
