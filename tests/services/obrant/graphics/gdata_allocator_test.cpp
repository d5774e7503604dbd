/*
 * Checks what start-up leaves behind. By default GDataAllocator is named "GDATA" with 2 MiB
 * (2097152-byte) blocks. With the UseMMF registry value set to 0, a rebuilt allocator has no name
 * and 32 KiB blocks. StripSeparator is the vertex with every coordinate at DBL_MAX.
 */
#include "services/obrant/graphics/gdata_allocator.h"

#include <gtest/gtest.h>

#include <cfloat>

#include "platform/registry.h"
#include "services/obrant/graphics/strip_separator.h"
#include "tests/support/allocator_settings_guard.h"
#include "tests/support/test_process.h"

namespace {

TEST(GDataAllocator, StartUpBuildsNamedTwoMegabyteSections) {
  // What start-up built: later tests may have grown its sections or built it
  // again.
  if (!vnf_test::RunInProcessOfItsOwn()) return;
  ASSERT_NE(nullptr, GDataAllocator);
  EXPECT_STREQ("GDATA", GDataAllocator->mapName());
  EXPECT_EQ(2097152u, GDataAllocator->blockSize());
}

TEST(GDataAllocator, UseMmfClearGivesTheUnnamedDefaults) {
  // Built again once the setting is gone, for the later tests.
  struct Rebuilt {
    ~Rebuilt() {
      DestroyGDataAllocator();
      CreateGDataAllocator();
    }
  } rebuilt;
  const vnf_test::AllocatorSettingsGuard settings;
  HKEY key = nullptr;
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, "Software\\Vexmoor Group\\Varnel\\Render", 0, nullptr,
                                           0, KEY_ALL_ACCESS, nullptr, &key, nullptr));
  const DWORD off = 0;
  ASSERT_EQ(ERROR_SUCCESS, RegSetValueExA(key, "UseMMF", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&off),
                                          sizeof off));
  RegCloseKey(key);
  // The allocator reads the setting only when it is built, so it must be destroyed and created
  // again.
  DestroyGDataAllocator();
  EXPECT_EQ(nullptr, GDataAllocator);
  CreateGDataAllocator();
  ASSERT_NE(nullptr, GDataAllocator);
  EXPECT_EQ(nullptr, GDataAllocator->mapName());
  EXPECT_EQ(32768u, GDataAllocator->blockSize());
}

TEST(StripSeparator, StartUpBuildsTheMaximalVertex) {
  EXPECT_EQ(DBL_MAX, StripSeparator.x);
  EXPECT_EQ(DBL_MAX, StripSeparator.y);
  EXPECT_EQ(DBL_MAX, StripSeparator.z);
  // x alone at DBL_MAX does not make a separator.
  const double ordinary[2] = {DBL_MAX, 0};
  EXPECT_FALSE(IsStripSeparator(ordinary));
  EXPECT_TRUE(IsStripSeparator(&StripSeparator.x));
}

}  // namespace
