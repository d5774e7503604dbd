// Structured exceptions. The platform raises them as one C++ exception type,
// which carries the status code that Win32 would put in the exception record.
#pragma once

#include "platform/export.h"
#include "platform/win_types.h"

VNF_PLATFORM_BEGIN_EXPORTS

#define EXCEPTION_NONCONTINUABLE 0x1

class StructuredException {
 public:
  explicit StructuredException(DWORD code) : code_(code) {}
  DWORD Code() const { return code_; }

 private:
  DWORD code_;
};

// Throws StructuredException(code); the flags and arguments are not kept.
[[noreturn]] void RaiseException(DWORD code, DWORD flags, DWORD argumentCount, const ULONG_PTR* arguments);

VNF_PLATFORM_END_EXPORTS
