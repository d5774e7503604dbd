/*
 * Stores the last-error code per thread, each thread starting at ERROR_SUCCESS.
 */
#include "platform/debug.h"

static thread_local DWORD g_lastError = ERROR_SUCCESS;

DWORD GetLastError() { return g_lastError; }
void SetLastError(DWORD code) { g_lastError = code; }
