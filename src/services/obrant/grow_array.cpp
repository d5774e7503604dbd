/*
 * Resizes the byte storage shared by every GrowArray, zeroing each element that comes into use.
 */
#include "services/obrant/grow_array.h"

#include <algorithm>
#include <cstdint>

namespace {

constexpr int kLeastAutomaticStep = 4;
constexpr int kMostAutomaticStep = 1024;

// operator new storage for count elements; NULL when the byte size does not
// fit or the memory cannot be had.
unsigned char* AllocateElements(int count, size_t elementSize) {
  // Rejects a count whose byte size would overflow size_t.
  if (elementSize != 0 && size_t(count) > SIZE_MAX / elementSize) return nullptr;
  return new (std::nothrow) unsigned char[size_t(count) * elementSize];
}

}  // namespace

GrowArrayStorage::~GrowArrayStorage() { delete[] data_; }

BOOL GrowArrayStorage::SetSize(int newSize, int growBy) {
  // Stored before the size check, so even a failing call changes the step.
  if (growBy != -1) growBy_ = growBy;
  if (newSize < 0) return FALSE;

  if (newSize == 0) {
    delete[] data_;
    data_ = nullptr;
    size_ = capacity_ = 0;
    return TRUE;
  }

  if (data_ == nullptr) {
    unsigned char* data = AllocateElements(newSize, elementSize_);
    if (data == nullptr) return FALSE;
    std::memset(data, 0, size_t(newSize) * elementSize_);
    data_ = data;
    size_ = capacity_ = newSize;
    return TRUE;
  }

  // Within capacity nothing moves; shrinking keeps the old bytes, and growing again zeroes them.
  if (newSize <= capacity_) {
    if (newSize > size_) std::memset(At(size_), 0, size_t(newSize - size_) * elementSize_);
    size_ = newSize;
    return TRUE;
  }

  int step = growBy_;
  // Automatic step: size 100 gives 12, size 16 gives 4, size 20,000 gives 1,024.
  if (step == 0) step = std::min(std::max(size_ / 8, kLeastAutomaticStep), kMostAutomaticStep);
  // Widened, so that a large step cannot wrap past INT_MAX.
  const int64_t stepped = std::min<int64_t>(int64_t(capacity_) + step, INT32_MAX);
  // Capacity 100 with step 12 and a new size of 105 gives 112; a new size of 500 gives 500.
  const int newCapacity = int(std::max<int64_t>(newSize, stepped));
  unsigned char* data = AllocateElements(newCapacity, elementSize_);
  if (data == nullptr) return FALSE;
  std::memcpy(data, data_, size_t(size_) * elementSize_);
  std::memset(data + size_t(size_) * elementSize_, 0, size_t(newSize - size_) * elementSize_);
  // The old storage goes only after the copy, so a failed allocation leaves the array intact.
  delete[] data_;
  data_ = data;
  size_ = newSize;
  capacity_ = newCapacity;
  return TRUE;
}
