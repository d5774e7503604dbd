// System information.
#pragma once

#include "platform/win_types.h"

struct SYSTEM_INFO {
  WORD wProcessorArchitecture;
  WORD wReserved;
  DWORD dwPageSize;
  void* lpMinimumApplicationAddress;
  void* lpMaximumApplicationAddress;
  DWORD_PTR dwActiveProcessorMask;
  DWORD dwNumberOfProcessors;
  DWORD dwProcessorType;
  DWORD dwAllocationGranularity;
  WORD wProcessorLevel;
  WORD wProcessorRevision;
};

#define PROCESSOR_ARCHITECTURE_AMD64 9

// The processor count is the machine's; the allocation granularity is 64 KB.
void GetSystemInfo(SYSTEM_INFO* info);
// Reports the NT family: the high bit is clear.
DWORD GetVersion();
// Environment variables; returns the length copied, or the size needed, or 0.
DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size);
