/*
 * Runs a test program with a registry file of its own, and lets a test rerun itself alone in a
 * child process of the same binary with a changed environment. RunTestProgram sets the registry
 * variable before beforeTests and the tests run, and removes the file afterwards.
 * RunCurrentTestInChild spawns the child and turns the child's exit into the parent test's result.
 */
#include "tests/support/test_process.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace vnf_test {

namespace {

// Set in a child that runs one test in a process of its own: the test's name.
constexpr char kOwnProcessVariable[] = "VNFACET_TEST_OWN_PROCESS";

std::string CurrentTestName() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  // current_test_info is null outside a running test, so this is only for calls from inside a test
  // body.
  return std::string(test->test_suite_name()) + "." + test->name();
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

int RunTestProgram(int argc, char** argv, void (*beforeTests)()) {
  ::testing::InitGoogleTest(&argc, argv);
  std::string ownRegistry;
  if (std::getenv("VNFACET_REGISTRY") == nullptr) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/vnfacet-test-registry-" +
                       std::to_string(getpid()) + ".txt";
    // Removes a file left by an earlier process with the same pid, so the tests start with an
    // empty registry.
    std::remove(path.c_str());
    setenv("VNFACET_REGISTRY", path.c_str(), 1);
    ownRegistry = path;
  }
  // beforeTests runs after the variable is set, so any settings it stores go into this process's
  // file.
  if (beforeTests != nullptr) beforeTests();
  int rc = RUN_ALL_TESTS();
  if (const char* path = std::getenv("VNFACET_REGISTRY_CLEANUP")) std::remove(path);
  if (!ownRegistry.empty())
    for (const char* suffix : {"", ".lock", ".damaged"}) std::remove((ownRegistry + suffix).c_str());
  return rc;
}

void RunCurrentTestInChild(const std::vector<std::string>& dropped, const std::vector<std::string>& added,
                           const std::string& what) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // The child makes a registry file of its own, so that what it stores
  // reaches neither this process's file nor one the caller chose.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // The match includes the '=', so a variable such as VNFACET_REGISTRY_X is kept.
    bool drop = StartsWith(*entry, "VNFACET_REGISTRY=") || StartsWith(*entry, "VNFACET_REGISTRY_CLEANUP=");
    for (const std::string& name : dropped) drop = drop || StartsWith(*entry, (name + "=").c_str());
    if (!drop) environment.push_back(*entry);
  }
  environment.insert(environment.end(), added.begin(), added.end());
  std::vector<char*> envp;
  // envp points into the strings of environment, which must stay unchanged until posix_spawn
  // returns.
  for (std::string& entry : environment) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  // The child gets only the filter, so it runs just this test; other flags given to the parent are
  // not passed on.
  char* argv[] = {&program[0], &filter[0], nullptr};

  pid_t child = 0;
  int rc = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data());
  if (rc != 0) {
    ADD_FAILURE() << "cannot start the test's own process: " << std::strerror(rc);
    return;
  }
  int status = 0;
  // waitpid is retried only when a signal interrupts it. Ending through a signal, or exiting with
  // a nonzero status, fails the test.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed in " << what;
}

bool RunInProcessOfItsOwn() {
  const char* marked = std::getenv(kOwnProcessVariable);
  if (marked != nullptr && CurrentTestName() == marked) return true;
  // A program that runs this one test once is already such a process.
  if (marked == nullptr && ::testing::UnitTest::GetInstance()->test_to_run_count() == 1 &&
      GTEST_FLAG_GET(repeat) == 1)
    return true;
  RunCurrentTestInChild({kOwnProcessVariable}, {std::string(kOwnProcessVariable) + "=" + CurrentTestName()},
                        "a process of its own");
  return false;
}

}  // namespace vnf_test
