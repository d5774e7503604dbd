// What every test program's main does around its tests: the process gets a
// registry file of its own (unless the caller chose one, in VNFACET_REGISTRY),
// removed again at the end.
#pragma once

#include <string>
#include <vector>

namespace vnf_test {

// Runs the tests of the program. beforeTests, when given, runs once the
// registry file is chosen and before any test: the services' test main stores
// the start-up settings there and adds the services' start-up.
int RunTestProgram(int argc, char** argv, void (*beforeTests)());

// Runs the current test in a child process with a registry file of its own,
// an environment without the variables named in dropped and with the
// "NAME=value" entries of added; records a failure, naming what the child
// was, unless the child passes.
void RunCurrentTestInChild(const std::vector<std::string>& dropped, const std::vector<std::string>& added,
                           const std::string& what);

// For a test of what happens once per process (a first lookup, a first
// load, a server that stays loaded): true in a process that runs this test
// alone, which goes on with it. Otherwise runs the test in a child process
// of its own (with the same start-up settings and a registry file of its
// own), records a failure unless the child passes, and returns false: the
// caller returns at once.
//
//   TEST(Names, AreLoadedOnce) {
//     if (!vnf_test::RunInProcessOfItsOwn()) return;
//     ...
//   }
bool RunInProcessOfItsOwn();

}  // namespace vnf_test
