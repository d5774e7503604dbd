// Memory for the tables that a compound file holds while it is open: its FAT
// and mini FAT, its directory's entries and lists, and the bytes they are
// read from.
//
// Large blocks that a closed file gives back are kept for the next open. A
// page touched for the first time costs several times more than reading it
// from the page cache, and the C heap hands blocks of this size out as fresh
// pages whenever it has returned its free top to the system, which a file
// that gives back all its tables at once makes it do. What is kept stays
// small (a few blocks, a few MB in all); the rest goes back at once.
#pragma once

#include <cstddef>
#include <new>
#include <vector>

#include "platform/win_types.h"

namespace cfb {

// bytes of memory, aligned for any table entry; std::bad_alloc when there is
// none.
void* TakeTableMemory(size_t bytes);
// Gives back what TakeTableMemory(bytes) gave.
void GiveTableMemory(void* block, size_t bytes) noexcept;

template <class T>
struct TableAllocator {
  using value_type = T;
  TableAllocator() = default;
  template <class U>
  TableAllocator(const TableAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    if (n > size_t(-1) / sizeof(T)) throw std::bad_alloc();
    return static_cast<T*>(TakeTableMemory(n * sizeof(T)));
  }
  void deallocate(T* p, size_t n) noexcept { GiveTableMemory(p, n * sizeof(T)); }
};

template <class T, class U>
bool operator==(const TableAllocator<T>&, const TableAllocator<U>&) {
  return true;
}
template <class T, class U>
bool operator!=(const TableAllocator<T>&, const TableAllocator<U>&) {
  return false;
}

template <class T>
using TableVector = std::vector<T, TableAllocator<T>>;

// Table memory for bytes read from the file, which are all written before
// any is read, so it is not cleared first.
class TableBuffer {
 public:
  TableBuffer() = default;
  TableBuffer(const TableBuffer&) = delete;
  TableBuffer& operator=(const TableBuffer&) = delete;
  ~TableBuffer() { GiveTableMemory(bytes_, size_); }

  // Room for size bytes; what it held is gone. std::bad_alloc when there is
  // no memory.
  BYTE* Reserve(size_t size) {
    if (size > size_) {
      GiveTableMemory(bytes_, size_);
      bytes_ = nullptr;
      size_ = 0;
      bytes_ = static_cast<BYTE*>(TakeTableMemory(size));
      size_ = size;
    }
    return bytes_;
  }

 private:
  BYTE* bytes_ = nullptr;
  size_t size_ = 0;
};

}  // namespace cfb
