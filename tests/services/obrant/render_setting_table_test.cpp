#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/registry.h"
#include "platform/testing.h"
#include "services/obrant/render_setting_table.h"
#include "tests/support/registry_sandbox.h"

namespace {

const char kRenderKey[] = "Software\\Vexmoor Group\\Varnel\\Render";
const char kDebugKey[] = "Software\\Vexmoor Group\\Varnel\\Version 11\\DEBUG";

const RenderSetting& Find(const char* name) {
  for (size_t i = 0; i < kRenderSettingCount; ++i)
    if (std::string(kRenderSettings[i].name) == name) return kRenderSettings[i];
  ADD_FAILURE() << name;
  return kRenderSettings[0];
}

TEST(RenderSettingTable, NamesEverySettingOnce) {
  std::set<std::string> names;
  for (size_t i = 0; i < kRenderSettingCount; ++i) EXPECT_TRUE(names.insert(kRenderSettings[i].name).second);
  EXPECT_EQ(41u, names.size());
  EXPECT_GE(RenderSettingDefault(Find("NumberOfProcessors")), 1);
}

TEST(RenderSettingTable, ReportsTellTheRegistryFromTheDefault) {
  RegistrySandbox sandbox;
  struct Case {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
    std::string defaultText;
    std::string storedText;
  } cases[] = {
      {"UseMMF", REG_DWORD, {0, 0, 0, 0}, "1", "0"},
      {"ConservativeThreshold", REG_SZ, LiteralBytes("300\0"), "200", "300"},
      {"InputDeviceScale", REG_SZ, LiteralBytes("2.5\0"), "1.000000", "2.500000"},
      {"SearchPath", REG_SZ, LiteralBytes("c:\\img\0"), "\"\"", "\"c:\\img\""},
  };
  for (const Case& c : cases) {
    SettingReport report = ReportRenderSetting(Find(c.name));
    EXPECT_FALSE(report.fromRegistry) << c.name;
    EXPECT_EQ(c.defaultText, report.value) << c.name;
    ASSERT_EQ(ERROR_SUCCESS, StoreValue(HKEY_CURRENT_USER, kRenderKey, c.name, c.type, c.data));
    report = ReportRenderSetting(Find(c.name));
    EXPECT_TRUE(report.fromRegistry) << c.name;
    EXPECT_EQ(c.storedText, report.value) << c.name;
  }
  // A key the readers cannot open for writing gives the defaults, as reported.
  ASSERT_EQ(ERROR_SUCCESS, RegSetKeyReadOnlyForTests(HKEY_CURRENT_USER, kRenderKey, TRUE));
  SettingReport report = ReportRenderSetting(Find("UseMMF"));
  EXPECT_FALSE(report.fromRegistry);
  EXPECT_EQ("1", report.value);

  ASSERT_EQ(2u, kDebugSettingCount);
  EXPECT_FALSE(ReportDebugSetting(kDebugSettings[0]).fromRegistry);
  EXPECT_EQ("1", ReportDebugSetting(kDebugSettings[0]).value);
  ASSERT_EQ(ERROR_SUCCESS,
            StoreValue(HKEY_CURRENT_USER, kDebugKey, kDebugSettings[0].name, REG_DWORD, {0, 0, 0, 0}));
  EXPECT_TRUE(ReportDebugSetting(kDebugSettings[0]).fromRegistry);
  EXPECT_EQ("0", ReportDebugSetting(kDebugSettings[0]).value);
}

}  // namespace
