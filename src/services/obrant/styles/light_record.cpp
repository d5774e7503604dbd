/*
 * Little-endian float and double access at byte offsets of a light's raw bytes, whatever the
 * host's byte order.
 */
#include "services/obrant/styles/light_record.h"

#include <cstring>

float LightRecord::FloatAt(ULONG offset) const {
  ULONG bits = 0;
  // Builds the word from the highest byte down, so bytes 00 00 80 3F give 0x3F800000, 1.0f. offset
  // + 4 must stay within kStreamBytes.
  for (int i = 3; i >= 0; --i) bits = bits << 8 | bytes[offset + i];
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

double LightRecord::DoubleAt(ULONG offset) const {
  ULONGLONG bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | bytes[offset + i];
  double value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

void LightRecord::SetFloatAt(ULONG offset, float value) {
  ULONG bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 4; ++i, bits >>= 8) bytes[offset + i] = BYTE(bits);
}

void LightRecord::SetDoubleAt(ULONG offset, double value) {
  ULONGLONG bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int i = 0; i < 8; ++i, bits >>= 8) bytes[offset + i] = BYTE(bits);
}
