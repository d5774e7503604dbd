/*
 * Print writes formatted text to standard output and records the errno of the first failed write,
 * after which it writes nothing more. FinishOutput flushes both streams and turns any recorded
 * failure into a failing exit status.
 */
#include "facetdump_output.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The errno of the first failed write to standard output; 0 while none failed.
int g_outputError = 0;

void NoteOutputFailure() {
  // A failure that left errno at 0 is still recorded, as EIO, so that it is not lost.
  if (g_outputError == 0) g_outputError = errno != 0 ? errno : EIO;
}

}  // namespace

void Print(const char* format, ...) {
  if (g_outputError != 0) return;
  errno = 0;
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vprintf(format, arguments);
  va_end(arguments);
  if (written < 0) NoteOutputFailure();
}

int FinishOutput(int status) {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) NoteOutputFailure();
  if (g_outputError == 0 && std::fflush(stderr) == 0 && !std::ferror(stderr)) return status;
  if (g_outputError != 0 && g_outputError != EPIPE)
    std::fprintf(stderr, "facetdump: writing standard output failed: %s\n", std::strerror(g_outputError));
  return status != 0 ? status : 1;
}
