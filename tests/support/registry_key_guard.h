// Puts a registry key back as it was when the guard was made, so that keys a
// test writes into the process's registry file do not reach the tests after
// it. On destruction the key's tree is deleted and, when the key existed, its
// values and subkeys are written again.
//
//   vnf_test::RegistryKeyGuard classes(HKEY_CLASSES_ROOT, "CLSID");
//   RegisterInprocServer(HKEY_CLASSES_ROOT, "", kTestClassA, path);  // gone again at the end
#pragma once

#include <string>
#include <vector>

#include "platform/registry.h"

namespace vnf_test {

class RegistryKeyGuard {
 public:
  RegistryKeyGuard(HKEY root, std::string path);
  ~RegistryKeyGuard();
  RegistryKeyGuard(const RegistryKeyGuard&) = delete;
  RegistryKeyGuard& operator=(const RegistryKeyGuard&) = delete;

  struct Value {
    std::string name;
    DWORD type;
    std::vector<BYTE> data;
  };
  struct Key {
    std::string name;
    std::vector<Value> values;
    std::vector<Key> subkeys;
  };

 private:
  HKEY root_;
  std::string path_;
  bool existed_ = false;
  Key saved_;
};

}  // namespace vnf_test
