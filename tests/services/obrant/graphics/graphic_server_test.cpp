// A handle without a local render cache and the graphic server it forwards
// to: the test server, registered for the graphic server's class, answers
// each call with a result made from its arguments.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/module.h"
#include "platform/storage.h"
#include "services/obrant/graphics/box3.h"
#include "services/obrant/graphics/graphic.h"
#include "services/obrant/graphics/render_cache.h"
#include "tests/support/class_cache_guard.h"
#include "tests/support/test_server/test_server.h"

namespace {

// The test server registered for the graphic server's class for one test;
// the registration and the factory the class cache keeps go with it.
class GraphicServer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(ERROR_SUCCESS, RegisterInprocServer(HKEY_LOCAL_MACHINE, std::string(kTestMachineVersionKey) + "\\",
                                                  CLSID_GraphicServer, VNF_TEST_SERVER_PATH));
  }

 private:
  vnf_test::ClassCacheGuard classes_;
};

TestServerCounts ServerCounts() {
  TestServerCounts counts{};
  if (HMODULE server = GetModuleHandleA("libvnf_test_server.so"))
    reinterpret_cast<TestServerGetCountsFunction>(GetProcAddress(server, "TestServerGetCounts"))(&counts);
  return counts;
}

LONG LiveServerObjects() { return ServerCounts().liveObjects; }

TEST_F(GraphicServer, AHandleWithoutCacheForwardsEveryServerCall) {
  Graphic* graphic = new Graphic(0, nullptr, FALSE);
  ASSERT_NE(nullptr, Graphic::Server());
  EXPECT_EQ(1, LiveServerObjects());

  ILockBytes* bytes = nullptr;
  ASSERT_EQ(S_OK, CreateILockBytesOnHGlobal(nullptr, TRUE, &bytes));
  IStorage* parent = nullptr;
  ASSERT_EQ(S_OK, StgCreateDocfileOnILockBytes(bytes, STGM_CREATE | STGM_SHARE_EXCLUSIVE | STGM_READWRITE, 0, &parent));
  EXPECT_EQ(HRESULT(0x10231), graphic->Load(parent, 2, 3, 1));
  EXPECT_EQ(E_INVALIDARG, graphic->Load(nullptr, 2, 3, 1));
  parent->Release();
  bytes->Release();
  EXPECT_EQ(HRESULT(0x21234), graphic->ServerCall16(1, 2, 3, 4));
  EXPECT_EQ(HRESULT(0x40056), graphic->ServerCall18(5, 6));
  GraphicStripEnumerator* enumerator = reinterpret_cast<GraphicStripEnumerator*>(0x1);
  EXPECT_EQ(HRESULT(0x50007), graphic->CreateEnumerator(7, &enumerator));
  EXPECT_EQ(nullptr, enumerator);
  EXPECT_EQ(E_INVALIDARG, graphic->CreateEnumerator(7, nullptr));

  // Reset asks the server first; data it refuses to reset stays.
  void* data = nullptr;
  ULONG word = 0;
  graphic->SetData(kTestRefusedServerData, 9);
  EXPECT_EQ(S_OK, graphic->Reset());
  graphic->GetData(&data, &word);
  EXPECT_EQ(kTestRefusedServerData, data);
  EXPECT_EQ(9u, word);
  int other = 0;
  graphic->SetData(&other, 9);
  EXPECT_EQ(S_OK, graphic->Reset());
  graphic->GetData(&data, &word);
  EXPECT_EQ(nullptr, data);
  EXPECT_EQ(0u, word);
  EXPECT_EQ(0u, graphic->Release());
  EXPECT_EQ(nullptr, Graphic::Server());
  EXPECT_EQ(0, LiveServerObjects());
}

TEST_F(GraphicServer, HandlesShareOneServerUntilTheLastGoes) {
  Graphic* first = new Graphic(0, nullptr, FALSE);
  IGraphicServer* server = Graphic::Server();
  ASSERT_NE(nullptr, server);
  Graphic* second = new Graphic(0, nullptr, FALSE);
  EXPECT_EQ(server, Graphic::Server());
  EXPECT_EQ(1, LiveServerObjects());
  // A handle with a local cache asks no server and answers itself.
  Graphic* local = new Graphic(0, nullptr, TRUE);
  EXPECT_EQ(E_FAIL, local->Load(nullptr, 1, kGraphicLoadAllLevels, kGraphicLoadBothParts));
  local->Release();
  first->Release();
  EXPECT_EQ(server, Graphic::Server());
  EXPECT_EQ(HRESULT(0x20001), second->ServerCall16(0, 0, 0, 1));
  second->Release();
  EXPECT_EQ(nullptr, Graphic::Server());
  EXPECT_EQ(0, LiveServerObjects());
}

// GetInfo reaches the server with the code and the caller's out unchanged:
// the test server answers in exactly as many bytes as a caller passes for the
// code, the first bytes of the asking handle's address, and writes nothing
// for a code that answers nothing or without an out.
TEST_F(GraphicServer, GetInfoForwardsTheCodeAndTheOut) {
  Graphic* graphic = new Graphic(0, nullptr, FALSE);
  ASSERT_NE(nullptr, Graphic::Server());
  struct Case {
    ULONG what;
    size_t size;
  } cases[] = {
      {kGraphicInfoMemorySize, 4}, {kGraphicInfoBox, sizeof(Box3)},    {kGraphicInfoLevelFlags, 4},
      {3, 0},                      {kGraphicInfoAuxiliary, kCacheAuxiliaryBytes}, {kGraphicInfoT0Levels, 4},
      {6, 0},                      {kGraphicInfoLodScale, 8},          {kGraphicInfoT1Levels, 4},
      {9, 0},                      {10, 0},                            {kGraphicInfoZero, 4},
      {kGraphicInfoLodScaleAgain, 8}, {kGraphicInfoParameterA, 8},     {kGraphicInfoFaceCount, 4},
      {kGraphicInfoLastCode + 1, 0},
  };
  const uintptr_t address = reinterpret_cast<uintptr_t>(graphic);
  for (const Case& c : cases) {
    BYTE out[sizeof(Box3) + 8];
    std::memset(out, 0xA5, sizeof out);
    EXPECT_EQ(HRESULT(0x30000 | c.what), graphic->GetInfo(c.what, out)) << c.what;
    BYTE expected[sizeof out];
    std::memset(expected, 0xA5, sizeof expected);
    std::memset(expected, 0, c.size);
    std::memcpy(expected, &address, c.size < sizeof address ? c.size : sizeof address);
    EXPECT_EQ(0, std::memcmp(expected, out, sizeof out)) << c.what;
  }
  EXPECT_EQ(HRESULT(0x30000 | kGraphicInfoFaceCount), graphic->GetInfo(kGraphicInfoFaceCount, nullptr));
  EXPECT_EQ(0u, graphic->Release());
  EXPECT_EQ(nullptr, Graphic::Server());
}

// A server that releases the handle from the ResetData of the handle's own
// destructor finds its count at 0: the Release leaves it there instead of
// wrapping it or destroying the handle a second time.
TEST_F(GraphicServer, AReleaseDuringTheHandlesDestructionLeavesItsCountAtZero) {
  const ULONG handlesBefore = Graphic::InstanceCount();
  Graphic* graphic = new Graphic(0, nullptr, FALSE);
  ASSERT_NE(nullptr, Graphic::Server());
  EXPECT_EQ(HRESULT(0x40012), graphic->ServerCall18(1, 2));
  graphic->SetData(kTestReleasingServerData, 0);
  EXPECT_EQ(0u, graphic->Release());
  EXPECT_EQ(0, ServerCounts().releaseOnReset);
  EXPECT_EQ(handlesBefore, Graphic::InstanceCount());
  EXPECT_EQ(nullptr, Graphic::Server());
  EXPECT_EQ(0, LiveServerObjects());
}

}  // namespace
