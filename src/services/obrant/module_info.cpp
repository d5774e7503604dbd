/*
 * Holds the single process-wide ModuleInfo in a std::optional: CreateModuleInfo builds it in
 * place, DestroyModuleInfo ends it, and TheModuleInfo gives NULL outside that span.
 */
#include "services/obrant/module_info.h"

#include <cstring>
#include <optional>

namespace {
std::optional<ModuleInfo> g_moduleInfo;
}  // namespace

ModuleInfo::ModuleInfo() : flags(0), words{} {
  std::memset(texts, 0, sizeof texts);
  version.Set(0, 0, 0, 0);
}

void CreateModuleInfo() { g_moduleInfo.emplace(); }
void DestroyModuleInfo() { g_moduleInfo.reset(); }
const ModuleInfo* TheModuleInfo() { return g_moduleInfo ? &*g_moduleInfo : nullptr; }
