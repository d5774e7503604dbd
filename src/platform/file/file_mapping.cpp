#include <errno.h>
#include <sys/mman.h>
#include <sys/stat.h>

#include "platform/memory.h"
#include "platform/memory/address_space.h"
#include "platform/debug.h"
#include "platform/memory/allocation_faults.h"
#include "platform/memory/fault_injection.h"
#include "platform/file.h"
#include "platform/os/file_io.h"

#include <mutex>

namespace vnplatform {
namespace {

uintptr_t PageRounded(uint64_t bytes) { return uintptr_t((bytes + kPageSize - 1) & ~uint64_t(kPageSize - 1)); }

// Anonymous memory of this length is placed on huge-page boundaries and
// advised for huge pages, so that a first write costs one fault per 2 MB.
uintptr_t AlignmentFor(uintptr_t length) {
  return length >= kHugePageSize ? kHugePageSize : kAllocationGranularity;
}

constexpr int kAnonymous = MAP_PRIVATE | MAP_ANONYMOUS;
constexpr int kReadWrite = PROT_READ | PROT_WRITE;

// A mapping object. One made in memory (see CreateFileMappingA) owns its
// content: anonymous memory of the mapping's size in whole pages, made at
// its first view. While the mapping handle is open it outlives its view: an
// unmapped view's memory stays where it was, out of the table of views,
// until the next view takes it (moved there if placed elsewhere) or the
// mapping goes. Keeping it in place rather than moving it away takes no
// address that a concurrent top-down placement may just have found free,
// and the allocators close the mapping right after the view. Its state
// changes under the address space's lock.
class MappingObject : public KernelObject {
 public:
  MappingObject(std::shared_ptr<FileObject> file, uint64_t size, DWORD protect, bool inMemory)
      : file_(std::move(file)), size_(size), protect_(protect), inMemory_(inMemory) {}
  ~MappingObject() override {
    if (memory_ == Memory::kKept) munmap(reinterpret_cast<void*>(at_), PageRounded(size_));
  }
  MappingObject(const MappingObject&) = delete;
  MappingObject& operator=(const MappingObject&) = delete;

  int fd() const { return file_->fd(); }
  uint64_t size() const { return size_; }
  DWORD protect() const { return protect_; }
  bool inMemory() const { return inMemory_; }

  // Puts the content at base (0: anywhere) as the view; *view gets its
  // address. Returns a Win32 error code.
  DWORD MapMemoryView(uintptr_t base, int protection, uintptr_t* view);
  // Takes the content back from the view. lastHolder: the view holds the
  // last reference, the mapping handle is closed, and the memory goes back
  // to the system now.
  void UnmapMemoryView(bool lastHolder);

 private:
  enum class Memory {
    kNone,    // no memory: never viewed (all zero), or given back
    kInView,  // at at_, the one view
    kKept,    // at at_, between views
  };

  std::shared_ptr<FileObject> file_;
  uint64_t size_;
  DWORD protect_;
  bool inMemory_;
  Memory memory_ = Memory::kNone;
  uintptr_t at_ = 0;
  int protection_ = kReadWrite;
};

DWORD MappingObject::MapMemoryView(uintptr_t base, int protection, uintptr_t* view) {
  if (memory_ == Memory::kInView) return ERROR_NOT_SUPPORTED;
  uintptr_t length = PageRounded(size_);
  if (memory_ == Memory::kNone) {
    // Writable private memory, so that the kernel charges it to the
    // commit now: a view it cannot back fails here, not at a later fault.
    uintptr_t made = base != 0 ? MapRange(base, length, kReadWrite, kAnonymous, -1, 0)
                               : MapRangeAligned(length, AlignmentFor(length), kReadWrite, kAnonymous, -1, 0);
    if (made == 0) return base != 0 && errno == EEXIST ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY;
    if (protection != kReadWrite && mprotect(reinterpret_cast<void*>(made), length, protection) != 0) {
      munmap(reinterpret_cast<void*>(made), length);
      return ERROR_NOT_ENOUGH_MEMORY;
    }
    // Where the system has huge pages only on request. A base that is not
    // on a huge-page boundary still has its aligned 2 MB parts served so.
    if (length >= kHugePageSize) madvise(reinterpret_cast<void*>(made), length, MADV_HUGEPAGE);
    at_ = made;
  } else {
    // The kept memory keeps its charge and its advice where it moves.
    if (protection != protection_ && mprotect(reinterpret_cast<void*>(at_), length, protection) != 0)
      return ERROR_NOT_ENOUGH_MEMORY;
    protection_ = protection;
    if (base != 0 && base != at_) {
      // Our own placeholder at base first, with the no-replace rule of
      // every view; the move then replaces only it.
      uintptr_t target = MapRange(base, length, PROT_NONE, kAnonymous | MAP_NORESERVE, -1, 0);
      if (target == 0) return errno == EEXIST ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY;
      if (mremap(reinterpret_cast<void*>(at_), length, length, MREMAP_MAYMOVE | MREMAP_FIXED,
                 reinterpret_cast<void*>(target)) == MAP_FAILED) {
        munmap(reinterpret_cast<void*>(target), length);
        return ERROR_NOT_ENOUGH_MEMORY;
      }
      at_ = target;
    }
  }
  protection_ = protection;
  memory_ = Memory::kInView;
  *view = at_;
  return ERROR_SUCCESS;
}

void MappingObject::UnmapMemoryView(bool lastHolder) {
  if (!lastHolder) {
    memory_ = Memory::kKept;
    return;
  }
  munmap(reinterpret_cast<void*>(at_), PageRounded(size_));
  memory_ = Memory::kNone;
  at_ = 0;
}

// A memory-backed mapping is charged to the commit at its first view; its
// creation already fails when the kernel would refuse that charge now, as a
// mapping backed by the paging file fails at its creation.
DWORD CheckMemoryCanBeHad(uint64_t size) {
  if (size > kUserSpaceEnd) return ERROR_NOT_ENOUGH_MEMORY;
  uintptr_t length = PageRounded(size);
  void* probe = mmap(nullptr, length, kReadWrite, kAnonymous, -1, 0);
  if (probe == MAP_FAILED) return ERROR_NOT_ENOUGH_MEMORY;
  munmap(probe, length);
  return ERROR_SUCCESS;
}

// Gives the file its full size with the disk space taken now, so that a full
// disk fails here rather than when a page of the view is first written.
DWORD ExtendFile(int fd, uint64_t size) {
  int error = os::Allocate(fd, size);
  if (error == 0) return ERROR_SUCCESS;
  if (error == ENOSPC || error == EFBIG) return ERROR_DISK_FULL;
  if (os::Truncate(fd, size) == 0) return ERROR_SUCCESS;
  return errno == ENOSPC || errno == EFBIG ? ERROR_DISK_FULL : ERROR_ACCESS_DENIED;
}

}  // namespace
}  // namespace vnplatform

HANDLE CreateFileMappingA(HANDLE file, SECURITY_ATTRIBUTES*, DWORD protect, DWORD maximumSizeHigh,
                          DWORD maximumSizeLow, const char* name) {
  if (vnplatform::ShouldFail(FAULT_CREATE_MAPPING) || vnplatform::ShouldFailAllocation()) {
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
  // A private scratch file's content is decided under its lock, against
  // reads, writes and other mappings through its handle.
  std::unique_lock<std::mutex> contentLock;
  if (object->privateScratch()) {
    contentLock = std::unique_lock<std::mutex>(object->contentLock());
    if (object->contentInMemory()) {
      SetLastError(ERROR_USER_MAPPED_FILE);
      return nullptr;
    }
  }
  struct stat st;
  if (vnplatform::os::Stat(object->fd(), &st) != 0) {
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
  // Memory-backed: a read-write mapping of an empty private scratch file
  // (created here by CreateFileA with CREATE_NEW, FILE_FLAG_DELETE_ON_CLOSE
  // and share mode 0). Nobody else can open that file and its name is gone,
  // so nothing of it ever needs to reach the disk: the mapping's content is
  // anonymous memory that it owns, not the file's pages, which spares the
  // file system's cost of a first write to every page and cannot fail at a
  // fault when the disk is full. What differs from a mapping of the file:
  // the file stays empty; one view at a time, of the whole mapping, and no
  // copy-on-write view (ERROR_NOT_SUPPORTED); the content lives while the
  // mapping handle or its view does, and after that the handle's file has no
  // content to give: reads, writes and mappings through it fail with
  // ERROR_USER_MAPPED_FILE from the moment the mapping is made.
  if (object->privateScratch() && pageProtect == PAGE_READWRITE && fileSize == 0) {
    DWORD error = vnplatform::CheckMemoryCanBeHad(size);
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return nullptr;
    }
    object->SetContentInMemory();
    SetLastError(ERROR_SUCCESS);
    return vnplatform::InsertHandle(
        std::make_shared<vnplatform::MappingObject>(std::move(object), size, pageProtect, true));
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
  return vnplatform::InsertHandle(
      std::make_shared<vnplatform::MappingObject>(std::move(object), size, pageProtect, false));
}

void* MapViewOfFileEx(HANDLE mapping, DWORD desiredAccess, DWORD offsetHigh, DWORD offsetLow, SIZE_T bytes,
                      void* baseAddress) {
  if (vnplatform::ShouldFail(FAULT_MAP_VIEW) || vnplatform::ShouldFailAllocation()) {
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
  uintptr_t mapped = 0;
  if (object->inMemory()) {
    // The memory is the one view: it cannot be a copy, a part, or a second
    // view beside the first (see CreateFileMappingA).
    if (copy || offset != 0 || length != vnplatform::PageRounded(object->size())) {
      SetLastError(ERROR_NOT_SUPPORTED);
      return nullptr;
    }
    DWORD error = object->MapMemoryView(base, protection, &mapped);
    if (error != ERROR_SUCCESS) {
      SetLastError(error);
      return nullptr;
    }
  } else {
    mapped = vnplatform::MapRange(base, length, protection, copy ? MAP_PRIVATE : MAP_SHARED, object->fd(),
                                  off_t(offset));
    if (mapped == 0) {
      SetLastError(base != 0 && errno == EEXIST ? ERROR_INVALID_ADDRESS : ERROR_NOT_ENOUGH_MEMORY);
      return nullptr;
    }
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
    auto* mapping = dynamic_cast<vnplatform::MappingObject*>(it->second.source.get());
    if (mapping != nullptr && mapping->inMemory())
      mapping->UnmapMemoryView(it->second.source.use_count() == 1);
    else
      munmap(reinterpret_cast<void*>(base), it->second.size);
    source = std::move(it->second.source);
    space.reservations.erase(it);
  }
  // The last view of a closed mapping of a delete-on-close file removes the
  // file here, outside the table's lock, and gives back the memory that a
  // memory-backed mapping kept for its next view.
  source.reset();
  return TRUE;
}
