// A value of each thread that uses it, freed by a callback when the thread
// ends: what a C++ thread_local object with a destructor would hold, kept
// instead in a slot of the platform (FlsAlloc), made once at start-up, so
// that a thread that cannot have its value is told and can go without it or
// answer E_OUTOFMEMORY. (The C runtime registers a thread_local object's
// destructor with an allocation at the thread's first use, and ends the
// process when that fails.)
#pragma once

#include "platform/threads.h"

class ThreadSlot {
 public:
  // release runs on a thread that ends with a value set, not on the
  // process's first thread (whose values the process's end takes).
  explicit constexpr ThreadSlot(PFLS_CALLBACK_FUNCTION release) : release_(release) {}
  ThreadSlot(const ThreadSlot&) = delete;
  ThreadSlot& operator=(const ThreadSlot&) = delete;

  // Start-up: makes the slot unless it is made; false when it cannot be.
  bool Make();
  // Teardown: the slot goes, with the calling thread's value, which it
  // releases; other threads' values are left to them (a thread that ends
  // later calls nothing of a module that may be unloaded by then).
  void Free();
  bool Made() const { return index_ != FLS_OUT_OF_INDEXES; }

  // The calling thread's value; NULL when it has none or the slot is not
  // made.
  void* Get() const { return Made() ? FlsGetValue(index_) : nullptr; }
  // Sets the calling thread's value; false when the slot is not made or
  // the thread's slots cannot be made for want of memory.
  bool Set(void* value) { return Made() && FlsSetValue(index_, value) != FALSE; }

 private:
  PFLS_CALLBACK_FUNCTION release_;
  DWORD index_ = FLS_OUT_OF_INDEXES;
};
