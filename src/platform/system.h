// System information and the environment.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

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
#define PROCESSOR_AMD_X8664 8664

#define ERROR_ENVVAR_NOT_FOUND 203L

// The processor count is the machine's (the processors online); pages are
// 4 KB, the allocation granularity is 64 KB, and the application addresses
// span x86-64 user space from 64 KB to the last byte below the top guard page.
void GetSystemInfo(SYSTEM_INFO* info);
// Reports the NT family as Windows XP does: version 5.1, build 2600, with the
// high bit clear (0x0A280105).
DWORD GetVersion();
// Names are found without regard to case, as on Win32. Returns the length
// copied (without the terminator) when the value fits in size characters,
// else the size needed including the terminator and leaves the buffer alone;
// 0 with ERROR_ENVVAR_NOT_FOUND when the variable is missing, 0 with
// ERROR_SUCCESS when its value is empty.
DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size);

// Win32 probes the memory; no sound equivalent exists here, so only NULL
// counts as unreadable: TRUE for a NULL pointer with a size above 0.
BOOL IsBadReadPtr(const void* pointer, UINT_PTR size);

VNF_PLATFORM_END_EXPORTS
