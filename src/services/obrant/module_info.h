// The module-information record: built at start-up, destroyed at teardown and
// otherwise left as built. Nothing fills its fields.
#pragma once

#include "platform/win_types.h"
#include "services/obrant/version_quad.h"

struct ModuleInfo {
  static constexpr int kTextCount = 5;

  DWORD flags;
  char texts[kTextCount][MAX_PATH];
  VersionQuad version;
  DWORD words[4];

  // Everything zero; the version 0.0.0.0 with its text "00.00.00.00".
  ModuleInfo();
};

// The start-up steps of the process-wide record, and the record itself (NULL
// outside them).
void CreateModuleInfo();
void DestroyModuleInfo();
const ModuleInfo* TheModuleInfo();
