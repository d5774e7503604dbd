/*
 * Launches the built facetdump three ways and gathers its exit status and output. RunFacetdump
 * builds a shell command that enters a fresh scratch folder, sets environment entries through env
 * and redirects standard output and error into files there, read back once std::system returns.
 * RunFacetdumpUnprivileged runs the same command through /bin/sh in a child from
 * RunAsUnprivilegedUser, which captures the output itself. RunFacetdumpIntoClosedPipe forks and
 * execs directly, so it can hand the program a pipe without a reader and choose its SIGPIPE
 * handling.
 */
#include "tests/tools/facetdump_run.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "tests/support/scratch_folder.h"
#include "tests/support/unprivileged_child.h"

namespace vnf_facetdump_test {
namespace {

// A word of the shell command: in single quotes, each quote in it closed,
// escaped and opened again.
std::string Quoted(const std::string& word) {
  std::string quoted = "'";
  // A quote cannot appear inside single quotes, so it is closed, escaped and reopened: don't
  // becomes 'don'\''t', which the shell reads back as one word.
  for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// "cd FOLDER && env ENTRIES... facetdump ARGUMENTS...", standard input empty.
std::string Command(const std::string& folder, const std::vector<std::string>& arguments,
                    const std::vector<std::string>& environment) {
  std::string command = "cd " + Quoted(folder) + " && env";
  for (const std::string& entry : environment) command += " " + Quoted(entry);
  command += " " + Quoted(VNF_FACETDUMP_PATH);
  for (const std::string& argument : arguments) command += " " + Quoted(argument);
  return command + " </dev/null";
}

}  // namespace

Result RunFacetdump(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                    const Shell& shell) {
  vnf_test::ScratchFolder folder("vnf-facetdump-run");
  // shell.before runs in the same shell, so a ulimit there binds facetdump, and shell.redirections
  // come after the file redirections, so a later one for the same stream wins.
  const std::string command = shell.before + (shell.before.empty() ? "" : "; ") +
                              Command(folder.path(), arguments, environment) + " >" +
                              Quoted(folder.PathOf("out")) + " 2>" + Quoted(folder.PathOf("err")) + " " +
                              shell.redirections;
  const int wait = std::system(command.c_str());
  Result run;
  // A shell that could not start and a run ended by a signal both give -1.
  run.status = wait != -1 && WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  run.out = vnf_test::FileContents(folder.PathOf("out"));
  run.err = vnf_test::FileContents(folder.PathOf("err"));
  return run;
}

Result RunFacetdumpUnprivileged(const std::vector<std::string>& arguments,
                                const std::vector<std::string>& environment) {
  vnf_test::ScratchFolder folder("vnf-facetdump-run");
  // Entered by the user the run becomes, who may not list it.
  chmod(folder.path().c_str(), 0711);
  // env applies its entries in order, so a VNFACET_REGISTRY entry in environment comes later and
  // replaces this one.
  std::vector<std::string> entries{"VNFACET_REGISTRY=" + folder.PathOf("registry.txt")};
  entries.insert(entries.end(), environment.begin(), environment.end());
  const std::string command = Command(folder.path(), arguments, entries);
  const vnf_test::ChildRun child = vnf_test::RunAsUnprivilegedUser([&command] {
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails.
    return 127;
  });
  Result run;
  run.status = child.status;
  run.out = child.out;
  run.err = child.err;
  // 126 is the shell's status for a command it found but could not execute.
  run.unreachable = run.status == 126 && run.err.find("Permission denied") != std::string::npos;
  return run;
}

Result RunFacetdumpIntoClosedPipe(const std::vector<std::string>& arguments, bool ignoreSigpipe) {
  vnf_test::ScratchFolder folder("vnf-facetdump-run");
  const std::string errPath = folder.PathOf("err");
  std::vector<std::string> words = {VNF_FACETDUMP_PATH};
  words.insert(words.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(&word[0]);
  argv.push_back(nullptr);
  int ends[2];
  Result run;
  if (pipe(ends) != 0) return run;
  // With the read end closed before the fork, no process holds it, so the child's first write
  // meets a pipe without a reader.
  close(ends[0]);
  const pid_t child = fork();
  if (child == 0) {
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err < 0 || dup2(ends[1], 1) < 0 || dup2(err, 2) < 0 || chdir(folder.path().c_str()) != 0) _exit(127);
    // SIG_IGN survives execv, so the setting reaches facetdump.
    signal(SIGPIPE, ignoreSigpipe ? SIG_IGN : SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  close(ends[1]);
  int wait = 0;
  // On a failed fork or wait, run keeps its defaults: status -1, signal 0.
  if (child < 0 || waitpid(child, &wait, 0) != child) return run;
  run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
  run.signal = WIFSIGNALED(wait) ? WTERMSIG(wait) : 0;
  run.err = vnf_test::FileContents(errPath);
  return run;
}

}  // namespace vnf_facetdump_test
