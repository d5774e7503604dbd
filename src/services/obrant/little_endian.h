// Little-endian fields of the stored formats, packed and unpacked byte by
// byte, so that no struct is ever copied to or from a stream.
#pragma once

#include "platform/win_types.h"

inline DWORD LoadU32(const BYTE* p) {
  return DWORD(p[0]) | (DWORD(p[1]) << 8) | (DWORD(p[2]) << 16) | (DWORD(p[3]) << 24);
}

inline WORD LoadU16(const BYTE* p) { return WORD(p[0] | (p[1] << 8)); }

inline ULONGLONG LoadU64(const BYTE* p) { return ULONGLONG(LoadU32(p)) | (ULONGLONG(LoadU32(p + 4)) << 32); }

inline void StoreU32(BYTE* p, DWORD value) {
  p[0] = BYTE(value);
  p[1] = BYTE(value >> 8);
  p[2] = BYTE(value >> 16);
  p[3] = BYTE(value >> 24);
}

inline void StoreU16(BYTE* p, WORD value) {
  p[0] = BYTE(value);
  p[1] = BYTE(value >> 8);
}

inline void StoreU64(BYTE* p, ULONGLONG value) {
  StoreU32(p, DWORD(value));
  StoreU32(p + 4, DWORD(value >> 32));
}
