// A rotating buffer of short-lived texts: each text is copied in at the write
// index, which then moves past it; once the index passes a wrap mark it
// returns to the start. A text handed out stays valid until the ring comes
// round to it again.
//
// A text that would not fit in the rest of the ring starts at the beginning
// instead, and a text longer than the whole ring is cut to it, so that no
// text, however long its file names or localized names, writes past the end.
#pragma once

#include <cstddef>
#include <cstring>

// kGap terminating NUL bytes follow every text.
template <size_t kSize, size_t kWrapMark, size_t kGap>
class TextRing {
  static_assert(kGap >= 1 && kWrapMark < kSize, "a ring keeps room after its wrap mark");

 public:
  static constexpr size_t kMaxLength = kSize - kGap;

  // Copies length bytes of text (at most kMaxLength) and returns the copy.
  char* Put(const char* text, size_t length) {
    if (length > kMaxLength) length = kMaxLength;
    if (index_ + length + kGap > kSize) index_ = 0;
    char* out = buffer_ + index_;
    std::memmove(out, text, length);
    std::memset(out + length, 0, kGap);
    index_ += length + kGap;
    if (index_ > kWrapMark) index_ = 0;
    return out;
  }

  size_t index() const { return index_; }
  const char* buffer() const { return buffer_; }

 private:
  char buffer_[kSize];
  size_t index_;
};
