#include "tests/support/unprivileged_child.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace vnf_test {

namespace {

// The whole content of a file the child wrote through its descriptor.
std::string ContentOf(std::FILE* file) {
  std::string text;
  std::rewind(file);
  char chunk[4096];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, file)) != 0;) text.append(chunk, n);
  return text;
}

bool LeaveRoot() {
  if (geteuid() != 0) return true;
  return setgroups(0, nullptr) == 0 && setgid(kUnprivilegedId) == 0 && setuid(kUnprivilegedId) == 0 &&
         geteuid() == kUnprivilegedId;
}

}  // namespace

ChildRun RunAsUnprivilegedUser(const std::function<int()>& work) {
  ChildRun run;
  // Unnamed files that the child writes through the descriptors it inherits:
  // no user needs a right to a folder for them, and no pipe fills while the
  // parent waits.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) {
    run.err = std::string("no temporary file for the child's output: ") + std::strerror(errno);
  } else {
    std::fflush(nullptr);
    const pid_t child = fork();
    if (child == 0) {
      int code = 125;
      if (dup2(fileno(out), STDOUT_FILENO) >= 0 && dup2(fileno(err), STDERR_FILENO) >= 0) {
        if (LeaveRoot())
          code = work();
        else
          std::fprintf(stderr, "cannot become user %u: %s\n", kUnprivilegedId, std::strerror(errno));
      }
      std::fflush(nullptr);
      _exit(code);
    }
    if (child < 0) {
      run.err = std::string("cannot start the child: ") + std::strerror(errno);
    } else {
      int status = 0;
      while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      run.out = ContentOf(out);
      run.err = ContentOf(err);
    }
  }
  if (out != nullptr) std::fclose(out);
  if (err != nullptr) std::fclose(err);
  return run;
}

}  // namespace vnf_test
