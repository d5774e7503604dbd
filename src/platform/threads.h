// Threads: CreateThread, and WaitForSingleObject (platform/sync.h) and
// CloseHandle (platform/file.h) on the handle it returns.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

struct SECURITY_ATTRIBUTES;

typedef DWORD (*LPTHREAD_START_ROUTINE)(void* parameter);

#define STILL_ACTIVE 0x00000103u

// Starts start(parameter) on a new thread and returns its handle, which is
// signalled when the routine returns. Closing the handle does not end the
// thread. *threadId (when given) receives the id that GetCurrentThreadId
// gives on the new thread. The stack size is the platform's; creation flags
// other than 0 (a suspended start) fail with ERROR_INVALID_PARAMETER.
HANDLE CreateThread(SECURITY_ATTRIBUTES* attributes, SIZE_T stackSize, LPTHREAD_START_ROUTINE start,
                    void* parameter, DWORD creationFlags, DWORD* threadId);
// STILL_ACTIVE while the thread runs, then the routine's result.
BOOL GetExitCodeThread(HANDLE thread, DWORD* exitCode);

VNF_PLATFORM_END_EXPORTS
