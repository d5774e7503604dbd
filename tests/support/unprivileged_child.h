// Runs a piece of a test in a child process as a user without privileges.
// A test of what a user may not read or enter must not run as root, which
// reads every file and enters every folder; CI runs the tests as root.
//
//   const vnf_test::ChildRun run = vnf_test::RunAsUnprivilegedUser([&] {
//     return std::fopen(path.c_str(), "r") == nullptr ? 0 : 1;
//   });
//   EXPECT_EQ(run.status, 0) << run.err;
#pragma once

#include <functional>
#include <string>

namespace vnf_test {

// The user and group the child becomes when the test runs as root: nobody
// and nogroup, which every Debian system has. A test that runs as another
// user stays that user.
constexpr unsigned kUnprivilegedId = 65534;

struct ChildRun {
  int status = -1;  // the exit status, -1 when the child did not exit
  std::string out;  // what it wrote to standard output
  std::string err;  // and to standard error
};

// Forks; the child leaves root (with no supplementary groups), runs work and
// exits with what work returned. work runs in the child alone: its
// assertions reach no test, so it reports through its result and its
// output, and a file it should read must be readable by kUnprivilegedId. A
// child that cannot leave root exits 125 with the reason on standard error.
ChildRun RunAsUnprivilegedUser(const std::function<int()>& work);

}  // namespace vnf_test
