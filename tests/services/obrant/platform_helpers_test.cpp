/*
 * Checks small platform helpers. Win32ErrorText formats system and NT status messages and falls
 * back to a numeric text. OutputDebugMessage is checked through a sink installed by the
 * TraceCapture fixture. The file also covers VersionQuad's number and text, the life of the module
 * info across StopServices and StartServices, and a registry setting that overrides the processor
 * count.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/debug.h"
#include "platform/registry.h"
#include "platform/storage.h"
#include "services/obrant/module_info.h"
#include "services/obrant/platform_helpers.h"
#include "services/obrant/processor_info.h"
#include "services/obrant/startup.h"
#include "services/obrant/version_quad.h"

namespace {

// The sink callback; the context is the fixture's vector of captured texts.
void CollectText(const char* text, void* context) { static_cast<std::vector<std::string>*>(context)->push_back(text); }

// The sink is removed in TearDown so that later output never reaches a vector that no longer
// exists.
class TraceCapture : public ::testing::Test {
 protected:
  void SetUp() override { SetDebugOutputSink(CollectText, &texts_); }
  void TearDown() override { SetDebugOutputSink(nullptr, nullptr); }
  std::vector<std::string> texts_;
};

}  // namespace

TEST(Win32ErrorText, DropsOnlyTheFinalLineFeed) {
  const struct {
    DWORD code;
    const char* text;
  } cases[] = {
      {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified.\r"},
      {ERROR_SUCCESS, "The operation completed successfully.\r"},
      {DWORD(E_FAIL), "Unspecified error\r"},
      {DWORD(E_INVALIDARG), "The parameter is incorrect.\r"},
      // NT status codes come from ntdll's table; inner line breaks stay.
      {STATUS_NO_MEMORY,
       "{Not Enough Quota}\r\nNot enough virtual memory or paging file quota is available to complete the "
       "specified operation.\r"},
      // Asked without IGNORE_INSERTS, as always, this text stops at its "%0".
      {STATUS_ACCESS_VIOLATION, "The instruction at 0x"},
      {0x1234567, "Unknown(19088743,1234567)"},
      {0xFFFFFFFF, "Unknown(-1,ffffffff)"},
      // A text with an insert cannot be formatted without arguments.
      {DWORD(STG_E_FILENOTFOUND), "Unknown(-2147287038,80030002)"},
  };
  // Each expected text keeps its trailing "\r", so only the final line feed is dropped. Codes
  // without a text print as signed decimal and hex: 0x1234567 is 19088743, and 0xFFFFFFFF prints
  // as -1.
  for (const auto& c : cases) EXPECT_STREQ(c.text, Win32ErrorText(c.code)) << std::hex << c.code;
}

TEST_F(TraceCapture, OutputDebugMessageFormatsOneText) {
  // One call delivers exactly one formatted text to the sink.
  OutputDebugMessage("%s(%d) : CreateFile() failed! GDIError = [%s]\n", "SRC\\SERVICES\\OBRANT\\DIVERE3V", 412,
                     "Access is denied.\r");
  EXPECT_EQ((std::vector<std::string>{
                "SRC\\SERVICES\\OBRANT\\DIVERE3V(412) : CreateFile() failed! GDIError = [Access is denied.\r]\n"}),
            texts_);
}

TEST_F(TraceCapture, OutputDebugMessageAnnouncesAndCutsLongTexts) {
  const struct {
    size_t length;
    bool cut;
  } cases[] = {{1022, false}, {1023, false}, {1024, true}, {1025, true}, {2000, true}};
  for (const auto& c : cases) {
    texts_.clear();
    std::string message;
    for (size_t i = 0; i < c.length; ++i) message.push_back(char('a' + i % 26));
    OutputDebugMessage("%s", message.c_str());
    if (c.cut) {
      ASSERT_EQ(2u, texts_.size()) << c.length;
      EXPECT_EQ("OutputDebugMessage failure\r\n", texts_[0]);
      EXPECT_EQ(message.substr(0, 1023), texts_[1]) << c.length;
    } else {
      ASSERT_EQ(1u, texts_.size()) << c.length;
      EXPECT_EQ(message, texts_[0]);
    }
  }
}

TEST(VersionQuad, FormatsEachNumberWithTwoDigitsAtLeast) {
  VersionQuad version;
  EXPECT_EQ(0u, version.number);
  EXPECT_STREQ("00.00.00.00", version.text);
  // Each part takes one byte, highest first: 1, 0, 12, 3 gives 0x01000C03. The text pads to two
  // digits without cutting three-digit parts.
  version.Set(1, 0, 12, 3);
  EXPECT_EQ(0x01000C03u, version.number);
  EXPECT_STREQ("01.00.12.03", version.text);
  version.Set(255, 100, 9, 255);
  EXPECT_STREQ("255.100.09.255", version.text);
  // Pins the structure's size at 68 bytes.
  EXPECT_EQ(68u, sizeof(VersionQuad));
}

TEST(ModuleInfo, LivesFromStartUpToTeardown) {
  const ModuleInfo* info = TheModuleInfo();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(0u, info->flags);
  for (const auto& text : info->texts) EXPECT_STREQ("", text);
  EXPECT_STREQ("00.00.00.00", info->version.text);
  for (DWORD word : info->words) EXPECT_EQ(0u, word);
  // StopServices frees the info and StartServices rebuilds it, leaving it in place for later
  // tests.
  StopServices();
  EXPECT_EQ(nullptr, TheModuleInfo());
  StartServices();
  EXPECT_NE(nullptr, TheModuleInfo());
}

namespace {

// Stores the override in the real HKEY_CURRENT_USER, under the product's Render key.
void StoreProcessorSetting(DWORD count) {
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vexmoor Group\\Varnel\\Render", 0, nullptr,
                                           0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "NumberOfProcessors", 0, REG_DWORD,
                                          reinterpret_cast<const BYTE*>(&count), sizeof count));
  RegCloseKey(key);
}

}  // namespace

TEST(ProcessorInfo, SettingOverridesTheCountWithinOneToEight) {
  SYSTEM_INFO machine;
  GetSystemInfo(&machine);
  const ULONG machineCount = machine.dwNumberOfProcessors;
  const struct {
    DWORD setting;
    ULONG count;
  } cases[] = {
      {4, 4}, {1, 1}, {8, 8}, {16, machineCount}, {0, machineCount}, {DWORD(-3), machineCount},
  };
  for (const auto& c : cases) {
    StoreProcessorSetting(c.setting);
    const SYSTEM_INFO* info = ProcessorInfo();
    EXPECT_EQ(machineCount, info->dwNumberOfProcessors);
    // The setting is rewritten before each call, and each row expects GetProcessorCount to pick up
    // the new value.
    EXPECT_EQ(c.count, GetProcessorCount()) << int(c.setting);
  }
}

TEST(ProcessorInfo, CountsTheMachinesProcessorsWithoutASetting) {
  SYSTEM_INFO machine;
  GetSystemInfo(&machine);
  const SYSTEM_INFO* info = ProcessorInfo();
  ASSERT_NE(nullptr, info);
  EXPECT_EQ(machine.dwNumberOfProcessors, info->dwNumberOfProcessors);
  EXPECT_EQ(machine.dwNumberOfProcessors, GetProcessorCount());
}
