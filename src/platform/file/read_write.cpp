/*
 * ReadFile and WriteFile work on the handle table's file objects. FileOf checks the handle and the
 * arguments, and the handle's access rights are then tested. Serial ports take the call
 * themselves. Other files move bytes on the descriptor through os::ReadFully or os::WriteFully.
 * For private scratch files, HoldContent keeps the content lock for the whole transfer, so a
 * memory-backed mapping cannot take the content in the middle of it.
 */
#include <errno.h>

#include <mutex>

#include "platform/debug.h"
#include "platform/file.h"
#include "platform/handles/kernel_object.h"
#include "platform/os/file_io.h"
#include "platform/serial/serial_port.h"

#ifndef ERROR_WRITE_FAULT
// Defined only when the included headers lack them.
#define ERROR_WRITE_FAULT 29L
#endif
#ifndef ERROR_READ_FAULT
#define ERROR_READ_FAULT 30L
#endif

namespace {

std::shared_ptr<vnplatform::FileObject> FileOf(HANDLE file, const void* buffer, DWORD count, DWORD* moved,
                                               OVERLAPPED* overlapped) {
  // Cleared first, so every failure that follows reports 0 bytes moved.
  if (moved != nullptr) *moved = 0;
  auto object = vnplatform::LookupHandleAs<vnplatform::FileObject>(file);
  if (object == nullptr) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  // Overlapped I/O is refused and a count pointer is required; a NULL buffer is accepted only with
  // a zero count.
  if (overlapped != nullptr || moved == nullptr || (buffer == nullptr && count != 0)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return object;
}

// A private scratch file is read and written under its content lock
// (kernel_object.h); false, with the last error set, when its content went
// to a memory-backed mapping. Other files take no lock: a read that blocks
// (a pipe) must not hold up a write through the same handle.
bool HoldContent(vnplatform::FileObject& file, std::unique_lock<std::mutex>* lock) {
  if (!file.privateScratch()) return true;
  *lock = std::unique_lock<std::mutex>(file.contentLock());
  if (!file.contentInMemory()) return true;
  SetLastError(ERROR_USER_MAPPED_FILE);
  return false;
}

}  // namespace

BOOL ReadFile(HANDLE file, void* buffer, DWORD count, DWORD* read, OVERLAPPED* overlapped) {
  auto object = FileOf(file, buffer, count, read, overlapped);
  if (object == nullptr) return FALSE;
  if ((object->access() & GENERIC_READ) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  // Ports are handled before the content lock, and their own Read fills *read.
  if (auto port = std::dynamic_pointer_cast<vnplatform::SerialPortObject>(object)) return port->Read(buffer, count, read);
  std::unique_lock<std::mutex> content;
  if (!HoldContent(*object, &content)) return FALSE;
  size_t done = 0;
  // *read takes done even when ReadFully returns false, so a failed call still reports how many
  // bytes arrived.
  const bool whole = vnplatform::os::ReadFully(object->fd(), buffer, count, &done);
  *read = DWORD(done);
  if (!whole) {
    // The read error is fixed, whatever errno holds.
    SetLastError(ERROR_READ_FAULT);
    return FALSE;
  }
  return TRUE;
}

BOOL WriteFile(HANDLE file, const void* buffer, DWORD count, DWORD* written, OVERLAPPED* overlapped) {
  auto object = FileOf(file, buffer, count, written, overlapped);
  if (object == nullptr) return FALSE;
  if ((object->access() & GENERIC_WRITE) == 0) {
    SetLastError(ERROR_ACCESS_DENIED);
    return FALSE;
  }
  if (auto port = std::dynamic_pointer_cast<vnplatform::SerialPortObject>(object))
    return port->Write(buffer, count, written);
  std::unique_lock<std::mutex> content;
  if (!HoldContent(*object, &content)) return FALSE;
  size_t done = 0;
  const bool whole = vnplatform::os::WriteFully(object->fd(), buffer, count, &done);
  *written = DWORD(done);
  if (!whole) {
    // Unlike ReadFile, the error comes from the errno of the failed write through
    // Win32ErrorFromErrno.
    SetLastError(vnplatform::os::Win32ErrorFromErrno(errno, ERROR_WRITE_FAULT));
    return FALSE;
  }
  return TRUE;
}
