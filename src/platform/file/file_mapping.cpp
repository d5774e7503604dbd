#include <errno.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/memory.h"
#include "platform/memory/address_space.h"
#include "platform/debug.h"
#include "platform/memory/fault_injection.h"
#include "platform/file.h"

namespace vnplatform {
namespace {

class MappingObject : public KernelObject {
 public:
  MappingObject(std::shared_ptr<FileObject> file, uint64_t size, DWORD protect)
      : file_(std::move(file)), size_(size), protect_(protect) {}
  int fd() const { return file_->fd(); }
  uint64_t size() const { return size_; }
  DWORD protect() const { return protect_; }

 private:
  std::shared_ptr<FileObject> file_;
  uint64_t size_;
  DWORD protect_;
};

// Gives the file its full size with the disk space taken now, so that a full
// disk fails here rather than when a page of the view is first written.
DWORD ExtendFile(int fd, uint64_t size) {
  int error = posix_fallocate(fd, 0, off_t(size));
  if (error == 0) return ERROR_SUCCESS;
  if (error == ENOSPC || error == EFBIG) return ERROR_DISK_FULL;
  if (ftruncate(fd, off_t(size)) == 0) return ERROR_SUCCESS;
  return errno == ENOSPC || errno == EFBIG ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
}

}  // namespace
}  // namespace vnplatform

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char* name) {
  if (vnplatform::ShouldFail(FAULT_CREATE_MAPPING)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  if (name != nullptr) {
    SetLastError(ERROR_NOT_SUPPORTED);
    return nullptr;
  }
  std::shared_ptr<vnplatform::FileObject> object = vnplatform::LookupHandleAs<vnplatform::FileObject>(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  DWORD pageProtect = protect & 0xFF;
  if (pageProtect != PAGE_READONLY && pageProtect != PAGE_READWRITE) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if ((object->access() & GENERIC_READ) == 0 ||
      (pageProtect == PAGE_READWRITE && (object->access() & GENERIC_WRITE) == 0)) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  struct stat st;
  if (fstat(object->fd(), &st) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  uint64_t size = (uint64_t(maximumSizeHigh) << 32) | maximumSizeLow;
  uint64_t fileSize = uint64_t(st.st_size);
  if (size == 0) size = fileSize;
  if (size == 0) {
    SetLastError(ERROR_FILE_INVALID);
    return nullptr;
  }
  if (size > fileSize) {
    if (pageProtect != PAGE_READWRITE) {
      SetLastError(ERROR_ACCESS_DENIED);
      return nullptr;
    }
    DWORD error = vnplatform::ExtendFile(object->fd(), size);
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return nullptr;
    }
  }
  SetLastError(ERROR_SUCCESS);
  return vnplatform::InsertHandle(std::make_shared<vnplatform::MappingObject>(std::move(object), size, pageProtect));
}

void* MapViewOfFileEx(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes,
                      void* baseAddress) {
  if (vnplatform::ShouldFail(FAULT_MAP_VIEW)) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  std::shared_ptr<vnplatform::MappingObject> object = vnplatform::LookupHandleAs<vnplatform::MappingObject>(mapping);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  uint64_t offset = (uint64_t(offsetHigh) << 32) | offsetLow;
  uintptr_t base = reinterpret_cast<uintptr_t>(baseAddress);
  if (offset % vnplatform::kAllocationGranularity != 0) {
    SetLastError(ERROR_MAPPED_ALIGNMENT);
    return nullptr;
  }
  if (base % vnplatform::kAllocationGranularity != 0) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  if (offset >= object->size() || bytes > object->size() - offset) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (bytes == 0) bytes = SIZE_T(object->size() - offset);
  bool copy = desiredAccess == FILE_MAP_COPY;
  bool write = (desiredAccess & FILE_MAP_WRITE) != 0 || copy;
  if (write && !copy && object->protect() != PAGE_READWRITE) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  if (base != 0 && (bytes > vnplatform::kUserSpaceEnd || base > vnplatform::kUserSpaceEnd - bytes)) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  uintptr_t length = (uintptr_t(bytes) + vnplatform::kPageSize - 1) & ~(vnplatform::kPageSize - 1);
  vnplatform::AddressSpace& space = vnplatform::TheAddressSpace();
  std::lock_guard<std::mutex> lock(space.mutex);
  if (base != 0 && vnplatform::OverlapsReservation(space, base, length)) {
    SetLastError(ERROR_INVALID_ADDRESS);
    return nullptr;
  }
  int protection = write ? PROT_READ | PROT_WRITE : PROT_READ;
  uintptr_t mapped = vnplatform::MapRange(base, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, object->fd(),
                                          off_t(offset));
  if (mapped == 0) {
    SetLastError(base != 0 && errno == EEXIST ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  DWORD viewProtect = copy ? PAGE_WRITECOPY : write ? PAGE_READWRITE : PAGE_READONLY;
  vnplatform::Reservation r;
  r.base = mapped;
  r.size = length;
  r.type = MEM_MAPPED;
  r.allocationProtect = viewProtect;
  r.pageProtect.assign(length / vnplatform::kPageSize, viewProtect);
  r.source = std::move(object);
  space.reservations.emplace(mapped, std::move(r));
  SetLastError(ERROR_SUCCESS);
  return reinterpret_cast<void*>(mapped);
}

void* MapViewOfFile(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes) {
  return MapViewOfFileEx(mapping, desiredAccess, offsetHigh, offsetLow, bytes, nullptr);
}

BOOL UnmapViewOfFile(const void* baseAddress) {
  uintptr_t base = reinterpret_cast<uintptr_t>(baseAddress);
  std::shared_ptr<vnplatform::KernelObject> source;
  {
    vnplatform::AddressSpace& space = vnplatform::TheAddressSpace();
    std::lock_guard<std::mutex> lock(space.mutex);
    auto it = space.reservations.find(base);
    if (it == space.reservations.end() || it->second.type != MEM_MAPPED) {
      SetLastError(ERROR_INVALID_ADDRESS);
      return FALSE;
    }
    munmap(reinterpret_cast<void*>(base), it->second.size);
    source = std::move(it->second.source);
    space.reservations.erase(it);
  }
  // The last view of a closed mapping of a delete-on-close file removes the
  // file here, outside the table's lock.
  source.reset();
  return TRUE;
}
