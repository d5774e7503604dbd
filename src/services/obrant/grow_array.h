// A growable array of fixed-size elements whose new elements start zeroed.
// Every element type shares one algorithm (GrowArrayStorage), which works on
// bytes; GrowArray<E> gives it the element type. Not thread-safe.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

#include "platform/win_types.h"

class GrowArrayStorage {
 public:
  GrowArrayStorage(const GrowArrayStorage&) = delete;
  GrowArrayStorage& operator=(const GrowArrayStorage&) = delete;

  // growBy -1 keeps the stored step, any other value replaces it (0 grows by
  // size / 8, limited to 4..1,024 elements). Size 0 frees the storage;
  // shrinking keeps the storage and the old contents; elements that come into
  // use are zeroed. FALSE, with the array unchanged except for growBy, for a
  // negative size or when the memory cannot be had.
  BOOL SetSize(int newSize, int growBy);

  int GetSize() const { return size_; }
  int GetCapacity() const { return capacity_; }
  int GetGrowBy() const { return growBy_; }

 protected:
  explicit GrowArrayStorage(size_t elementSize)
      : data_(nullptr), size_(0), capacity_(0), growBy_(0), elementSize_(elementSize) {}
  ~GrowArrayStorage();

  // The address of element index; index must lie below the size.
  unsigned char* At(int index) const { return data_ + size_t(index) * elementSize_; }

  unsigned char* data_;  // NULL exactly when capacity_ is 0
  int size_;
  int capacity_;
  int growBy_;

 private:
  const size_t elementSize_;
};

template <typename E>
class GrowArray : public GrowArrayStorage {
  static_assert(std::is_trivially_copyable<E>::value, "elements are copied and zeroed as bytes");
  static_assert(alignof(E) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__, "elements live in operator new storage");

 public:
  GrowArray() : GrowArrayStorage(sizeof(E)) {}

  E* GetData() const { return reinterpret_cast<E*>(data_); }

  // Copies element index into out; FALSE, with out untouched, when index does
  // not lie in 0..size - 1.
  BOOL GetAt(E& out, int index) const {
    if (index < 0 || index >= size_) return FALSE;
    std::memcpy(static_cast<void*>(&out), At(index), sizeof(E));
    return TRUE;
  }

  // Stores element at index, growing the array to index + 1 elements first
  // when it is shorter; callers append with index = size. FALSE for a
  // negative index or when the array cannot grow.
  BOOL SetAtGrow(int index, const E& element) {
    if (index < 0) return FALSE;
    if (index >= size_) {
      if (index == INT32_MAX || !SetSize(index + 1, -1)) return FALSE;
    }
    std::memcpy(At(index), static_cast<const void*>(&element), sizeof(E));
    return TRUE;
  }
};
