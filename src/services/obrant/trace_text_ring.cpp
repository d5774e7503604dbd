#include "services/obrant/trace_text_ring.h"

#include "platform/crt.h"

namespace {

constexpr size_t kRingBytes = 1024;
// A text never needs more than 19 bytes, so one that starts at or below this
// position always fits.
constexpr size_t kLastStart = 1000;

char ring[kRingBytes];
size_t ringPosition = 0;

}  // namespace

const char* TraceHexText(ULONGLONG value) {
  if (ringPosition > kLastStart) ringPosition = 0;
  char* text = ring + ringPosition;
  const int length = crt_snprintf(text, kRingBytes - ringPosition, "0x%0*I64X", 8, value);
  ringPosition += size_t(length > 0 ? length : 0) + 2;
  return text;
}
