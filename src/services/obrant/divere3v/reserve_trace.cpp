/*
 * Builds the log path in the temporary folder and appends the text, giving up silently on any
 * failure.
 */
#include "services/obrant/divere3v/reserve_trace.h"

#include <cstdio>

#include "platform/crt.h"
#include "platform/file.h"

void AppendReserveTrace(const char* text) {
  char path[512];
  DWORD n = GetTempPathA(sizeof path, path);
  // A return from snprintf at or above the space left means the name was cut off.
  if (n == 0 || n >= sizeof path || std::snprintf(path + n, sizeof path - n, "jmem.log") >= int(sizeof path - n))
    return;
  std::FILE* log = crt_fopen_private(path, "a+");
  if (log == nullptr) return;
  std::fputs(text, log);
  std::fclose(log);
}
