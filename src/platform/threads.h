// Threads: CreateThread, and WaitForSingleObject (platform/sync.h) and
// CloseHandle (platform/file.h) on the handle it returns; per-thread values
// with a callback at the thread's end (FlsAlloc).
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

// ---- Per-thread values ----
// A slot holds one pointer per thread, NULL until the thread sets it. Unlike
// a C++ thread_local object, whose first use on a thread registers its
// destructor and ends the process when that registration runs out of
// memory, every call here that can fail says so.
typedef void (*PFLS_CALLBACK_FUNCTION)(void* value);
#define FLS_OUT_OF_INDEXES 0xFFFFFFFFu

// A new slot; callback (may be NULL) runs on each thread that ends (a thread
// of CreateThread or of the C++ runtime, not the process's first thread)
// with that thread's value when it is not NULL. FLS_OUT_OF_INDEXES, with
// ERROR_NOT_ENOUGH_MEMORY or ERROR_NO_MORE_ITEMS as the last error, when no
// slot can be made.
DWORD FlsAlloc(PFLS_CALLBACK_FUNCTION callback);
// The calling thread's value; NULL when it set none.
void* FlsGetValue(DWORD index);
// Sets the calling thread's value; FALSE with ERROR_NOT_ENOUGH_MEMORY when
// the thread's slots cannot be made, ERROR_INVALID_PARAMETER for an index
// that FlsAlloc did not give.
BOOL FlsSetValue(DWORD index, void* value);
// Ends the slot; the callback runs no more for any thread, so the caller
// frees what the threads still hold or leaves it to the process's end.
BOOL FlsFree(DWORD index);

VNF_PLATFORM_END_EXPORTS
