// The property vocabulary of the style descriptions: the table and its two
// lookups, names localized from a module's string table, and the ring that
// the short texts are formatted into.
#include "services/obrant/styles/style_vocabulary.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

#include "platform/module.h"
#include "platform/resources.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_process.h"

namespace {

struct NameCase {
  DescriptionMode mode;
  ULONG id;
  const char* expected;
};

TEST(StylePropertyTable, IdsAreUniqueAndEveryRowHasItsFrames) {
  std::set<ULONG> ids;
  for (const StylePropertyRow& row : StylePropertyTable) {
    EXPECT_TRUE(ids.insert(row.id).second) << row.id;
    EXPECT_GE(row.id, 59150u);
    EXPECT_LE(row.id, 59300u);
    ASSERT_NE(nullptr, row.name);
    ASSERT_NE(nullptr, row.oneLine);
    ASSERT_NE(nullptr, row.tagged);
  }
  EXPECT_EQ(kStylePropertyRowCount, ids.size());
  EXPECT_EQ(59247u, StylePropertyTable[0].id);
  EXPECT_EQ(59150u, StylePropertyTable[kStylePropertyRowCount - 1].id);
  EXPECT_EQ(nullptr, FindStyleProperty(59151));
}

TEST(StyleVocabulary, NamesAndKeywords) {
  LoadPropertyNamesOnce();  // no host module and no string table: English
  const NameCase cases[] = {
      {DescriptionMode::Tagged, 59284, "extSKYBOX"},
      {DescriptionMode::OneLine, 59284, "Skybox"},
      {DescriptionMode::Tagged, 59247, "On"},
      {DescriptionMode::Tagged, 59285, "MATERIAL"},
      {DescriptionMode::OneLine, 59253, "'Exponential'"},
      {DescriptionMode::Tagged, 59291, "Gradient"},
      {DescriptionMode::OneLine, 59206, "Dim By %"},
      {DescriptionMode::Tagged, 59151, ""},
      {DescriptionMode::OneLine, 0, ""},
  };
  for (const NameCase& c : cases) EXPECT_STREQ(c.expected, PropertyName(c.mode, c.id)) << c.id;
  for (const StylePropertyRow& row : StylePropertyTable)
    EXPECT_STREQ(row.name, PropertyName(DescriptionMode::OneLine, row.id));
}

TEST(StyleVocabulary, PatternsAreFramesWithOneValueSlot) {
  const NameCase cases[] = {
      {DescriptionMode::OneLine, 59278, "Single Image('%s')"},
      {DescriptionMode::Tagged, 59278, "<extIMAGE>%s</extIMAGE>"},
      {DescriptionMode::Tagged, 59298, "<extCOLOR1>%s</extCOLOR1>"},
      {DescriptionMode::OneLine, 59159, "Diffuse(%s)"},
      {DescriptionMode::Tagged, 59159, "<DIFF>%s</DIFF>"},
      {DescriptionMode::Tagged, 59250, "<extFILE>'%s'</extFILE>"},
      {DescriptionMode::Tagged, 59253, "<'Exponential'>%s</'Exponential'>"},
      // The name's percent sign is literal in the frame; the row's own one
      // follows the value.
      {DescriptionMode::OneLine, 59206, "Dim By %%(%s%%)"},
      {DescriptionMode::Tagged, 59206, "<extDIMPERCENTAGE>%s</extDIMPERCENTAGE>"},
      // Any mode but one-line takes the tagged frame.
      {static_cast<DescriptionMode>(7), 59298, "<extCOLOR1>%s</extCOLOR1>"},
      {DescriptionMode::OneLine, 59301, ""},
  };
  for (const NameCase& c : cases) EXPECT_STREQ(c.expected, PropertyPattern(c.mode, c.id)) << c.id;
  EXPECT_STREQ("Dim By %(50%)", FormatTemp(PropertyPattern(DescriptionMode::OneLine, 59206), "50"));
  EXPECT_STREQ("Texture('c:\\maps\\wood 100%.bmp')",
               FormatTemp(PropertyPattern(DescriptionMode::OneLine, 59250), "c:\\maps\\wood 100%.bmp"));
}

HMODULE const kHostModule = reinterpret_cast<HMODULE>(uintptr_t(0x7150));

class LocalizedNames : public ::testing::Test {
 protected:
  void SetUp() override {
    static const StringResource strings[] = {
        {59284, u"Himmel"}, {59247, u"Ein"}, {59206, u"Gedimmt um %"}, {59187, u"Gl\u00E4tten"}, {59170, u""},
    };
    ResourceTable table = {strings, 5, nullptr, 0};
    ASSERT_TRUE(RegisterModuleResources(kHostModule, &table));
  }
  void TearDown() override { UnregisterModuleResources(kHostModule); }
};

TEST_F(LocalizedNames, ReplaceTheEnglishNamesWhereTheModuleHasAString) {
  ASSERT_EQ(1, LoadNames(kHostModule));
  const NameCase cases[] = {
      {DescriptionMode::OneLine, 59284, "Himmel"},
      {DescriptionMode::Tagged, 59284, "extSKYBOX"},  // keywords are never localized
      {DescriptionMode::Tagged, 59247, "Ein"},
      {DescriptionMode::OneLine, 59187, "Gl\xE4tten"},  // ANSI text
      {DescriptionMode::OneLine, 59170, "View Style"},  // an empty string counts as none
      {DescriptionMode::OneLine, 59248, "Off"},
  };
  for (const NameCase& c : cases) EXPECT_STREQ(c.expected, PropertyName(c.mode, c.id)) << c.id;
  EXPECT_STREQ("Himmel(%s)", PropertyPattern(DescriptionMode::OneLine, 59284));
  EXPECT_STREQ("<Ein>%s</Ein>", PropertyPattern(DescriptionMode::Tagged, 59247));
  EXPECT_STREQ("Gedimmt um %(50%)", FormatTemp(PropertyPattern(DescriptionMode::OneLine, 59206), "50"));

  // A second load replaces every name: the main program has no string table.
  ASSERT_EQ(1, LoadNames(nullptr));
  EXPECT_STREQ("Skybox", PropertyName(DescriptionMode::OneLine, 59284));
  EXPECT_STREQ("On", PropertyName(DescriptionMode::Tagged, 59247));
}

TEST(StyleVocabularyModule, WithoutHostModulesTheMainProgramIsAsked) {
  // The names are loaded once per process.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  EXPECT_EQ(nullptr, GetResourceModule());
  static const StringResource strings[] = {{59252, u"Nebel"}};
  ResourceTable table = {strings, 1, nullptr, 0};
  ASSERT_TRUE(RegisterModuleResources(nullptr, &table));
  EXPECT_STREQ("Fog", PropertyName(DescriptionMode::OneLine, 59252));  // not loaded yet
  LoadPropertyNamesOnce();
  EXPECT_STREQ("Nebel", PropertyName(DescriptionMode::OneLine, 59252));
  EXPECT_STREQ("extFOG", PropertyName(DescriptionMode::Tagged, 59252));
  UnregisterModuleResources(nullptr);
  LoadPropertyNamesOnce();  // loads once only
  EXPECT_STREQ("Nebel", PropertyName(DescriptionMode::OneLine, 59252));
}

// A shared object loaded under a host module's name: a copy of the test
// server, given a string table of its own.
class HostModuleCopy {
 public:
  HostModuleCopy(const vnf_test::ScratchFolder& folder, const char* name, const StringResource* strings,
                 size_t count) {
    std::ifstream in(VNF_TEST_SERVER_PATH, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    module_ = LoadLibraryA(folder.Write(name, bytes).c_str());
    ResourceTable table = {strings, count, nullptr, 0};
    registered_ = module_ != nullptr && RegisterModuleResources(module_, &table);
  }
  ~HostModuleCopy() {
    if (registered_) UnregisterModuleResources(module_);
    if (module_ != nullptr) FreeLibrary(module_);
  }
  HMODULE module() const { return registered_ ? module_ : nullptr; }

 private:
  HMODULE module_;
  bool registered_;
};

TEST(StyleVocabularyModule, TheLoadedCommandsModuleComesBeforeTheResourceModule) {
  // The names are loaded once per process.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  vnf_test::ScratchFolder folder("vnf-host-modules");
  static const StringResource obrantStrings[] = {{59252, u"Brouillard"}, {59247, u"Marche"}};
  static const StringResource commandStrings[] = {{59252, u"Nebel"}};
  {
    HostModuleCopy obrant(folder, "OBRANT.dll", obrantStrings, 2);
    ASSERT_NE(nullptr, obrant.module());
    InitResourceModule();  // as at load, with the module now in the process
    EXPECT_EQ(obrant.module(), GetResourceModule());
    HostModuleCopy commands(folder, "QX3CMDS.dll", commandStrings, 1);
    ASSERT_NE(nullptr, commands.module());
    EXPECT_EQ(commands.module(), GetModuleHandleA("QX3CMDS.dll"));
    LoadPropertyNamesOnce();
  }
  // Only the commands module was asked, and its names stay after it went.
  EXPECT_STREQ("Nebel", PropertyName(DescriptionMode::OneLine, 59252));
  EXPECT_STREQ("On", PropertyName(DescriptionMode::OneLine, 59247));
  InitResourceModule();
  EXPECT_EQ(nullptr, GetResourceModule());
}

TEST(StyleVocabularyModule, TheResourceModuleServesWhenNoCommandsModuleIsLoaded) {
  // The names are loaded once per process.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  vnf_test::ScratchFolder folder("vnf-host-modules");
  static const StringResource obrantStrings[] = {{59252, u"Brouillard"}};
  {
    HostModuleCopy obrant(folder, "OBRANT.dll", obrantStrings, 1);
    ASSERT_NE(nullptr, obrant.module());
    InitResourceModule();
    LoadPropertyNamesOnce();
  }
  EXPECT_STREQ("Brouillard", PropertyName(DescriptionMode::OneLine, 59252));
  InitResourceModule();
}

// Formats texts until the ring has come round, so that the next text starts
// at the beginning; returns that beginning.
char* RingStart() {
  while (FormatRingIndex() != 0) FormatTemp("%s", "filler");
  char* start = FormatTemp("%s", "");
  return start;
}

TEST(FormatRing, TextsFollowEachOtherWithTwoNulsAndWrapPastTheMark) {
  char* start = RingStart();
  ASSERT_EQ(2u, FormatRingIndex());
  char* a = FormatTemp("%d,%s", 12, "ab");
  EXPECT_EQ(start + 2, a);
  EXPECT_STREQ("12,ab", a);
  char* b = FormatTemp("%0.2g", 128.0);
  EXPECT_EQ(a + 7, b);
  EXPECT_EQ('\0', a[6]);
  EXPECT_STREQ("1.3e+002", b);  // the original runtime's exponent

  // Texts of 1,000 bytes until one ends past 6,144: the next one starts over.
  const std::string k(1000, 'k');
  char* last = b;
  while (FormatRingIndex() != 0) last = FormatTemp("%s", k.c_str());
  EXPECT_GT(last - start + 1002, 6144);
  EXPECT_EQ(start, FormatTemp("%s", "next"));
}

TEST(FormatRing, LongTextsWrapFirstAndOverLongTextsAreCut) {
  char* start = RingStart();
  const std::string text5000(5000, 'a');
  char* a = FormatTemp("%s", text5000.c_str());
  EXPECT_EQ(start + 2, a);
  ASSERT_EQ(5004u, FormatRingIndex());
  // 4,000 bytes do not fit behind it: they start at the beginning.
  const std::string text4000(4000, 'b');
  char* b = FormatTemp("%s", text4000.c_str());
  EXPECT_EQ(start, b);
  EXPECT_EQ(text4000, b);
  EXPECT_EQ(4002u, FormatRingIndex());

  // Texts made of ring texts: the arguments are read before the ring is
  // written over them, and a text longer than the ring is cut to 8,190 bytes.
  char* c = FormatTemp("%s%s", b, b);
  EXPECT_EQ(start, c);
  EXPECT_EQ(std::string(8000, 'b'), c);
  char* d = FormatTemp("%s%s", c, c);
  EXPECT_EQ(start, d);
  EXPECT_EQ(std::string(8190, 'b'), d);
  EXPECT_EQ(0u, FormatRingIndex());
}

}  // namespace
