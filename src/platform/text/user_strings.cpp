// user32's comparison and bounded copy of ANSI texts.
#include "platform/text.h"

int lstrcmpA(const char* a, const char* b) {
  // NULL sorts before any text, and two NULLs are equal.
  if (a == nullptr || b == nullptr) return a == b ? 0 : (a == nullptr ? -1 : 1);
  for (;; ++a, ++b) {
    const unsigned char x = static_cast<unsigned char>(*a);
    const unsigned char y = static_cast<unsigned char>(*b);
    // Bytes compare as unsigned, so 0x80 and above sort after ASCII.
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

char* lstrcpynA(char* to, const char* from, int maxLength) {
  if (to == nullptr || from == nullptr) return nullptr;
  if (maxLength <= 0) return to;
  int i = 0;
  // Copies at most maxLength - 1 bytes and always terminates, so maxLength 1 gives an empty
  // string.
  for (; i < maxLength - 1 && from[i] != 0; ++i) to[i] = from[i];
  to[i] = 0;
  return to;
}
