/*
 * Turns the "Name=Value;..." text of the settings variable into values under the render key of the
 * current registry file. When the running process did not start with the settings a test asks for,
 * it reruns the current test in a child process instead.
 */
#include "tests/support/startup_settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/support/test_process.h"

namespace vnf_test {

namespace {

constexpr char kRenderKey[] = "Software\\Vexmoor Group\\Varnel\\Render";

bool IsNumber(const std::string& text) {
  // A leading '-' counts only when digits follow it. "-12" is a number, while "-", "" and "1.5"
  // are not and are stored as text.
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
    // The size counts the terminating zero, so "fast" stores five bytes.
    rc = RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                        DWORD(value.size() + 1));
  }
  if (rc != ERROR_SUCCESS) std::fprintf(stderr, "startup setting %s not stored (%ld)\n", name.c_str(), long(rc));
}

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
    // Pairs with no '=' or with an empty name are skipped. "Mode=" stores empty text, because ""
    // is not a number.
    if (equals == std::string::npos || equals == 0) continue;
    StoreSetting(key, pair.substr(0, equals), pair.substr(equals + 1));
  }
  RegCloseKey(key);
}

bool RunWithStartupSettings(const char* settings) {
  const char* current = std::getenv(kStartupSettingsVariable);
  // Only an exact match of the whole settings text counts, so "A=1;B=2" and "B=2;A=1" are
  // different settings and the second would start a child.
  if (current != nullptr && std::strcmp(current, settings) == 0) return true;
  RunCurrentTestInChild({kStartupSettingsVariable}, {std::string(kStartupSettingsVariable) + "=" + settings},
                        std::string("a process started with ") + kStartupSettingsVariable + "=" + settings);
  return false;
}

}  // namespace vnf_test
