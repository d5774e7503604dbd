// Runs the built facetdump as a user runs it, and what it gave: exit status,
// standard output and standard error.
#pragma once

#include <string>
#include <vector>

namespace vnf_facetdump_test {

struct Result {
  int status = -1;  // the exit status, -1 when it did not exit
  int signal = 0;   // the signal that ended it, 0 when it exited
  std::string out;
  std::string err;
  // The unprivileged user could not reach facetdump: the build tree lies
  // below a folder that only its owner may enter (a clone in mktemp -d).
  bool unreachable = false;
};

// What the shell that starts facetdump does around it: commands before it
// ("ulimit -f 4") and redirections after its own, which take their place
// ("> /dev/full": Result::out is then empty).
struct Shell {
  std::string before;
  std::string redirections;
};

// facetdump with the arguments, in a folder of its own; environment holds
// "NAME=value" entries to set for it.
Result RunFacetdump(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {},
                    const Shell& shell = {});

// facetdump with its standard output on a pipe whose reading end is closed
// before it starts, as when its reader went away, and SIGPIPE ignored in it
// or not. Result::out stays empty.
Result RunFacetdumpIntoClosedPipe(const std::vector<std::string>& arguments, bool ignoreSigpipe);

// The same, as a user without privileges (vnf_test::RunAsUnprivilegedUser),
// with a registry file of its own that does not exist unless environment
// names another: a file it should read must be readable by that user.
Result RunFacetdumpUnprivileged(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment = {});

}  // namespace vnf_facetdump_test
