// The machine's one-minute load, printed beside each benchmark's ratio: the
// figures of a shared machine mean little without it. -1 when unknown.
#pragma once

#include <cstdio>

inline double LoadAverage() {
  double load = -1;
  if (FILE* file = std::fopen("/proc/loadavg", "r")) {
    if (std::fscanf(file, "%lf", &load) != 1) load = -1;
    std::fclose(file);
  }
  return load;
}
