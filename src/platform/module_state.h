// The module state of a module built on the application framework: which
// module a call runs for (its instance handle, whose resources it loads) and
// that module's application object. Each module keeps one ModuleState; its
// exports and interface methods make it current for their duration with a
// ModuleStateScope, so that code below them finds the module it serves and
// not the caller's. The current state is per thread.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

class ApplicationObject;

struct ModuleState {
  HINSTANCE instance;
  ApplicationObject* application;
};

// The application object of a module: one global instance that the
// module's start-up registers in its state and runs.
class ApplicationObject {
 public:
  // Runs at module start-up, after the module's static objects; FALSE fails
  // the start.
  virtual BOOL InitInstance();
  // Runs at teardown, before the static objects go; the module's exit code.
  virtual int ExitInstance();

 protected:
  ApplicationObject() = default;
  ~ApplicationObject() = default;
};

// The state current on this thread: the innermost scope's, else the
// process's own (the main program's instance and no application object).
ModuleState* CurrentModuleState();
// The module whose resources the current state loads.
HINSTANCE CurrentResourceModule();

// Makes state current until the scope ends, then restores the previous one.
class ModuleStateScope {
 public:
  explicit ModuleStateScope(ModuleState* state);
  ~ModuleStateScope();
  ModuleStateScope(const ModuleStateScope&) = delete;
  ModuleStateScope& operator=(const ModuleStateScope&) = delete;

 private:
  ModuleState* previous_;
};

// A module's start-up and teardown of its application: StartModuleApplication
// records instance and application in state and runs InitInstance with the
// state current (its result; TRUE without an application);
// StopModuleApplication runs ExitInstance (0 without an application) and
// clears the state.
BOOL StartModuleApplication(ModuleState* state, HINSTANCE instance, ApplicationObject* application);
int StopModuleApplication(ModuleState* state);

VNF_PLATFORM_END_EXPORTS
