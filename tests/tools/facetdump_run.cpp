#include "tests/tools/facetdump_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "tests/support/scratch_folder.h"

namespace vnf_facetdump_test {
namespace {

// A word of the shell command: in single quotes, each quote in it closed,
// escaped and opened again.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::string Contents(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace

Result RunFacetdump(const std::vector<std::string>& arguments, const std::vector<std::string>& environment) {
  vnf_test::ScratchFolder folder("vnf-facetdump-run");
  std::string command = "cd " + Quoted(folder.path()) + " && env";
  for (const std::string& entry : environment) command += " " + Quoted(entry);
  command += " " + Quoted(VNF_FACETDUMP_PATH);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  command += " >" + Quoted(folder.PathOf("out")) + " 2>" + Quoted(folder.PathOf("err")) + " </dev/null";
  const int wait = std::system(command.c_str());
  Result run;
  run.status = wait != -1 && WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  run.out = Contents(folder.PathOf("out"));
  run.err = Contents(folder.PathOf("err"));
  return run;
}

}  // namespace vnf_facetdump_test
