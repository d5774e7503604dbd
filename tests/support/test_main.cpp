// The main of every test program above the platform: each test process gets a
// registry file of its own (test_process.h), with the start-up settings it was
// given (startup_settings.h), and runs the services' start-up.
#include <gtest/gtest.h>

#include "services/obrant/startup.h"
#include "tests/support/startup_settings.h"
#include "tests/support/test_process.h"

namespace {

class ServicesEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { StartServices(); }
  void TearDown() override { StopServices(); }
};

void PrepareServices() {
  // Before the services start: they read their settings once, at start-up.
  vnf_test::StoreStartupSettings();
  ::testing::AddGlobalTestEnvironment(new ServicesEnvironment);
}

}  // namespace

int main(int argc, char** argv) { return vnf_test::RunTestProgram(argc, argv, PrepareServices); }
