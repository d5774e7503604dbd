// The other process of the cross-process registry tests. Commands:
//   set KEY NAME TEXT          stores TEXT as REG_SZ under HKEY_CURRENT_USER\KEY
//   get KEY NAME               prints the text; exit status 2 when missing
//   write-many KEY PREFIX N    waits for the end of standard input, then
//                              stores PREFIX0..PREFIX<N-1>, one change each
//   write-until-killed KEY PREFIX
//                              stores PREFIX0, PREFIX1, ... for ever, printing
//                              each number once its value is saved
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/registry.h"

namespace {

bool SetText(const char* keyPath, const char* name, const char* text) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                      &key, nullptr) != ERROR_SUCCESS)
    return false;
  LONG rc = RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), DWORD(std::strlen(text) + 1));
  RegCloseKey(key);
  return rc == ERROR_SUCCESS;
}

int Get(const char* keyPath, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, keyPath, 0, KEY_READ, &key) != ERROR_SUCCESS) return 2;
  char text[256];
  DWORD size = sizeof(text) - 1;
  LONG rc = RegQueryValueExA(key, name, nullptr, nullptr, reinterpret_cast<BYTE*>(text), &size);
  RegCloseKey(key);
  if (rc != ERROR_SUCCESS) return 2;
  text[size] = 0;
  std::printf("%s", text);
  return 0;
}

int WriteMany(const char* keyPath, const char* prefix, int count) {
  // Every writer starts when the test closes our input, all at once.
  while (std::getchar() != EOF) {
  }
  for (int i = 0; i < count; ++i) {
    std::string name = prefix + std::to_string(i);
    if (!SetText(keyPath, name.c_str(), name.c_str())) return 1;
  }
  return 0;
}

int WriteUntilKilled(const char* keyPath, const char* prefix) {
  for (unsigned long i = 0;; ++i) {
    std::string name = prefix + std::to_string(i);
    if (!SetText(keyPath, name.c_str(), name.c_str())) return 1;
    std::printf("%lu\n", i);
    std::fflush(stdout);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 5 && std::strcmp(argv[1], "set") == 0) return SetText(argv[2], argv[3], argv[4]) ? 0 : 1;
  if (argc == 4 && std::strcmp(argv[1], "get") == 0) return Get(argv[2], argv[3]);
  if (argc == 5 && std::strcmp(argv[1], "write-many") == 0) return WriteMany(argv[2], argv[3], std::atoi(argv[4]));
  if (argc == 4 && std::strcmp(argv[1], "write-until-killed") == 0) return WriteUntilKilled(argv[2], argv[3]);
  std::fprintf(stderr, "usage: registry_client set|get|write-many|write-until-killed ...\n");
  return 64;
}
