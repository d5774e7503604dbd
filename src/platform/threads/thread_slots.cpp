// The per-thread values of FlsAlloc over the POSIX thread keys. A thread's
// first keys live in its descriptor; a value of a later key makes a second
// table, whose allocation pthread_setspecific answers with ENOMEM.
#include <pthread.h>

#include <cerrno>

#include "platform/last_error.h"
#include "platform/threads.h"

DWORD FlsAlloc(PFLS_CALLBACK_FUNCTION callback) {
  pthread_key_t key;
  const int error = pthread_key_create(&key, callback);
  if (error != 0) {
    SetLastError(error == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_NO_MORE_ITEMS);
    return FLS_OUT_OF_INDEXES;
  }
  return DWORD(key);
}

void* FlsGetValue(DWORD index) {
  return index == FLS_OUT_OF_INDEXES ? nullptr : pthread_getspecific(pthread_key_t(index));
}

BOOL FlsSetValue(DWORD index, void* value) {
  const int error = index == FLS_OUT_OF_INDEXES ? EINVAL : pthread_setspecific(pthread_key_t(index), value);
  if (error == 0) return TRUE;
  SetLastError(error == ENOMEM ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_PARAMETER);
  return FALSE;
}

BOOL FlsFree(DWORD index) {
  if (index == FLS_OUT_OF_INDEXES || pthread_key_delete(pthread_key_t(index)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}
