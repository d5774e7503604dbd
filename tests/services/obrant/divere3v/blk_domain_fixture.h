// Memory for block-domain tests: one committed stretch of address space, so
// that every region a test hands out lies in one window of the domain.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>

#include "platform/memory.h"
#include "services/obrant/divere3v/blk_domain.h"
#include "services/obrant/divere3v/blk_domain_check.h"

namespace vnf_test {

class DomainMemory {
 public:
  // Regions end below this offset in their window.
  static constexpr uint64_t kHighestOffset = 0xFFE00000u;

  // Where the system puts the memory across a window's end, or into the top
  // of a window that regions may not use, it is asked again; the refused
  // places stay taken until then so that it cannot offer them twice.
  explicit DomainMemory(SIZE_T bytes) : base_(nullptr), bytes_(bytes) {
    void* refused[8];
    int count = 0;
    for (; count < 8; ++count) {
      base_ = static_cast<char*>(VirtualAlloc(nullptr, bytes, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
      if (base_ == nullptr || usable()) break;
      refused[count] = base_;
      base_ = nullptr;
    }
    for (int i = 0; i < count; ++i) VirtualFree(refused[i], 0, MEM_RELEASE);
  }
  ~DomainMemory() {
    if (base_ != nullptr) VirtualFree(base_, 0, MEM_RELEASE);
  }
  DomainMemory(const DomainMemory&) = delete;
  DomainMemory& operator=(const DomainMemory&) = delete;

  // Inside one 4 GB-aligned window, as a domain's regions must be.
  bool usable() const {
    uintptr_t a = reinterpret_cast<uintptr_t>(base_);
    return base_ != nullptr && (a & 0xFFFFFFFFu) >= 64 && (a & 0xFFFFFFFFu) + bytes_ <= kHighestOffset;
  }
  char* at(SIZE_T offset) const { return base_ + offset; }

 private:
  char* base_;
  SIZE_T bytes_;
};

inline ::testing::AssertionResult DomainIsSound(BlkDomain* domain) {
  char message[256];
  if (BlkCheckDomain(domain, message, sizeof message)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << message;
}

}  // namespace vnf_test
