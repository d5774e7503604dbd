// For a test that registers in-process servers or looks classes up through
// the class cache: when the guard goes, the class registrations under the
// machine key and under HKEY_CLASSES_ROOT are as they were, and the class
// cache has given back every factory and module, with empty tables as the
// services' start-up leaves them. A later test in the same process then finds
// neither a server registered here nor a factory cached here (a handle made
// later would otherwise forward to the test graphic server).
//
// The class-registration library runs once per process, at the first lookup;
// that the guard cannot undo.
#pragma once

#include <string>

#include "services/obrant/jclass_loader.h"
#include "services/obrant/jregistry_settings.h"
#include "tests/support/registry_key_guard.h"

namespace vnf_test {

class ClassCacheGuard {
 public:
  ClassCacheGuard() = default;
  ClassCacheGuard(const ClassCacheGuard&) = delete;
  ClassCacheGuard& operator=(const ClassCacheGuard&) = delete;
  // The cache goes first, while the servers its factories came from are
  // still registered and loaded; the keys are put back after it.
  ~ClassCacheGuard() {
    JReleaseClassCache(TRUE);
    JCreateClassTables();
  }

 private:
  RegistryKeyGuard machineClasses_{HKEY_LOCAL_MACHINE, std::string(JGetMachineVersionKey()) + "\\CLSID"};
  RegistryKeyGuard rootClasses_{HKEY_CLASSES_ROOT, "CLSID"};
};

}  // namespace vnf_test
