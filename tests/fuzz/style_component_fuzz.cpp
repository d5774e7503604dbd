// Reads arbitrary bytes as a style component or, when the first byte is odd,
// as a bare texture map record. What loads is used as the style readers use
// it: compared, copied, written back and read again, and then freed, so that
// the sanitizers see every access and every leak.
#include <cstddef>
#include <cstdint>

#include "platform/com.h"
#include "services/obrant/styles/style_component.h"
#include "services/obrant/styles/texture_map_record.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

template <class Record>
void WriteAndReadBack(const Record& record, Record* again) {
  IStream* out = nullptr;
  if (CreateStreamOnHGlobal(nullptr, TRUE, &out) != S_OK) return;
  if (SUCCEEDED(record.Save(out))) {
    RewindStream(out);
    again->Load(out);
  }
  out->Release();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  StartServicesForStyleFuzzing();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  IStream* stream = StreamOverBytes(data + 1, size - 1);
  if (stream == nullptr) return 0;
  if (data[0] & 1) {
    TextureMapRecord record;
    if (record.Load(stream) == S_OK) {
      TextureMapRecord copy;
      copy.Assign(record);
      copy.IsEqual(record);
      TextureMapRecord again;
      WriteAndReadBack(record, &again);
      again.IsEqual(record);
    }
  } else {
    StyleComponent component(0, 0, nullptr);
    component.Load(stream);
    if (StyleComponent* clone = component.Clone()) {
      clone->IsEqual(component);
      StyleComponent again(0, 0, nullptr);
      WriteAndReadBack(*clone, &again);
      again.Assign(component);
      again.IsEqual(*clone);
      delete clone;
    }
  }
  stream->Release();
  return 0;
}
