// SplineScratch: the working doubles of one spline call. Small systems use a
// buffer on the stack; a large key count goes to the heap, so that no count
// can exhaust the stack.
#pragma once

#include <cstddef>
#include <new>

class SplineScratch {
 public:
  // Above this many doubles a request is refused rather than attempted.
  static constexpr size_t kMostDoubles = size_t(1) << 28;

  explicit SplineScratch(size_t count)
      : data_(count <= kInlineDoubles ? inline_
                                      : count <= kMostDoubles ? new (std::nothrow) double[count] : nullptr) {}
  ~SplineScratch() {
    if (data_ != inline_) delete[] data_;
  }
  SplineScratch(const SplineScratch&) = delete;
  SplineScratch& operator=(const SplineScratch&) = delete;

  // NULL when the heap had no room.
  double* get() const { return data_; }

 private:
  static constexpr size_t kInlineDoubles = 256;

  double inline_[kInlineDoubles];
  double* data_;
};
