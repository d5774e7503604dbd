#include "tests/support/test_process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vnf_test {

int RunTestProgram(int argc, char** argv, void (*beforeTests)()) {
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
  if (beforeTests != nullptr) beforeTests();
  int rc = RUN_ALL_TESTS();
  if (const char* path = std::getenv("VNFACET_REGISTRY_CLEANUP")) std::remove(path);
  if (!ownRegistry.empty())
    for (const char* suffix : {"", ".lock", ".damaged"}) std::remove((ownRegistry + suffix).c_str());
  return rc;
}

}  // namespace vnf_test
