#include <cstdlib>
#include <cstring>

#include "platform/automation.h"
#include "platform/memory/allocation_faults.h"

namespace {

constexpr size_t kPrefixBytes = sizeof(DWORD);
// Three NUL bytes end a string. For an odd byte count the first completes the
// last unit, so that a scan by whole units still meets a NUL unit.
constexpr size_t kTerminatorBytes = sizeof(OLECHAR) + 1;
// The byte count is stored in 32 bits, and the whole block must fit one too.
constexpr size_t kMaxTextBytes = 0xFFFFFFFFu - kPrefixBytes - kTerminatorBytes;

BSTR AllocateBytes(const void* text, size_t bytes) {
  if (bytes > kMaxTextBytes || vnplatform::ShouldFailAllocation()) return nullptr;
  BYTE* block = static_cast<BYTE*>(std::malloc(kPrefixBytes + bytes + kTerminatorBytes));
  if (block == nullptr) return nullptr;
  const DWORD count = DWORD(bytes);
  std::memcpy(block, &count, sizeof(count));
  if (text != nullptr)
    std::memcpy(block + kPrefixBytes, text, bytes);
  else
    std::memset(block + kPrefixBytes, 0, bytes);
  std::memset(block + kPrefixBytes + bytes, 0, kTerminatorBytes);
  return reinterpret_cast<BSTR>(block + kPrefixBytes);
}

BYTE* BlockOf(BSTR bstr) { return reinterpret_cast<BYTE*>(bstr) - kPrefixBytes; }

}  // namespace

BSTR SysAllocString(const OLECHAR* psz) {
  if (psz == nullptr) return nullptr;
  size_t units = 0;
  while (psz[units] != 0) ++units;
  if (units > kMaxTextBytes / sizeof(OLECHAR)) return nullptr;
  return AllocateBytes(psz, units * sizeof(OLECHAR));
}

BSTR SysAllocStringLen(const OLECHAR* psz, UINT cch) {
  if (size_t(cch) > kMaxTextBytes / sizeof(OLECHAR)) return nullptr;
  return AllocateBytes(psz, size_t(cch) * sizeof(OLECHAR));
}

BSTR SysAllocStringByteLen(const char* psz, UINT len) { return AllocateBytes(psz, len); }

void SysFreeString(BSTR bstr) {
  if (bstr != nullptr) std::free(BlockOf(bstr));
}

UINT SysStringByteLen(BSTR bstr) {
  if (bstr == nullptr) return 0;
  DWORD count = 0;
  std::memcpy(&count, BlockOf(bstr), sizeof(count));
  return count;
}

UINT SysStringLen(BSTR bstr) { return SysStringByteLen(bstr) / sizeof(OLECHAR); }
