// The main of every test program: each test process gets a registry file of
// its own (unless the caller chose one), with the start-up settings it was
// given (startup_settings.h), and runs the services' start-up.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "services/obrant/startup.h"
#include "tests/support/startup_settings.h"

namespace {

class ServicesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { StartServices(); }
  void TearDown() override { StopServices(); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string ownRegistry;
  if (std::getenv("VNFACET_REGISTRY") == nullptr) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vnfacet-test-registry-" +
                       std::to_string(getpid()) + ".txt";
    std::remove(path.c_str());
    setenv("VNFACET_REGISTRY", path.c_str(), 1);
    ownRegistry = path;
  }
  // Before the services start: they read their settings once, at start-up.
  vnf_test::StoreStartupSettings();
  ::testing::AddGlobalTestEnvironment(new ServicesEnvironment);
  int rc = RUN_ALL_TESTS();
  if (const char* path = std::getenv("VNFACET_REGISTRY_CLEANUP")) std::remove(path);
  if (!ownRegistry.empty())
    for (const char* suffix : {"", ".lock", ".damaged"}) std::remove((ownRegistry + suffix).c_str());
  return rc;
}
