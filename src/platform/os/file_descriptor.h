// Inside the platform layer only: the owner of one open descriptor, which
// it closes (os::Close) when it goes, so that no path out of a function that
// opened a file, a thrown shortage among them, leaves the descriptor open.
#pragma once

#include <errno.h>

#include "platform/os/file_io.h"

namespace vnplatform {
namespace os {

class FileDescriptor {
 public:
  FileDescriptor() = default;
  // Takes fd, or holds nothing for a negative one (a failed open).
  explicit FileDescriptor(int fd) : fd_(fd) {}
  ~FileDescriptor() { Reset(); }
  FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.Release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    if (this != &other) Reset(other.Release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int Get() const { return fd_; }
  bool Valid() const { return fd_ >= 0; }
  // Hands the descriptor over; the owner holds nothing then.
  int Release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes what is held and takes fd. errno is kept: a descriptor is often
  // closed on the way out of a call whose failure it tells.
  void Reset(int fd = -1) {
    if (fd_ >= 0) {
      const int error = errno;
      Close(fd_);
      errno = error;
    }
    fd_ = fd;
  }

 private:
  int fd_ = -1;
};

}  // namespace os
}  // namespace vnplatform
