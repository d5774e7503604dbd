/*
 * Checks a process-wide conservative flag: it starts clear under the default settings, and it
 * becomes set once section bytes counted across every JMemAllocator pass the threshold in MiB.
 * Once set, it stays set after those bytes are released. It can also be set at load from DWORDs
 * written under the render key of the current user and read back by ReadAllocatorSettings. Each
 * test builds on the settings that the fixture's guard restores.
 */
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "services/obrant/divere3v/allocator_settings.h"
#include "services/obrant/divere3v/conservative_mode.h"
#include "services/obrant/divere3v/jmem_allocator.h"
#include "services/obrant/divere3v/section_totals.h"
#include "tests/support/allocator_settings_guard.h"
#include "tests/support/test_process.h"

namespace {

// The flag never clears in the services: each test gets the settings, the
// flag and the render key back as it found them.
class ConservativeMode : public ::testing::Test {
 private:
  vnf_test::AllocatorSettingsGuard settings_;
};

void SetRenderDword(const char* name, DWORD value) {
  HKEY key = nullptr;
  // The key is created if it is missing; a failing ASSERT only returns from this helper, and the
  // test goes on.
  ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vexmoor Group\\Varnel\\Render", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr),
            ERROR_SUCCESS);
  RegSetValueExA(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  RegCloseKey(key);
}

TEST_F(ConservativeMode, StartsClearWithTheDefaults) {
  EXPECT_FALSE(IsConservativeMode());
  EXPECT_EQ(TheAllocatorSettings.conservativeThreshold, 200);
  EXPECT_TRUE(TheAllocatorSettings.allocateTopDown);
  EXPECT_FALSE(TheAllocatorSettings.disableMMF);
}

// Shows that the flag is set by the total across allocators, not by one allocator alone.
TEST_F(ConservativeMode, SetWhenAllSectionsPassTheThreshold) {
  // The threshold counts the sections of every allocator of the process: no
  // other may hold any.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  // The threshold 10 is compared against 10 << 20 bytes, that is 10 MiB.
  TheAllocatorSettings.conservativeThreshold = 10;
  auto* first = new JMemAllocator(0, nullptr);
  auto* second = new JMemAllocator(0, nullptr);
  ASSERT_NE(first->Alloc(5 << 20), nullptr);
  ASSERT_NE(second->Alloc(5 << 20), nullptr);
  // Two 5 MiB allocations give 10 MiB of sections plus at most 128 bytes, so the flag may be set
  // or clear; the next check ties it to whether the total passed 10 MiB.
  EXPECT_LE(TotalSectionBytes.load(), 10u << 20 | 128);
  EXPECT_EQ(IsConservativeMode(), TotalSectionBytes.load() > (10u << 20));
  // One more MiB takes the total past 11 MiB, so the flag must now be set.
  ASSERT_NE(second->Alloc(1 << 20), nullptr);
  EXPECT_GT(TotalSectionBytes.load(), 10u << 20);
  EXPECT_TRUE(IsConservativeMode());
  first->Release();
  second->Release();
  // Both allocators are released and the total goes back to 0, yet the flag stays set.
  EXPECT_EQ(TotalSectionBytes.load(), 0u);
  EXPECT_TRUE(IsConservativeMode());
}

TEST_F(ConservativeMode, SetAtLoadByASmallThreshold) {
  // A threshold of 9 sets the flag as soon as the settings are read, while 10 in the next test
  // does not.
  SetRenderDword("ConservativeThreshold", 9);
  ReadAllocatorSettings();
  EXPECT_TRUE(IsConservativeMode());
}

TEST_F(ConservativeMode, SetAtLoadWhenAskedFor) {
  SetRenderDword("ConservativeThreshold", 10);
  ReadAllocatorSettings();
  EXPECT_FALSE(IsConservativeMode());
  // Asking for conservative allocation sets the flag at load even with the threshold at 10.
  SetRenderDword("AllocateConservatively", 1);
  ReadAllocatorSettings();
  EXPECT_TRUE(IsConservativeMode());
}

}  // namespace
