/*
 * Packs four bytes into one word, a highest, and keeps the dotted text in step.
 */
#include "services/obrant/version_quad.h"

#include <cstdio>

VersionQuad::VersionQuad() { Set(0, 0, 0, 0); }

void VersionQuad::Set(BYTE a, BYTE b, BYTE c, BYTE d) {
  number = (DWORD(a) << 24) | (DWORD(b) << 16) | (DWORD(c) << 8) | DWORD(d);
  Format();
}

void VersionQuad::Format() {
  std::snprintf(text, sizeof text, "%.2d.%.2d.%.2d.%.2d", int(number >> 24), int((number >> 16) & 0xFF),
                int((number >> 8) & 0xFF), int(number & 0xFF));
}
