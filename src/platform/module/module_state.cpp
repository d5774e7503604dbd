/*
 * Keeps a per-thread pointer to the current module state, falling back to a process-wide state
 * whose instance and application are null. ModuleStateScope swaps that pointer and restores it,
 * and the start and stop functions run the application's hooks inside such a scope.
 */
#include "platform/module_state.h"

namespace {

ModuleState g_processState = {nullptr, nullptr};
thread_local ModuleState* t_current = nullptr;

}  // namespace

BOOL ApplicationObject::InitInstance() { return TRUE; }

int ApplicationObject::ExitInstance() { return 0; }

ModuleState* CurrentModuleState() { return t_current != nullptr ? t_current : &g_processState; }

HINSTANCE CurrentResourceModule() { return CurrentModuleState()->instance; }

ModuleStateScope::ModuleStateScope(ModuleState* state) : previous_(t_current) {
  // A null state leaves the current one in place; the destructor still restores previous_, which
  // changes nothing.
  if (state != nullptr) t_current = state;
}

ModuleStateScope::~ModuleStateScope() { t_current = previous_; }

BOOL StartModuleApplication(ModuleState* state, HINSTANCE instance, ApplicationObject* application) {
  if (state == nullptr) return FALSE;
  state->instance = instance;
  state->application = application;
  ModuleStateScope scope(state);
  return application != nullptr ? application->InitInstance() : TRUE;
}

int StopModuleApplication(ModuleState* state) {
  if (state == nullptr) return 0;
  int code = 0;
  {
    ModuleStateScope scope(state);
    if (state->application != nullptr) code = state->application->ExitInstance();
  }
  // Cleared only after the scope has ended, so ExitInstance still sees its own instance and
  // application.
  state->application = nullptr;
  state->instance = nullptr;
  return code;
}
