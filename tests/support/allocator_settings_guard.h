// For a test that changes the allocator settings (in place, or in the render
// key and then through ReadAllocatorSettings) or sets the conservative flag:
// when the guard goes, the settings, the flag and the product's user key are
// as they were. The flag never clears in the services themselves; a test
// that sets it would otherwise leave every later test of the process
// allocating conservatively and loading render caches without edge lines.
#pragma once

#include "services/obrant/divere3v/allocator_settings.h"
#include "services/obrant/divere3v/conservative_mode.h"
#include "services/obrant/jregistry_settings.h"
#include "tests/support/registry_key_guard.h"

namespace vnf_test {

class AllocatorSettingsGuard {
 public:
  AllocatorSettingsGuard() = default;
  AllocatorSettingsGuard(const AllocatorSettingsGuard&) = delete;
  AllocatorSettingsGuard& operator=(const AllocatorSettingsGuard&) = delete;
  ~AllocatorSettingsGuard() {
    TheAllocatorSettings = settings_;
    ConservativeFlag = conservative_;
  }

 private:
  RegistryKeyGuard userKey_{HKEY_CURRENT_USER, JGetUserProductKey()};
  const AllocatorSettings settings_ = TheAllocatorSettings;
  const BOOL conservative_ = ConservativeFlag.load();
};

}  // namespace vnf_test
