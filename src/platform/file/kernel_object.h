// Inside the platform layer only: the handle table behind HANDLE values, and
// the kernel objects that more than one facility works on.
#pragma once

#include <sys/types.h>

#include <memory>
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
  FileObject(int fd, DWORD access);
  ~FileObject() override;
  FileObject(const FileObject&) = delete;
  FileObject& operator=(const FileObject&) = delete;

  int fd() const { return fd_; }
  DWORD access() const { return access_; }

 private:
  int fd_;
  DWORD access_;
};

}  // namespace vnplatform
