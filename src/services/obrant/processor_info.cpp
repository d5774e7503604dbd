/*
 * ProcessorInfo fills a static SYSTEM_INFO and stores the processor count that GetProcessorCount
 * returns, which is 0 until ProcessorInfo has run.
 */
#include "services/obrant/processor_info.h"

#include "services/obrant/render_settings.h"

namespace {

constexpr int kMostProcessors = 8;

SYSTEM_INFO g_systemInfo;
ULONG g_processorCount = 0;

}  // namespace

SYSTEM_INFO* ProcessorInfo() {
  GetSystemInfo(&g_systemInfo);
  const int machineCount = static_cast<int>(g_systemInfo.dwNumberOfProcessors);
  int count = ReadRenderInt("NumberOfProcessors", machineCount);
  // A setting of 0 or 12 falls back to the machine count.
  if (count < 1 || count > kMostProcessors) count = machineCount;
  g_processorCount = static_cast<ULONG>(count);
  return &g_systemInfo;
}

ULONG GetProcessorCount() { return g_processorCount; }
