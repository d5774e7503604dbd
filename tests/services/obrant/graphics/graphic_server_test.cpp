// A handle without a local render cache and the graphic server it forwards
// to: the test server, registered for the graphic server's class, answers
// each call with a result made from its arguments.
#include <gtest/gtest.h>

#include <string>

#include "platform/module.h"
#include "platform/storage.h"
#include "services/obrant/graphics/graphic.h"
#include "tests/support/test_server/test_server.h"

namespace {

void RegisterGraphicServer() {
  ASSERT_EQ(ERROR_SUCCESS, RegisterInprocServer(HKEY_LOCAL_MACHINE, std::string(kTestMachineVersionKey) + "\\",
                                                CLSID_GraphicServer, VNF_TEST_SERVER_PATH));
}

TestServerCounts ServerCounts() {
  TestServerCounts counts{};
  if (HMODULE server = GetModuleHandleA("libvnf_test_server.so"))
    reinterpret_cast<TestServerGetCountsFunction>(GetProcAddress(server, "TestServerGetCounts"))(&counts);
  return counts;
}

LONG LiveServerObjects() { return ServerCounts().liveObjects; }

TEST(GraphicServer, AHandleWithoutCacheForwardsEveryServerCall) {
  RegisterGraphicServer();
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
  Graphic* asked = nullptr;
  EXPECT_EQ(HRESULT(0x30005), graphic->GetInfo(5, &asked));
  EXPECT_EQ(graphic, asked);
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

TEST(GraphicServer, HandlesShareOneServerUntilTheLastGoes) {
  RegisterGraphicServer();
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

// A server that releases the handle from the ResetData of the handle's own
// destructor finds its count at 0: the Release leaves it there instead of
// wrapping it or destroying the handle a second time.
TEST(GraphicServer, AReleaseDuringTheHandlesDestructionLeavesItsCountAtZero) {
  RegisterGraphicServer();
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
