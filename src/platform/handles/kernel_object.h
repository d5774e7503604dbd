// Inside the platform layer only: the handle table behind HANDLE values, and
// the kernel objects that more than one facility works on.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "platform/win_types.h"

namespace vnplatform {

// Objects live as long as a handle or another object (a view, a mapping)
// holds them; CloseHandle drops the handle's reference.
class KernelObject {
 public:
  virtual ~KernelObject() = default;
};

// Handles are small multiples of 4, never NULL or INVALID_HANDLE_VALUE.
HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  return std::dynamic_pointer_cast<T>(LookupHandle(handle));
}

// An open file.
class FileObject : public KernelObject {
 public:
  // privateScratch: the file was created by this open as delete-on-close
  // scratch with share mode 0, so that no other handle ever reaches it.
  FileObject(int fd, DWORD access, bool privateScratch = false);
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int fd() const { return fd_; }
  DWORD access() const { return access_; }
  bool privateScratch() const { return privateScratch_; }

  // A memory-backed mapping (file_mapping.cpp) takes the content of an empty
  // private scratch file for good: from then on the descriptor no longer
  // holds the file's bytes, and reads, writes and further mappings through
  // the handle fail. The mapping decides, and reads and writes check, under
  // this lock, so that no byte written through the handle is lost between.
  std::mutex& contentLock() { return contentLock_; }
  bool contentInMemory() const { return contentInMemory_; }
  void SetContentInMemory() { contentInMemory_ = true; }

 private:
  int fd_;
  DWORD access_;
  bool privateScratch_;
  std::mutex contentLock_;
  bool contentInMemory_ = false;  // under contentLock_
};

// An object that WaitForSingleObject waits on: its state changes under its
// mutex, and every change wakes the waiters.
class WaitableObject : public KernelObject {
 public:
  // True when the object was signalled (and taken) within the time-out,
  // which a clock hook measures while one is set.
  bool Wait(DWORD milliseconds);

 protected:
  virtual bool IsSignalledLocked() const = 0;
  // Called under the mutex when a wait takes the signalled object.
  virtual void TakeLocked() {}
  // Runs change under the mutex, then wakes every waiter.
  template <class Change>
  void Update(Change change) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      change();
    }
    changed_.notify_all();
  }

  std::mutex mutex_;

 private:
  std::condition_variable changed_;
};

}  // namespace vnplatform
