#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "platform/debug.h"
#include "platform/file.h"
#include "platform/handles/kernel_object.h"
#include "platform/os/file_io.h"

namespace vnplatform {
namespace {

struct HandleTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 4;
};

// Never destroyed: handles may still be closed by static destructors of
// other modules while the process exits.
HandleTable& Table() {
  static HandleTable* table = new HandleTable;
  return *table;
}

}  // namespace

FileObject::FileObject(int fd, DWORD access, bool privateScratch)
    : fd_(fd), access_(access), privateScratch_(privateScratch) {}

FileObject::~FileObject() { os::Close(fd_); }

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard<std::mutex> lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

}  // namespace vnplatform

BOOL CloseHandle(HANDLE object) {
  vnplatform::HandleTable& table = vnplatform::Table();
  std::shared_ptr<vnplatform::KernelObject> released;
  {
    std::lock_guard<std::mutex> lock(table.mutex);
    auto it = table.objects.find(reinterpret_cast<uintptr_t>(object));
    if (it == table.objects.end()) {
      SetLastError(ERROR_INVALID_HANDLE);
      return FALSE;
    }
    released = std::move(it->second);
    table.objects.erase(it);
  }
  // The object's own clean-up (closing a file, removing its name) runs
  // outside the table's lock.
  released.reset();
  return TRUE;
}
