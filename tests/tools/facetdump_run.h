// Runs the built facetdump as a user runs it, and what it gave: exit status,
// standard output and standard error.
#pragma once

#include <string>
#include <vector>

namespace vnf_facetdump_test {

struct Result {
  int status = -1;  // the exit status, -1 when it did not exit
  std::string out;
  std::string err;
};

// facetdump with the arguments, in a folder of its own; environment holds
// "NAME=value" entries to set for it.
Result RunFacetdump(const std::vector<std::string>& arguments, const std::vector<std::string>& environment = {});

// The same, as a user without privileges (vnf_test::RunAsUnprivilegedUser),
// with a registry file of its own that does not exist unless environment
// names another: a file it should read must be readable by that user.
Result RunFacetdumpUnprivileged(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment = {});

}  // namespace vnf_facetdump_test
