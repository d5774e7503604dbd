// System information and the environment, over the C library and the kernel.
#include "platform/system.h"

#include <cpuid.h>
#include <strings.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/debug.h"

// The case-insensitive scan in FindVariable walks this array directly, which getenv alone cannot
// do.
extern char** environ;

namespace {

constexpr DWORD kPageSize = 4096;
constexpr DWORD kAllocationGranularity = 65536;
// Addresses below 64 KB, one allocation granule, are reported as unusable; the top address works
// out to 0x7FFFFFFFEFFF.
constexpr uintptr_t kMinimumApplicationAddress = 0x10000;
// The kernel's user space ends one page below 2^47.
constexpr uintptr_t kMaximumApplicationAddress = (uintptr_t(1) << 47) - kPageSize - 1;
constexpr DWORD kVersionXp = 0x0A280105;

DWORD ProcessorsOnline() {
  const long count = sysconf(_SC_NPROCESSORS_ONLN);
  // sysconf gives -1 on failure; falling back to 1 keeps the processor count and the mask built
  // from it nonzero.
  return count > 0 ? static_cast<DWORD>(count) : 1;
}

// The family and the model with stepping, as Win32 reports them for x86.
void ProcessorLevelAndRevision(WORD* level, WORD* revision) {
  unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
  *level = 0;
  *revision = 0;
  // __get_cpuid returns 0 when leaf 1 is unavailable, and level and revision then stay 0.
  if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0) return;
  unsigned family = (eax >> 8) & 0xF;
  unsigned model = (eax >> 4) & 0xF;
  const unsigned stepping = eax & 0xF;
  // The extended fields apply only as tested here; for eax 0x00A20F10 the family is 0xF + 0x0A =
  // 0x19, the model 1 | (2 << 4) = 0x21, the stepping 0, so the revision is 0x2100.
  if (family == 0xF) family += (eax >> 20) & 0xFF;
  if (family == 0x6 || family >= 0xF) model |= ((eax >> 16) & 0xF) << 4;
  *level = static_cast<WORD>(family);
  *revision = static_cast<WORD>((model << 8) | stepping);
}

// The value of a variable; an exact match first, then one without regard to case.
const char* FindVariable(const char* name) {
  // An empty name, or one holding '=', is reported as missing.
  if (name[0] == '\0' || std::strchr(name, '=') != nullptr) return nullptr;
  if (const char* value = std::getenv(name)) return value;
  const size_t length = std::strlen(name);
  // environ may be null once the environment is cleared; the '=' test after the name keeps PATH
  // from matching a longer name such as PATHEXT.
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry)
    if (strncasecmp(*entry, name, length) == 0 && (*entry)[length] == '=') return *entry + length + 1;
  return nullptr;
}

}  // namespace

void GetSystemInfo(SYSTEM_INFO* info) {
  if (info == nullptr) return;
  // Zeroing first leaves wReserved and anything not set below at 0.
  std::memset(info, 0, sizeof *info);
  const DWORD processors = ProcessorsOnline();
  info->wProcessorArchitecture = PROCESSOR_ARCHITECTURE_AMD64;
  info->dwPageSize = kPageSize;
  info->lpMinimumApplicationAddress = reinterpret_cast<void*>(kMinimumApplicationAddress);
  info->lpMaximumApplicationAddress = reinterpret_cast<void*>(kMaximumApplicationAddress);
  // One bit per online processor: 4 processors give 0xF; from 64 up the shift would be undefined,
  // so every bit is set.
  info->dwActiveProcessorMask = processors >= 64 ? ~DWORD_PTR(0) : (DWORD_PTR(1) << processors) - 1;
  info->dwNumberOfProcessors = processors;
  info->dwProcessorType = PROCESSOR_AMD_X8664;
  info->dwAllocationGranularity = kAllocationGranularity;
  ProcessorLevelAndRevision(&info->wProcessorLevel, &info->wProcessorRevision);
}

DWORD GetVersion() { return kVersionXp; }

DWORD GetEnvironmentVariableA(const char* name, char* buffer, DWORD size) {
  if (name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  const char* value = FindVariable(name);
  if (value == nullptr) {
    SetLastError(ERROR_ENVVAR_NOT_FOUND);
    return 0;
  }
  const size_t length = std::strlen(value);
  // An empty value is told apart from a missing one by ERROR_SUCCESS, and the buffer is still
  // terminated when it has room.
  if (length == 0) {
    if (buffer != nullptr && size > 0) buffer[0] = '\0';
    SetLastError(ERROR_SUCCESS);
    return 0;
  }
  // A value whose length with its terminator cannot be returned as a DWORD fails instead.
  if (length >= 0xFFFFFFFFu) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  // When the buffer is absent or too small nothing is written; for the value "abc", size 3 returns
  // 4, while size 4 copies four bytes and returns 3.
  if (buffer == nullptr || length >= size) return static_cast<DWORD>(length + 1);
  std::memcpy(buffer, value, length + 1);
  return static_cast<DWORD>(length);
}
