// A C++ object of each thread that uses it, in a ThreadSlot: made at the
// thread's first use, deleted when the thread ends. It stands where a large
// thread_local object would: the module's thread-local block is allocated at
// a thread's first use of any of them when a host loads the module at run
// time, and the C runtime ends the process when that allocation fails.
#pragma once

#include <new>

#include "services/obrant/thread_slot.h"

template <class T>
class ThreadObject {
 public:
  constexpr ThreadObject() : slot_(Delete) {}
  ThreadObject(const ThreadObject&) = delete;
  ThreadObject& operator=(const ThreadObject&) = delete;

  // Made and freed by the start-up.
  ThreadSlot& slot() { return slot_; }

  // The calling thread's object, value-initialised at its first use;
  // std::bad_alloc when it cannot be made or kept (or the slot is not made),
  // for the allocation guard of the method that asked.
  T& Get() {
    if (void* value = slot_.Get()) return *static_cast<T*>(value);
    T* made = new T();
    if (!slot_.Set(made)) {
      delete made;
      throw std::bad_alloc();
    }
    return *made;
  }

 private:
  static void Delete(void* value) { delete static_cast<T*>(value); }

  ThreadSlot slot_;
};
