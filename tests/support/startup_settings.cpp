#include "tests/support/startup_settings.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"

extern char** environ;

namespace vnf_test {

namespace {

constexpr char kRenderKey[] = "Software\\Vexmoor Group\\Varnel\\Render";

bool IsNumber(const std::string& text) {
  size_t i = text.size() > 1 && text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (; i < text.size(); ++i)
    if (text[i] < '0' || text[i] > '9') return false;
  return true;
}

void StoreSetting(HKEY key, const std::string& name, const std::string& value) {
  LONG rc;
  if (IsNumber(value)) {
    DWORD number = DWORD(std::strtol(value.c_str(), nullptr, 10));
    rc = RegSetValueExA(key, name.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&number), sizeof number);
  } else {
    rc = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD(value.size() + 1));
  }
  if (rc != ERROR_SUCCESS) std::fprintf(stderr, "startup setting %s not stored (%ld)\n", name.c_str(), long(rc));
}

bool StartsWith(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

}  // namespace

void StoreStartupSettings() {
  const char* settings = std::getenv(kStartupSettingsVariable);
  if (settings == nullptr || *settings == '\0') return;
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, kRenderKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS) {
    std::fprintf(stderr, "startup settings: the render key cannot be made\n");
    return;
  }
  std::stringstream pairs(settings);
  std::string pair;
  while (std::getline(pairs, pair, ';')) {
    const size_t equals = pair.find('=');
    if (equals == std::string::npos || equals == 0) continue;
    StoreSetting(key, pair.substr(0, equals), pair.substr(equals + 1));
  }
  RegCloseKey(key);
}

namespace {

// Set in a child that runs one test in a process of its own: the test's name.
constexpr char kOwnProcessVariable[] = "VNFACET_TEST_OWN_PROCESS";

// Runs the current test in a child process with a registry file of its own,
// an environment without the variables named in dropped, and with added;
// records a failure unless the child passes.
void RunCurrentTestInChild(const std::vector<std::string>& dropped, const std::vector<std::string>& added,
                           const std::string& what) {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  // The child makes a registry file of its own, so that what it stores
  // reaches neither this process's file nor one the caller chose.
  std::vector<std::string> environment;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    bool drop = StartsWith(*entry, "VNFACET_REGISTRY=") || StartsWith(*entry, "VNFACET_REGISTRY_CLEANUP=");
    for (const std::string& name : dropped) drop = drop || StartsWith(*entry, (name + "=").c_str());
    if (!drop) environment.push_back(*entry);
  }
  environment.insert(environment.end(), added.begin(), added.end());
  std::vector<char*> envp;
  for (std::string& entry : environment) envp.push_back(&entry[0]);
  envp.push_back(nullptr);
  std::string program = "/proc/self/exe";
  char* argv[] = {&program[0], &filter[0], nullptr};

  pid_t child = 0;
  int rc = posix_spawn(&child, program.c_str(), nullptr, nullptr, argv, envp.data());
  if (rc != 0) {
    ADD_FAILURE() << "cannot start the test's own process: " << std::strerror(rc);
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the test failed in " << what;
}

std::string CurrentTestName() {
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(test->test_suite_name()) + "." + test->name();
}

}  // namespace

bool RunWithStartupSettings(const char* settings) {
  const char* current = std::getenv(kStartupSettingsVariable);
  if (current != nullptr && std::strcmp(current, settings) == 0) return true;
  RunCurrentTestInChild({kStartupSettingsVariable}, {std::string(kStartupSettingsVariable) + "=" + settings},
                        std::string("a process started with ") + kStartupSettingsVariable + "=" + settings);
  return false;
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
