// What every test program's main does around its tests: the process gets a
// registry file of its own (unless the caller chose one, in VNFACET_REGISTRY),
// removed again at the end.
#pragma once

namespace vnf_test {

// Runs the tests of the program. beforeTests, when given, runs once the
// registry file is chosen and before any test: the services' test main stores
// the start-up settings there and adds the services' start-up.
int RunTestProgram(int argc, char** argv, void (*beforeTests)());

}  // namespace vnf_test
