// A four-part version number a.b.c.d with its text.
#pragma once

#include "platform/win_types.h"

struct VersionQuad {
  // The numbers as (a << 24) | (b << 16) | (c << 8) | d.
  DWORD number;
  // "aa.bb.cc.dd", each number with at least two digits.
  char text[64];

  VersionQuad();
  void Set(BYTE a, BYTE b, BYTE c, BYTE d);
  void Format();
};
