// Helpers for the style record tests: save a record to bytes, load one from
// bytes, and the bytes of a default texture record.
#pragma once

#include <vector>

#include "tests/support/record_bytes.h"

namespace vnf_test {

template <class Record>
std::vector<BYTE> SavedBytes(const Record& record, HRESULT expected = S_OK) {
  MemoryStream stream;
  EXPECT_EQ(expected, record.Save(stream));
  return stream.Bytes();
}

template <class Record>
HRESULT LoadFrom(Record* record, const std::vector<BYTE>& bytes) {
  MemoryStream stream(bytes);
  return record->Load(stream);
}

// Flags, run-time word, the six floats, the colour and the reserved words of
// a default texture record: 64 bytes.
inline RecordBytes& DefaultTextureFields(RecordBytes& bytes, ULONG flags = 0) {
  bytes.U32(flags).U32(0);
  for (float value : {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f}) bytes.F32(value);
  for (int i = 0; i < 4; ++i) bytes.F32(1.0f);
  return bytes.U32(0).U32(0).U32(0x7FFFFFFF).U32(0x7FFFFFFF);
}

inline RecordBytes& WideName(RecordBytes& bytes, const char16_t* name) {
  std::vector<char16_t> units;
  for (const char16_t* p = name; *p != 0; ++p) units.push_back(*p);
  bytes.U32(ULONG(units.size()));
  for (char16_t unit : units) bytes.U16(unit);
  return bytes;
}

}  // namespace vnf_test
