// Module load and unload: the host's load runs the services' start-up, its
// unload the reverse teardown.
#include "services/obrant/startup.h"

namespace {

__attribute__((constructor)) void ModuleLoad() { StartServices(); }
__attribute__((destructor)) void ModuleUnload() { StopServices(); }

}  // namespace
