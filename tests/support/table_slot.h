// The slot of an interface operation in its table, read from its pointer to
// member function (the Itanium C++ ABI keeps 1 + the byte offset in the table
// there), for the tests of table orders that binary callers rely on.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vnf_test {

template <typename Member>
size_t SlotOf(Member member) {
  static_assert(sizeof(Member) == 2 * sizeof(uintptr_t), "a pointer to member function");
  uintptr_t words[2];
  std::memcpy(words, &member, sizeof words);
  return (words[0] - 1) / sizeof(void*);
}

}  // namespace vnf_test
