#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

#include "platform/debug.h"
#include "platform/registry.h"
#include "platform/testing.h"
#include "services/obrant/divere3v/allocator_settings.h"
#include "services/obrant/input3d/input_device_types.h"
#include "services/obrant/render_setting_table.h"
#include "services/obrant/render_settings.h"
#include "services/obrant/startup.h"
#include "services/obrant/styles/image_search.h"
#include "tests/services/obrant/input3d/test_input_driver.h"
#include "tests/support/pty_device.h"
#include "tests/support/registry_sandbox.h"
#include "tests/support/virtual_clock.h"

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
  EXPECT_EQ(42u, names.size());
  EXPECT_GE(RenderSettingDefault(Find("NumberOfProcessors")), 1);
  EXPECT_EQ(nullptr, FindRenderSetting("NotASetting"));
  EXPECT_EQ(&Find("MMFReuseLimit"), FindRenderSetting("MMFReuseLimit"));
}

// What the readers say on the debug output while it lives, the lines about
// the settings table only.
class TableComplaints {
 public:
  TableComplaints() { SetDebugOutputSink(Collect, this); }
  ~TableComplaints() { SetDebugOutputSink(nullptr, nullptr); }
  TableComplaints(const TableComplaints&) = delete;
  TableComplaints& operator=(const TableComplaints&) = delete;
  std::string Lines() const {
    std::istringstream all(said_);
    std::string line, lines;
    while (std::getline(all, line))
      if (line.find("settings table") != std::string::npos) lines += line + "\n";
    return lines;
  }

 private:
  static void Collect(const char* text, void* context) { static_cast<TableComplaints*>(context)->said_ += text; }
  std::string said_;
};

// Every value that the system reads is in the table, read with the reader
// and the default the table gives, so that facetdump --settings shows all
// of them as the system sees them: a whole start-up, then the reads made
// as documents are read (an image search, the folder of a new named
// section) and as a 3D input driver starts.
TEST(RenderSettingTable, HoldsEveryValueTheSystemReads) {
  {
    TableComplaints complaints;
    StopServices();
    StartServices();
    char found[MAX_PATH];
    FindImageFile("c:\\gone\\nowhere.png", sizeof found, found);
    char folder[MAX_PATH];
    SectionFileFolder(folder, sizeof folder);
    vnf_test::NoPorts noPorts;
    vnf_test::VirtualClock clock;
    vnf_test::DeviceRef device;
    EXPECT_EQ(E_NOINTERFACE, device->Open(1, kInputDeviceMagellan));
    {
      vnf_test::VirtualClock::Hold hold(&clock);
      EXPECT_EQ(S_OK, device->Close());
    }
    EXPECT_EQ("", complaints.Lines());
  }
  // The check itself: a name the table lacks, another reader, another default.
  TableComplaints complaints;
  ReadRenderInt("NotASetting", 3);
  ReadRenderFlag("MMFReuseLimit", 1024);
  ReadRenderInt("MMFReuseLimit", 512);
  EXPECT_EQ("Render setting NotASetting is read but not in the settings table\r\n"
            "Render setting MMFReuseLimit is read as a flag, not as the int of the settings table\r\n"
            "Render setting MMFReuseLimit is read with another default than the settings table's\r\n",
            complaints.Lines());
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
