// Byte totals that are reported as 32-bit values. This build can hold more
// than 4 GB of geometry, so a total that does not fit is reported as
// 0xFFFFFFFF rather than wrapped to a small number.
#pragma once

#include "platform/win_types.h"

constexpr ULONG kSaturatedSize = 0xFFFFFFFFu;

inline ULONG Saturate32(ULONGLONG value) { return value > kSaturatedSize ? kSaturatedSize : ULONG(value); }
inline ULONG AddSaturated(ULONG a, ULONG b) { return Saturate32(ULONGLONG(a) + b); }
inline ULONG MulSaturated(ULONG a, ULONG b) { return Saturate32(ULONGLONG(a) * b); }
