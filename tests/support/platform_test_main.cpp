// The main of the platform's test programs: the platform alone, without the
// services' start-up, in a process with a registry file of its own.
#include "tests/support/test_process.h"

int main(int argc, char** argv) { return vnf_test::RunTestProgram(argc, argv, nullptr); }
